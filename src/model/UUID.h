#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace penvarro::model {

// A 128-bit universally unique identifier (RFC 4122 version 4 when random).
class UUID {
public:
    // The nil identifier (all zero).
    UUID() = default;
    explicit UUID(const std::array<std::uint8_t, 16>& bytes) : bytes_(bytes) {}

    // A fresh random identifier from the system's secure random source.
    static UUID random();
    // Parses the canonical 8-4-4-4-12 hex form, either letter case.
    static std::optional<UUID> fromString(std::string_view text);

    // The canonical text in upper case, the form stored records use.
    std::string string() const;
    const std::array<std::uint8_t, 16>& bytes() const { return bytes_; }

    auto operator<=>(const UUID&) const = default;

private:
    std::array<std::uint8_t, 16> bytes_{};
};

} // namespace penvarro::model

template <>
struct std::hash<penvarro::model::UUID> {
    std::size_t operator()(const penvarro::model::UUID& uuid) const {
        std::size_t h = 1469598103934665603ull;
        for (auto b : uuid.bytes()) h = (h ^ b) * 1099511628211ull;
        return h;
    }
};
