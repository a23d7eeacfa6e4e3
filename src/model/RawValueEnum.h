#pragma once

#include <string>
#include <string_view>

#include <nlohmann/json.hpp>

#include "model/DecodingError.h"
#include "platform/RawValueEnum.h"

namespace penvarro::model {

using platform::allCases;
using platform::fromRawValue;
using platform::rawValue;

// JSON form: the raw value in a JSON string. Anything else is a decoding error.
template <typename E>
E decodeRawValue(const nlohmann::json& json, std::string_view typeName) {
    if (!json.is_string())
        throw DecodingError(DecodingError::Kind::typeMismatch, "Expected a string for " + std::string(typeName));
    const auto& text = json.get_ref<const std::string&>();
    if (auto value = platform::fromRawValue<E>(text)) return *value;
    throw DecodingError(DecodingError::Kind::dataCorrupted,
                        "Cannot initialize " + std::string(typeName) + " from invalid String value " + text);
}

} // namespace penvarro::model

// Declares the raw-value table of an enumeration (PENVARRO_RAW_VALUES) together with its JSON
// conversion; use it in the enumeration's namespace.
#define PENVARRO_RAW_VALUE_ENUM(Type, ...)                                                                             \
    PENVARRO_RAW_VALUES(Type, __VA_ARGS__)                                                                             \
    inline void to_json(nlohmann::json& json, Type value) {                                                            \
        json = std::string(::penvarro::platform::rawValue(value));                                                     \
    }                                                                                                                  \
    inline void from_json(const nlohmann::json& json, Type& value) {                                                   \
        value = ::penvarro::model::decodeRawValue<Type>(json, #Type);                                                  \
    }
