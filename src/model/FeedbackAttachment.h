#pragma once

#include <cstdint>
#include <string>
#include <vector>

#include "model/UUID.h"

namespace penvarro::model {

// A screenshot or file the user adds to feedback.
struct FeedbackAttachment {
    UUID id;
    std::string filename;
    std::string contentType;
    std::vector<std::uint8_t> data;

    bool operator==(const FeedbackAttachment&) const = default;
};

} // namespace penvarro::model
