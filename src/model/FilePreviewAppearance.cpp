/*
 * Converts the appearance record to JSON bytes and back, and keeps them in key-value stores.
 * Saving encodes once, then writes to the standard store and, if it can be opened, the shared
 * suite. Loading is strict: fromJSON throws on a missing or mistyped key and load turns that into
 * none, so a reader gets a complete record or nothing.
 */
#include "model/FilePreviewAppearance.h"

#include <nlohmann/json.hpp>

#include "model/FontChoices.h"

namespace penvarro::model {

FilePreviewAppearance FilePreviewAppearance::defaults() {
    // The values are matched to fields by position. Five of them are strings, so a swapped pair
    // would still compile; keep the order of the declaration.
    return {ColorScheme::system,
            "default",
            "github-light",
            "github-dark",
            std::string(EditorFontPreference::appDefault().cssFontStack()),
            std::string(CodeFontPreference::appDefault().cssFontStack())};
}

nlohmann::json FilePreviewAppearance::toJSON() const {
    return nlohmann::json{{"colorScheme", std::string(rawValue(colorScheme))},
                          {"mdTheme", mdTheme},
                          {"lightCodeTheme", lightCodeTheme},
                          {"darkCodeTheme", darkCodeTheme},
                          {"editorFont", editorFont},
                          {"codeFont", codeFont}};
}

std::string FilePreviewAppearance::encode() const {
    return toJSON().dump();
}

FilePreviewAppearance FilePreviewAppearance::fromJSON(const nlohmann::json& json) {
    if (!json.is_object()) throw DecodingError("Expected a JSON object for FilePreviewAppearance");
    // Returns a reference into `json`, which stays valid because `json` outlives every use here.
    auto text = [&](const char* key) -> const std::string& {
        auto found = json.find(key);
        if (found == json.end()) throw DecodingError(std::string("No value associated with key ") + key);
        if (!found->is_string()) throw DecodingError(std::string("Expected a string for ") + key);
        return found->get_ref<const std::string&>();
    };
    FilePreviewAppearance record;
    auto scheme = fromRawValue<ColorScheme>(text("colorScheme"));
    if (!scheme) throw DecodingError("Cannot initialize ColorScheme from " + text("colorScheme"));
    record.colorScheme = *scheme;
    record.mdTheme = text("mdTheme");
    record.lightCodeTheme = text("lightCodeTheme");
    record.darkCodeTheme = text("darkCodeTheme");
    record.editorFont = text("editorFont");
    record.codeFont = text("codeFont");
    return record;
}

void FilePreviewAppearance::save(const FilePreviewAppearance& record, platform::Defaults& standard,
                                 platform::Defaults* suite) {
    std::string encoded;
    try {
        // Encoding comes before both writes, so a failure leaves the earlier record in each store.
        encoded = record.encode();
    } catch (const std::exception&) {
        return; // e.g. text that is not UTF-8: nothing is written
    }
    platform::Defaults::Bytes data(encoded.begin(), encoded.end());
    standard.set(defaultsKey, data);
    if (suite) suite->set(defaultsKey, data);
}

void FilePreviewAppearance::save(const FilePreviewAppearance& record) {
    platform::Defaults* suite = nullptr;
    try {
        // If the suite cannot be opened, the standard copy is still written.
        suite = &platform::Defaults::suite(suiteName);
    } catch (const std::exception&) {
        suite = nullptr;
    }
    save(record, platform::Defaults::standard(), suite);
}

std::optional<FilePreviewAppearance> FilePreviewAppearance::load(platform::Defaults& store) {
    auto data = store.dataForKey(defaultsKey);
    if (!data) return std::nullopt;
    // The last argument turns exceptions off: malformed bytes give a discarded value, tested
    // below.
    auto json = nlohmann::json::parse(data->begin(), data->end(), nullptr, false);
    if (json.is_discarded()) return std::nullopt;
    try {
        return fromJSON(json);
    } catch (const std::exception&) {
        return std::nullopt;
    }
}

} // namespace penvarro::model
