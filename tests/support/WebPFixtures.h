#pragma once

// WebP files made in code, byte by byte: a lossless picture of one colour and an animation of
// such frames, each a few dozen bytes whatever its size. Needs no library.

#include <cstdint>
#include <string>

namespace penvarro::test {

// A lossless WebP of `width` × `height` pixels (each side at most 16384) of one colour
// (0xAARRGGBB) in a few dozen bytes: every code of its pixels has one symbol, so a pixel takes no
// bits at all.
std::string webpOfOneColour(int width, int height, std::uint32_t argb);

// An animated WebP on a canvas of `width` × `height` pixels whose `frames` frames each fill the
// canvas with one colour (a lossless frame of a few dozen bytes each).
std::string animatedWebP(int width, int height, int frames);

namespace webpFixtures {

inline std::string littleEndian24(std::uint32_t v) {
    return {static_cast<char>(v & 0xFF), static_cast<char>((v >> 8) & 0xFF), static_cast<char>((v >> 16) & 0xFF)};
}

inline std::string littleEndian32(std::uint32_t v) {
    return littleEndian24(v) + static_cast<char>((v >> 24) & 0xFF);
}

// A RIFF chunk: its name, its length and its data, padded to an even length.
inline std::string riffChunk(const std::string& name, const std::string& data) {
    return name + littleEndian32(static_cast<std::uint32_t>(data.size())) + data + std::string(data.size() % 2, '\0');
}

// A VP8L bit stream (lossless): the signature, the size, no transforms, no colour cache, one group
// of codes, each with the single symbol of the colour's channel (none of them reads a bit).
inline std::string vp8lOfOneColour(int width, int height, std::uint32_t argb) {
    std::string bytes(1, '\x2f');
    std::uint64_t bits = 0;
    int have = 0;
    const auto put = [&](std::uint32_t value, int count) {
        bits |= std::uint64_t(value) << have;
        for (have += count; have >= 8; have -= 8) {
            bytes += static_cast<char>(bits & 0xFF);
            bits >>= 8;
        }
    };
    put(std::uint32_t(width - 1), 14);
    put(std::uint32_t(height - 1), 14);
    put((argb >> 24) != 0xFF ? 1 : 0, 1); // alpha is used
    put(0, 3);                            // version
    put(0, 1);                            // no transform
    put(0, 1);                            // no colour cache
    put(0, 1);                            // one group of codes
    // Green, red, blue, alpha, distance: each a simple code of one 8-bit symbol.
    for (const std::uint32_t symbol : {(argb >> 8) & 0xFF, (argb >> 16) & 0xFF, argb & 0xFF, argb >> 24, 0u}) {
        put(1, 1); // simple
        put(0, 1); // one symbol
        put(1, 1); // of eight bits
        put(symbol, 8);
    }
    if (have > 0) bytes += static_cast<char>(bits & 0xFF);
    return bytes;
}

} // namespace webpFixtures

inline std::string webpOfOneColour(int width, int height, std::uint32_t argb) {
    using namespace webpFixtures;
    const std::string body = "WEBP" + riffChunk("VP8L", vp8lOfOneColour(width, height, argb));
    return "RIFF" + littleEndian32(static_cast<std::uint32_t>(body.size())) + body;
}

inline std::string animatedWebP(int width, int height, int frames) {
    using namespace webpFixtures;
    // VP8X: animation and alpha; the canvas size less one.
    std::string body = "WEBP" + riffChunk("VP8X", std::string(1, '\x12') + std::string(3, '\0') +
                                                      littleEndian24(std::uint32_t(width - 1)) +
                                                      littleEndian24(std::uint32_t(height - 1)));
    body += riffChunk("ANIM", littleEndian32(0) + std::string(2, '\0')); // no background, loop for ever
    for (int frame = 0; frame < frames; ++frame) {
        const std::uint32_t colour = 0xFF000000u | (std::uint32_t(frame * 37 % 256) << 16) | 0x8040u;
        // At 0, 0, the canvas's size, 100 ms, drawn over without blending.
        body += riffChunk("ANMF", littleEndian24(0) + littleEndian24(0) + littleEndian24(std::uint32_t(width - 1)) +
                                      littleEndian24(std::uint32_t(height - 1)) + littleEndian24(100) +
                                      std::string(1, '\x02') +
                                      riffChunk("VP8L", vp8lOfOneColour(width, height, colour)));
    }
    return "RIFF" + littleEndian32(static_cast<std::uint32_t>(body.size())) + body;
}

} // namespace penvarro::test
