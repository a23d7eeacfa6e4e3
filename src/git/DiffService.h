#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "git/DiffEditing.h"
#include "git/FileGitState.h"
#include "model/AppearanceChoices.h"
#include "platform/Async.h"
#include "platform/FileURL.h"

namespace penvarro::git {

// Keeps one window's editor in the right Git diff state: with the Git diff on and the current
// file changed, the editor shows the file against its committed text (in the preferred
// style); otherwise it leaves diff mode. Every sync also sends the file's committed text as
// the change-marker baseline, so a file switch never leaves the previous file's text as the
// base. Holds no diff state: the editor's diffModeType is the record. Main thread only.
class DiffService {
public:
    struct Providers {
        // The window's current-file Git state (the tracker's state), whoever's file it is.
        std::function<std::shared_ptr<FileGitState>()> fileGitState;
        // The preferred layout (the appearance setting).
        std::function<model::DiffViewStyle()> preferredStyle;
        // The window's current file; none for none or an untitled document.
        std::function<std::optional<platform::FileURL>()> currentFileURL;
        // Whether the Git diff is switched on for the window.
        std::function<bool()> isGitDiffEnabled;
        // Whether a version compare shows the current file: it has the page's diff view then,
        // and the Git diff leaves it alone (the change markers still follow).
        std::function<bool()> isVersionCompareActive;
    };

    explicit DiffService(Providers providers);

    // Brings the editor's diff state in line with `file`'s values. Does nothing when `file` is
    // no longer the current file or the editor has no bridge yet.
    platform::Task<void> syncGitDiff(std::shared_ptr<DiffEditing> editor, platform::FileURL file,
                                     bool hasUncommittedChanges, std::string headText);
    // Re-enters the Git diff of `file` in `style`; nothing outside diff mode, in the same
    // style, or when the tracker's state does not belong to `file`.
    platform::Task<void> setDiffStyle(std::shared_ptr<DiffEditing> editor, platform::FileURL file,
                                      editor::DiffModeType style);

    // DiffViewStyle split gives "split", anything else "inline".
    static editor::DiffModeType modeFor(model::DiffViewStyle style);

private:
    bool isCurrent(const platform::FileURL& file) const;

    Providers providers_;
};

} // namespace penvarro::git
