#include "preview/PDFDocument.h"

#include "platform/FileRead.h"
#include "platform/Log.h"

#include <fcntl.h>
#include <poppler.h>
#include <sys/stat.h>
#include <unistd.h>

namespace penvarro::preview {

namespace {

const platform::Logger& logger() {
    static const platform::Logger log{"com.penvarro.app", "PDFDocument"};
    return log;
}

// The file's bytes, or none for anything but a readable regular file.
std::optional<std::string> readPDF(const std::string& path) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::optional<std::string> bytes;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        auto data = platform::readToEnd(fd, static_cast<std::uint64_t>(st.st_size));
        if (data) bytes = std::move(*data);
    }
    ::close(fd);
    return bytes;
}

} // namespace

PDFDocument::Handle::~Handle() {
    if (document) g_object_unref(document);
}

std::shared_ptr<PDFDocument::Handle> PDFDocument::open(std::string bytes) {
    if (bytes.empty()) return nullptr;
    auto handle = std::make_shared<Handle>();
    handle->bytes = std::move(bytes);
    GBytes* data = g_bytes_new_static(handle->bytes.data(), handle->bytes.size());
    GError* error = nullptr;
    handle->document = poppler_document_new_from_bytes(data, nullptr, &error);
    g_bytes_unref(data);
    if (!handle->document) {
        logger().notice("PDF not opened: {}", platform::pub(std::string(error ? error->message : "unknown error")));
        if (error) g_error_free(error);
        return nullptr;
    }
    return handle;
}

PDFDocument::PDFDocument(std::shared_ptr<Handle> handle)
    : handle_(std::move(handle)), queue_(std::make_unique<platform::SerialQueue>()) {
    pageCount_ = poppler_document_get_n_pages(handle_->document);
}

PDFDocument::~PDFDocument() = default;

std::shared_ptr<PDFDocument> PDFDocument::fromBytes(std::string bytes) {
    auto handle = open(std::move(bytes));
    if (!handle) return nullptr;
    return std::shared_ptr<PDFDocument>(new PDFDocument(std::move(handle)));
}

platform::Task<std::shared_ptr<PDFDocument>> PDFDocument::load(platform::FileURL url) {
    // Named first: g++ 12 destroys init-captures of a lambda written inside co_await twice.
    std::string path = url.path();
    auto read = [path]() -> std::shared_ptr<Handle> {
        auto bytes = readPDF(path);
        return bytes ? open(std::move(*bytes)) : nullptr;
    };
    auto handle = co_await platform::runInBackground(std::move(read));
    if (!handle) co_return nullptr;
    co_return std::shared_ptr<PDFDocument>(new PDFDocument(std::move(handle)));
}

} // namespace penvarro::preview
