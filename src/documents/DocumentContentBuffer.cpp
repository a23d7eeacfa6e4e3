#include "documents/DocumentContentBuffer.h"

namespace penvarro::documents {

std::string DocumentContentBuffer::content() const {
    std::lock_guard lock(lock_);
    return *content_;
}

std::shared_ptr<const std::string> DocumentContentBuffer::sharedContent() const {
    std::lock_guard lock(lock_);
    return content_;
}

void DocumentContentBuffer::setContent(std::string text) {
    auto next = std::make_shared<const std::string>(std::move(text));
    std::lock_guard lock(lock_);
    // The previous text is released after the lock (by `next` going out of scope).
    content_.swap(next);
}

void DocumentContentBuffer::setSharedContent(std::shared_ptr<const std::string> text) {
    if (!text) text = std::make_shared<const std::string>();
    std::lock_guard lock(lock_);
    content_.swap(text);
}

std::optional<std::string> DocumentContentBuffer::lastWrittenContent() const {
    auto text = sharedLastWrittenContent();
    if (!text) return std::nullopt;
    return *text;
}

std::shared_ptr<const std::string> DocumentContentBuffer::sharedLastWrittenContent() const {
    std::lock_guard lock(lock_);
    return lastWrittenContent_;
}

void DocumentContentBuffer::setLastWrittenContent(std::optional<std::string> text) {
    setLastWrittenContent(text ? std::make_shared<const std::string>(std::move(*text)) : nullptr);
}

void DocumentContentBuffer::setLastWrittenContent(std::shared_ptr<const std::string> text) {
    std::lock_guard lock(lock_);
    // The previous text is released after the lock.
    lastWrittenContent_.swap(text);
}

} // namespace penvarro::documents
