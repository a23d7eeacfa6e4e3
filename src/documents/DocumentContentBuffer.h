#pragma once

// A document's current text under a lock, and the text of its last successful write.
//
// The editor side replaces the text on every change; the save side, the detail pane and the
// quit handler read it, possibly from another thread. Every accessor takes the lock for that
// one access only, so a read followed by a write takes it twice and no caller holds it across
// file access.

#include <memory>
#include <mutex>
#include <optional>
#include <string>

namespace penvarro::documents {

class DocumentContentBuffer {
public:
    // Empty text, no last written text.
    DocumentContentBuffer() = default;
    DocumentContentBuffer(const DocumentContentBuffer&) = delete;
    DocumentContentBuffer& operator=(const DocumentContentBuffer&) = delete;

    // The current text (LF line breaks only).
    std::string content() const;
    // The current text without copying it: an immutable snapshot that stays valid whatever
    // later writes do.
    std::shared_ptr<const std::string> sharedContent() const;
    // Replaces the current text.
    void setContent(std::string text);
    // The same, sharing an immutable text instead of copying it (null is the empty text).
    void setSharedContent(std::shared_ptr<const std::string> text);

    // The text the last successful write of the document put on disk; none before the first.
    std::optional<std::string> lastWrittenContent() const;
    // The same without copying it.
    std::shared_ptr<const std::string> sharedLastWrittenContent() const;
    // Records the text a write has just put on disk.
    void setLastWrittenContent(std::optional<std::string> text);
    // The same, sharing the text instead of copying it (a snapshot from sharedContent()).
    void setLastWrittenContent(std::shared_ptr<const std::string> text);

private:
    mutable std::mutex lock_;
    std::shared_ptr<const std::string> content_ = std::make_shared<const std::string>();
    std::shared_ptr<const std::string> lastWrittenContent_;
};

} // namespace penvarro::documents
