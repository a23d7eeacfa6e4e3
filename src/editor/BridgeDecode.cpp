#include "editor/BridgeDecode.h"

#include <nlohmann/json.hpp>

#include <cmath>
#include <limits>

#include "platform/UTF8.h"

namespace penvarro::editor {

namespace {

int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// The code unit of the escape "\uXXXX" at `at`, or -1 when there is none.
long escapedUnit(std::string_view text, std::size_t at) {
    // The length test also covers an `at` at or past the end, so the sanitizer can ask for the
    // escape after the current one without checking first.
    if (at + 6 > text.size() || text[at] != '\\' || text[at + 1] != 'u') return -1;
    long unit = 0;
    for (std::size_t i = at + 2; i < at + 6; ++i) {
        int h = hexValue(text[i]);
        if (h < 0) return -1;
        // Four digits build the unit from the left: "d83d" gives 13, 216, 3459, then 55357.
        unit = unit * 16 + h;
    }
    return unit;
}

// The result points into `object`, so it is valid only while that object lives and is not changed.
const nlohmann::json* member(const nlohmann::json& object, std::string_view key) {
    if (!object.is_object()) return nullptr;
    auto it = object.find(key);
    if (it == object.end() || it->is_null()) return nullptr;
    return &*it;
}

} // namespace

std::string BridgeDecodeError::description() const {
    switch (kind_) {
    case Kind::missingKey: return "Bridge parameter missing required key: " + key_;
    case Kind::invalidJSON: break;
    }
    return "Bridge parameter data is not valid JSON";
}

std::string sanitizeLoneSurrogateEscapes(std::string_view json) {
    std::string out;
    out.reserve(json.size());
    bool inString = false;
    std::size_t i = 0;
    while (i < json.size()) {
        char c = json[i];
        if (!inString) {
            if (c == '"') inString = true;
            out.push_back(c);
            ++i;
            continue;
        }
        // Only an unescaped quote gets here: the escape branch below consumes \" as a pair, so it
        // does not end the string.
        if (c == '"') {
            inString = false;
            out.push_back(c);
            ++i;
            continue;
        }
        if (c != '\\') {
            out.push_back(c);
            ++i;
            continue;
        }
        long unit = escapedUnit(json, i);
        if (unit < 0 || !platform::isSurrogate(static_cast<char32_t>(unit))) {
            // Any other escape (including "\\" before a 'u') is copied whole.
            std::size_t length = unit >= 0 ? 6 : std::min<std::size_t>(2, json.size() - i);
            // A backslash that is the last byte has length 1, which keeps `i` from passing the
            // end.
            out.append(json.substr(i, length));
            i += length;
            continue;
        }
        if (platform::isHighSurrogate(static_cast<char32_t>(unit))) {
            long next = escapedUnit(json, i + 6);
            if (next >= 0 && platform::isLowSurrogate(static_cast<char32_t>(next))) {
                out.append(json.substr(i, 12));
                i += 12;
                continue;
            }
        }
        // Lone low surrogates end up here too. The replacement is six bytes like the escape it
        // replaces, so the output is as long as the input.
        out.append("\\ufffd");
        i += 6;
    }
    return out;
}

nlohmann::json parseBridgeJson(std::string_view text) {
    auto value = nlohmann::json::parse(text.begin(), text.end(), nullptr, false);
    if (!value.is_discarded() || text.find("\\u") == std::string_view::npos) return value;
    std::string sanitized = sanitizeLoneSurrogateEscapes(text);
    return nlohmann::json::parse(sanitized, nullptr, false);
}

platform::Result<nlohmann::json, BridgeDecodeError> parseBridgeParameters(std::string_view bytes) {
    auto value = parseBridgeJson(bytes);
    if (value.is_discarded() || !value.is_object()) return platform::failure(BridgeDecodeError::invalidJSON());
    return value;
}

std::optional<bool> bridgeBoolValue(const nlohmann::json& value) {
    if (value.is_boolean()) return value.get<bool>();
    if (value.is_number()) {
        double number = value.get<double>();
        if (number == 1) return true;
        if (number == 0) return false;
    }
    return std::nullopt;
}

std::optional<std::int64_t> bridgeIntegerValue(const nlohmann::json& value) {
    // nlohmann-json counts unsigned values as integers too, so they are excluded here and get the
    // range check below.
    if (value.is_number_integer() && !value.is_number_unsigned()) return value.get<std::int64_t>();
    if (value.is_number_unsigned()) {
        auto number = value.get<std::uint64_t>();
        if (number > static_cast<std::uint64_t>(std::numeric_limits<std::int64_t>::max())) return std::nullopt;
        return static_cast<std::int64_t>(number);
    }
    if (value.is_number_float()) {
        double number = value.get<double>();
        // 2^63 is exactly representable; anything at or beyond it does not fit.
        constexpr double limit = 9223372036854775808.0;
        // These tests must precede the cast, because converting a double outside the target range
        // is undefined behaviour. -2^63 passes, 2^63 does not.
        if (!std::isfinite(number) || std::trunc(number) != number || number < -limit || number >= limit) {
            return std::nullopt;
        }
        return static_cast<std::int64_t>(number);
    }
    return std::nullopt;
}

std::optional<bool> bridgeBool(const nlohmann::json& object, std::string_view key) {
    const auto* value = member(object, key);
    return value ? bridgeBoolValue(*value) : std::nullopt;
}

std::optional<double> bridgeDouble(const nlohmann::json& object, std::string_view key) {
    const auto* value = member(object, key);
    if (!value || !value->is_number()) return std::nullopt;
    // Integers are converted as well; beyond 2^53 they may be rounded.
    return value->get<double>();
}

std::optional<std::string> bridgeString(const nlohmann::json& object, std::string_view key) {
    const auto* value = member(object, key);
    if (!value || !value->is_string()) return std::nullopt;
    return value->get<std::string>();
}

std::optional<std::int64_t> bridgeInteger(const nlohmann::json& object, std::string_view key) {
    const auto* value = member(object, key);
    return value ? bridgeIntegerValue(*value) : std::nullopt;
}

const nlohmann::json* bridgeObject(const nlohmann::json& object, std::string_view key) {
    const auto* value = member(object, key);
    return value && value->is_object() ? value : nullptr;
}

std::optional<std::vector<nlohmann::json>> bridgeObjectList(const nlohmann::json& object, std::string_view key) {
    const auto* value = member(object, key);
    if (!value || !value->is_array()) return std::nullopt;
    std::vector<nlohmann::json> list;
    list.reserve(value->size());
    for (const auto& element : *value) {
        // One element of another kind rejects the whole list instead of being skipped.
        if (!element.is_object()) return std::nullopt;
        list.push_back(element);
    }
    return list;
}

namespace {

template <class T, class Read>
platform::Result<T, BridgeDecodeError> readSingleKey(std::string_view bytes, std::string_view key, Read read) {
    auto parsed = parseBridgeParameters(bytes);
    if (!parsed) return platform::failure(parsed.error());
    std::optional<T> value = read(*parsed, key);
    // This tests whether a value is present, so a bool that was read as false still succeeds.
    if (!value) return platform::failure(BridgeDecodeError::missingKey(std::string(key)));
    return std::move(*value);
}

} // namespace

platform::Result<bool, BridgeDecodeError> bridgeParameterBool(std::string_view bytes, std::string_view key) {
    return readSingleKey<bool>(bytes, key, bridgeBool);
}

platform::Result<double, BridgeDecodeError> bridgeParameterDouble(std::string_view bytes, std::string_view key) {
    return readSingleKey<double>(bytes, key, bridgeDouble);
}

platform::Result<std::string, BridgeDecodeError> bridgeParameterString(std::string_view bytes, std::string_view key) {
    return readSingleKey<std::string>(bytes, key, bridgeString);
}

} // namespace penvarro::editor
