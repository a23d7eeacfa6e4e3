#pragma once

#include <optional>

#include "platform/FileURL.h"
#include "platform/Observation.h"

#include "state/WindowPartHandles.h"

namespace penvarro::state {

// The naming session of a window's just-created document: while it is open for a URL the
// detail pane shows the in-document title editor, which starts editing once when asked to.
// Part of its window state, which owns it. Writes notify only on a real change.
class WindowNamingSession {
public:
    using FileURL = platform::FileURL;

    // Opening a session makes `shown` editable.
    explicit WindowNamingSession(WindowShownFile& shown) : shown_(shown) {}
    WindowNamingSession(const WindowNamingSession&) = delete;
    WindowNamingSession& operator=(const WindowNamingSession&) = delete;

    const std::optional<FileURL>& newDocumentNamingSessionURL() const { return newDocumentNamingSessionURL_.get(); }
    void setNewDocumentNamingSessionURL(std::optional<FileURL> url) {
        newDocumentNamingSessionURL_.setIfChanged(std::move(url));
    }
    // Plain: the title editor starts editing this URL once.
    std::optional<FileURL> pendingTitleEditURL;

    bool isNewDocumentNamingSession(const FileURL& url) const;
    bool consumePendingTitleEdit(const FileURL& url);
    // Opens the session for `url` and asks for one title edit; the window becomes editable.
    void beginNewDocumentNamingSession(const FileURL& url);
    // Clears the session and the pending edit, each only where it is `url`'s.
    void endNewDocumentNamingSession(const FileURL& url);
    // The current file moved from `from` to `to`: a move away ends `from`'s session.
    void handleCurrentFileURLChange(const std::optional<FileURL>& from, const std::optional<FileURL>& to);

private:
    WindowShownFile& shown_;
    platform::Observable<std::optional<FileURL>> newDocumentNamingSessionURL_;
};

} // namespace penvarro::state
