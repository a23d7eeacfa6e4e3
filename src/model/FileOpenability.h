#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <unordered_set>

#include "platform/FileURL.h"

namespace penvarro::model {

struct FileClassification;

// How a file opens, and the rules that decide it: by file name, then content type, then the
// first 8192 bytes. Plain folders are textEditor. The value and the rules over names, types and
// given bytes touch nothing else. The disk is looked at only where said below, always through
// platform::FileHeadProbe (one stat, or one read of the first bytes); those calls are safe on any
// thread. Folder loads, a document's read and a followed link's look at its target
// (editing/LinkTapDecision) run them on workers; opening a file decides by name on the main thread.
class FileOpenability {
public:
    enum Case { textEditor, imageViewer, pdfViewer, external };

    constexpr FileOpenability(Case value = textEditor) : value_(value) {}
    constexpr operator Case() const { return value_; }
    constexpr Case value() const { return value_; }

    // What a directory listing or a single look at a file found; each part absent when unread.
    struct ResourceValues {
        std::optional<bool> isDirectory;
        std::optional<bool> isPackage;
        // A shared-mime-info content type such as "text/x-csrc".
        std::optional<std::string> contentType;
    };

    using Classification = FileClassification;

    using NameSet = std::unordered_set<std::string_view>;

    // Lower-case extensions of each viewer; the four sets are disjoint.
    static const NameSet& textExtensions();
    static const NameSet& imageExtensions();
    static const NameSet& pdfExtensions();
    static const NameSet& externalExtensions();
    // Read by other parts of the program; no part of classification.
    static const NameSet& markdownExtensions();
    static const NameSet& proseExtensions();

    // By name alone, never touching the disk.
    static std::optional<FileOpenability> fromFileName(const platform::FileURL& url);
    // The same over a bare last path component.
    static std::optional<FileOpenability> fromLastPathComponent(std::string_view name);

    // Folder → textEditor; else name, then content type (guessed from the name unless
    // given), then the byte test, which reads the file (sniffContent).
    static FileOpenability classify(const platform::FileURL& url, bool isDirectory, bool isPackage,
                                    const std::optional<std::string>& contentType = std::nullopt);
    static Classification classifyWithResourceValues(const platform::FileURL& url,
                                                     const std::optional<ResourceValues>& values);
    // A URL without a trailing separator is decided by name when possible (no disk access);
    // otherwise the file's type is read from the disk.
    static Classification classifyURL(const platform::FileURL& url);

    // Reads the first 8192 bytes and tells whether they look like text. Anything but a readable
    // regular file is not text (a FIFO, socket or device is never read).
    static bool sniffContent(const platform::FileURL& url);
    static bool looksLikeText(std::span<const std::uint8_t> bytes);

    // The content type of a name, from shared-mime-info globs; none when the name says nothing.
    static std::optional<std::string> contentTypeForName(std::string_view name);

    static constexpr std::size_t sniffLength = 8192;

private:
    Case value_;
};

// A file's openability with the two flags that were read to decide it.
struct FileClassification {
    FileOpenability openability = FileOpenability::external;
    bool isDirectory = false;
    bool isPackage = false;
    bool operator==(const FileClassification&) const = default;
};

// The extension of a last path component without the dot, as written ("" when none; a leading
// dot alone is no extension).
std::string_view pathExtensionOf(std::string_view lastPathComponent);

} // namespace penvarro::model

template <>
struct std::hash<penvarro::model::FileOpenability> {
    std::size_t operator()(penvarro::model::FileOpenability value) const {
        return static_cast<std::size_t>(value.value());
    }
};
