#pragma once
// Small helpers shared by the file-operation service's sources.

#include <optional>
#include <string>

#include "platform/Async.h"
#include "platform/FileCopy.h"
#include "platform/FileMove.h"
#include "platform/FileURL.h"

namespace penvarro::filetree::fileops {

// A lost race for a free name takes the next one; this bounds a pathological loop.
inline constexpr int maxNameAttempts = 1000;

// An undo action name such as `Rename "notes.md"`.
inline std::string quotedActionName(const std::string& verb, const std::string& name) {
    return verb + " \"" + name + "\"";
}

// "Move 3 Items to Trash", "Move 1 Item to Trash": the verb, the count, the noun in the number
// it takes, then `tail` when given.
inline std::string countedActionName(const std::string& verb, std::size_t count, const std::string& tail = {}) {
    std::string name = verb + " " + std::to_string(count) + (count == 1 ? " Item" : " Items");
    if (!tail.empty()) name += " " + tail;
    return name;
}

inline std::optional<std::string> extensionOrNone(const platform::FileURL& url) {
    auto extension = url.pathExtension();
    if (extension.empty()) return std::nullopt;
    return extension;
}

// Moves across file systems on a worker (the copy may be long), so the main loop keeps running.
// Answers the failure, or none when the item arrived.
inline platform::Task<std::optional<platform::FileSystemError>> moveAcrossFileSystems(
    std::string from, std::string to, platform::FileCopy::Options options) {
    // Named before awaiting: g++ 12 double-frees captures of a lambda written inside co_await.
    auto work = platform::runInBackground(
        [from, to, options] { return platform::FileMove::moveNoReplace(from, to, options); });
    auto moved = co_await std::move(work);
    if (moved) co_return std::nullopt;
    co_return moved.error();
}

} // namespace penvarro::filetree::fileops
