#pragma once

#include <array>
#include <cstddef>
#include <iterator>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include <nlohmann/json.hpp>

#include "model/DecodingError.h"

namespace penvarro::model {

// Enumerations whose stored form is a fixed text per case. A type opts in by specialising
// RawValueTraits with `cases`, an array of {case, raw value} in declaration order (which is
// also the order of the type's list of all cases).
template <typename E>
struct RawValueTraits;

template <typename E>
constexpr std::string_view rawValue(E value)
{
    for (const auto& entry : RawValueTraits<E>::cases) {
        if (entry.first == value)
            return entry.second;
    }
    return {};
}

// Exact, case-sensitive match of a raw value.
template <typename E>
constexpr std::optional<E> fromRawValue(std::string_view text)
{
    for (const auto& entry : RawValueTraits<E>::cases) {
        if (entry.second == text)
            return entry.first;
    }
    return std::nullopt;
}

template <typename E>
constexpr auto allCases()
{
    std::array<E, std::size(RawValueTraits<E>::cases)> result{};
    for (std::size_t i = 0; i < result.size(); ++i)
        result[i] = RawValueTraits<E>::cases[i].first;
    return result;
}

// JSON form: the raw value in a JSON string. Anything else is a decoding error.
template <typename E>
E decodeRawValue(const nlohmann::json& json, std::string_view typeName)
{
    if (!json.is_string())
        throw DecodingError(DecodingError::Kind::typeMismatch,
                            "Expected a string for " + std::string(typeName));
    const auto& text = json.get_ref<const std::string&>();
    if (auto value = fromRawValue<E>(text))
        return *value;
    throw DecodingError(DecodingError::Kind::dataCorrupted,
                        "Cannot initialize " + std::string(typeName) + " from invalid String value " + text);
}

} // namespace penvarro::model

// Declares the raw-value table of an enumeration together with its JSON conversion.
#define PENVARRO_RAW_VALUE_ENUM(Type, ...)                                                       \
    template <>                                                                                  \
    struct RawValueTraits<Type> {                                                                \
        static constexpr std::pair<Type, std::string_view> cases[] = {__VA_ARGS__};             \
    };                                                                                           \
    inline void to_json(nlohmann::json& json, Type value) { json = std::string(rawValue(value)); } \
    inline void from_json(const nlohmann::json& json, Type& value)                              \
    {                                                                                            \
        value = decodeRawValue<Type>(json, #Type);                                               \
    }
