// The decoder program through the program's client, as real processes: pictures decoded,
// a decompression bomb ended at a lowered memory cap, a decoder that hangs killed at the time
// limit, garbage refused, and answers that are malformed or longer than asked refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdint>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include <gio/gio.h>

#include "platform/Async.h"
#include "platform/CappedImageDecode.h"
#include "platform/DecoderProcess.h"
#include "LogLines.h"

namespace decoderProcessTests {

using penvarro::platform::CappedImage;
using penvarro::platform::CappedImageRequest;
using penvarro::platform::decodeImageCapped;
using penvarro::platform::DecodeOutcome;
using penvarro::platform::decoderCommand;
using penvarro::platform::DecoderLimits;
using penvarro::platform::DecoderProcess;
using penvarro::platform::runBlocking;
namespace decoder = penvarro::platform::decoder;

namespace {

std::string bigEndian32(std::uint32_t v) {
    return {static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8), static_cast<char>(v)};
}

std::string chunk(const std::string& type, const std::string& data) {
    std::uint32_t crc = 0xffffffffu;
    for (unsigned char byte : type + data) {
        crc ^= byte;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return bigEndian32(static_cast<std::uint32_t>(data.size())) + type + data + bigEndian32(~crc);
}

// `rows` deflated (zlib format), fed `repeat` times: a picture of zeros takes a thousandth of
// its size.
std::string deflatedRepeated(const std::string& rows, std::uint64_t repeat) {
    GZlibCompressor* compressor = g_zlib_compressor_new(G_ZLIB_COMPRESSOR_FORMAT_ZLIB, 1);
    std::string out;
    std::vector<char> buffer(std::size_t{1} << 16);
    for (std::uint64_t i = 0; i < repeat; ++i) {
        const bool last = i + 1 == repeat;
        std::size_t at = 0;
        for (;;) {
            gsize read = 0, written = 0;
            const auto result = g_converter_convert(
                G_CONVERTER(compressor), rows.data() + at, rows.size() - at, buffer.data(), buffer.size(),
                last ? G_CONVERTER_INPUT_AT_END : G_CONVERTER_NO_FLAGS, &read, &written, nullptr);
            out.append(buffer.data(), written);
            at += read;
            if (result == G_CONVERTER_FINISHED || result == G_CONVERTER_ERROR) break;
            if (!last && at == rows.size()) break;
        }
    }
    g_object_unref(compressor);
    return out;
}

// An RGBA PNG of `width` × `height` pixels, each row given by `row` (width × 4 bytes), the
// same row `height` times.
std::string rgbaPNG(std::uint32_t width, std::uint32_t height, const std::string& row) {
    const std::string header = bigEndian32(width) + bigEndian32(height) + std::string("\x08\x06\x00\x00\x00", 5);
    return std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) +
           chunk("IDAT", deflatedRepeated(std::string(1, '\0') + row, height)) + chunk("IEND", "");
}

std::string pixel(unsigned char r, unsigned char g, unsigned char b, unsigned char a) {
    return {static_cast<char>(r), static_cast<char>(g), static_cast<char>(b), static_cast<char>(a)};
}

CappedImage decode(CappedImageRequest request, DecoderLimits limits = {},
                   std::optional<std::vector<std::string>> command = std::nullopt) {
    auto run = [request = std::move(request), limits, command]() mutable {
        return decodeImageCapped(std::move(request), limits, std::move(command));
    };
    return runBlocking(std::move(run), std::chrono::minutes(2));
}

// This process's resident memory now, in kB.
long residentKilobytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::stol(line.substr(6));
    }
    return 0;
}

// A stand-in decoder: a shell running `script`.
std::vector<std::string> shell(const std::string& script) {
    return {"/bin/sh", "-c", script};
}

} // namespace

TEST(DecoderProcessTest, TheDecoderProgramIsFoundInTheBuildTree) {
    auto command = decoderCommand("image");
    ASSERT_TRUE(command.has_value());
    EXPECT_EQ(command->back(), "image");
    EXPECT_NE(command->front().find("penvarro-decode"), std::string::npos);
}

