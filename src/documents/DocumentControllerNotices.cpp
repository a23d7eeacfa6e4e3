// The window's notice: showing and dismissing it, and the notices of saves.

#include "documents/DocumentController.h"

namespace penvarro::documents {

using platform::FileURL;
using platform::Task;

void DocumentController::showNotice(DocumentNotice notice) {
    if (notice_ == notice) return;
    notice_ = std::move(notice);
    noticePoint_.didChange();
}

void DocumentController::dismissNotice() {
    if (!notice_) return;
    notice_.reset();
    noticePoint_.didChange();
}

void DocumentController::noteBackgroundSaveFailure(const PenvarroDocument& document, const DocumentSaveError& error) {
    const std::string cause = error.caseName() + ":" + std::to_string(error.code());
    // Each retry that fails the same way stays quiet: the bar already says it.
    if (cause == toldSaveFailure_) return;
    toldSaveFailure_ = cause;
    showNotice(DocumentNotice{
        DocumentNotice::Kind::saveFailed,
        "The document \u201C" + document.displayName() + "\u201D could not be saved. " + error.description(), false});
}

void DocumentController::noteSaveSucceeded() {
    toldSaveFailure_.clear();
    // A written file ends both a failure's bar and a restore's (its text is now the file's).
    if (notice_ && notice_->kind != DocumentNotice::Kind::journalUnavailable) dismissNotice();
}

} // namespace penvarro::documents
