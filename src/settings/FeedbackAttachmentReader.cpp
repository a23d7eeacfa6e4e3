#include "settings/FeedbackAttachmentReader.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gio/gio.h>
#include <glib.h>

#include "platform/FileRead.h"

namespace penvarro::settings {

std::optional<std::string> feedbackImageContentType(const std::string& filename) {
    if (filename.empty()) return std::nullopt;
    gboolean uncertain = FALSE;
    gchar* type = g_content_type_guess(filename.c_str(), nullptr, 0, &uncertain);
    if (!type) return std::nullopt;
    std::optional<std::string> contentType;
    if (g_content_type_is_a(type, "image/*")) {
        gchar* mime = g_content_type_get_mime_type(type);
        contentType = mime ? std::string(mime) : std::string("application/octet-stream");
        g_free(mime);
    }
    g_free(type);
    return contentType;
}

std::optional<model::FeedbackAttachment> readFeedbackAttachment(const std::filesystem::path& file) {
    std::string filename = file.filename().string();
    auto contentType = feedbackImageContentType(filename);
    if (!contentType) return std::nullopt;
    // Non-blocking, so that a FIFO without a writer cannot hold the worker at open().
    const int fd = ::open(file.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) return std::nullopt;
    struct stat info {};
    std::optional<model::FeedbackAttachment> attachment;
    if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) &&
        static_cast<std::uint64_t>(info.st_size) <= maximumFeedbackAttachmentBytes) {
        auto bytes = platform::readToEnd(fd, static_cast<std::uint64_t>(info.st_size), maximumFeedbackAttachmentBytes);
        if (bytes) {
            if (filename.empty()) filename = "screenshot";
            attachment = model::FeedbackAttachment{model::UUID::random(), std::move(filename), std::move(*contentType),
                                                   std::vector<std::uint8_t>(bytes->begin(), bytes->end())};
        }
    }
    ::close(fd);
    return attachment;
}

} // namespace penvarro::settings
