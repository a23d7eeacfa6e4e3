#pragma once

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "model/FeedbackAttachment.h"
#include "model/FeedbackPayload.h"
#include "platform/Async.h"
#include "platform/Result.h"

namespace penvarro::app {

enum class FeedbackSubmissionResult {
    sent,                 // the feedback address accepted it (2xx)
    notConfigured,        // this build has no feedback address
    unreadableAttachment, // an attached file could not be read
    rejected,             // the address answered with another status
    failed,               // no answer (network, timeout)
};

// A short text for the form; empty for sent.
std::string_view feedbackSubmissionMessage(FeedbackSubmissionResult result);

// One attachment as it is sent.
struct FeedbackClientAttachment {
    std::string filename;
    std::string contentType;
    std::vector<std::uint8_t> data;

    bool operator==(const FeedbackClientAttachment&) const = default;
};

// The payload's attachments in order, then "penvarro-diagnostics.txt" (text/plain) with the
// diagnostics text, always, also when it is empty.
std::vector<FeedbackClientAttachment> makeFeedbackAttachments(const model::FeedbackPayload& payload);

// The JSON body: "message" (messageText), "contact" (or null), "source" "custom_form" and
// "attachments" (filename, content_type, data in Base64).
nlohmann::json makeFeedbackBody(const model::FeedbackPayload& payload);

// Posts the feedback to `address` (default: the build's) and answers sent only after the
// address accepted it. The caller keeps its draft unless the answer is sent. Main thread.
platform::Task<FeedbackSubmissionResult> submitFeedback(model::FeedbackPayload payload, std::string address);
platform::Task<FeedbackSubmissionResult> submitFeedback(model::FeedbackPayload payload);

} // namespace penvarro::app
