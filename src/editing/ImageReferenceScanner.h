#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <string_view>

#include "platform/FileURL.h"

namespace penvarro::editing {

// Whether any Markdown file in a folder tree still shows an image, asked before the image is
// moved to the Trash. Stateless; any thread (it blocks: run it on a worker).
class ImageReferenceScanner {
public:
    struct ScanResult {
        enum class Kind {
            stillReferenced, // `count` files (≥ 1) refer to the image
            none,            // no scanned file refers to it
            timeout,         // nothing is known: the deadline passed or the tree could not be read
        };
        Kind kind = Kind::none;
        std::size_t count = 0;

        static ScanResult stillReferenced(std::size_t count) { return {Kind::stillReferenced, count}; }
        static ScanResult none() { return {Kind::none, 0}; }
        static ScanResult timeout() { return {Kind::timeout, 0}; }

        friend bool operator==(const ScanResult&, const ScanResult&) = default;
    };

    using Clock = std::chrono::steady_clock;
    using Now = std::function<Clock::time_point()>;

    // The inline image references the scan looks for; group 1 is the target.
    static constexpr std::string_view referencePattern = R"(!\[[^\]]*\]\(([^\s)]+)(?:\s+"[^"]*")?(?:\s+=\d*x\d*)?\))";

    // Walks `root` (hidden names skipped, links to folders not entered) and reads every file
    // whose extension is "md" in any case, except the one whose canonical path is
    // `excludedPath`, counting those with a reference that resolves to `image`. Gives up with
    // `timeout` once `now()` reaches `deadline` (tested before each entry). A root that cannot
    // be read also gives `timeout`: unknown means keep the image.
    static ScanResult scan(const platform::FileURL& image, const platform::FileURL& root,
                           const std::optional<std::string>& excludedPath, Clock::time_point deadline,
                           const Now& now = Clock::now);

    // The path with symbolic links resolved and a leading "/private/" folded to "/", so the same
    // file reached two ways compares equal.
    static std::string canonicalPath(const platform::FileURL& url);
};

std::ostream& operator<<(std::ostream& os, const ImageReferenceScanner::ScanResult& result);

} // namespace penvarro::editing
