#pragma once

#include "platform/Defaults.h"
#include "platform/Observation.h"

namespace penvarro::model {

// The two global filters of the file tree. Observable; main thread only. Every assignment
// rewrites the stored record (also when the value is unchanged); observers hear only of
// real changes.
class SidebarSettings {
public:
    static constexpr const char* defaultsKey = "sidebarSettings";

    // Loads from `defaults` (the standard store unless given).
    explicit SidebarSettings(platform::Defaults& defaults = platform::Defaults::standard());

    // The program's one instance, loaded on first use.
    static SidebarSettings& shared();

    // Also lists entries that are hidden (names beginning with ".").
    bool showHiddenFiles() const { return showHiddenFiles_.get(); }
    void setShowHiddenFiles(bool value);
    // Also lists files (not folders) that only other applications open.
    bool showUnopenableFiles() const { return showUnopenableFiles_.get(); }
    void setShowUnopenableFiles(bool value);

    // Writes {"showHiddenFiles", "showUnopenableFiles"} as JSON data.
    void save();
    // Reads the record; missing or undecodable data, and each missing key, read as true.
    void load();

private:
    platform::Defaults& defaults_;
    platform::Observable<bool> showHiddenFiles_{true};
    platform::Observable<bool> showUnopenableFiles_{true};
};

} // namespace penvarro::model
