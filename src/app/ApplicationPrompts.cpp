/*
 * Builds the alerts for the outcomes of an update check as plain values. Nothing is shown here:
 * the caller presents the alert and acts on the answer.
 */
#include "app/ApplicationPrompts.h"

namespace penvarro::app {

documents::Alert ApplicationPrompts::updateAvailableQuestion(const std::string& version,
                                                             const std::string& currentVersion) {
    documents::Alert alert;
    alert.style = documents::AlertStyle::informational;
    alert.messageText = "Penvarro " + version + " is available";
    // The sentence quotes the same constant that labels the first button, so a renamed button
    // stays correctly described.
    alert.informativeText = "You have version " + currentVersion + ". \u201C" + std::string(updateDownloadTitle) +
                            "\u201D opens its release page in your browser. Penvarro does not install updates "
                            "itself: install the new version with your package manager or from that page.";
    alert.buttons = {updateDownloadTitle, updateLaterTitle};
    return alert;
}

documents::Alert ApplicationPrompts::upToDateNotice(const std::string& currentVersion) {
    // The values are given by position, so their order must follow documents::Alert: style,
    // message, informative text, buttons, then a null last value.
    return documents::Alert{documents::AlertStyle::informational,
                            "Penvarro is up to date",
                            "Version " + currentVersion + " is the newest version.",
                            {"OK"},
                            nullptr};
}

// The reason becomes the whole informative text unchanged, so it must already read as a sentence
// for the user.
documents::Alert ApplicationPrompts::updateCheckFailedNotice(std::string reason) {
    return documents::Alert{
        documents::AlertStyle::warning, "Penvarro could not check for updates", std::move(reason), {"OK"}, nullptr};
}

} // namespace penvarro::app
