#pragma once

#include <cstdint>
#include <optional>
#include <set>
#include <string>

#include "git/GitStatusComputation.h"
#include "platform/Async.h"
#include "platform/FileURL.h"

namespace penvarro::git {

// The committed text of a file, decoded as the working file is, or why there is none. `absent`
// is a definite answer (a new file, no commit yet, outside the repository); `failed` means git could not say
// (it did not start, ran out of time or was killed), so what was shown before stays.
struct HeadContentLookup {
    enum class Outcome { text, absent, failed };
    Outcome outcome = Outcome::absent;
    std::optional<std::string> text;

    static HeadContentLookup found(std::string content) { return {Outcome::text, std::move(content)}; }
    static HeadContentLookup none() { return {Outcome::absent, std::nullopt}; }
    static HeadContentLookup failure() { return {Outcome::failed, std::nullopt}; }
};

// What a current-file tracker and the diff service read of a folder's Git state. Reads of
// the four properties are observed (platform/Observation). Main thread.
class GitDiffDataProviding {
public:
    virtual ~GitDiffDataProviding() = default;
    virtual const GitFileStatusMap& fileStatuses() const = 0;
    virtual const std::set<platform::FileURL>& createdInHead() const = 0;
    virtual const std::optional<platform::FileURL>& repoRoot() const = 0;
    virtual std::uint64_t statusRevision() const = 0;
    // The file's committed text (UTF-8, LF line breaks, decoded as the working file is);
    // nothing when there is none (new file, no repository, outside the repository).
    virtual platform::Task<std::optional<std::string>> headContent(platform::FileURL file) = 0;
    // The same, telling a definite "none" from a git failure.
    virtual platform::Task<HeadContentLookup> lookUpHeadContent(platform::FileURL file) = 0;
};

} // namespace penvarro::git
