/*
 * Makes, parses and prints 128-bit identifiers; text and bytes keep the same order, so
 * fromString() reads back exactly what string() writes.
 */
#include "model/UUID.h"

#include <sys/random.h>

#include <cerrno>
#include <random>

namespace penvarro::model {

UUID UUID::random() {
    std::array<std::uint8_t, 16> bytes{};
    std::size_t filled = 0;
    // getrandom may deliver fewer bytes than asked, so a further pass requests only the remainder.
    while (filled < bytes.size()) {
        ssize_t n = getrandom(bytes.data() + filled, bytes.size() - filled, 0);
        if (n < 0) {
            if (errno == EINTR) continue;
            // No kernel source: identifiers only need to be unique, not secret.
            std::random_device device;
            for (; filled < bytes.size(); ++filled) bytes[filled] = static_cast<std::uint8_t>(device());
            break;
        }
        filled += static_cast<std::size_t>(n);
    }
    // Version 4 goes in the high nibble of byte 6, the variant in the top two bits of byte 8: 0xFF
    // becomes 0x4F and 0xBF.
    bytes[6] = (bytes[6] & 0x0F) | 0x40;
    bytes[8] = (bytes[8] & 0x3F) | 0x80;
    return UUID(bytes);
}

// Version and variant bits are not checked.
std::optional<UUID> UUID::fromString(std::string_view text) {
    if (text.size() != 36) return std::nullopt;
    std::array<std::uint8_t, 16> bytes{};
    std::size_t byteIndex = 0;
    auto hexValue = [](char c) -> int {
        if (c >= '0' && c <= '9') return c - '0';
        if (c >= 'a' && c <= 'f') return c - 'a' + 10;
        if (c >= 'A' && c <= 'F') return c - 'A' + 10;
        return -1;
    };
    for (std::size_t i = 0; i < text.size();) {
        if (i == 8 || i == 13 || i == 18 || i == 23) {
            if (text[i] != '-') return std::nullopt;
            ++i;
            continue;
        }
        int high = hexValue(text[i]);
        // Stays in range: the length is 36 and the last pair starts at 34.
        int low = hexValue(text[i + 1]);
        if (high < 0 || low < 0) return std::nullopt;
        bytes[byteIndex++] = static_cast<std::uint8_t>(high << 4 | low);
        i += 2;
    }
    return UUID(bytes);
}

std::string UUID::string() const {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string text;
    text.reserve(36);
    for (std::size_t i = 0; i < bytes_.size(); ++i) {
        // Counts bytes, not characters: these dashes land at text positions 8, 13, 18 and 23.
        if (i == 4 || i == 6 || i == 8 || i == 10) text.push_back('-');
        text.push_back(digits[bytes_[i] >> 4]);
        text.push_back(digits[bytes_[i] & 0x0F]);
    }
    return text;
}

} // namespace penvarro::model
