#pragma once
// Decoding of the parameters that the editor page sends with each bridge call. Parameters arrive as
// JSON text whose top level must be an object.
//
// JSON.stringify writes a lone surrogate as the escape "\ud800", which is valid JavaScript output
// but which nlohmann-json refuses. Every parse here is tolerant of it: when the strict parse fails,
// each unpaired surrogate escape is replaced by "\ufffd" (one UTF-16 code unit for one, so offsets
// and lengths stay exact) and the text is parsed again.

#include "platform/Result.h"

#include <nlohmann/json_fwd.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace penvarro::editor {

// Why a page's parameters could not be decoded. Its description is what the page's call fails with.
class BridgeDecodeError {
public:
    enum class Kind { missingKey, invalidJSON };

    static BridgeDecodeError missingKey(std::string key) { return BridgeDecodeError(Kind::missingKey, std::move(key)); }
    static BridgeDecodeError invalidJSON() { return BridgeDecodeError(Kind::invalidJSON, {}); }

    Kind kind() const { return kind_; }
    // The missing key (empty for invalidJSON).
    const std::string& key() const { return key_; }
    // "Bridge parameter missing required key: <key>" or "Bridge parameter data is not valid JSON".
    std::string description() const;

    friend bool operator==(const BridgeDecodeError&, const BridgeDecodeError&) = default;

private:
    BridgeDecodeError(Kind kind, std::string key) : kind_(kind), key_(std::move(key)) {}
    Kind kind_;
    std::string key_;
};

// Replaces every unpaired UTF-16 surrogate escape (\uD800–\uDFFF) in JSON text by "\ufffd". Paired
// escapes, escaped backslashes and everything else are copied unchanged.
std::string sanitizeLoneSurrogateEscapes(std::string_view json);

// Parses JSON text, tolerating lone surrogate escapes. A value that is_discarded() means the text
// is not JSON.
nlohmann::json parseBridgeJson(std::string_view text);

// Parses parameter bytes whose top level must be an object; anything else is invalidJSON.
platform::Result<nlohmann::json, BridgeDecodeError> parseBridgeParameters(std::string_view bytes);

// Single-key readers. A parse error or a top level that is not an object gives invalidJSON; an absent
// key, null, or a value of another kind gives missingKey with the key. Bool takes true/false and the
// numbers 1 and 0; Double takes any number; String takes only strings.
platform::Result<bool, BridgeDecodeError> bridgeParameterBool(std::string_view bytes, std::string_view key);
platform::Result<double, BridgeDecodeError> bridgeParameterDouble(std::string_view bytes, std::string_view key);
platform::Result<std::string, BridgeDecodeError> bridgeParameterString(std::string_view bytes, std::string_view key);

// Readers of one value of a parsed object, for handlers that read several keys. Absent, null and a
// value of another kind give nothing.
std::optional<bool> bridgeBool(const nlohmann::json& object, std::string_view key);
std::optional<double> bridgeDouble(const nlohmann::json& object, std::string_view key);
std::optional<std::string> bridgeString(const nlohmann::json& object, std::string_view key);
// A number with a whole value within the signed 64-bit range (2.0 passes as 2, 2.5 does not).
std::optional<std::int64_t> bridgeInteger(const nlohmann::json& object, std::string_view key);
// A JSON object.
const nlohmann::json* bridgeObject(const nlohmann::json& object, std::string_view key);
// An array whose every element is an object (an empty array passes).
std::optional<std::vector<nlohmann::json>> bridgeObjectList(const nlohmann::json& object, std::string_view key);

// The same conversions on a bare value.
std::optional<std::int64_t> bridgeIntegerValue(const nlohmann::json& value);
std::optional<bool> bridgeBoolValue(const nlohmann::json& value);

} // namespace penvarro::editor
