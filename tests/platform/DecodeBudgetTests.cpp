// The decode budget with stand-in decoders (shells that answer a 1 × 1 picture, some only once a
// file appears): decodes beyond the helpers wait their turn, the same picture asked for many
// times is decoded once, the pixels held count until they are let go, and a picture too large
// for the budget is refused at once. Each test waits for the state it checks, never for a time.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/DecodeBudget.h"
#include "TestSupport.h"
#include "WebPFixtures.h"

namespace decodeBudgetTests {

using penvarro::platform::CappedImageRequest;
using penvarro::platform::DecodeBudget;
using penvarro::platform::DecodeBudgetLimits;
using penvarro::platform::DecodeOutcome;
using penvarro::platform::DecoderLimits;

namespace {

// Waits until `done` holds, for at most two minutes.
template <class F>
bool eventually(F done) {
    const auto giveUp = std::chrono::steady_clock::now() + std::chrono::minutes(2);
    while (!done()) {
        if (std::chrono::steady_clock::now() > giveUp) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    return true;
}

// The answer of a decoder: a 1 × 1 picture whose pixel is "abcd" (printf's octal escapes).
const std::string onePixel = "PVDC\\144\\0\\0\\0\\14\\0\\0\\0\\0\\0\\0\\0\\1\\0\\0\\0\\1\\0\\0\\0abcd";

// A decoder that notes its start in `folder`/started, waits until `folder`/go exists, then
// answers one pixel. The folder is handed to the shell as an argument, whatever its name.
std::vector<std::string> waitingDecoder(const std::filesystem::path& folder) {
    return {"/bin/sh", "-c",
            "echo x >> \"$1/started\"; while [ ! -e \"$1/go\" ]; do sleep 0.02; done; printf '" + onePixel +
                "'; exec sleep 1000",
            "sh", folder.string()};
}

int linesIn(const std::filesystem::path& file) {
    std::ifstream in(file);
    int lines = 0;
    for (std::string line; std::getline(in, line);) ++lines;
    return lines;
}

// A request for a picture of at most one pixel, told apart by its bytes.
CappedImageRequest onePixelRequest(const std::string& bytes) {
    CappedImageRequest request{bytes};
    request.maximumPixels = 1;
    return request;
}

// Answers collected from the budget's threads.
struct Answers {
    std::mutex lock;
    std::vector<DecodeBudget::Decoded> decoded;
    DecodeBudget::Done done() {
        return [this](DecodeBudget::Decoded image) {
            std::lock_guard guard(lock);
            decoded.push_back(std::move(image));
        };
    }
    std::size_t count() {
        std::lock_guard guard(lock);
        return decoded.size();
    }
};

DecoderLimits patient() {
    DecoderLimits limits;
    limits.timeLimit = std::chrono::minutes(2);
    return limits;
}

} // namespace

// Five pictures with two helpers: two decoders run, three wait; once the decoders may answer,
// every picture comes back, and no more than two ever ran at once.
TEST(DecodeBudgetTest, DecodesBeyondTheHelpersWaitTheirTurn) {
    penvarro::test::TempDir folder;
    DecodeBudgetLimits limits;
    limits.helpers = 2;
    DecodeBudget budget(limits);
    Answers answers;
    for (const std::string bytes : {"a", "b", "c", "d", "e"})
        budget.decode(onePixelRequest(bytes), answers.done(), patient(), waitingDecoder(folder.path()));
    ASSERT_TRUE(eventually([&] { return linesIn(folder / "started") == 2; }));
    auto census = budget.census();
    EXPECT_EQ(census.running, 2);
    EXPECT_EQ(census.waiting, 3);
    EXPECT_EQ(answers.count(), 0u);

    folder.write("go", "");
    ASSERT_TRUE(eventually([&] { return answers.count() == 5; }));
    for (const auto& image : answers.decoded) {
        EXPECT_EQ(image->outcome, DecodeOutcome::decoded);
        EXPECT_EQ(image->rgba, "abcd");
    }
    EXPECT_EQ(linesIn(folder / "started"), 5);
    census = budget.census();
    EXPECT_EQ(census.mostRunning, 2);
    EXPECT_EQ(census.decodes, 5);
    EXPECT_EQ(census.waiting, 0);
}

// One picture asked for 48 times while its decode waits and runs: one decoder starts, and every
// request gets the same pixels. Asked for again after it ended, it is decoded again.
TEST(DecodeBudgetTest, ThePictureAskedForManyTimesIsDecodedOnce) {
    penvarro::test::TempDir folder;
    DecodeBudget budget;
    Answers answers;
    for (int i = 0; i < 48; ++i)
        budget.decode(onePixelRequest("same"), answers.done(), patient(), waitingDecoder(folder.path()));
    ASSERT_TRUE(eventually([&] { return linesIn(folder / "started") == 1; }));
    EXPECT_EQ(budget.census().joined, 47);

    folder.write("go", "");
    ASSERT_TRUE(eventually([&] { return answers.count() == 48; }));
    for (const auto& image : answers.decoded) {
        EXPECT_EQ(image.get(), answers.decoded.front().get()) << "the pixels are shared, not copied";
        EXPECT_EQ(image->rgba, "abcd");
    }
    EXPECT_EQ(linesIn(folder / "started"), 1);
    EXPECT_EQ(budget.census().decodes, 1);

    // A request that differs in its size is another decode.
    auto other = onePixelRequest("same");
    other.targetWidth = other.targetHeight = 1;
    EXPECT_EQ(budget.decodeNow(std::move(other), patient(), waitingDecoder(folder.path()))->outcome,
              DecodeOutcome::decoded);
    EXPECT_EQ(budget.decodeNow(onePixelRequest("same"), patient(), waitingDecoder(folder.path()))->rgba, "abcd");
    EXPECT_EQ(linesIn(folder / "started"), 3);
}

// Room for the pixels of two pictures: two are decoded and held; the third waits though a
// helper is free, and starts once one of the held pictures is let go. A picture larger than the
// whole room is refused at once, for its size, without a decoder.
TEST(DecodeBudgetTest, HeldPixelsCountUntilTheyAreLetGo) {
    penvarro::test::TempDir folder;
    folder.write("go", "");
    DecodeBudgetLimits limits;
    limits.helpers = 4;
    limits.heldBytes = 10; // an answer of one pixel may take 4 bytes
    DecodeBudget budget(limits);
    Answers answers;
    for (const std::string bytes : {"a", "b", "c"})
        budget.decode(onePixelRequest(bytes), answers.done(), patient(), waitingDecoder(folder.path()));
    ASSERT_TRUE(eventually([&] { return answers.count() == 2; }));
    ASSERT_TRUE(eventually([&] { return budget.census().running == 0; }));
    auto census = budget.census();
    EXPECT_EQ(census.waiting, 1);
    EXPECT_EQ(census.held, 8u);
    EXPECT_EQ(linesIn(folder / "started"), 2);

    // Let go: the last waits no more.
    {
        std::lock_guard guard(answers.lock);
        answers.decoded.erase(answers.decoded.begin());
    }
    ASSERT_TRUE(eventually([&] { return answers.count() == 2 && linesIn(folder / "started") == 3; }));
    ASSERT_TRUE(eventually([&] { return budget.census().waiting == 0 && budget.census().running == 0; }));
    EXPECT_EQ(budget.census().held, 8u);
    EXPECT_EQ(budget.census().mostHeld, 8u);

    CappedImageRequest large{"large"};
    large.maximumPixels = 3; // 12 bytes: more than the whole room
    const auto refused = budget.decodeNow(std::move(large), patient(), waitingDecoder(folder.path()));
    EXPECT_EQ(refused->outcome, DecodeOutcome::refused);
    EXPECT_TRUE(refused->tooLarge);
    EXPECT_NE(refused->reason.find("more memory than pictures may hold"), std::string::npos) << refused->reason;
    EXPECT_EQ(budget.census().refused, 1);
    EXPECT_EQ(linesIn(folder / "started"), 3);

    answers.decoded.clear();
    EXPECT_EQ(budget.census().held, 0u);
}

// What a decode is reckoned to take: the pixels its picture declares (none past the limit, which
// the decoder refuses from the header), 32 million when its bytes do not say, an answer no larger
// than the target, an animation's frames, and its bytes twice. One reckoned at more than the budget is refused without a decoder.
TEST(DecodeBudgetTest, ADecodeIsReckonedByWhatItsPictureDeclares) {
    // The header of a PNG of 1000 × 2000 pixels.
    const std::string png = std::string("\x89PNG\r\n\x1a\n\0\0\0\x0dIHDR\0\0\x03\xe8\0\0\x07\xd0\x08\x06\0\0\0", 29) +
                            std::string(4, '\0');
    const std::uint64_t own = DecodeBudget::decoderBytes(CappedImageRequest{"", 0, 0, 0});
    const std::uint64_t held = 2 * png.size();
    CappedImageRequest whole{png};
    EXPECT_EQ(DecodeBudget::answerBytes(whole), 2'000'000u * 4);
    EXPECT_EQ(DecodeBudget::decoderBytes(whole), own + held + 2'000'000u * 4 + 2'000'000u * 4);
    CappedImageRequest boxed{png, 100, 100};
    EXPECT_EQ(DecodeBudget::answerBytes(boxed), 40'000u);
    EXPECT_EQ(DecodeBudget::decoderBytes(boxed), own + held + 2'000'000u * 4 + 40'000u);
    // Past the pixel limit: refused from the header, so nothing is reckoned but the bytes.
    CappedImageRequest past{png};
    past.maximumPixels = 1'999'999;
    EXPECT_EQ(DecodeBudget::decoderBytes(past), own + held);
    // Bytes that do not say: 32 million pixels are assumed.
    CappedImageRequest unknown{"not a picture", 100, 100};
    EXPECT_EQ(DecodeBudget::decoderBytes(unknown), own + 2 * 13 + 32'000'000u * 4 + 40'000u);
    // An animated WebP of three frames of 100 × 50 on a canvas of that size.
    const std::string animation = penvarro::test::animatedWebP(100, 50, 3);
    EXPECT_EQ(DecodeBudget::decoderBytes(CappedImageRequest{animation, 100, 100}),
              own + 2 * animation.size() + 5'000u * 4 + 3 * 5'000u * 4 + 5'000u * 4);

    penvarro::test::TempDir folder;
    folder.write("go", "");
    DecodeBudgetLimits limits;
    limits.decoderBytes = DecodeBudget::decoderBytes(boxed) - 1;
    DecodeBudget budget(limits);
    const auto refused = budget.decodeNow(boxed, patient(), waitingDecoder(folder.path()));
    EXPECT_EQ(refused->outcome, DecodeOutcome::refused);
    EXPECT_TRUE(refused->tooLarge);
    EXPECT_NE(refused->reason.find("more memory than a picture may"), std::string::npos) << refused->reason;
    EXPECT_FALSE(std::filesystem::exists(folder / "started")) << "a decoder was started";
}

// Decodes still waiting when the budget goes end unavailable; the one that runs is waited for.
TEST(DecodeBudgetTest, ABudgetThatGoesEndsWhatWaits) {
    penvarro::test::TempDir folder;
    Answers answers;
    std::thread letGo;
    {
        DecodeBudgetLimits limits;
        limits.helpers = 1;
        DecodeBudget budget(limits);
        for (const std::string bytes : {"a", "b"})
            budget.decode(onePixelRequest(bytes), answers.done(), patient(), waitingDecoder(folder.path()));
        ASSERT_TRUE(eventually([&] { return linesIn(folder / "started") == 1; }));
        letGo = std::thread([&] {
            eventually([&] { return answers.count() == 1; });
            folder.write("go", "");
        });
    }
    letGo.join();
    ASSERT_EQ(answers.count(), 2u);
    EXPECT_EQ(answers.decoded[0]->outcome, DecodeOutcome::unavailable);
    EXPECT_EQ(answers.decoded[1]->outcome, DecodeOutcome::decoded);
}

} // namespace decodeBudgetTests
