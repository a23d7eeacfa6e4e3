#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>

#include "model/FeedbackAttachment.h"

namespace penvarro::settings {

// The largest file the feedback form attaches; larger files are left out unread.
inline constexpr std::uint64_t maximumFeedbackAttachmentBytes = 20u << 20;

// The MIME type of an image file, judged by its name alone: the type GLib guesses for the
// name must be an image type; its MIME type, else "application/octet-stream". None for
// anything that is not an image.
std::optional<std::string> feedbackImageContentType(const std::string& filename);

// Reads a screenshot the user chose or dropped. None, without a message, for a file that is not
// an image by its name (never opened), is not a regular file (a FIFO or a device is opened
// without blocking and left unread), is larger than the maximum, vanished or cannot be read.
// Blocks: run it on a worker.
std::optional<model::FeedbackAttachment> readFeedbackAttachment(const std::filesystem::path& file);

} // namespace penvarro::settings
