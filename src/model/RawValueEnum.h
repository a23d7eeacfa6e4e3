#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json_fwd.hpp>

#include <concepts>

#include "model/DecodingError.h"
#include "platform/RawValueEnum.h"

namespace penvarro::model {

using platform::allCases;
using platform::fromRawValue;
using platform::rawValue;

// JSON form: the raw value in a JSON string. Anything else is a decoding error. (The JSON type is
// a parameter so that this header needs only the JSON declarations.)
template <typename E, typename Json = nlohmann::json>
E decodeRawValue(const Json& json, std::string_view typeName) {
    if (!json.is_string()) throw DecodingError("Expected a string for " + std::string(typeName));
    const auto& text = json.template get_ref<const std::string&>();
    if (auto value = platform::fromRawValue<E>(text)) return *value;
    throw DecodingError("Cannot initialize " + std::string(typeName) + " from invalid String value " + text);
}

} // namespace penvarro::model

// Declares the raw-value table of an enumeration (PENVARRO_RAW_VALUES) together with its JSON
// conversion; use it in the enumeration's namespace. The conversions are templates over the JSON
// type, limited to nlohmann::json, so that they are compiled only where JSON is used.
#define PENVARRO_RAW_VALUE_ENUM(Type, ...)                                                                             \
    PENVARRO_RAW_VALUES(Type, __VA_ARGS__)                                                                             \
    template <std::same_as<nlohmann::json> Json>                                                                       \
    void to_json(Json& json, Type value) {                                                                             \
        json = std::string(::penvarro::platform::rawValue(value));                                                     \
    }                                                                                                                  \
    template <std::same_as<nlohmann::json> Json>                                                                       \
    void from_json(const Json& json, Type& value) {                                                                    \
        value = ::penvarro::model::decodeRawValue<Type>(json, #Type);                                                  \
    }
