// When the window's text is saved: the idle and focus-loss autosaves, Save, Save As, before
// another file, before the window closes and at quit, and the questions those may ask.

#include "documents/DocumentSavePolicy.h"
#include "documents/AlertPresenter.h"
#include "documents/DocumentLogs.h"

namespace penvarro::documents {

using platform::FileURL;
using platform::Task;

namespace {

// Counts a save, prompt or panel of the policy while it runs.
struct BusyScope {
    explicit BusyScope(int& depth) : depth(depth) { ++depth; }
    ~BusyScope() { --depth; }
    BusyScope(const BusyScope&) = delete;
    BusyScope& operator=(const BusyScope&) = delete;
    int& depth;
};

// The name the Save As panel and the untitled prompt propose for a file without a name.
constexpr const char* untitledFileName = "Untitled.md";

std::string displayFileName(const model::FileItem& file) {
    if (file.url()) return file.url()->lastPathComponent();
    return untitledFileName;
}

// The type of a document saved without a type of its own.
constexpr const char* plainTextType = "text/plain";

// A quit save held back by a change on disk ends the quit; say so, in the form of a failed save,
// so the quit does not just seem to be ignored.
Task<void> presentHeldBackQuitSave(std::shared_ptr<PenvarroDocument> document) {
    const auto& alerts = document->services().alerts;
    if (!alerts) co_return;
    const auto windows = document->windowControllers();
    auto shown = alerts->present(
        DocumentPrompts::quitSaveHeldBackNotice(document->displayName(), windows.empty() ? nullptr : windows.front()));
    co_await std::move(shown);
}

// Saves a titled document whose text differs from its file, at quit; false when the quit must end
// (the user has been told why, or cancelled).
Task<bool> saveTitledForQuit(std::shared_ptr<PenvarroDocument> document) {
    auto saving = document->save(SaveReason::terminationSync);
    DocumentSaveResult result = co_await std::move(saving);
    if (!result) {
        terminationLog().error("Quit save failed for {}: {}", platform::pub(document->fileURL().lastPathComponent()),
                               platform::priv(result.error().description()));
        auto shown = document->presentSaveFailure(result.error());
        co_await std::move(shown);
        co_return false;
    }
    switch (result->kind()) {
    case DocumentSaveOutcome::Kind::saved: co_return true;
    case DocumentSaveOutcome::Kind::abortedForUnreconciledDiskChange: {
        terminationLog().error("Quit held back for {}: its file changed on disk",
                               platform::pub(document->displayName()));
        auto shown = presentHeldBackQuitSave(document);
        co_await std::move(shown);
        co_return false;
    }
    case DocumentSaveOutcome::Kind::manualSaveRequired: {
        // No earlier version can be kept: the user saves, discards or cancels.
        auto prompt = document->saveFromClosePrompt();
        co_return co_await std::move(prompt) == ClosePromptOutcome::proceed;
    }
    }
    co_return false;
}

} // namespace

DocumentSavePolicy::DocumentSavePolicy(std::weak_ptr<Site> site, std::weak_ptr<DocumentWindowPort> window,
                                       std::shared_ptr<DocumentPrompts> prompts,
                                       std::shared_ptr<DocumentNotices> notices,
                                       std::shared_ptr<DocumentReading> reading,
                                       std::chrono::milliseconds idleAutosaveDelay)
    : site_(std::move(site)), window_(std::move(window)), prompts_(std::move(prompts)), notices_(std::move(notices)),
      reading_(std::move(reading)), idleAutosaveDelay_(idleAutosaveDelay) {}

DocumentSavePolicy::~DocumentSavePolicy() {
    if (idleAutosaveTask_) idleAutosaveTask_->cancel();
}

bool DocumentSavePolicy::hasPendingIdleAutosave() const {
    return idleAutosaveTask_ && !idleAutosaveTask_->isFinished() && !idleAutosaveTask_->token().isCancelled();
}

std::shared_ptr<void> DocumentSavePolicy::pauseAutosaves() {
    ++busyDepth_;
    std::weak_ptr<DocumentSavePolicy> weakSelf = weak_from_this();
    return std::shared_ptr<void>(nullptr, [weakSelf](void*) {
        if (auto self = weakSelf.lock()) --self->busyDepth_;
    });
}

bool DocumentSavePolicy::isBusy() const {
    if (busyDepth_ > 0) return true;
    auto site = site_.lock();
    const auto& document = site ? site->currentDocument() : nullptr;
    return document && (document->isSaving() || document->isExternalChangePromptOpen());
}

DocumentPrompts::Window DocumentSavePolicy::promptWindow() const {
    auto window = window_.lock();
    return window ? window->windowController() : nullptr;
}

void DocumentSavePolicy::cancelIdleAutosave() {
    if (idleAutosaveTask_) idleAutosaveTask_->cancel();
    idleAutosaveTask_.reset();
}

void DocumentSavePolicy::scheduleIdleAutosave(const std::shared_ptr<PenvarroDocument>& document) {
    if (!document || !document->hasFileURL()) return;
    cancelIdleAutosave();
    std::weak_ptr<DocumentSavePolicy> weakSelf = weak_from_this();
    std::weak_ptr<PenvarroDocument> weakDocument = document;
    const auto delay = idleAutosaveDelay_;
    idleAutosaveTask_ = platform::detach(
        [weakSelf, weakDocument, delay]() -> Task<void> {
            // The main loop's monotonic clock: time the machine spends suspended does not count.
            co_await platform::sleepFor(delay);
            co_await platform::checkCancellation();
            auto self = weakSelf.lock();
            auto site = self ? self->site_.lock() : nullptr;
            auto document = weakDocument.lock();
            if (!site || !document || document != site->currentDocument()) co_return;
            // A save or a question is under way: this autosave is skipped, not queued.
            if (self->isBusy()) co_return;
            // The save runs on its own, so that a change arriving meanwhile (which cancels this
            // task) cannot cut it short.
            platform::detach(
                [self, site]() -> Task<void> {
                    auto save = self->saveWithReason(SaveReason::idleAutosave, std::nullopt, false, false);
                    (void)co_await std::move(save);
                },
                platform::StartMode::Immediately);
        },
        platform::StartMode::Immediately);
}

Task<SaveAttemptResult> DocumentSavePolicy::saveWithReason(SaveReason reason, std::optional<std::string> summaryLabel,
                                                           bool showErrorAlert, bool allowManualSavePrompt) {
    auto self = shared_from_this();
    auto site = site_.lock();
    auto document = site ? site->currentDocument() : nullptr;
    if (!document) co_return SaveAttemptResult::saved;
    // A file another program took away is written again only when the user saves it.
    const bool keepsMissingFile = document->isFileMissing() && reason == SaveReason::manualSave;
    if (document->contentMatchesSavedContent() && !keepsMissingFile) {
        site->setEditedIndicator(false);
        document->updateChangeCount(platform::DocumentChange::cleared);
        cancelIdleAutosave();
        co_return SaveAttemptResult::saved;
    }

    BusyScope busy(busyDepth_);
    documentControllerLog().info("Saving the document ({})", platform::pub(rawValue(reason)));
    auto saving = document->save(reason);
    DocumentSaveResult result = co_await std::move(saving);
    // The window may have moved on to another document meanwhile: its state is not this one's.
    const bool stillCurrent = document == site->currentDocument();
    if (!result) {
        const DocumentSaveError& error = result.error();
        if (error.isConversionCancelled()) co_return SaveAttemptResult::cancelled;
        documentControllerLog().error("Document save failed for {}: {}", platform::pub(rawValue(reason)),
                                      platform::priv(error.description()));
        if (showErrorAlert) {
            auto shown = document->presentSaveFailure(error);
            co_await std::move(shown);
        } else if (stillCurrent) {
            notices_->noteBackgroundSaveFailure(*document, error);
        }
        co_return SaveAttemptResult::failed;
    }
    switch (result->kind()) {
    case DocumentSaveOutcome::Kind::saved: {
        if (stillCurrent) {
            // A save that left the file alone (restored text, a file another program took away)
            // ends nothing the bar tells.
            if (!document->holdsRestoredText() && !document->isFileMissing()) notices_->noteSaveSucceeded();
            const bool matches = document->contentMatchesSavedContent();
            site->setEditedIndicator(!matches);
            if (matches) cancelIdleAutosave();
            if (summaryLabel) {
                if (auto* activity = site->telemetryActivity()) activity->captureSummary(*summaryLabel);
            }
        }
        co_return SaveAttemptResult::saved;
    }
    case DocumentSaveOutcome::Kind::abortedForUnreconciledDiskChange: co_return SaveAttemptResult::failed;
    case DocumentSaveOutcome::Kind::manualSaveRequired: {
        auto manual = handleManualSaveRequired(document, allowManualSavePrompt);
        co_return co_await std::move(manual);
    }
    }
    co_return SaveAttemptResult::failed;
}

Task<SaveAttemptResult> DocumentSavePolicy::handleManualSaveRequired(std::shared_ptr<PenvarroDocument> document,
                                                                     bool allowPrompt) {
    auto self = shared_from_this();
    auto site = site_.lock();
    if (!allowPrompt || !site) co_return SaveAttemptResult::deferred;
    BusyScope busy(busyDepth_);
    auto prompt = document->saveFromClosePrompt();
    const ClosePromptOutcome outcome = co_await std::move(prompt);
    switch (outcome) {
    case ClosePromptOutcome::proceed:
        if (document == site->currentDocument()) {
            const bool matches = document->contentMatchesSavedContent();
            site->setEditedIndicator(!matches);
            if (matches) cancelIdleAutosave();
        }
        co_return SaveAttemptResult::saved;
    case ClosePromptOutcome::cancelled: co_return SaveAttemptResult::cancelled;
    case ClosePromptOutcome::saveFailed: co_return SaveAttemptResult::failed;
    }
    co_return SaveAttemptResult::failed;
}

Task<void> DocumentSavePolicy::saveManually() {
    auto self = shared_from_this();
    auto site = site_.lock();
    auto document = site ? site->currentDocument() : nullptr;
    if (!document) co_return;
    if (!document->hasFileURL()) {
        auto window = window_.lock();
        auto file = window ? window->file() : std::nullopt;
        if (file) {
            auto saving = saveAs(*file);
            co_await std::move(saving);
        }
        co_return;
    }
    // The document's routine writes even where the location needs a manual save.
    auto saving = saveWithReason(SaveReason::manualSave, std::nullopt, true, false);
    (void)co_await std::move(saving);
}

Task<void> DocumentSavePolicy::saveAs(model::FileItem file) {
    auto self = shared_from_this();
    auto site = site_.lock();
    if (!site) co_return;
    auto panel = runSaveAsPanel(std::move(file));
    if (!co_await std::move(panel)) co_return;
    auto window = window_.lock();
    if (!window) co_return;
    // The window's document becomes a new one read from the file just written.
    auto current = window->file();
    if (current && current->url()) site->openDocument(*current->url());
    auto arrival = reading_->waitForContent();
    co_await std::move(arrival);
}

Task<void> DocumentSavePolicy::autosaveOnFocusLost() {
    auto self = shared_from_this();
    auto site = site_.lock();
    const auto& document = site ? site->currentDocument() : nullptr;
    if (!document || !document->hasFileURL()) co_return;
    // A save or a question is under way: this autosave is skipped, not queued.
    if (isBusy()) co_return;
    auto saving = saveWithReason(SaveReason::focusLostAutosave, std::string("focus_lost_autosave"), false, false);
    (void)co_await std::move(saving);
}

Task<std::optional<bool>> DocumentSavePolicy::mayDropUntitled() {
    auto self = shared_from_this();
    auto site = site_.lock();
    auto window = window_.lock();
    auto file = window ? window->file() : std::nullopt;
    if (!file || !file->isUntitled()) co_return std::nullopt;
    const auto& document = site ? site->currentDocument() : nullptr;
    if (document && !document->contentBuffer().empty()) {
        auto prompt = promptToSaveUntitled(*file);
        co_return co_await std::move(prompt);
    }
    co_return true;
}

Task<bool> DocumentSavePolicy::saveBeforeSwitch() {
    auto self = shared_from_this();
    auto untitled = mayDropUntitled();
    if (auto answer = co_await std::move(untitled)) co_return *answer;
    auto saving = saveWithReason(SaveReason::preSwitchSync, std::string("pre_switch_save"), true, true);
    co_return co_await std::move(saving) == SaveAttemptResult::saved;
}

Task<bool> DocumentSavePolicy::saveOnWindowClose() {
    auto self = shared_from_this();
    auto site = site_.lock();
    auto untitled = mayDropUntitled();
    if (auto answer = co_await std::move(untitled)) co_return *answer;
    const auto& document = site ? site->currentDocument() : nullptr;
    if (!document || !document->hasFileURL()) co_return true;
    auto saving = saveWithReason(SaveReason::preSwitchSync, std::string("window_close_save"), true, true);
    const SaveAttemptResult result = co_await std::move(saving);
    switch (result) {
    case SaveAttemptResult::saved: co_return true;
    case SaveAttemptResult::cancelled:
    case SaveAttemptResult::deferred: co_return false;
    case SaveAttemptResult::failed: {
        auto confirm = confirmCloseAfterSaveFailure();
        co_return co_await std::move(confirm);
    }
    }
    co_return false;
}

Task<bool> DocumentSavePolicy::confirmCloseAfterSaveFailure() {
    auto self = shared_from_this();
    auto site = site_.lock();
    auto prompts = prompts_;
    if (!prompts->canAsk()) co_return false;
    BusyScope busy(busyDepth_);
    auto shown = prompts->askToDiscardAfterFailedSave(promptWindow());
    const bool discard = co_await std::move(shown);
    if (discard && site && site->currentDocument()) site->currentDocument()->discardJournalEntry();
    co_return discard;
}

Task<bool> DocumentSavePolicy::saveForQuit(std::vector<std::shared_ptr<platform::Document>> documents,
                                           WindowPolicyOf windowPolicyOf) {
    std::vector<std::shared_ptr<PenvarroDocument>> texts;
    for (const auto& document : documents) {
        if (auto text = std::dynamic_pointer_cast<PenvarroDocument>(document)) texts.push_back(std::move(text));
    }
    for (const auto& document : texts) {
        if (!document->hasFileURL()) continue;
        if (!document->isDocumentEdited() && document->contentMatchesSavedContent()) continue;
        auto save = saveTitledForQuit(document);
        if (!co_await std::move(save)) co_return false;
    }
    for (const auto& document : texts) {
        auto policy = windowPolicyOf ? windowPolicyOf(*document) : nullptr;
        if (!policy) continue;
        auto answer = policy->saveForTermination();
        if (!co_await std::move(answer)) co_return false;
    }
    co_return true;
}

Task<bool> DocumentSavePolicy::saveForTermination() {
    auto self = shared_from_this();
    // The quit saved the titled documents before it asks the windows.
    auto untitled = mayDropUntitled();
    const auto answer = co_await std::move(untitled);
    co_return answer.value_or(true);
}

Task<bool> DocumentSavePolicy::promptToSaveUntitled(model::FileItem file) {
    auto self = shared_from_this();
    auto site = site_.lock();
    auto prompts = prompts_;
    if (!prompts->canAsk()) co_return false;
    ClosePromptChoice choice = ClosePromptChoice::cancel;
    {
        BusyScope busy(busyDepth_);
        auto shown = prompts->askToSaveUntitled(displayFileName(file), promptWindow());
        choice = co_await std::move(shown);
    }
    if (choice == ClosePromptChoice::save) {
        auto panel = runSaveAsPanel(std::move(file));
        co_return co_await std::move(panel);
    }
    // "Discard": the caller drops the text, and nothing keeps it for a later start.
    if (choice == ClosePromptChoice::dontSave && site && site->currentDocument()) {
        site->currentDocument()->discardJournalEntry();
    }
    co_return choice == ClosePromptChoice::dontSave;
}

Task<bool> DocumentSavePolicy::runSaveAsPanel(model::FileItem file) {
    auto self = shared_from_this();
    auto site = site_.lock();
    auto prompts = prompts_;
    if (!prompts->hasSavePanel()) {
        documentControllerLog().error("Failed to save as: {}", "no save panel");
        co_return false;
    }
    if (!site) co_return false;
    BusyScope busy(busyDepth_);
    std::optional<FileURL> directory;
    if (file.url()) directory = file.url()->deletingLastPathComponent();
    auto panel = prompts->chooseSaveLocation(displayFileName(file), std::move(directory), promptWindow());
    const std::optional<FileURL> chosen = co_await std::move(panel);
    if (!chosen || chosen->isEmpty()) co_return false;

    // The text of a file still being read is not there yet: it is what the copy must hold.
    auto arrival = reading_->waitForContent();
    co_await std::move(arrival);
    EditorTelemetryActivity* activity = site->telemetryActivity();
    const std::int64_t savesBefore = activity ? activity->saveCount : 0;
    auto writing = writeDocumentData(*chosen);
    if (!co_await std::move(writing)) co_return false;

    if (auto window = window_.lock()) {
        auto current = window->file();
        if (current && current->id() == file.id()) window->setFile(model::FileItem::forSavedFile(*chosen));
    }
    if (auto* now = site->telemetryActivity(); now && now == activity) {
        // The document's completed-save report may already have counted this write.
        if (now->saveCount == savesBefore) now->saveCount += 1;
        now->captureSummary("save_as");
    }
    co_return true;
}

Task<bool> DocumentSavePolicy::writeDocumentData(FileURL url) {
    auto self = shared_from_this();
    auto site = site_.lock();
    if (!site) co_return false;
    // Without a document the file is written empty.
    auto document = site->currentDocument() ? site->currentDocument() : site->makeDocument();
    const std::string type = document->fileType().empty() ? std::string(plainTextType) : document->fileType();
    // The write logs and shows its own failure, naming the file.
    auto saving = document->saveToURL(url.standardized(), type, platform::SaveOperation::saveAs);
    auto result = co_await std::move(saving);
    if (document != site->currentDocument()) document->close();
    co_return static_cast<bool>(result);
}

} // namespace penvarro::documents
