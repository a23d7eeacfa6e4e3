/*
 * Checks how a feedback payload becomes an attachment list and a JSON POST, and how each way of
 * failing is reported. The tests build a payload, send it with submit() to a LocalHTTPServer on
 * the loopback address, then compare both the returned result and the request the server recorded.
 * The server has to outlive the blocking submit() call, since it answers while that call waits.
 */
#include "app/FeedbackSubmission.h"

#include <sys/stat.h>

#include <gtest/gtest.h>

#include "LocalHTTPServer.h"
#include "TestSupport.h"
#include "model/FeedbackDraft.h"
#include <nlohmann/json.hpp>

namespace feedbackSubmissionTests {

namespace {

using namespace penvarro::app;
using penvarro::model::FeedbackAttachment;
using penvarro::model::FeedbackPayload;
using penvarro::model::UUID;
using penvarro::test::LocalHTTPServer;

FeedbackAttachment attachment(const std::string& name, const std::string& type, const std::string& bytes) {
    return {UUID::random(), name, type, std::vector<std::uint8_t>(bytes.begin(), bytes.end())};
}

// The three files differ in name and content, so a swapped order or a mixed-up body shows in the
// checks that index into the list.
FeedbackPayload threeFiles() {
    FeedbackPayload payload;
    payload.message = "The sidebar flickers.";
    payload.email = "me@example.com";
    payload.diagnostics = "Penvarro Diagnostics\nVersion: 1.0";
    payload.attachments = {attachment("a.png", "image/png", "PNG"), attachment("b.txt", "text/plain", "bee"),
                           attachment("c.log", "text/plain", "sea")};
    return payload;
}

// Blocks until the submission finishes, so the server's record can be read directly afterwards.
FeedbackSubmissionResult submit(FeedbackPayload payload, std::string address) {
    return penvarro::platform::runBlocking(submitFeedback(std::move(payload), std::move(address)));
}

TEST(FeedbackSubmissionTests, ThreeFilesGiveFourAttachmentsDiagnosticsLast) {
    // Three files plus the diagnostics make four; the empty payload further down still gives one,
    // because the diagnostics entry does not depend on there being text.
    const auto attachments = makeFeedbackAttachments(threeFiles());
    ASSERT_EQ(attachments.size(), 4u);
    EXPECT_EQ(attachments[0].filename, "a.png");
    EXPECT_EQ(attachments[1].filename, "b.txt");
    EXPECT_EQ(attachments[2].filename, "c.log");
    EXPECT_EQ(attachments[3].filename, "penvarro-diagnostics.txt");
    EXPECT_EQ(attachments[3].contentType, "text/plain");
    const std::string diagnostics(attachments[3].data.begin(), attachments[3].data.end());
    EXPECT_EQ(diagnostics, "Penvarro Diagnostics\nVersion: 1.0");
    // Also with no diagnostics text.
    EXPECT_EQ(makeFeedbackAttachments(FeedbackPayload{}).size(), 1u);
}

TEST(FeedbackSubmissionTests, AcceptedPostIsSuccessWithTheWholePayload) {
    LocalHTTPServer server;
    server.respond(202);
    EXPECT_EQ(submit(threeFiles(), server.url("/feedback")), FeedbackSubmissionResult::sent);
    // Stops the test here when nothing arrived, since the next line takes a reference to the first
    // request.
    ASSERT_EQ(server.requests().size(), 1u);
    const auto& request = server.requests()[0];
    EXPECT_EQ(request.method, "POST");
    EXPECT_EQ(request.headers.at("Content-Type"), "application/json");
    const auto body = nlohmann::json::parse(request.body);
    EXPECT_EQ(body["message"], "The sidebar flickers.\n\n---\nPenvarro Diagnostics\nVersion: 1.0");
    EXPECT_EQ(body["contact"], "me@example.com");
    ASSERT_EQ(body["attachments"].size(), 4u);
    EXPECT_EQ(body["attachments"][1]["data"], "YmVl"); // "bee"
    EXPECT_EQ(body["attachments"][3]["filename"], "penvarro-diagnostics.txt");
}

TEST(FeedbackSubmissionTests, EmptyMessageAndAddressAreSentAsTheFixedLineAndNoContact) {
    LocalHTTPServer server;
    FeedbackPayload payload;
    payload.diagnostics = "diag";
    // No respond() call came before, so the server gives its default 200; together with the 202
    // above this shows that success is not tied to one status.
    EXPECT_EQ(submit(payload, server.url("/feedback")), FeedbackSubmissionResult::sent);
    ASSERT_EQ(server.requests().size(), 1u);
    const auto body = nlohmann::json::parse(server.requests()[0].body);
    EXPECT_EQ(body["message"], "Feedback submitted from Penvarro.\n\n---\ndiag");
    EXPECT_TRUE(body["contact"].is_null());
}

TEST(FeedbackSubmissionTests, FailuresAreToldApart) {
    LocalHTTPServer server;
    server.respond(500);
    EXPECT_EQ(submit(threeFiles(), server.url("/feedback")), FeedbackSubmissionResult::rejected);
    EXPECT_EQ(submit(threeFiles(), ""), FeedbackSubmissionResult::notConfigured);
    // Cleartext to another machine is never attempted.
    EXPECT_EQ(submit(threeFiles(), "http://feedback.example.com/"), FeedbackSubmissionResult::notConfigured);
    // Still one: the request answered with 500. The empty address added none.
    EXPECT_EQ(server.requests().size(), 1u);
    // Nobody listening.
    std::string closed;
    {
        // The inner scope takes a real port and gives it up again, so the address is well formed
        // and the failure comes from connecting, not from the configuration check.
        LocalHTTPServer gone;
        closed = gone.url("/feedback");
    }
    EXPECT_EQ(submit(threeFiles(), closed), FeedbackSubmissionResult::failed);
    // No submission here ends in unreadableAttachment; only its text is checked.
    for (auto result : {FeedbackSubmissionResult::notConfigured, FeedbackSubmissionResult::rejected,
                        FeedbackSubmissionResult::failed, FeedbackSubmissionResult::unreadableAttachment})
        EXPECT_FALSE(feedbackSubmissionMessage(result).empty());
    EXPECT_EQ(feedbackSubmissionMessage(FeedbackSubmissionResult::notConfigured),
              "Feedback is not available in this build.");
    EXPECT_EQ(feedbackSubmissionMessage(FeedbackSubmissionResult::failed),
              "Your feedback could not be sent. Please try again later.");
}

} // namespace

} // namespace feedbackSubmissionTests
