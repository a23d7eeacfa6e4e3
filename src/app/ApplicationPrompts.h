#pragma once

#include <string>

#include "documents/AlertPresenter.h"

namespace penvarro::app {

// Every question the application itself puts to the user and every message it shows (the
// documents' own are documents::DocumentPrompts): the texts, the buttons and their order live
// here and nowhere else in the layer. No GTK.
class ApplicationPrompts {
public:
    // The update checks: a newer version (first button: its release page), none, or why the
    // check failed. Installing is the package manager's job, and the offer says so.
    static constexpr const char* updateDownloadTitle = "Download…";
    static constexpr const char* updateLaterTitle = "Not Now";
    static documents::Alert updateAvailableQuestion(const std::string& version, const std::string& currentVersion);
    static documents::Alert upToDateNotice(const std::string& currentVersion);
    static documents::Alert updateCheckFailedNotice(std::string reason);
};

} // namespace penvarro::app
