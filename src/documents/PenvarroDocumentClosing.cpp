// The question before a document's changes are dropped, when they were not saved automatically.

#include "documents/PenvarroDocument.h"
#include "documents/DocumentLogs.h"

namespace penvarro::documents {

using platform::FileModificationDate;
using platform::FileURL;
using platform::SaveOperation;
using platform::Task;

// Turns the answer to the close prompt into an outcome. Save goes through save() as a manual save,
// Discard puts the saved text back, and Cancel leaves the document as it is. Only a discard, or a
// save that reports saved, gives proceed.
Task<ClosePromptOutcome> PenvarroDocument::saveFromClosePrompt() {
    auto keepAlive = self();
    const ClosePromptChoice choice = co_await runClosePrompt();
    switch (choice) {
    case ClosePromptChoice::save: {
        auto result = co_await save(SaveReason::manualSave);
        // A result without an error is not enough: any kind other than saved still stops the
        // close.
        if (result)
            co_return result->kind() == DocumentSaveOutcome::Kind::saved ? ClosePromptOutcome::proceed
                                                                         : ClosePromptOutcome::saveFailed;
        // A cancelled conversion counts as Cancel, so it returns before the failure is logged or
        // shown.
        if (result.error().isConversionCancelled()) co_return ClosePromptOutcome::cancelled;
        penvarroDocumentLog().error("Manual save from close prompt failed: {}",
                                    platform::priv(result.error().description()));
        co_await presentSaveFailure(result.error());
        co_return ClosePromptOutcome::saveFailed;
    }
    // The revert also drops the journal entry, so the discarded text is not kept there.
    case ClosePromptChoice::dontSave: revertToSavedContent(); co_return ClosePromptOutcome::proceed;
    case ClosePromptChoice::cancel: co_return ClosePromptOutcome::cancelled;
    }
    co_return ClosePromptOutcome::cancelled;
}

PenvarroDocument::ClosePromptTexts PenvarroDocument::makeClosePromptAlert() const {
    std::string name;
    if (hasExplicitDisplayName() && !displayName().empty()) {
        name = displayName();
    } else if (hasFileURL()) {
        name = fileURL().lastPathComponent();
    } else {
        name = "Untitled.md";
    }
    return DocumentPrompts::closePromptTexts(name);
}

Task<ClosePromptChoice> PenvarroDocument::runClosePrompt() {
    auto keepAlive = self();
    // When no question can be asked the answer is cancel, never dontSave, which would drop the
    // unsaved text unasked.
    if (!prompts_->canAsk()) co_return ClosePromptChoice::cancel;
    auto prompts = prompts_;
    co_return co_await prompts->askToSaveBeforeClose(makeClosePromptAlert(), firstWindowController());
}

} // namespace penvarro::documents
