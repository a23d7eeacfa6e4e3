/*
 * Converts pinned locations to and from JSON, with the bookmark bytes carried as Base64 text.
 * Encoding goes from the list to each element. Decoding runs the same way and is strict: a missing
 * key, a wrong type or a malformed value throws DecodingError, so a caller gets either a complete
 * list or none.
 */
#include "model/PinnedLocation.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <cstdint>

#include <glib.h>

#include "model/DecodingError.h"

namespace penvarro::model {

namespace {

std::string base64Encode(const PinnedLocation::Bytes& bytes) {
    gchar* text = g_base64_encode(bytes.data(), bytes.size());
    // Copied into a string before the GLib buffer is freed; g_free accepts null.
    std::string result(text ? text : "");
    g_free(text);
    return result;
}

// Needed because g_base64_decode skips foreign characters instead of reporting them. Empty text
// passes and stands for no bytes.
bool isBase64(const std::string& text) {
    if (text.size() % 4 != 0) return false;
    // Padding: at most two "=", and only at the very end.
    std::size_t padding = 0;
    while (padding < 2 && padding < text.size() && text[text.size() - 1 - padding] == '=') ++padding;
    // "QQ==" passes with two characters checked; in "Q===" only two signs count as padding, so the
    // third is checked here and refused.
    for (std::size_t i = 0; i < text.size() - padding; ++i) {
        char c = text[i];
        bool ok = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') || c == '+' || c == '/';
        if (!ok) return false;
    }
    return true;
}

// The reference points into the given JSON and must not outlive it. A key whose value is null
// counts as present.
const nlohmann::json& member(const nlohmann::json& json, const char* key) {
    auto found = json.find(key);
    if (found == json.end()) throw DecodingError(std::string("No value associated with key ") + key);
    return *found;
}

const std::string& stringMember(const nlohmann::json& json, const char* key) {
    const auto& value = member(json, key);
    if (!value.is_string()) throw DecodingError(std::string("Expected a string for ") + key);
    return value.get_ref<const std::string&>();
}

} // namespace

nlohmann::ordered_json PinnedLocation::toJSON() const {
    // The ordered type writes the keys in the order they are added here.
    nlohmann::ordered_json json;
    json["id"] = id.string();
    json["name"] = name;
    json["bookmarkData"] = base64Encode(bookmarkData);
    json["lastKnownPath"] = lastKnownPath;
    json["sortOrder"] = sortOrder;
    return json;
}

PinnedLocation PinnedLocation::fromJSON(const nlohmann::json& json) {
    if (!json.is_object()) throw DecodingError("Expected a JSON object for PinnedLocation");
    PinnedLocation location;
    auto id = UUID::fromString(stringMember(json, "id"));
    if (!id) throw DecodingError("Attempted to decode UUID from invalid UUID string");
    location.id = *id;
    location.name = stringMember(json, "name");
    const auto& bookmark = stringMember(json, "bookmarkData");
    if (!isBase64(bookmark)) throw DecodingError("Encountered Data is not valid Base64");
    gsize length = 0;
    guchar* decoded = g_base64_decode(bookmark.c_str(), &length);
    location.bookmarkData.assign(decoded, decoded + length);
    g_free(decoded);
    location.lastKnownPath = stringMember(json, "lastKnownPath");
    const auto& order = member(json, "sortOrder");
    // Must come first: is_number_integer is also true for unsigned numbers, and
    // 9223372036854775808 would turn negative when read as a signed one.
    if (order.is_number_unsigned() && order.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
        throw DecodingError("Number does not fit in Int for sortOrder");
    } else if (order.is_number_integer()) {
        location.sortOrder = order.get<std::int64_t>();
    } else if (order.is_number_float() && std::trunc(order.get<double>()) == order.get<double>() &&
               std::abs(order.get<double>()) < 9.2e18) {
        // Whole floats are accepted, so 3.0 reads as 3 while 3.5 is refused. The bound lies just
        // under 2^63, past which this cast would be undefined.
        location.sortOrder = static_cast<std::int64_t>(order.get<double>());
    } else {
        throw DecodingError("Expected an integer for sortOrder");
    }
    return location;
}

std::string PinnedLocation::encodeList(const std::vector<PinnedLocation>& locations) {
    nlohmann::ordered_json array = nlohmann::ordered_json::array();
    for (const auto& location : locations) array.push_back(location.toJSON());
    // A name or path that is not UTF-8 is stored with replacement characters rather than
    // failing the whole list; the bookmark is what finds the folder again.
    return array.dump(-1, ' ', false, nlohmann::ordered_json::error_handler_t::replace);
}

std::vector<PinnedLocation> PinnedLocation::decodeList(std::string_view text) {
    // With exceptions turned off, bad syntax, including empty text, yields a discarded value that
    // is tested next.
    auto json = nlohmann::json::parse(text, nullptr, false);
    if (json.is_discarded()) throw DecodingError("The given data was not valid JSON");
    if (!json.is_array()) throw DecodingError("Expected a JSON array of pinned locations");
    std::vector<PinnedLocation> locations;
    // One bad element throws and gives up the whole list; "[]" gives an empty one.
    for (const auto& element : json) locations.push_back(fromJSON(element));
    return locations;
}

} // namespace penvarro::model
