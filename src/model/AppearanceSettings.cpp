/*
 * Keeps the appearance values in memory as observables and persists them as one JSON record in the
 * defaults store. The constructor loads that record, takes the defaults as a whole when it cannot
 * be decoded, and fills absent optional values one by one. From then on the observables are the
 * source: save copies them into a PersistedState, encodes and stores it, and on request has the
 * preview record built and handed to the saver. Saving belongs on the main thread and replaces the
 * complete record, so keys unknown to PersistedState do not survive it.
 */
#include "model/AppearanceSettings.h"

#include <nlohmann/json.hpp>

#include <cmath>

#include "platform/MainThread.h"

namespace penvarro::model {

namespace {

// Treats an explicit null like an absent key. The pointer refers into `json` and is good only
// while that object lives unchanged.
const nlohmann::json* optionalMember(const nlohmann::json& json, const char* key) {
    auto found = json.find(key);
    if (found == json.end() || found->is_null()) return nullptr;
    return &*found;
}

// Only absence throws here; an explicit null is passed on to the caller's decoder.
const nlohmann::json& requiredMember(const nlohmann::json& json, const char* key) {
    auto found = json.find(key);
    if (found == json.end()) throw DecodingError(std::string("No value associated with key ") + key);
    return *found;
}

// A value of another type, such as 1 or "true", throws instead of counting as absent.
std::optional<bool> optionalBool(const nlohmann::json& json, const char* key) {
    auto value = optionalMember(json, key);
    if (!value) return std::nullopt;
    if (!value->is_boolean()) throw DecodingError(std::string("Expected a Bool for ") + key);
    return value->get<bool>();
}

} // namespace

// The six values set here are repeated as fallbacks in the constructor; change both together, or a
// fresh installation and an older record without the key will differ.
AppearanceSettings::PersistedState AppearanceSettings::PersistedState::defaults() {
    PersistedState state;
    state.editorFontSize = 15.0;
    state.fullWidth = false;
    state.readingMode = false;
    state.diffViewStyle = DiffViewStyle::inline_;
    state.autoHideToolbarInSingleTab = true;
    state.pdfDarkModePreference = PDFDarkModePreference::appDefault;
    return state;
}

nlohmann::json AppearanceSettings::PersistedState::toJSON() const {
    nlohmann::json json{{"appearanceMode", appearanceMode},  {"lightCodeTheme", lightCodeTheme},
                        {"darkCodeTheme", darkCodeTheme},    {"mdTheme", mdTheme},
                        {"editorFont", editorFont.toJSON()}, {"codeFont", codeFont.toJSON()}};
    if (editorFontSize) json["editorFontSize"] = *editorFontSize;
    if (fullWidth) json["fullWidth"] = *fullWidth;
    if (readingMode) json["readingMode"] = *readingMode;
    if (diffViewStyle) json["diffViewStyle"] = *diffViewStyle;
    if (autoHideToolbarInSingleTab) json["autoHideToolbarInSingleTab"] = *autoHideToolbarInSingleTab;
    if (pdfDarkModePreference) json["pdfDarkModePreference"] = *pdfDarkModePreference;
    if (pdfDarkModeOn) json["pdfDarkModeOn"] = *pdfDarkModeOn;
    return json;
}

AppearanceSettings::PersistedState AppearanceSettings::PersistedState::fromJSON(const nlohmann::json& json) {
    if (!json.is_object()) throw DecodingError("Expected a JSON object for the appearance settings");
    PersistedState state;
    state.appearanceMode = decodeRawValue<AppearanceMode>(requiredMember(json, "appearanceMode"), "AppearanceMode");
    state.lightCodeTheme = decodeRawValue<LightCodeTheme>(requiredMember(json, "lightCodeTheme"), "LightCodeTheme");
    state.darkCodeTheme = decodeRawValue<DarkCodeTheme>(requiredMember(json, "darkCodeTheme"), "DarkCodeTheme");
    state.mdTheme = decodeRawValue<MdThemeChoice>(requiredMember(json, "mdTheme"), "MdThemeChoice");
    state.editorFont = EditorFontPreference::fromJSON(requiredMember(json, "editorFont"));
    state.codeFont = CodeFontPreference::fromJSON(requiredMember(json, "codeFont"));
    // Any JSON number will do, so a stored 15 is read as 15.0.
    if (auto size = optionalMember(json, "editorFontSize")) {
        if (!size->is_number()) throw DecodingError("Expected a number for editorFontSize");
        state.editorFontSize = size->get<double>();
    }
    state.fullWidth = optionalBool(json, "fullWidth");
    state.readingMode = optionalBool(json, "readingMode");
    if (auto style = optionalMember(json, "diffViewStyle"))
        state.diffViewStyle = decodeRawValue<DiffViewStyle>(*style, "DiffViewStyle");
    state.autoHideToolbarInSingleTab = optionalBool(json, "autoHideToolbarInSingleTab");
    if (auto pdf = optionalMember(json, "pdfDarkModePreference"))
        state.pdfDarkModePreference = decodeRawValue<PDFDarkModePreference>(*pdf, "PDFDarkModePreference");
    state.pdfDarkModeOn = optionalBool(json, "pdfDarkModeOn");
    return state;
}

AppearanceSettings::FilePreviewSaver AppearanceSettings::defaultFilePreviewSaver() {
    return [](const FilePreviewAppearance& record) { FilePreviewAppearance::save(record); };
}

AppearanceSettings::AppearanceSettings(FilePreviewSaver saver, platform::Defaults& defaults)
    : saver_(std::move(saver)), defaults_(defaults) {
    // The loaded values go straight into the observables, not through the setters, which would
    // write the record back and republish the preview.
    auto state = loadPersistedState();
    appearanceMode_ = state.appearanceMode;
    lightCodeTheme_ = state.lightCodeTheme;
    darkCodeTheme_ = state.darkCodeTheme;
    mdTheme_ = state.mdTheme;
    editorFont_ = state.editorFont;
    codeFont_ = state.codeFont;
    // A record without this key gets 15.0 here and keeps its other stored values.
    editorFontSize_ = state.editorFontSize.value_or(15.0);
    fullWidth_ = state.fullWidth.value_or(false);
    readingMode_ = state.readingMode.value_or(false);
    diffViewStyle_ = state.diffViewStyle.value_or(DiffViewStyle::inline_);
    autoHideToolbarInSingleTab_ = state.autoHideToolbarInSingleTab.value_or(true);
    // Taken from "pdfDarkModePreference" alone; the older "pdfDarkModeOn" flag is not carried over.
    pdfDarkModePreference_ = state.pdfDarkModePreference.value_or(PDFDarkModePreference::appDefault);
}

AppearanceSettings& AppearanceSettings::shared() {
    // Never deleted, so the reference stays valid even while other static objects are destroyed at
    // exit.
    static AppearanceSettings* settings = new AppearanceSettings();
    return *settings;
}

AppearanceSettings::PersistedState AppearanceSettings::loadPersistedState() const {
    auto data = defaults_.dataForKey(defaultsKey);
    if (!data) return PersistedState::defaults();
    // The last argument turns parse exceptions off; malformed text comes back as a discarded
    // value, tested next.
    auto json = nlohmann::json::parse(data->begin(), data->end(), nullptr, false);
    if (json.is_discarded()) return PersistedState::defaults();
    // One bad value costs the whole record: a stored "fullWidth" of "yes" brings back the default
    // themes and fonts too.
    try {
        return PersistedState::fromJSON(json);
    } catch (const std::exception&) {
        return PersistedState::defaults();
    }
}

void AppearanceSettings::save(bool pushFilePreview) {
    platform::assertMainThread("AppearanceSettings::save");
    // pdfDarkModeOn stays unset, so toJSON omits it and the next successful save drops it from an
    // older record.
    PersistedState state;
    state.appearanceMode = appearanceMode_.peek();
    state.lightCodeTheme = lightCodeTheme_.peek();
    state.darkCodeTheme = darkCodeTheme_.peek();
    state.mdTheme = mdTheme_.peek();
    state.editorFont = editorFont_.peek();
    state.codeFont = codeFont_.peek();
    state.editorFontSize = editorFontSize_.peek();
    state.fullWidth = fullWidth_.peek();
    state.readingMode = readingMode_.peek();
    state.diffViewStyle = diffViewStyle_.peek();
    state.autoHideToolbarInSingleTab = autoHideToolbarInSingleTab_.peek();
    state.pdfDarkModePreference = pdfDarkModePreference_.peek();
    // JSON has no form for an infinite or NaN size: such a record cannot be encoded, and the
    // previous one stays.
    if (!std::isfinite(*state.editorFontSize)) return;
    std::string encoded;
    try {
        // dump throws when a string is not valid UTF-8; the record already stored then stays in
        // place.
        encoded = state.toJSON().dump();
    } catch (const std::exception&) {
        return;
    }
    defaults_.set(defaultsKey, platform::Defaults::Bytes(encoded.begin(), encoded.end()));
    // Reached only after the record was stored; either early return above also leaves the preview
    // record as it was.
    if (pushFilePreview) pushFilePreviewAppearance();
}

void AppearanceSettings::pushFilePreviewAppearance() {
    FilePreviewAppearance record;
    switch (appearanceMode()) {
    case AppearanceMode::followSystem: record.colorScheme = FilePreviewAppearance::ColorScheme::system; break;
    case AppearanceMode::light: record.colorScheme = FilePreviewAppearance::ColorScheme::light; break;
    case AppearanceMode::dark: record.colorScheme = FilePreviewAppearance::ColorScheme::dark; break;
    }
    record.mdTheme = std::string(rawValue(mdTheme()));
    record.lightCodeTheme = std::string(rawValue(lightCodeTheme()));
    record.darkCodeTheme = std::string(rawValue(darkCodeTheme()));
    // The getter returns a temporary preference, so its font stack is copied into a string within
    // the same statement.
    record.editorFont = std::string(editorFont().cssFontStack());
    record.codeFont = std::string(codeFont().cssFontStack());
    // An empty saver is allowed and publishes nothing; calling it would throw
    // std::bad_function_call.
    if (saver_) saver_(record);
}

// An explicit light or dark mode outranks isDark: in light mode with isDark true, the light theme
// is still returned.
std::string AppearanceSettings::codeThemeID(bool isDark) const {
    switch (appearanceMode()) {
    case AppearanceMode::light: return std::string(rawValue(lightCodeTheme()));
    case AppearanceMode::dark: return std::string(rawValue(darkCodeTheme()));
    case AppearanceMode::followSystem: break;
    }
    // Following the system, with nord as the dark theme, isDark true gives "nord" and false gives
    // the light theme's identifier.
    return isDark ? std::string(rawValue(darkCodeTheme())) : std::string(rawValue(lightCodeTheme()));
}

} // namespace penvarro::model