// A picture comes back as its RGBA pixels; a raster larger than the target is scaled down to
// fit it; an SVG is drawn at the target's size.
TEST(DecoderProcessTest, APictureComesBackAsItsPixels) {
    const std::string red = pixel(255, 0, 0, 255);
    const std::string clear = pixel(0, 0, 255, 0);
    auto image = decode({rgbaPNG(3, 2, red + clear + red)});
    ASSERT_EQ(image.outcome, DecodeOutcome::decoded) << image.reason;
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(image.height, 2);
    ASSERT_EQ(image.rgba.size(), 3u * 2u * 4u);
    EXPECT_EQ(image.rgba.substr(0, 4), red);
    EXPECT_EQ(static_cast<unsigned char>(image.rgba[4 + 3]), 0u); // the clear pixel stays clear
    EXPECT_EQ(image.rgba.substr(20, 4), red);

    CappedImageRequest scaled{rgbaPNG(400, 100, std::string(400 * 4, '\x7f')), 100, 100};
    image = decode(std::move(scaled));
    ASSERT_EQ(image.outcome, DecodeOutcome::decoded) << image.reason;
    EXPECT_EQ(image.width, 100);
    EXPECT_EQ(image.height, 25);

    const std::string svg = "<svg xmlns='http://www.w3.org/2000/svg' width='10' height='10' viewBox='0 0 10 10'>"
                            "<rect width='10' height='10' fill='#00ff00'/></svg>";
    image = decode({svg, 64, 48});
    ASSERT_EQ(image.outcome, DecodeOutcome::decoded) << image.reason;
    EXPECT_EQ(image.width, 64);
    EXPECT_EQ(image.height, 48);
    ASSERT_EQ(image.rgba.size(), 64u * 48u * 4u);
    const std::size_t middle = (24 * 64 + 32) * 4;
    EXPECT_EQ(image.rgba.substr(middle, 4), pixel(0, 255, 0, 255));

    // Fitted as a raster is: drawn at its own 10 × 10 inside 64 × 48, and a tall one scaled down.
    CappedImageRequest fitted{svg, 64, 48};
    fitted.fitDrawings = true;
    image = decode(std::move(fitted));
    ASSERT_EQ(image.outcome, DecodeOutcome::decoded) << image.reason;
    EXPECT_EQ(image.width, 10);
    EXPECT_EQ(image.height, 10);
    CappedImageRequest tall{"<svg xmlns='http://www.w3.org/2000/svg' width='100' height='400'/>", 64, 48};
    tall.fitDrawings = true;
    image = decode(std::move(tall));
    ASSERT_EQ(image.outcome, DecodeOutcome::decoded) << image.reason;
    EXPECT_EQ(image.width, 12);
    EXPECT_EQ(image.height, 48);
}

// Files that are no picture, and a picture that declares more pixels than the limit, are
// refused with the decoder's reason; nothing is decoded for the latter.
TEST(DecoderProcessTest, GarbageAndPicturesPastThePixelLimitAreRefused) {
    auto image = decode({std::string(5000, '\x42')});
    EXPECT_EQ(image.outcome, DecodeOutcome::refused);
    EXPECT_FALSE(image.reason.empty());
    EXPECT_TRUE(image.rgba.empty());
    EXPECT_FALSE(image.tooLarge);

    // The header says 23000 × 23000; the data is a single row.
    const std::string header = bigEndian32(23000) + bigEndian32(23000) + std::string("\x08\x06\x00\x00\x00", 5);
    const std::string claim = std::string("\x89PNG\r\n\x1a\n", 8) + chunk("IHDR", header) +
                              chunk("IDAT", deflatedRepeated(std::string(1 + 4 * 23000, '\0'), 1));
    image = decode({claim});
    EXPECT_EQ(image.outcome, DecodeOutcome::refused);
    EXPECT_NE(image.reason.find("23000 × 23000 pixels, more than 100000000 pixels"), std::string::npos) << image.reason;
    EXPECT_TRUE(image.tooLarge);

    CappedImageRequest tight{rgbaPNG(300, 300, std::string(300 * 4, '\0'))};
    tight.maximumPixels = 300 * 299;
    EXPECT_EQ(decode(std::move(tight)).outcome, DecodeOutcome::refused);
}

