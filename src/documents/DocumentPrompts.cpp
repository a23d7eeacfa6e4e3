/*
 * Words the questions and messages about saving, opening, reverting, printing and exporting, and
 * turns button presses into answers. Some methods present the alert themselves and map the
 * response to a bool or a choice, where a dismissed alert gives the answer that loses nothing.
 * Others only build an Alert, which the caller presents and whose response it reads. Responses are
 * matched by position, so the order of `buttons` and the comparisons with alertFirstButton and
 * alertSecondButton must change together.
 */
#include "documents/DocumentPrompts.h"

namespace penvarro::documents {

using platform::FileURL;
using platform::Task;

// True only when the user picks the reload; the second button, a dismissal and a failed
// presentation all keep the edits.
Task<bool> DocumentPrompts::askReloadAfterExternalChange(std::string fileName, Window window) {
    Alert alert;
    alert.style = AlertStyle::warning;
    alert.messageText = "File Modified Externally";
    alert.informativeText = fileName + " has been modified by another application. You have unsaved changes.";
    alert.buttons = {"Reload from Disk", "Keep My Changes"};
    // Return keeps what the user typed: a reload throws it out of the window.
    alert.defaultButton = alertSecondButton;
    // A change on disk, not a command of the user, raises this question, so it can come in the
    // middle of typing, when a key meant for the text could answer it.
    alert.waitsForTypingPause = true;
    alert.window = std::move(window);
    int response = alertDismissed;
    try {
        response = co_await alerts_->present(std::move(alert));
    } catch (...) {
        // An alert that could not be shown is no consent to throw edits away, so the exception
        // ends here as a dismissal.
        response = alertDismissed;
    }
    co_return response == alertFirstButton;
}

Task<bool> DocumentPrompts::askConvertToUTF8(std::string encodingName, Window window) {
    // Without a presenter nobody can agree, so the file's encoding is not changed.
    if (!alerts_) co_return false;
    Alert alert;
    alert.style = AlertStyle::warning;
    alert.messageText = "Convert File to UTF-8?";
    alert.informativeText = "This file is saved as " + encodingName +
                            ". The new content contains characters that encoding cannot represent. Convert it to "
                            "UTF-8 to save?";
    alert.buttons = {"Convert to UTF-8", "Cancel"};
    alert.window = std::move(window);
    int response = co_await alerts_->present(std::move(alert));
    co_return response == alertFirstButton;
}

DocumentPrompts::ClosePromptTexts DocumentPrompts::closePromptTexts(const std::string& name) {
    return {
        "Do you want to save the changes you made to \"" + name + "\"?",
        "This file is stored in a location that does not support version history, so Penvarro did not save these "
        "changes automatically. Your changes will be lost if you don't save them.",
    };
}

// The common part of askToSaveBeforeClose() and askToSaveUntitled(), which differ only in the
// question. It takes its arguments by value because the coroutine's frame must own them while it
// is suspended.
Task<ClosePromptChoice> DocumentPrompts::askToSaveChanges(std::string question, Window window) {
    // Cancel is the one answer that neither writes the file nor drops the changes.
    if (!alerts_) co_return ClosePromptChoice::cancel;
    Alert alert;
    alert.style = AlertStyle::warning;
    // The desktop's wording: a short heading, the question about this file beneath it.
    alert.messageText = "Save Changes?";
    alert.informativeText = std::move(question);
    alert.buttons = {"Save", "Discard", "Cancel"};
    alert.window = std::move(window);
    int response = co_await alerts_->present(std::move(alert));
    if (response == alertFirstButton) co_return ClosePromptChoice::save;
    if (response == alertSecondButton) co_return ClosePromptChoice::dontSave;
    // Reached by the Cancel button and by a dismissal alike, so closing the alert never counts as
    // Discard.
    co_return ClosePromptChoice::cancel;
}

// Not a coroutine itself: it joins the two texts and hands on the task of askToSaveChanges(),
// which owns the joined string. Title and explanation run on as one paragraph beneath that
// method's heading.
Task<ClosePromptChoice> DocumentPrompts::askToSaveBeforeClose(ClosePromptTexts texts, Window window) {
    return askToSaveChanges(texts.title + " " + texts.explanation, std::move(window));
}

Task<ClosePromptChoice> DocumentPrompts::askToSaveUntitled(std::string name, Window window) {
    return askToSaveChanges("Do you want to save \"" + name + "\"? Your changes will be lost if you don't save.",
                            std::move(window));
}

// True only when the user agrees to lose the changes. No presenter and a dismissed alert both give
// false, which keeps the window open.
Task<bool> DocumentPrompts::askToDiscardAfterFailedSave(Window window) {
    if (!alerts_) co_return false;
    Alert alert;
    alert.style = AlertStyle::warning;
    alert.messageText = "The document could not be saved before closing.";
    alert.informativeText =
        "Keep the window open to resolve the save problem, or close it and discard your unsaved changes.";
    alert.buttons = {"Keep Window Open", "Discard Changes and Close"};
    alert.window = std::move(window);
    // The discarding choice is the second button here, so the test differs from the one in
    // askConvertToUTF8().
    co_return co_await alerts_->present(std::move(alert)) == alertSecondButton;
}

Task<std::optional<FileURL>> DocumentPrompts::chooseSaveLocation(std::string proposedName,
                                                                 std::optional<FileURL> directory, Window window) {
    // No dialog gives the same answer as no location, so callers need handle only one empty case.
    if (!saveDialog_) co_return std::nullopt;
    SaveDialogRequest request;
    request.fileTypes = {{"Markdown", {"text/markdown"}}, {"Plain Text", {"text/plain"}}};
    // The name goes to the dialog as given; nothing here adds or checks an extension.
    request.proposedName = std::move(proposedName);
    request.directory = std::move(directory);
    request.window = std::move(window);
    co_return co_await saveDialog_->present(std::move(request));
}

namespace {

// A message with only an OK button: what could not be done to the document `name`, and why.
Alert noticeAlert(AlertStyle style, const std::string& name, const char* what, std::string reason,
                  DocumentPrompts::Window window) {
    Alert alert;
    alert.style = style;
    alert.messageText = "The document \u201C" + name + "\u201D " + what;
    alert.informativeText = std::move(reason);
    alert.buttons = {"OK"};
    alert.window = std::move(window);
    return alert;
}

} // namespace

// Critical, where openFailedNotice() is a warning: here the user's text is not on disk yet.
Alert DocumentPrompts::saveFailedNotice(const std::string& name, std::string reason, Window window) {
    return noticeAlert(AlertStyle::critical, name, "could not be saved.", std::move(reason), std::move(window));
}

Task<void> DocumentPrompts::tellSaveFailed(std::string name, std::string reason, Window window) {
    if (!alerts_) co_return;
    // Awaited, so a caller that awaits this task goes on only after the message is done with;
    // tellOpenFailed() does not wait.
    co_await alerts_->present(saveFailedNotice(name, std::move(reason), std::move(window)));
}

Alert DocumentPrompts::openFailedNotice(const std::string& name, std::string reason, Window window) {
    return noticeAlert(AlertStyle::warning, name, "could not be opened.", std::move(reason), std::move(window));
}

// Returns at once and leaves the message to a detached task, so callers outside a coroutine can
// use it.
void DocumentPrompts::tellOpenFailed(std::string name, std::string reason, Window window) {
    auto alerts = alerts_;
    if (!alerts) return;
    Alert alert = openFailedNotice(name, std::move(reason), std::move(window));
    // The task may outlive this call, so it captures copies of the presenter pointer and the
    // alert, not `this` or references to locals.
    platform::detach([alerts, alert]() -> Task<void> {
        auto shown = alerts->present(alert);
        (void)co_await std::move(shown);
    });
}

namespace {

// A message with only an OK button.
Alert okAlert(AlertStyle style, std::string message, std::string reason, DocumentPrompts::Window window = nullptr) {
    Alert alert;
    alert.style = style;
    alert.messageText = std::move(message);
    alert.informativeText = std::move(reason);
    alert.buttons = {"OK"};
    alert.window = std::move(window);
    return alert;
}

} // namespace

// Only builds the question. Revert is the first button, so the caller must go ahead on
// alertFirstButton alone and treat every other response as a no.
Alert DocumentPrompts::revertToSavedQuestion(const std::string& name, Window window) {
    Alert alert;
    alert.style = AlertStyle::warning;
    alert.messageText = "Revert to the saved version of \u201C" + name + "\u201D?";
    alert.informativeText = "Your changes since the last save will be lost.";
    alert.buttons = {"Revert", "Cancel"};
    alert.window = std::move(window);
    return alert;
}

Alert DocumentPrompts::revertFailedNotice(const std::string& name, std::string reason, Window window) {
    return okAlert(AlertStyle::warning, "\u201C" + name + "\u201D could not be reverted.", std::move(reason),
                   std::move(window));
}

Alert DocumentPrompts::printFailedNotice(const std::string& jobName, std::string reason, Window window) {
    return okAlert(AlertStyle::warning, "\u201C" + jobName + "\u201D could not be printed.", std::move(reason),
                   std::move(window));
}

Alert DocumentPrompts::exportFailedNotice(const std::string& pdfName, std::string reason, Window window) {
    return okAlert(AlertStyle::warning, "The PDF \u201C" + pdfName + "\u201D could not be exported.", std::move(reason),
                   std::move(window));
}

// Each pair holds the picture's path and a reason code. The heading counts all pictures while the
// text names ten at most: with 12, it says "12 pictures", lists ten lines and ends with "And 2
// more." It expects at least one picture.
Alert DocumentPrompts::exportLeftOutPicturesNotice(const std::string& pdfName,
                                                   const std::vector<std::pair<std::string, std::string>>& pictures,
                                                   Window window) {
    const auto why = [](const std::string& reason) -> std::string {
        if (reason == "notFound") return "it was not found, or is not a picture Penvarro can read";
        if (reason == "refused") return "it lies outside the folder Penvarro may read for this note";
        if (reason == "tooLarge") return "it is too large to show";
        if (reason == "unfinished") return "it was still loading when the export went on without it";
        // A code not listed above still yields a full sentence, so a new one needs no change here
        // to be told.
        return "it could not be shown";
    };
    // A picture as the note names it, short: an inline picture's data is no name.
    const auto named = [](const std::string& path) -> std::string {
        // substr() from 0 takes what there is, so a path shorter than five characters, even an
        // empty one, is fine. Folding only A to Z makes "DATA:" match without regard to the
        // locale.
        std::string scheme = path.substr(0, 5);
        for (char& c : scheme) c = (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
        if (scheme == "data:") return "An inline picture";
        constexpr std::size_t longest = 80;
        if (path.size() <= longest) return "\u201C" + path + "\u201D";
        // The limit counts bytes, and a cut inside a UTF-8 character would leave broken text. The
        // loop steps back over continuation bytes: if a three-byte character fills bytes 79 to 81,
        // path[80] is a continuation byte, the cut moves to 79 and the whole character is left
        // out. The path is longer than 80 bytes here, so path[80] exists.
        std::size_t cut = longest;
        while (cut > 0 && (static_cast<unsigned char>(path[cut]) & 0xC0) == 0x80) --cut;
        return "\u201C" + path.substr(0, cut) + "\u2026\u201D";
    };
    constexpr std::size_t mostNamed = 10;
    std::string lines;
    for (std::size_t i = 0; i < pictures.size() && i < mostNamed; ++i) {
        // The break goes before each line but the first, so the text has no empty line at its end.
        if (!lines.empty()) lines += "\n";
        lines += named(pictures[i].first) + ": " + why(pictures[i].second) + ".";
    }
    if (pictures.size() > mostNamed) lines += "\nAnd " + std::to_string(pictures.size() - mostNamed) + " more.";
    const std::string count = pictures.size() == 1 ? std::string("a picture")
                                                   : std::to_string(pictures.size()) + " pictures";
    return okAlert(AlertStyle::warning, "The PDF \u201C" + pdfName + "\u201D was exported without " + count + ".",
                   std::move(lines), std::move(window));
}

// Shares the heading and critical style of saveFailedNotice(), but the reason also tells the user
// what to do before quitting again.
Alert DocumentPrompts::quitSaveHeldBackNotice(const std::string& name, Window window) {
    return saveFailedNotice(name, "The file was changed by another application. Review that change, then quit again.",
                            std::move(window));
}

// Sets no window and names no document; a caller that wants the alert tied to a window has to set
// that itself.
Alert DocumentPrompts::revertToVersionQuestion() {
    Alert alert;
    alert.style = AlertStyle::warning;
    alert.messageText = "Revert Discards Unsaved Changes";
    alert.informativeText = "You have unsaved changes. Reverting will replace the file with the selected version and "
                            "your in-memory edits will be lost.";
    alert.buttons = {"Revert", "Cancel"};
    return alert;
}

// A single failure gets its name in the heading and its reason beneath; several get a count and
// one line each, with no upper limit. The plural heading says "None of the", so it is true only
// when every item of the request failed, and the caller must see to that.
Alert DocumentPrompts::openFailuresNotice(const std::vector<OpenFailureText>& failures) {
    if (failures.size() == 1) {
        return okAlert(AlertStyle::warning, "\u201C" + failures.front().name + "\u201D could not be opened.",
                       failures.front().reason);
    }
    std::string reasons;
    for (const auto& failure : failures) {
        if (!reasons.empty()) reasons += "\n";
        reasons += "\u201C" + failure.name + "\u201D: " + failure.reason;
    }
    return okAlert(AlertStyle::warning, "None of the " + std::to_string(failures.size()) + " items could be opened.",
                   std::move(reasons));
}

// The message is the whole alert: there is no explanation or window, and the style stays at
// Alert's default.
Alert DocumentPrompts::openRecentFailedNotice(std::string message) {
    Alert alert;
    alert.messageText = std::move(message);
    alert.buttons = {"OK"};
    return alert;
}

// The message says the kept text is not opened again, so the folder named here is the user's way
// back to it.
Alert DocumentPrompts::keptAsideTextNotice(const std::string& folder, Window window) {
    return okAlert(AlertStyle::warning, "Some unsaved changes from an earlier session could not be read.",
                   "Penvarro kept them in \u201C" + folder +
                       "\u201D, so that nothing is lost. They are not opened again.",
                   std::move(window));
}

} // namespace penvarro::documents
