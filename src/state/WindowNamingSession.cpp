/*
 * Tracks one naming session and one pending title edit, both opened together and keyed by the
 * file's standardized URL. The title edit is used up by the first matching request, while the
 * session lasts until its file is left.
 */
#include "state/WindowNamingSession.h"

namespace penvarro::state {

bool WindowNamingSession::isNewDocumentNamingSession(const FileURL& url) const {
    // Only the argument is standardized here, so a URL given to the setter directly must already
    // be standardized to match.
    const auto& session = newDocumentNamingSessionURL();
    return session && *session == url.standardized();
}

bool WindowNamingSession::consumePendingTitleEdit(const FileURL& url) {
    if (!pendingTitleEditURL || *pendingTitleEditURL != url.standardized()) return false;
    pendingTitleEditURL.reset();
    return true;
}

void WindowNamingSession::beginNewDocumentNamingSession(const FileURL& url) {
    const FileURL standardized = url.standardized();
    setNewDocumentNamingSessionURL(standardized);
    pendingTitleEditURL = standardized;
    shown_.setForceEditable(true);
}

void WindowNamingSession::endNewDocumentNamingSession(const FileURL& url) {
    const FileURL standardized = url.standardized();
    if (newDocumentNamingSessionURL_.peek() == standardized) setNewDocumentNamingSessionURL(std::nullopt);
    if (pendingTitleEditURL == standardized) pendingTitleEditURL.reset();
}

void WindowNamingSession::handleCurrentFileURLChange(const std::optional<FileURL>& from,
                                                     const std::optional<FileURL>& to) {
    if (!from) return;
    // Two spellings with the same standardized form count as no move, and the session stays open.
    if (!to || from->standardized() != to->standardized()) endNewDocumentNamingSession(*from);
}

} // namespace penvarro::state