// A PNG of 8000 × 8000 zero pixels (about a megabyte, 256 MB decoded, within the pixel limit) under
// a cap of 192 MB: the decoder's allocation fails and the request ends at the cap. A picture
// after it starts a decoder of its own and decodes.
TEST(DecoderProcessTest, ADecompressionBombEndsAtTheMemoryCap) {
    const std::string bomb = rgbaPNG(8000, 8000, std::string(8000 * 4, '\0'));
    ASSERT_LT(bomb.size(), 2'000'000u);
    DecoderLimits limits;
    limits.addressSpaceBytes = std::uint64_t{192} << 20;
    auto image = decode({bomb, 100, 100}, limits);
    EXPECT_EQ(image.outcome, DecodeOutcome::memoryCap) << image.reason;
    EXPECT_TRUE(image.rgba.empty());
    EXPECT_TRUE(image.tooLarge);

    // The same request through one process: the decoder ends, and the next request starts
    // another.
    auto command = decoderCommand("image");
    ASSERT_TRUE(command);
    penvarro::platform::LogCapture capture;
    DecoderProcess process(*command, limits);
    decoder::PayloadWriter request;
    request.u32(0).u32(0).u64(100'000'000).u32(0).rest(bomb);
    auto reply = process.exchange(decoder::MessageKind::decodeImage, request.bytes(), 1u << 30);
    EXPECT_EQ(reply.outcome, DecodeOutcome::memoryCap);
    EXPECT_GT(reply.peakKilobytes, 0);
    EXPECT_FALSE(process.isRunning());
    decoder::PayloadWriter small;
    small.u32(0).u32(0).u64(100'000'000).u32(0).rest(rgbaPNG(2, 2, std::string(8, '\x10')));
    reply = process.exchange(decoder::MessageKind::decodeImage, small.bytes(), 1u << 20);
    EXPECT_EQ(reply.outcome, DecodeOutcome::decoded);
    EXPECT_EQ(reply.kind, decoder::MessageKind::pixels);
    EXPECT_EQ(penvarro::test::countLogLines(capture, "Decoder", "Decoder image started"), 2u);
    EXPECT_TRUE(process.isRunning());
}

// A decoder that never answers is killed at the time limit, one that reads nothing while a
// large request waits too; one that dies of a signal has crashed; a missing program cannot
// be started.
TEST(DecoderProcessTest, DecodersThatHangOrDieAreToldApart) {
    DecoderLimits limits;
    limits.timeLimit = std::chrono::milliseconds(300);
    DecoderProcess hanging(shell("exec sleep 1000"), limits);
    auto reply = hanging.exchange(decoder::MessageKind::decodeImage, "x", 100);
    EXPECT_EQ(reply.outcome, DecodeOutcome::timeLimit);
    EXPECT_FALSE(hanging.isRunning());

    DecoderProcess deaf(shell("exec sleep 1000"), limits);
    reply = deaf.exchange(decoder::MessageKind::decodeImage, std::string(std::size_t{64} << 20, 'x'), 100);
    EXPECT_EQ(reply.outcome, DecodeOutcome::timeLimit);

    DecoderProcess dying(shell("kill -SEGV $$"), limits);
    EXPECT_EQ(dying.exchange(decoder::MessageKind::decodeImage, "x", 100).outcome, DecodeOutcome::crashed);

    DecoderProcess leaving(shell("exit 0"), limits);
    EXPECT_EQ(leaving.exchange(decoder::MessageKind::decodeImage, "x", 100).outcome, DecodeOutcome::crashed);

    penvarro::platform::LogCapture capture;
    DecoderProcess missing({"/nonexistent/penvarro-decode", "image"}, limits);
    EXPECT_EQ(missing.exchange(decoder::MessageKind::decodeImage, "x", 100).outcome, DecodeOutcome::unavailable);
    EXPECT_EQ(penvarro::test::countLogLines(capture, "Decoder", "Decoder image started"), 0u);
    EXPECT_EQ(penvarro::test::countLogLines(capture, "Decoder", "Decoder image could not be started"), 1u);
}

