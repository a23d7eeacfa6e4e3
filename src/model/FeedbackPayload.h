#pragma once

#include <string>
#include <vector>

#include "model/FeedbackAttachment.h"

namespace penvarro::model {

// What is sent: trimmed texts, the diagnostics and the attachments.
struct FeedbackPayload {
    std::string message;
    std::string email;
    std::string diagnostics;
    std::vector<FeedbackAttachment> attachments;

    bool operator==(const FeedbackPayload&) const = default;

    // The message (or a fixed line when empty), a separator and the diagnostics.
    std::string messageText() const;
};

} // namespace penvarro::model
