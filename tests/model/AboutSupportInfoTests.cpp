/*
 * Pins what a user sends as feedback: the diagnostics text built from the app's identity, the
 * e-mail check, the rule for when a draft may be submitted, and the payload that joins them. The
 * first test fixes the layout of the diagnostics, and the last one finds that same text again as
 * the tail of the message. Where exact text is compared, version and build are fixed values, so
 * the result does not depend on the build.
 */
#include <gtest/gtest.h>

#include "TestSupport.h"
#include "model/FeedbackDraft.h"

namespace aboutSupportInfoTests {

using namespace penvarro::model;

namespace {

// Overwrites only the version and build; the name, bundle ID and distribution in the expected
// texts are the real ones.
AboutSupportInfo sampleInfo() {
    auto info = AboutSupportInfo::current();
    info.version = "1.2";
    info.build = "Unknown";
    return info;
}

} // namespace

TEST(AboutSupportInfoTests, CurrentAndDiagnosticsText) {
    auto info = AboutSupportInfo::current();
    EXPECT_EQ(info.appName, "Penvarro");
    EXPECT_EQ(info.bundleIdentifier, "com.penvarro.app");
    EXPECT_EQ(info.distribution, "Direct Download");
    EXPECT_FALSE(info.version.empty());
    EXPECT_EQ(info.links, AboutSupportLinks::shared());

    auto text = sampleInfo().diagnosticsText("Debian GNU/Linux 12 (bookworm)", std::nullopt);
    EXPECT_EQ(text, "Penvarro Diagnostics\nVersion: 1.2\nBuild: Unknown\nBundle ID: com.penvarro.app\n"
                    "Distribution: Direct Download\nOS: Debian GNU/Linux 12 (bookworm)");
    // An empty hardware string counts as none: no Hardware line with nothing after it.
    EXPECT_EQ(sampleInfo().diagnosticsText("X", std::string()), sampleInfo().diagnosticsText("X", std::nullopt));
    EXPECT_TRUE(sampleInfo().diagnosticsText("X", std::string("x86_64")).ends_with("\nOS: X\nHardware: x86_64"));
}

TEST(FeedbackDraftTests, PlausibleEmailTable) {
    struct Case {
        const char* address;
        bool plausible;
    };
    // One @ with something before it, and a dot in the domain that is neither its first nor its
    // last character. A space fails anywhere, even at the end, while a tab passes.
    const Case cases[] = {
        {"a@b.c", true},    {"", false},        {"ab.c", false},   {"@b.c", false},
        {"a@bc", false},    {"a@.bc", false},   {"a@bc.", false},  {"a@@b.c", false},
        {"a@b@c.d", false}, {"a b@c.d", false}, {"a@b.c ", false}, {"a\t@b.c", true},
    };
    for (const auto& c : cases)
        EXPECT_EQ(FeedbackDraft::isPlausibleEmail(c.address), c.plausible) << "'" << c.address << "'";
}

TEST(FeedbackDraftTests, CanSubmit) {
    EXPECT_FALSE((FeedbackDraft{" \n\t ", "", {}}).canSubmit());
    EXPECT_FALSE((FeedbackDraft{" \n ", "a@b.c", {}}).canSubmit());
    EXPECT_TRUE((FeedbackDraft{"Hi", "   ", {}}).canSubmit());
    // The address is trimmed before it is judged; untrimmed, the spaces around it would fail the
    // check above.
    EXPECT_TRUE((FeedbackDraft{"Hi", "  a@b.c \n", {}}).canSubmit());
    EXPECT_FALSE((FeedbackDraft{"Hi", "nope", {}}).canSubmit());
    // Trimming covers Unicode spaces too: a no-break space and a line separator leave no message.
    EXPECT_FALSE((FeedbackDraft{"\u00A0\u2028", "", {}}).canSubmit());
}

TEST(FeedbackDraftTests, PayloadAndMessageText) {
    FeedbackAttachment shot{UUID::random(), "shot.png", "image/png", {1, 2, 3}};
    FeedbackDraft draft{"  Crash on save \n", " me@example.org ", {shot}};
    auto payload = FeedbackDraft::makePayload(draft, sampleInfo(), "TestOS 1", std::string("arm64"));
    EXPECT_EQ(payload.message, "Crash on save");
    EXPECT_EQ(payload.email, "me@example.org");
    EXPECT_EQ(payload.attachments, std::vector<FeedbackAttachment>{shot});
    EXPECT_TRUE(payload.diagnostics.ends_with("OS: TestOS 1\nHardware: arm64"));
    EXPECT_EQ(payload.messageText(), "Crash on save\n\n---\n" + payload.diagnostics);

    // makePayload does not ask canSubmit first, so an empty draft still gives a payload, with a
    // fixed sentence in place of the message.
    auto empty = FeedbackDraft::makePayload(FeedbackDraft{"", "", {}}, sampleInfo());
    EXPECT_EQ(empty.messageText(), "Feedback submitted from Penvarro.\n\n---\n" + empty.diagnostics);
    EXPECT_NE(empty.diagnostics.find("\nHardware: "), std::string::npos);
}

} // namespace aboutSupportInfoTests
