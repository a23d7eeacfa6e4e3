#pragma once

#include <cstddef>
#include <filesystem>
#include <optional>
#include <vector>

#include "platform/FileURL.h"

namespace penvarro::app {

// The windows of the last run, written when the program quits and read at the next launch:
// the tab groups in order, the file of each page (none for a page that showed no file), the
// selected page and the group's size.
struct SessionFile {
    struct Group {
        std::vector<std::optional<platform::FileURL>> pages;
        std::size_t selectedPage = 0;
        int width = 0;
        int height = 0;
        friend bool operator==(const Group&, const Group&) = default;
    };
    std::vector<Group> groups;
    friend bool operator==(const SessionFile&, const SessionFile&) = default;

    // Where the program keeps it: "session.json" in the state folder.
    static std::filesystem::path defaultPath();

    // The saved session; nullopt when there is none, or when the file is unreadable, corrupt
    // or cut short (logged): the launch then goes on as with none.
    static std::optional<SessionFile> read(const std::filesystem::path& file);
    // Writes through a temporary file beside `file`, synced, then renamed over it: a reader
    // sees the old or the new session, never a part. False (logged) when it cannot be written.
    bool write(const std::filesystem::path& file) const;

    // The files of `group` that still exist, in page order, with the index of the selected page
    // among them (the nearest earlier page that remains when the selected one is gone).
    struct RestorablePages {
        std::vector<platform::FileURL> files;
        std::size_t selectedIndex = 0;
    };
    static RestorablePages restorablePages(const Group& group);
};

} // namespace penvarro::app
