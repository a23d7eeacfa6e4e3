/*
 * Sends the user's feedback as one JSON POST and reduces the outcome to a
 * FeedbackSubmissionResult. The one-argument submitFeedback takes the address from the diagnostics
 * settings and hands over to the two-argument one, which checks the address, builds the body and
 * waits for the answer. The body is built from the attachment list, so the diagnostics text
 * travels as its last entry. An unusable address ends the call before any body is built.
 */
#include "app/FeedbackSubmission.h"

#include <nlohmann/json.hpp>

#include <gio/gio.h>
#include <glib.h>

#include "app/DiagnosticsSettings.h"
#include "app/HTTPClient.h"
#include "platform/Log.h"

namespace penvarro::app {

namespace {

const platform::Logger& feedbackSubmissionLog() {
    static const platform::Logger log{"com.penvarro.app", "Feedback"};
    return log;
}

// The encoded text is copied into the string before g_free gives GLib's buffer back. The three
// bytes "abc" give "YWJj"; empty data gives an empty text.
std::string base64(const std::vector<std::uint8_t>& data) {
    gchar* encoded = g_base64_encode(data.data(), data.size());
    std::string text = encoded;
    g_free(encoded);
    return text;
}

} // namespace

std::string_view feedbackSubmissionMessage(FeedbackSubmissionResult result) {
    switch (result) {
    case FeedbackSubmissionResult::sent: return "";
    case FeedbackSubmissionResult::notConfigured: return "Feedback is not available in this build.";
    case FeedbackSubmissionResult::unreadableAttachment: return "An attached file could not be read.";
    case FeedbackSubmissionResult::rejected: return "The feedback service did not accept the feedback.";
    case FeedbackSubmissionResult::failed: return "Your feedback could not be sent. Please try again later.";
    }
    return "";
}

std::vector<FeedbackClientAttachment> makeFeedbackAttachments(const model::FeedbackPayload& payload) {
    std::vector<FeedbackClientAttachment> attachments;
    // One place more than the payload's own attachments, for the diagnostics entry: two files
    // reserve three.
    attachments.reserve(payload.attachments.size() + 1);
    for (const auto& attachment : payload.attachments)
        attachments.push_back({attachment.filename, attachment.contentType, attachment.data});
    attachments.push_back({"penvarro-diagnostics.txt", "text/plain",
                           std::vector<std::uint8_t>(payload.diagnostics.begin(), payload.diagnostics.end())});
    return attachments;
}

nlohmann::json makeFeedbackBody(const model::FeedbackPayload& payload) {
    nlohmann::json attachments = nlohmann::json::array();
    for (const auto& attachment : makeFeedbackAttachments(payload)) {
        attachments.push_back({{"filename", attachment.filename},
                               {"content_type", attachment.contentType},
                               {"data", base64(attachment.data)}});
    }
    // An empty email keeps its "contact" key but is sent as JSON null, not as "".
    return {
        {"message", payload.messageText()},
        {"contact", payload.email.empty() ? nlohmann::json(nullptr) : nlohmann::json(payload.email)},
        {"source", "custom_form"},
        {"attachments", std::move(attachments)},
    };
}

platform::Task<FeedbackSubmissionResult> submitFeedback(model::FeedbackPayload payload) {
    return submitFeedback(std::move(payload), buildDiagnosticsSettings().feedbackURL);
}

platform::Task<FeedbackSubmissionResult> submitFeedback(model::FeedbackPayload payload, std::string address) {
    // Tested ahead of the endpoint check, so a build without an address answers without an error
    // in the log.
    if (address.empty()) co_return FeedbackSubmissionResult::notConfigured;
    if (!isPermittedEndpoint(address)) {
        feedbackSubmissionLog().error("Feedback not sent: the address is not https");
        co_return FeedbackSubmissionResult::notConfigured;
    }
    std::string body;
    // dump() is strict by default and throws on invalid UTF-8. The body is then built again and
    // written with U+FFFD in place of the bad bytes. Attachment data cannot cause this, being
    // Base64 by then; names and texts can.
    try {
        body = makeFeedbackBody(payload).dump();
    } catch (const nlohmann::json::exception&) {
        // Texts that are not UTF-8 cannot be written as JSON.
        body = makeFeedbackBody(payload).dump(-1, ' ', false, nlohmann::json::error_handler_t::replace);
    }
    const HTTPResponse response = co_await HTTPClient::shared().postJSON(address, std::move(body));
    // The transport error comes first: the status decides between rejected and sent only when
    // there is no error.
    if (!response.error.empty()) {
        feedbackSubmissionLog().error("Feedback submission failed: {}", platform::pub(response.error));
        co_return FeedbackSubmissionResult::failed;
    }
    if (!response.isSuccess()) {
        feedbackSubmissionLog().error("Feedback submission failed: {}", platform::pub(response.status));
        co_return FeedbackSubmissionResult::rejected;
    }
    co_return FeedbackSubmissionResult::sent;
}

} // namespace penvarro::app
