/*
 * Joins message and diagnostics; only a zero-length message gets the fixed line.
 */
#include "model/FeedbackPayload.h"

namespace penvarro::model {

std::string FeedbackPayload::messageText() const {
    return (message.empty() ? std::string("Feedback submitted from Penvarro.") : message) + "\n\n---\n" + diagnostics;
}

} // namespace penvarro::model