// Answers the client refuses, each from a stand-in decoder that writes it: no header, a length
// past what the request allows, and a picture whose size and pixels disagree (through the
// image mode). The decoder is stopped each time.
TEST(DecoderProcessTest, MalformedAndOversizedAnswersAreRefused) {
    DecoderLimits limits;
    limits.timeLimit = std::chrono::seconds(60);
    // Octal escapes: "PVDC", the kind, then the length, as the machine orders them.
    const std::string pixelsKind = "\\144\\0\\0\\0";
    struct Case {
        std::string name;
        std::string answer;
    };
    const std::vector<Case> cases{
        {"not a header", "this is not how an answer begins"},
        {"longer than allowed", "PVDC" + pixelsKind + "\\0\\0\\0\\0\\0\\1\\0\\0"},
        {"one byte past the bound", "PVDC" + pixelsKind + "\\145\\0\\0\\0\\0\\0\\0\\0"},
    };
    for (const auto& [name, answer] : cases) {
        DecoderProcess process(shell("printf '" + answer + "'; exec sleep 1000"), limits);
        auto reply = process.exchange(decoder::MessageKind::decodeImage, "x", 100);
        EXPECT_EQ(reply.outcome, DecodeOutcome::badAnswer) << name;
        EXPECT_TRUE(reply.payload.empty()) << name;
        EXPECT_FALSE(process.isRunning()) << name;
    }

    // Says 2 × 2 (16 bytes of pixels) but sends 12; then 3 × 1 where the pixel limit is 2 or the
    // target 2 × 2. Each answer is within the length bound.
    const std::string twoByTwoShort = "PVDC" + pixelsKind + "\\24\\0\\0\\0\\0\\0\\0\\0" + "\\2\\0\\0\\0\\2\\0\\0\\0" +
                                      std::string(12, 'a');
    auto image = decode({"x"}, limits, shell("printf '" + twoByTwoShort + "'; exec sleep 1000"));
    EXPECT_EQ(image.outcome, DecodeOutcome::badAnswer);
    EXPECT_TRUE(image.rgba.empty());
    const std::string threeByOne = "PVDC" + pixelsKind + "\\24\\0\\0\\0\\0\\0\\0\\0" + "\\3\\0\\0\\0\\1\\0\\0\\0" +
                                   std::string(12, 'a');
    CappedImageRequest small{"x"};
    small.maximumPixels = 2;
    image = decode(std::move(small), limits, shell("printf '" + threeByOne + "'; exec sleep 1000"));
    EXPECT_EQ(image.outcome, DecodeOutcome::badAnswer);
    CappedImageRequest targeted{"x", 2, 2};
    image = decode(std::move(targeted), limits, shell("printf '" + threeByOne + "'; exec sleep 1000"));
    EXPECT_EQ(image.outcome, DecodeOutcome::badAnswer);
    // The same answer where it fits is taken.
    image = decode({"x"}, limits, shell("printf '" + threeByOne + "'; exec sleep 1000"));
    EXPECT_EQ(image.outcome, DecodeOutcome::decoded);
    EXPECT_EQ(image.width, 3);
    EXPECT_EQ(image.rgba, std::string(12, 'a'));
}

// A decoder that announces 400 MB of pixels and sends ten bytes: while the client waits for the
// rest (until the time limit), this process holds about what came, not what was announced. One
// that sends more than it announced has its answer taken as announced; the bytes past it are a
// malformed answer to the next request, and that decoder is stopped.
TEST(DecoderProcessTest, AnAnswerIsReadAsItComesNotAsItWasAnnounced) {
    DecoderLimits limits;
    limits.timeLimit = std::chrono::seconds(2);
    // 400,000,008 bytes: 0x17D78408, as the machine orders them.
    const std::string announced = "PVDC\\144\\0\\0\\0\\10\\204\\327\\27\\0\\0\\0\\0";
    DecoderProcess process(shell("printf '" + announced + "'; printf 0123456789; exec sleep 1000"), limits);
    const long before = residentKilobytes();
    std::atomic<bool> ended = false;
    long most = before;
    std::thread sampler([&] {
        while (!ended) {
            most = std::max(most, residentKilobytes());
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    });
    auto reply = process.exchange(decoder::MessageKind::decodeImage, "x", 500'000'000);
    ended = true;
    sampler.join();
    EXPECT_EQ(reply.outcome, DecodeOutcome::timeLimit);
    EXPECT_TRUE(reply.payload.empty());
    EXPECT_LT(most - before, 64 * 1024) << "kB more while the answer was awaited";

    limits.timeLimit = std::chrono::seconds(60);
    const std::string
        onePixelAndMore = "PVDC\\144\\0\\0\\0\\14\\0\\0\\0\\0\\0\\0\\0\\1\\0\\0\\0\\1\\0\\0\\0abcdEXTRA-BYTES-AFTER";
    DecoderProcess talkative(shell("printf '" + onePixelAndMore + "'; exec sleep 1000"), limits);
    reply = talkative.exchange(decoder::MessageKind::decodeImage, "x", 100);
    EXPECT_EQ(reply.outcome, DecodeOutcome::decoded);
    EXPECT_EQ(reply.payload.size(), 12u);
    EXPECT_EQ(reply.payload.substr(8), "abcd");
    reply = talkative.exchange(decoder::MessageKind::decodeImage, "x", 100);
    EXPECT_EQ(reply.outcome, DecodeOutcome::badAnswer);
    EXPECT_FALSE(talkative.isRunning());
}

} // namespace decoderProcessTests
