#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/AboutSupportInfo.h"
#include "model/FeedbackAttachment.h"
#include "model/FeedbackPayload.h"

namespace penvarro::model {

// The feedback the user is writing.
struct FeedbackDraft {
    std::string message;
    std::string email;
    std::vector<FeedbackAttachment> attachments;

    bool operator==(const FeedbackDraft&) const = default;

    // A message is required; an address is optional but must then be plausible.
    bool canSubmit() const;
    // Exactly one "@", something before it, a dot inside the part after it, no space.
    static bool isPlausibleEmail(const std::string& text);
    // The payload with this system's operating system and machine in the diagnostics.
    static FeedbackPayload makePayload(const FeedbackDraft& draft, const AboutSupportInfo& info);
    // The same with the operating system and hardware texts given.
    static FeedbackPayload makePayload(const FeedbackDraft& draft, const AboutSupportInfo& info,
                                       const std::string& osVersion, const std::optional<std::string>& hardware);
};

// Removes white space and line breaks (Unicode included) from both ends.
std::string trimWhitespaceAndNewlines(const std::string& text);

} // namespace penvarro::model
