#pragma once

// Enumerations whose stored or transmitted form is a fixed text per case. A type opts in with
// PENVARRO_RAW_VALUES in its own namespace, listing {case, raw value} in declaration order
// (also the order of allCases). rawValue, fromRawValue and allCases then work for it from any
// namespace; the model's PENVARRO_RAW_VALUE_ENUM adds the JSON form.

#include <array>
#include <cstddef>
#include <optional>
#include <string_view>
#include <utility>

namespace penvarro::platform {

// The table of E, found through the type's own namespace.
template <typename E>
inline constexpr auto rawValueCases = penvarroRawValueCases(E{});

// The case's text; empty for a value outside the table.
template <typename E>
constexpr std::string_view rawValue(E value) {
    for (const auto& entry : rawValueCases<E>) {
        if (entry.first == value) return entry.second;
    }
    return {};
}

// Exact, case-sensitive match of a raw value.
template <typename E>
constexpr std::optional<E> fromRawValue(std::string_view text) {
    for (const auto& entry : rawValueCases<E>) {
        if (entry.second == text) return entry.first;
    }
    return std::nullopt;
}

template <typename E>
constexpr auto allCases() {
    std::array<E, rawValueCases<E>.size()> result{};
    for (std::size_t i = 0; i < result.size(); ++i) result[i] = rawValueCases<E>[i].first;
    return result;
}

} // namespace penvarro::platform

// Declares the raw-value table of an enumeration; use it in the enumeration's namespace.
#define PENVARRO_RAW_VALUES(Type, ...)                                                                                 \
    [[maybe_unused]] constexpr auto penvarroRawValueCases(Type) {                                                      \
        return std::to_array<std::pair<Type, std::string_view>>({__VA_ARGS__});                                        \
    }
