#pragma once
// Small helpers shared by the file-operation service's sources.

#include <optional>
#include <string>

#include "platform/FileURL.h"
#include "platform/Log.h"

namespace penvarro::filetree::fileops {

inline const platform::Logger& log() {
    static const platform::Logger logger{"com.penvarro.app", "FileOps"};
    return logger;
}

// A lost race for a free name takes the next one; this bounds a pathological loop.
inline constexpr int maxNameAttempts = 1000;

// An undo action name such as `Rename "notes.md"`.
inline std::string quotedActionName(const std::string& verb, const std::string& name) {
    return verb + " \"" + name + "\"";
}

inline std::optional<std::string> extensionOrNone(const platform::FileURL& url) {
    auto extension = url.pathExtension();
    if (extension.empty()) return std::nullopt;
    return extension;
}

} // namespace penvarro::filetree::fileops
