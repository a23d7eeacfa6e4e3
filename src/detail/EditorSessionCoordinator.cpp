/*
 * Turns the page's events into transitions of the session state machine and picks the repair for
 * each. A drift leads either to taking the page's text into the document or to committing the
 * document's text to the page again. A web process that ends leads to a page reload, until the
 * crash limit or the memory limit is reached. Finished loads and repairs meet in
 * contentCommitSucceeded, which clears the repair counters, and failures found here meet in fail.
 * The repairs run as detached tasks that compare the load generation after a wait, so one that was
 * overtaken does not cut into a newer load.
 */
#include "detail/EditorSessionCoordinator.h"

#include "platform/Log.h"

#include <cctype>
#include <utility>

namespace penvarro::detail {

namespace {

const platform::Logger& editorSessionCoordinatorLog() {
    static const platform::Logger log{"com.penvarro.app", "EditorView"};
    return log;
}

using State = editor::EditorSessionStateMachine::State;
using DriftKind = editor::EditorSessionStateMachine::DriftKind;
using FailureReason = editor::EditorSessionStateMachine::FailureReason;

} // namespace

// The constructor is private, so make_shared cannot reach it. The object must be owned by a
// shared_ptr from the start, because the repairs call weak_from_this for their tasks.
std::shared_ptr<EditorSessionCoordinator> EditorSessionCoordinator::create() {
    return std::shared_ptr<EditorSessionCoordinator>(new EditorSessionCoordinator());
}

EditorSessionCoordinator::~EditorSessionCoordinator() {
    loadState.cancelLoadTask();
    // The resync is kept apart from loadState.loadTask, so it needs a cancel of its own.
    if (resyncTask_) resyncTask_->cancel();
}

void EditorSessionCoordinator::editorBecameReady() {
    sessionSM.transition(State::loading());
    // Only crashes without a ready report between them add up. memoryLimitEndings is left alone
    // here, since a page can become ready and still outgrow its memory afterwards.
    crashRecoveryCount = 0;
}

// The state and the counters are settled before the handlers run, so a drift reported from inside
// a handler meets a healthy session with its full set of attempts.
void EditorSessionCoordinator::contentCommitSucceeded() {
    sessionSM.transition(State::healthy());
    sessionSM.hasCommittedContent = true;
    sessionSM.resyncAttemptCount = 0;
    rebuildAttemptCount_ = 0;
    if (onEditorRecovered) onEditorRecovered();
    if (onScriptsHeldShown) {
        std::optional<ScriptsHeld> shown;
        // The hold itself stays set when the text has no HTML block; only the notice is left out.
        // If a block is added and a later commit finds it, the notice appears then.
        if (scriptsHeld) {
            const auto text = contentSource ? contentSource() : nullptr;
            if (text && hasHTMLBlock(*text)) shown = scriptsHeld;
        }
        // Called with no value as well, so that the pane can take down a notice from an earlier
        // commit.
        onScriptsHeldShown(shown);
    }
}

std::string EditorSessionCoordinator::scriptsHeldMessage(ScriptsHeld reason) {
    const std::string held = "The scripts of this note's HTML blocks are held off";
    const std::string again = ". They run again when the note is next opened.";
    switch (reason) {
    case ScriptsHeld::pageStoppedAnswering: return held + ": one of them kept the editor from answering" + again;
    case ScriptsHeld::pageEnded: return held + ": the editor's page ended while they ran" + again;
    case ScriptsHeld::pageOutOfMemory:
        return held + ": the editor's page took more memory than a page may while they ran" + again;
    }
    // Reached only by a value outside the enum. The switch has no default, so a compiler can warn
    // when a new reason has no words yet.
    return held + again;
}

// Looks at the start of each line instead of parsing the Markdown. In "  <div>" the two spaces are
// skipped, '<' is followed by a letter, and the answer is true. "a < b" fails because the line
// does not start with '<', and "< b" because a space follows it.
bool EditorSessionCoordinator::hasHTMLBlock(std::string_view text) {
    // The fence a code block opened with, while inside one: its lines are code, not HTML.
    std::string_view fence;
    for (std::size_t at = 0; at < text.size();) {
        std::size_t start = at;
        const auto end = text.find('\n', at);
        // Moves past the newline, or to the end of the text when the last line has none, so each
        // round advances and the loop ends.
        at = end == std::string_view::npos ? text.size() : end + 1;
        // A fourth space is left standing, so line[0] is a space and neither a fence nor a tag
        // matches. Four spaces make an indented code block in Markdown.
        for (int indent = 0; indent < 3 && start < text.size() && text[start] == ' '; ++indent) ++start;
        const std::string_view line = text.substr(start, at - start);
        for (std::string_view mark : {"```", "~~~"}) {
            if (line.rfind(mark, 0) != 0) continue;
            if (fence.empty()) {
                fence = mark;
            } else if (fence == mark) {
                // Only the mark that opened the block closes it: a "~~~" line between two "```"
                // lines is part of the code.
                fence = {};
            }
        }
        // The length test guards the read of line[1], for a text that ends in a lone '<'.
        if (!fence.empty() || line.size() < 2 || line[0] != '<') continue;
        // std::isalpha must not be given a negative value, which a byte above 0x7F can be as a
        // plain char.
        const unsigned char next = static_cast<unsigned char>(line[1]);
        if (std::isalpha(next) || next == '/' || next == '!' || next == '?') return true;
    }
    return false;
}

// The host's prepareLoad calls this ahead of its commit, so the page is told to let scripts run
// before it gets the new file's text. Loading the held file again changes nothing, and a reload
// therefore keeps the hold.
void EditorSessionCoordinator::fileLoading(const std::string& fileID) {
    if (!scriptsHeld || scriptsHeldFileID == fileID) return;
    editorSessionCoordinatorLog().notice("[EditorView] Another file is loaded: the scripts of HTML blocks run again");
    scriptsHeld.reset();
    scriptsHeldFileID.reset();
    if (editor_) editor_->holdBlockScripts(false);
}

void EditorSessionCoordinator::holdScripts(ScriptsHeld reason) {
    // A page that went while a file was loading holds the scripts of that file.
    const auto fileID = loadState.loadedFileID ? loadState.loadedFileID
                        : pendingFile          ? std::optional<std::string>(pendingFile->id())
                                               : std::nullopt;
    // With neither a loaded nor a pending file there is no note to hold scripts for.
    if (!fileID) return;
    scriptsHeld = reason;
    scriptsHeldFileID = fileID;
    editorSessionCoordinatorLog().notice("[EditorView] {}", scriptsHeldMessage(reason));
    if (editor_) editor_->holdBlockScripts(true);
}

void EditorSessionCoordinator::editorNotReady() {
    fail(FailureReason::timeout);
}

// The state changes first, so the handler already finds the session failed. The host's
// commitFailed takes the same two steps itself, in the same order.
void EditorSessionCoordinator::fail(FailureReason reason) {
    sessionSM.transition(State::failed(reason));
    if (onEditorFailed) onEditorFailed(reason);
}

void EditorSessionCoordinator::driftReported(DriftKind kind) {
    // Drift is acted on only in a healthy session: while loading, repairing or failed, the
    // next commit settles the text anyway.
    if (sessionSM.state != State::healthy()) return;
    sessionSM.transition(State::driftDetected(kind));

    // The count rises before the test: with repairLimit at 3, attempts one to three go on, and a
    // fourth with no commit in between fails the session.
    sessionSM.resyncAttemptCount += 1;
    if (sessionSM.resyncAttemptCount > repairLimit) {
        editorSessionCoordinatorLog().error("[EditorView] Resync attempt limit reached ({})",
                                            sessionSM.resyncAttemptCount);
        fail(FailureReason::syncFailure);
        return;
    }
    // The page's text may replace the document's only if the page is ready, has had a text
    // committed and reports an unbroken chain of changes. In the other cases, a chainBroken report
    // among them, the document's text wins and is sent again.
    bool canTakeEditorText = kind == DriftKind::utf16Mismatch && sessionSM.previousState == State::healthy() &&
                             editor_ && editor_->isEditorReady() && sessionSM.hasCommittedContent &&
                             editor_->isChainContinuous();
    if (canTakeEditorText) {
        resyncFromEditor();
    } else {
        rebuildFromDocument();
    }
}

// Epoch, load generation and file ID are noted before the page is asked and compared once it has
// answered. If one of them differs, the answer belongs to another session and must not reach the
// document.
void EditorSessionCoordinator::resyncFromEditor() {
    sessionSM.transition(State::resyncingFromEditor());
    editorSessionCoordinatorLog().notice("[EditorView] UTF-16 drift in valid session → editor→doc resync");
    std::int64_t epoch = editor_->currentEpoch();
    std::uint64_t generation = loadState.loadGeneration;
    std::optional<std::string> fileID = loadState.loadedFileID;
    std::weak_ptr<EditorSessionCoordinator> weak = weak_from_this();

    // The task holds the coordinator only between its waits, so a host that goes away takes the
    // coordinator (and its editor) with it; the answer is then dropped.
    if (resyncTask_) resyncTask_->cancel();
    resyncTask_ = platform::detach([weak, epoch, generation, fileID]() -> platform::Task<void> {
        platform::Task<std::string> request;
        {
            auto self = weak.lock();
            if (!self || !self->editor_) co_return;
            request = self->editor_->getEditorText();
        }
        std::optional<std::string> text;
        std::string failure;
        try {
            text = co_await std::move(request);
        } catch (const platform::CancelledError&) {
            // A cancel ends the task here. Taken for a failed request, it would start a rebuild
            // over whatever caused the cancel.
            throw;
        } catch (const std::exception& e) {
            failure = e.what();
        }
        auto self = weak.lock();
        if (!self) co_return;
        bool sameSession = self->editor_ && self->editor_->currentEpoch() == epoch &&
                           self->loadState.loadGeneration == generation && self->loadState.loadedFileID == fileID;
        if (!text) {
            editorSessionCoordinatorLog().error("[EditorView] getEditorText failed: {} → fallback doc→editor", failure);
            // The fallback only stands in for this resync: when a crash, a reload or another
            // load has taken over meanwhile (the request often fails because of it), a rebuild
            // would cut into that.
            if (!sameSession || self->sessionSM.state != State::resyncingFromEditor()) {
                editorSessionCoordinatorLog().notice(
                    "[EditorView] Stale editor snapshot — epoch/file changed during getEditorText, discarding");
                co_return;
            }
            self->rebuildFromDocument();
            co_return;
        }
        if (!sameSession) {
            editorSessionCoordinatorLog().notice(
                "[EditorView] Stale editor snapshot — epoch/file changed during getEditorText, discarding");
            // A newer load settles the text when it commits; with none under way nothing
            // would, so the document's text is sent again.
            bool loadUnderWay = self->loadState.loadTask && !self->loadState.loadTask->isFinished();
            if (!loadUnderWay && self->sessionSM.state == State::resyncingFromEditor()) self->rebuildFromDocument();
            co_return;
        }
        if (self->onContentChanged) self->onContentChanged(*text);
        self->editor_->setSyncedContent(*text);
        // A finished resync counts as a commit, so the session is healthy again and both repair
        // counters start over.
        self->contentCommitSucceeded();
        editorSessionCoordinatorLog().notice("[EditorView] Editor→doc resync completed");
    });
}

std::string EditorSessionCoordinator::loadedFilename() const {
    if (loadState.loadedFile && loadState.loadedFile->url()) {
        return loadState.loadedFile->url()->lastPathComponent();
    }
    return "";
}

// Sends the document's text as a new load. The old task is cancelled and the generation raised
// before the page hears of it, so a commit still in flight finds another number when it returns
// and stops.
void EditorSessionCoordinator::rebuildFromDocument() {
    if (!editor_) return;
    // A rebuild that keeps failing must not leave the session stuck (drifts ignored, edits
    // refused): after the limit the overlay offers a reload instead.
    if (rebuildAttemptCount_ >= repairLimit) {
        // The count is tested before it rises, unlike resyncAttemptCount: at 0, 1 and 2 a rebuild
        // starts and at 3 the session fails, which again makes three attempts.
        editorSessionCoordinatorLog().error("[EditorView] Doc→editor rebuild failed, limit reached");
        fail(FailureReason::rebuildFailure);
        return;
    }
    rebuildAttemptCount_ += 1;
    sessionSM.transition(State::rebuildingFromDocument());
    editorSessionCoordinatorLog().notice("[EditorView] Doc→editor rebuild");
    std::shared_ptr<const std::string> text = contentSource ? contentSource() : nullptr;

    loadState.cancelLoadTask();
    loadState.loadGeneration += 1;
    std::uint64_t generation = loadState.loadGeneration;
    editor_->beginContentLoad(generation);
    // The appearance last sent is used again, so a rebuild replaces the text and leaves the look
    // alone.
    editor::EditorAppearance appearance = applied.value_or(editor::EditorAppearance::fallback());
    std::string filename = loadedFilename();
    std::weak_ptr<EditorSessionCoordinator> weak = weak_from_this();

    // As with the resync, the task does not keep the coordinator alive while it waits.
    loadState.loadTask = platform::detach(
        [weak, text = std::move(text), filename, generation, appearance]() -> platform::Task<void> {
            platform::Task<bool> commit;
            {
                auto self = weak.lock();
                if (!self || !self->editor_) co_return;
                commit = self->editor_->commitContentLoad(text, filename, generation, appearance);
            }
            // An exception and a refusal by the page both leave this false and share the retry
            // below.
            bool committed = false;
            try {
                committed = co_await std::move(commit);
            } catch (const platform::CancelledError&) {
                throw;
            } catch (const std::exception& e) {
                editorSessionCoordinatorLog().error("[EditorView] Doc→editor rebuild commit failed: {}", e.what());
            }
            {
                auto self = weak.lock();
                // A newer load or rebuild owns the session now.
                if (!self || self->loadState.loadGeneration != generation) co_return;
                if (committed) {
                    self->contentCommitSucceeded();
                    co_return;
                }
                // A crash or a failure during the wait has moved the session on, and a retry would
                // interfere with what follows from it.
                if (self->sessionSM.state != State::rebuildingFromDocument()) co_return;
            }
            // Give the page a moment before trying again.
            co_await platform::sleepFor(std::chrono::milliseconds(200));
            // The same tests as before the pause, since a load or a crash may have come in during
            // the 200 ms.
            auto self = weak.lock();
            if (self && self->loadState.loadGeneration == generation &&
                self->sessionSM.state == State::rebuildingFromDocument()) {
                // The call cancels the very task that is running and stores a new one in its
                // place, so nothing may be awaited after it.
                self->rebuildFromDocument();
            }
            co_return;
        });
}

void EditorSessionCoordinator::webProcessStoppedAnswering() {
    // Set even when the session has already failed, so that webProcessEnded can still give the
    // right reason for holding the scripts.
    stoppedAnswering_ = true;
    if (sessionSM.state.kind() == State::Case::failed) return;
    editorSessionCoordinatorLog().error("[EditorView] The editor page stopped answering");
    fail(FailureReason::notResponding);
}

void EditorSessionCoordinator::webProcessAnswersAgain() {
    stoppedAnswering_ = false;
    // Only the failure that the silence caused is taken back; a timeout or a reached limit stays.
    if (sessionSM.state != State::failed(FailureReason::notResponding)) return;
    editorSessionCoordinatorLog().notice("[EditorView] The editor page answers again");
    // Goes back from failed(notResponding) to the state before it, healthy for instance. No commit
    // is made, so the repair counters keep their values.
    sessionSM.transition(sessionSM.previousState);
    if (onEditorRecovered) onEditorRecovered();
}

void EditorSessionCoordinator::webProcessEnded(bool exceededMemory) {
    sessionSM.transition(State::crashRecovery());
    // The exchange reads the flag and clears it in one step, since the page that fell silent is
    // gone. Silence takes precedence: a silent page that also exceeded its memory gives
    // pageStoppedAnswering. The hold is set ahead of both give-up returns, so it also stands after
    // a reload by hand.
    holdScripts(std::exchange(stoppedAnswering_, false) ? ScriptsHeld::pageStoppedAnswering
                : exceededMemory                        ? ScriptsHeld::pageOutOfMemory
                                                        : ScriptsHeld::pageEnded);
    // The count rises only for endings caused by memory. With the limit at 2 the second one gives
    // up, and an ordinary crash between them neither adds to it nor clears it.
    if (exceededMemory && ++memoryLimitEndings >= memoryLimitEndingLimit) {
        editorSessionCoordinatorLog().error("[EditorView] Web process ended for its memory {} times, not reloading",
                                            memoryLimitEndings);
        if (editor_) editor_->giveUpReloading();
        fail(FailureReason::memoryLimit);
        return;
    }
    // A memory ending below its own limit counts here too. With crashReloadLimit at 2, the first
    // two endings reload the page and the third without a ready report gives up.
    crashRecoveryCount += 1;
    if (crashRecoveryCount > crashReloadLimit) {
        editorSessionCoordinatorLog().error("[EditorView] Crash recovery limit reached ({}), giving up",
                                            crashReloadLimit);
        if (editor_) editor_->giveUpReloading();
        fail(FailureReason::crashLimit);
        return;
    }
    editorSessionCoordinatorLog().notice("[EditorView] Recovering from web process crash (attempt {}/{})",
                                         crashRecoveryCount, crashReloadLimit);
    loadState.cancelLoadTask();
    // The loaded file becomes the pending one, and the ready handler then loads it like a first
    // load. If nothing was loaded yet, the file already pending stays.
    if (loadState.loadedFile) pendingFile = loadState.loadedFile;
    loadState.loadedFile.reset();
    loadState.loadedFileID.reset();
    if (applied) pending = applied;
    if (editor_) {
        // Installed before the page is told to load, so that the ready report finds its handler.
        editor_->setReadyHandler(readyHandler);
        editor_->loadEditorPage();
    }
}

} // namespace penvarro::detail
