/*
 * Walks the documents one after another in a coroutine, awaiting each save before the next begins.
 * The outcome decides the path: a finished save moves on, a failure or a change on disk shows an
 * alert and then returns false, and a required manual save goes through the close prompt. After a
 * false return the remaining documents stay unvisited, while earlier saves stand.
 */
#include "app/SaveEditedDocumentsBeforeQuit.h"

#include "documents/AlertPresenter.h"
#include "documents/DocumentPrompts.h"
#include "documents/PenvarroDocument.h"
#include "platform/Log.h"

namespace penvarro::app {

namespace {

const platform::Logger& saveEditedDocumentsBeforeQuitLog() {
    static const platform::Logger log{"com.penvarro.app", "Termination"};
    return log;
}

// A save held back by a change on disk cancels the quit; say so, in the form of a failed
// save, so the quit does not just seem to be ignored.
platform::Task<void> presentHeldBackSave(std::shared_ptr<documents::PenvarroDocument> document) {
    const auto& alerts = document->services().alerts;
    // With no presenter the notice is skipped, but the caller still cancels the quit.
    if (!alerts) co_return;
    auto shown = alerts->present(documents::DocumentPrompts::quitSaveHeldBackNotice(
        document->displayName(),
        document->windowControllers().empty() ? nullptr : document->windowControllers().front()));
    co_await std::move(shown);
}

} // namespace

// The list is taken by value, so the coroutine keeps the documents alive across its suspensions.
platform::Task<bool> saveEditedDocumentsBeforeQuit(std::vector<std::shared_ptr<platform::Document>> documents) {
    for (std::size_t i = 0; i < documents.size(); ++i) {
        auto document = std::dynamic_pointer_cast<documents::PenvarroDocument>(documents[i]);
        if (!document) continue;
        // Skipped only when both tests agree: a document not flagged as edited is still saved if
        // its content differs from the saved content.
        if (!document->isDocumentEdited() && document->contentMatchesSavedContent()) continue;
        auto save = document->save(documents::SaveReason::terminationSync);
        auto result = co_await std::move(save);
        if (!result) {
            const std::string name = document->hasFileURL() ? document->fileURL().lastPathComponent() : "unknown";
            saveEditedDocumentsBeforeQuitLog().error("Quit save failed for {}: {}", platform::pub(name),
                                                     platform::priv(result.error().description()));
            auto alert = document->presentSaveFailure(result.error());
            co_await std::move(alert);
            co_return false;
        }
        switch (result->kind()) {
        case documents::DocumentSaveOutcome::Kind::saved: break;
        case documents::DocumentSaveOutcome::Kind::abortedForUnreconciledDiskChange: {
            saveEditedDocumentsBeforeQuitLog().error("Quit held back for {}: its file changed on disk",
                                                     platform::pub(document->displayName()));
            auto alert = presentHeldBackSave(document);
            co_await std::move(alert);
            co_return false;
        }
        case documents::DocumentSaveOutcome::Kind::manualSaveRequired: {
            auto prompt = document->saveFromClosePrompt();
            const auto outcome = co_await std::move(prompt);
            // Any answer but proceed cancels the quit; proceed goes on to the next document.
            if (outcome != documents::ClosePromptOutcome::proceed) co_return false;
            break;
        }
        }
    }
    co_return true;
}

} // namespace penvarro::app
