/*
 * Connects a document pane to an editor page: it takes an editor, wires its events to the
 * document, the container and the session coordinator, and decides when a file has to be loaded.
 * The host is set up by make, fed new inputs by update and taken apart by dismantle. A load passes
 * through prepareLoad and startCommit, and through commitFailed on trouble; its generation number
 * tells a late answer from a current one. Tasks that wait keep a Context of weak pointers and lock
 * again after the wait. A successful commit then starts the Git state and the loop that watches
 * it.
 */
#include "detail/EditorWebViewHost.h"

#include "detail/PushGitStateCall.h"

#include <algorithm>
#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <limits>
#include <string_view>

#include "documents/DocumentEditPort.h"
#include "editor/EditorImageResolver.h"
#include "editor/EditorInputRules.h"
#include "model/FileOpenability.h"
#include "model/LaunchTracer.h"
#include "platform/Async.h"
#include "platform/Log.h"
#include "platform/UTF8.h"

namespace penvarro::detail {

namespace {

const platform::Logger& editorWebViewHostLog() {
    static const platform::Logger log{"com.penvarro.app", "EditorView"};
    return log;
}

using State = editor::EditorSessionStateMachine::State;
using DriftKind = editor::EditorSessionStateMachine::DriftKind;
using FailureReason = editor::EditorSessionStateMachine::FailureReason;
using Coordinator = EditorWebViewHost::Coordinator;

// The three things the host's work needs, all present.
struct Strong {
    std::shared_ptr<EditorHostEditor> editor;
    std::shared_ptr<EditorHostContainer> container;
    std::shared_ptr<Coordinator> coordinator;
    EditorSessionCoordinator& session() const { return *coordinator->session; }
};

// A load prepared for its commit.
struct PreparedLoad {
    model::FileItem file;
    EditorLoadKind kind;
    std::uint64_t generation = 0;
    // Shared with the document (never copied: it may be long).
    std::shared_ptr<const std::string> content;
    std::string filename;
};

// A generation number is not used twice. If the counter wrapped to 0, the new load would look
// older than the ones before it and the staleness tests would give wrong answers, so the program
// stops at the maximum instead.
void raiseGeneration(editor::EditorLoadState& state) {
    if (state.loadGeneration == std::numeric_limits<std::uint64_t>::max()) {
        editorWebViewHostLog().fault("[EditorView] Load generation exhausted");
        std::abort();
    }
    state.loadGeneration += 1;
}

// The page follows the reading mode, except while it may show another file's text, or while
// the document it shows is being replaced (its edits would reach no document).
void syncReadOnly(Coordinator& coordinator, EditorHostEditor& editor) {
    auto document = coordinator.document.lock();
    const bool readOnly = coordinator.readingMode || coordinator.commitBlocked || (document && document->holdsEdits());
    // Sent only when it differs from what the editor was last asked for, so callers such as update
    // can run this each time without knowing whether anything changed.
    if (editor.desiredReadOnly() != readOnly) editor.setReadOnly(readOnly);
}

// True when the document replaced the text the page shows (a reload or a revert read the file
// again) and the page has not been given the new text yet: a late report of a key typed into
// the old text would otherwise bring that text back into the document.
bool showsReplacedText(const Coordinator& coordinator, const documents::DocumentEditPort& document) {
    // If either side has no token, nothing is known to have been replaced and the edit goes
    // through. A page loaded under token A has its edits dropped once the document reports token
    // B, until update records B for the new load. From then on the generation test in
    // onContentChanged has to catch the late ones.
    const auto& shown = coordinator.session->loadState.appliedReloadToken;
    const auto current = document.textReloadToken();
    if (!shown || !current || *shown == *current) return false;
    editorWebViewHostLog().notice("[EditorView] Dropped an edit of the text a reload replaced");
    return true;
}

// The mode is stored before the sync, because later calls that bring no mode of their own, such as
// refreshReadOnly, work from the stored one.
void applyReadOnly(Coordinator& coordinator, EditorHostEditor& editor, bool readingMode) {
    coordinator.readingMode = readingMode;
    syncReadOnly(coordinator, editor);
}

} // namespace

// What a callback or a task keeps in place of the host. The pointers are weak, so a load, a drop
// or a Git push that is still waiting does not keep a closed pane's editor alive.
struct EditorWebViewHost::Context {
    std::weak_ptr<EditorHostEditor> editor;
    std::weak_ptr<EditorHostContainer> container;
    std::weak_ptr<Coordinator> coordinator;

    std::optional<Strong> lock() const {
        Strong s{editor.lock(), container.lock(), coordinator.lock()};
        // A dismantled coordinator counts as gone even while somebody still holds it, so a task
        // that wakes up after dismantle ends at this test.
        if (!s.editor || !s.container || !s.coordinator || s.coordinator->isDismantled) return std::nullopt;
        return s;
    }
};

namespace {

using Context = EditorWebViewHost::Context;

// Declared ahead because commitFailed and startCommit call each other: a failed first try starts a
// second commit.
void startCommit(const Context& ctx, PreparedLoad load, bool isRetry);
void startGitStateLoop(const Context& ctx, Coordinator& coordinator);

// Makes `file` the loaded one and opens a new generation before the commit is started.
// loadedFileID changes here and not after the commit, so an update or a crash that comes in
// between already refers to the new file, and the same file is not loaded twice.
PreparedLoad prepareLoad(const Strong& s, const model::FileItem& file, EditorLoadKind kind) {
    auto& session = s.session();
    auto& state = session.loadState;
    editorWebViewHostLog().notice("[EditorView] Loading: {}", EditorWebViewHost::displayName(file));
    session.fileLoading(file.id());
    state.loadedFileID = file.id();
    state.loadedFile = file;

    bool codeMode = !EditorWebViewHost::isMarkdownFile(file);
    // The container is switched without waiting for the page to report its mode. When that report
    // comes, onEditorModeChanged finds the container already right and leaves it alone.
    if (codeMode != s.container->isCodeMode()) {
        s.container->setIsCodeMode(codeMode);
        s.container->updateScrollWheelForwarding();
        s.container->setNeedsLayout();
    }

    state.cancelLoadTask();
    // The old task is cancelled first, then the number is raised, then the page is told the new
    // number. The commit must carry the same number that beginContentLoad was given, which is why
    // it travels in PreparedLoad.
    raiseGeneration(state);
    s.editor->beginContentLoad(state.loadGeneration);

    s.editor->setImageDocumentURL(file.url());
    s.editor->clearImageCache();

    PreparedLoad load{file, std::move(kind), state.loadGeneration, {}, {}};
    // The text is the document's at this moment. The shared pointer keeps it alive until the
    // commit is through, even if the document moves on to another text meanwhile.
    load.content = session.contentSource ? session.contentSource() : nullptr;
    // An untitled document is named "Untitled.md": the page edits it as Markdown, as it is saved.
    load.filename = EditorWebViewHost::displayName(file);

    // These markers belong to the text that is going. New ones come from the page through
    // onDiffIndicatorData.
    s.container->setDiffIndicatorMarkers({});
    s.container->updateDiffIndicatorBar();
    return load;
}

void startLoadTask(const Context& ctx, const Strong& s, const model::FileItem& file, EditorLoadKind kind) {
    startCommit(ctx, prepareLoad(s, file, std::move(kind)), false);
}

// A commit that failed, or that the page refused although it was current. The page may still
// show the previous file's text under this file's version, so it must not be edited: read-only
// until a commit succeeds, one more try, then the failure overlay.
void commitFailed(const Context& ctx, const Strong& s, const PreparedLoad& load, bool isRetry) {
    // The flag is needed besides the call to the editor: without it, the syncReadOnly of the next
    // update would make the page editable again. The onEditorRecovered handler clears it.
    s.coordinator->commitBlocked = true;
    s.editor->setReadOnly(true);
    auto& session = s.session();
    if (!isRetry) {
        editorWebViewHostLog().notice("[EditorView] Retrying the load of: {}",
                                      EditorWebViewHost::displayName(load.file));
        // The load is prepared anew rather than sent again, so the second try takes the document's
        // text as it is now and has its own generation. The `true` marks it as the last one: if it
        // fails too, the code below runs.
        startCommit(ctx, prepareLoad(s, load.file, load.kind), true);
        return;
    }
    editorWebViewHostLog().error("[EditorView] Load failed again, giving up: {}",
                                 EditorWebViewHost::displayName(load.file));
    // The state changes before the handler is called, as in the coordinator's own fail, which is
    // private to it.
    session.sessionSM.transition(State::failed(FailureReason::rebuildFailure));
    if (session.onEditorFailed) session.onEditorFailed(FailureReason::rebuildFailure);
}

void startCommit(const Context& ctx, PreparedLoad load, bool isRetry) {
    auto coordinator = ctx.coordinator.lock();
    if (!coordinator) return;
    // The task is stored in loadState so that a later load, a rebuild or dismantle can cancel it.
    coordinator->session->loadState.loadTask = platform::detach([ctx, load, isRetry]() -> platform::Task<void> {
        platform::Task<bool> commit;
        EditorContentLoadCommitPlan plan;
        {
            auto s = ctx.lock();
            if (!s) co_return;
            auto& state = s->session().loadState;
            // Checked before the page is asked, because another load may have been prepared since
            // this one. With generation 5 here and 6 in the state, this load is out of date and
            // ends without touching the page.
            if (state.loadGeneration != load.generation) {
                editorWebViewHostLog().notice("[EditorView] Discarding stale load (gen {} vs {})", load.generation,
                                              state.loadGeneration);
                co_return;
            }
            // The plan outlives this block, since the appearance it chose is recorded as applied
            // once the commit has succeeded.
            plan = EditorContentLoadCommitPlan::make(load.kind.appearance, s->session().applied);
            commit = s->editor->commitContentLoad(load.content, load.filename, load.generation, plan.appearance);
        }
        bool committed = false;
        std::optional<std::string> failure;
        try {
            committed = co_await std::move(commit);
        } catch (const platform::CancelledError&) {
            // A cancel must not pass for a failed load: commitFailed would block the page and
            // could start a second try against whoever cancelled.
            throw;
        } catch (const std::exception& e) {
            failure = e.what();
        }
        auto s = ctx.lock();
        if (!s) co_return;
        auto& session = s->session();
        // Judged again after the wait. A failure or refusal of an older load needs no second try,
        // since the newer load settles the text.
        bool current = session.loadState.loadGeneration == load.generation;
        if (failure) {
            editorWebViewHostLog().error("[EditorView] Failed to load: {}", *failure);
            if (current) commitFailed(ctx, *s, load, isRetry);
            co_return;
        }
        if (!committed) {
            if (!current) {
                editorWebViewHostLog().notice("[EditorView] Dropped stale commit for: {}",
                                              EditorWebViewHost::displayName(load.file));
                co_return;
            }
            editorWebViewHostLog().error("[EditorView] Page refused the current commit for: {}",
                                         EditorWebViewHost::displayName(load.file));
            commitFailed(ctx, *s, load, isRetry);
            co_return;
        }
        // Recorded before the commit is announced, so that a rebuild from now on sends the text
        // with this look.
        session.applied = plan.appearance;
        session.contentCommitSucceeded();
        editorWebViewHostLog().info("[EditorView] Loaded: {}", EditorWebViewHost::displayName(load.file));
        // Only a switch to another file goes to the top; a first load or a reload leaves the
        // scroll position alone.
        if (load.kind.kind == EditorLoadKind::Case::fileSwitch) s->container->scrollToTop();
        s->container->layoutDocument(true);
        startGitStateLoop(ctx, *s->coordinator);
        if (load.file.url() && s->coordinator->consumePendingAnchor) {
            // Asked for only after the commit, when the heading is in the page, and after
            // scrollToTop, which would otherwise undo the jump. The document's URL is standardized
            // first, so that the pane compares one spelling of the path.
            if (auto slug = s->coordinator->consumePendingAnchor(load.file.url()->standardized())) {
                s->editor->scrollToHeading(*slug);
            }
        }
    });
}

// The first load after the page reports ready.
void loadOnEditorReady(const Context& ctx) {
    auto s = ctx.lock();
    if (!s) return;
    model::LaunchTracer::shared().markOnce("Editor first loadContent triggered (JS ready)");
    auto& session = s->session();
    // Runs even when no file is pending: the session goes to loading and the crash count starts
    // over for each ready report.
    session.editorBecameReady();
    if (!session.pendingFile) return;
    model::FileItem file = *session.pendingFile;
    // Taken out before the load starts, so that another ready report with no new pending file
    // loads nothing.
    session.pendingFile.reset();
    editor::EditorAppearance appearance = session.pending.value_or(editor::EditorAppearance::fallback());
    applyReadOnly(*s->coordinator, *s->editor, appearance.readingMode);
    // The load answers this reload token: a later refresh of the same item must not load the
    // file again over what is typed meanwhile.
    session.loadState.appliedReloadToken = file.reloadToken();
    startLoadTask(ctx, *s, file, EditorLoadKind::initial(appearance));
}

// --- Git state -----------------------------------------------------------------------------

platform::Task<void> applyGitState(Context ctx) {
    // The calls are worked out first, under one short lock, and then sent in order. While a push
    // or a diff sync is awaited, no strong pointer to the editor is held by this task, so closing
    // the pane is not delayed by a slow answer.
    std::vector<PushGitStateCall> calls;
    std::weak_ptr<git::DiffService> weakDiff;
    {
        auto s = ctx.lock();
        if (!s) co_return;
        auto& c = *s->coordinator;
        std::shared_ptr<git::FileGitState> state = c.fileGitStateProvider ? c.fileGitStateProvider() : nullptr;
        bool ready = s->editor->isEditorReady();
        std::optional<platform::FileURL> loadedURL;
        if (s->session().loadState.loadedFile) loadedURL = s->session().loadState.loadedFile->url();
        calls = PushGitStateCall::callsFor(ready, state ? std::optional(state->fileURL()) : std::nullopt,
                                           state ? state->headContent() : std::nullopt,
                                           state && state->hasUncommittedChanges(), loadedURL);
        if (!calls.empty()) {
            // Remembers whose baseline the page holds. Say a.md had Git state and b.md, loaded
            // next, has none: callsFor gives nothing for b.md, the stored URL differs from the
            // loaded one, and the branch below replaces the baseline left by a.md. Without the
            // stored URL that case could not be told from a file that never had one.
            c.baselineFileURL = loadedURL;
        } else if (ready && c.baselineFileURL && c.baselineFileURL != loadedURL) {
            // The page keeps a baseline across commits: another file's must not mark this one.
            calls.push_back(PushGitStateCall::setBaseline(""));
            c.baselineFileURL.reset();
        }
        weakDiff = c.diffService;
    }
    for (const auto& call : calls) {
        if (call.kind == PushGitStateCall::Case::setBaseline) {
            platform::Task<void> push;
            {
                auto editor = ctx.editor.lock();
                if (!editor) co_return;
                // Started while the editor is locked and awaited after the lock is let go.
                push = editor->setBaseline(call.baseline);
            }
            try {
                co_await std::move(push);
            } catch (const platform::CancelledError&) {
                throw;
            } catch (const std::exception&) {
                // The page's change markers simply stay as they were.
            }
            continue;
        }
        std::shared_ptr<git::DiffService> diff = weakDiff.lock();
        // A diff service that has gone skips this call only, while an editor that has gone ends
        // the whole function.
        if (!diff) continue;
        std::shared_ptr<git::DiffEditing> editing;
        {
            auto editor = ctx.editor.lock();
            if (!editor) co_return;
            editing = editor->diffEditing();
        }
        auto sync = diff->syncGitDiff(editing, *call.fileURL, call.hasUncommittedChanges, call.baseline);
        try {
            co_await std::move(sync);
        } catch (const platform::CancelledError&) {
            throw;
        } catch (const std::exception& e) {
            // A failed sync is logged and the next call still runs; only a cancel stops the
            // sequence.
            editorWebViewHostLog().error("[EditorView] Git diff sync failed: {}", e.what());
        }
    }
}

// Runs once after a commit, in a fixed order: the Git state, then the compare view if the resolver
// gives a baseline, then the source mode. The context is locked only after the Git calls, since
// the pane may have closed while they waited.
platform::Task<void> applyPostLoadState(Context ctx) {
    auto git = applyGitState(ctx);
    co_await std::move(git);
    auto s = ctx.lock();
    if (!s) co_return;
    auto& c = *s->coordinator;
    if (c.compareBaselineResolver) {
        if (auto baseline = c.compareBaselineResolver()) {
            s->editor->enterDiffMode(baseline->originalText, baseline->filename, baseline->mode,
                                     editor::DiffSource::compare);
        }
    }
    // Read after the wait, so this is the file loaded now, which may be a newer one than the file
    // whose commit started this function.
    const auto& loaded = s->session().loadState.loadedFile;
    // The page keeps its source mode from one file to the next: a Markdown file gets the
    // switch's value either way.
    if (c.sourceModeEnabledProvider && loaded && EditorWebViewHost::isMarkdownFile(*loaded)) {
        s->editor->setSourceMode(c.sourceModeEnabledProvider());
    }
}

void startGitStateLoop(const Context& ctx, Coordinator& coordinator) {
    // Compare view and source mode are set by this task alone, once for each commit. The loop
    // below pushes only the Git state, so a change in the repository does not undo a mode the user
    // has switched since.
    platform::detach([ctx]() -> platform::Task<void> {
        auto post = applyPostLoadState(ctx);
        co_await std::move(post);
    });
    std::weak_ptr<Coordinator> weak = ctx.coordinator;
    // Replacing the loop ends the previous one.
    coordinator.gitStateLoop = platform::ObservationLoop::make(
        [weak] {
            auto c = weak.lock();
            if (!c || !c->fileGitStateProvider) return;
            // The value is thrown away on purpose. Reading the revision is what the loop observes,
            // and a change of it runs the second function.
            if (auto state = c->fileGitStateProvider()) (void)state->revision();
        },
        [ctx] {
            platform::detach([ctx]() -> platform::Task<void> {
                // Checked before anything is pushed: a change may be reported after the pane was
                // dismantled.
                if (!ctx.lock()) co_return;
                auto push = applyGitState(ctx);
                co_await std::move(push);
            });
        });
}

// --- Keys ----------------------------------------------------------------------------------

std::optional<bool> routeShortcut(const EditorHostServices& services,
                                  const std::shared_ptr<EditorHostContainer>& container, model::AppShortcut shortcut) {
    // Returns true when the shortcut was carried out and no value when it is not taken here, in
    // which case handleKey offers the key to the window's accelerators.
    auto commands = services.viewCommands;
    if (!commands) return std::nullopt;
    // Answers false when there is no container or no window, so the two shortcuts tied to a mode
    // are then passed on.
    auto renderModeIs = [&](editor::EditorRenderMode mode) {
        if (!container) return false;
        auto window = container->windowController();
        return window && window->currentEditorRenderMode() == mode;
    };
    switch (shortcut.value()) {
    case model::AppShortcut::readingMode: commands->toggleReadingMode(); return true;
    case model::AppShortcut::fullWidth:
        // Full width is taken only in Markdown mode and soft wrap only in code mode. In the other
        // mode the key stays free for an accelerator.
        if (!renderModeIs(editor::EditorRenderMode::markdown)) return std::nullopt;
        commands->toggleFullWidth();
        return true;
    case model::AppShortcut::increaseFontSize: commands->increaseFontSize(); return true;
    case model::AppShortcut::decreaseFontSize: commands->decreaseFontSize(); return true;
    case model::AppShortcut::resetFontSize: commands->resetFontSize(); return true;
    case model::AppShortcut::softWrap:
        if (!renderModeIs(editor::EditorRenderMode::code)) return std::nullopt;
        commands->toggleSoftWrap();
        return true;
    default: return std::nullopt;
    }
}

// The view commands come first and the accelerators second. A key that is no app shortcut is not
// offered to activateAccelerator at all and returns false at once.
bool handleKey(const EditorHostServices& services, const std::shared_ptr<EditorHostContainer>& container,
               const model::KeyEvent& event) {
    auto shortcut = model::AppShortcut::forEvent(event);
    if (!shortcut) return false;
    if (routeShortcut(services, container, *shortcut) == std::optional<bool>(true)) return true;
    return services.activateAccelerator ? services.activateAccelerator(event) : false;
}

// --- Drops ---------------------------------------------------------------------------------

// The URL's scheme, lower-cased; empty when it has none.
std::string schemeOf(const std::string& url) {
    // "HTTPS:x" gives "https". A path such as "/tmp/a:b" gives the empty string, because a scheme
    // must start with a letter, and so it can still be taken for a path by the drop. A colon in
    // first place and a space before the colon give the empty string too.
    auto colon = url.find(':');
    if (colon == std::string::npos || colon == 0) return "";
    std::string scheme = url.substr(0, colon);
    if (!std::isalpha(static_cast<unsigned char>(scheme[0]))) return "";
    for (char& ch : scheme) {
        unsigned char u = static_cast<unsigned char>(ch);
        if (!std::isalnum(u) && ch != '+' && ch != '-' && ch != '.') return "";
        ch = static_cast<char>(std::tolower(u));
    }
    return scheme;
}

// The disk's answer for a dropped item: a regular file (a link to a folder is followed).
bool isRegularFile(const platform::FileURL& url) {
    // The overload with an error code does not throw, so an item that is gone or cannot be read is
    // simply not a file.
    std::error_code error;
    return std::filesystem::is_regular_file(url.fsPath(), error);
}

} // namespace

// --- Listener ------------------------------------------------------------------------------

struct EditorWebViewHost::Listener : EditorHostListener {
    Context ctx;
    EditorHostServices services;

    Listener(Context c, EditorHostServices s) : ctx(std::move(c)), services(std::move(s)) {}

    void onContentChanged(const model::EditorContentChange& change) override {
        // Two tests stand between a key typed in the page and the document. The generation test
        // drops what arrives after a load has begun: with load generation 8 and editor epoch 7 the
        // change is dropped, with 8 and 8 it goes on. showsReplacedText drops what arrives
        // earlier, when the document has read its file again but update has not yet started the
        // load.
        auto c = ctx.coordinator.lock();
        if (!c) return;
        // A load of another text has begun: the change is of the text that is going (the page
        // sends what it held before the load began), which the document no longer holds; taken
        // as the document's, it would bring that text back.
        if (auto editor = ctx.editor.lock();
            editor && c->session->loadState.loadGeneration > static_cast<std::uint64_t>(editor->currentEpoch())) {
            editorWebViewHostLog().notice("[EditorView] Dropped an edit of the text a load replaces");
            return;
        }
        // The change set itself goes on: the document applies it as the editor's copy did.
        auto document = c->document.lock();
        if (document && !showsReplacedText(*c, *document)) document->contentDidChange(c->documentFileID, change);
    }
    void onContentHeightChanged(double height) override {
        if (auto container = ctx.container.lock()) container->handleContentHeightChanged(height);
    }
    void onDiffModeEntered() override { handleDiffModeChange(); }
    void onDiffModeExited() override { handleDiffModeChange(); }
    void onScrollPositionChanged(double scrollTop) override {
        if (auto container = ctx.container.lock()) container->handleWebScrollPositionChanged(scrollTop);
    }
    void onDragSelectAutoScroll(bool active) override {
        auto container = ctx.container.lock();
        // A report that changes nothing is dropped, so start and stop take turns and a repeated
        // report does not start the scrolling twice.
        if (!container || container->dragAutoScrollActive() == active) return;
        container->setDragAutoScrollActive(active);
        if (active) {
            container->startDragAutoScroll();
        } else {
            container->stopDragAutoScroll();
        }
    }
    void onEditorModeChanged(editor::EditorModeState state) override {
        auto container = ctx.container.lock();
        if (!container) return;
        bool codeMode = state.mode == editor::EditorRenderMode::code;
        // The container is touched only when the mode differs, as prepareLoad may have set it
        // already. The window is told of each report, because prepareLoad does not inform it.
        if (container->isCodeMode() != codeMode) {
            container->setIsCodeMode(codeMode);
            container->updateScrollWheelForwarding();
            container->setNeedsLayout();
        }
        auto window = container->windowController();
        if (!window) return;
        window->setEditorModeState(state);
        if (services.viewCommands) services.viewCommands->refreshAllWindows();
    }
    void onContentScrollRequest(double scrollTop) override {
        if (auto container = ctx.container.lock()) container->scrollToContentOffset(scrollTop);
    }
    void onContentRevealRequest(double top, double bottom) override {
        if (auto container = ctx.container.lock()) container->revealContentRange(top, bottom);
    }
    void onTypingRefused() override {
        auto c = ctx.coordinator.lock();
        if (auto document = c ? c->document.lock() : nullptr) document->typingRefused();
    }
    void onEscapeToSidebar() override {
        auto container = ctx.container.lock();
        if (!container) return;
        auto window = container->windowController();
        if (!window) return;
        // An open find bar is what Escape closes first; only then does it lead to the sidebar.
        if (!window->closeFindBar()) window->focusSidebar();
    }
    void onDiffIndicatorData(const editor::DiffIndicatorMarkers& markers) override {
        if (auto container = ctx.container.lock()) container->setDiffIndicatorMarkers(markers);
    }
    void onContentCopy(const std::string& markdown) override {
        if (services.copyToClipboard) services.copyToClipboard(markdown);
    }
    void onImagePaste() override {
        auto editor = ctx.editor.lock();
        auto container = ctx.container.lock();
        // In reading mode a pasted image does nothing.
        if (!editor || !container || editor->desiredReadOnly()) return;
        if (!services.imageActions) {
            editorWebViewHostLog().notice("[EditorView] Image paste ignored: the editor has no image actions");
            return;
        }
        services.imageActions->handleImagePaste(*editor, *container);
    }
    void onImageContextMenu(const std::string& imagePath, std::int64_t start, std::int64_t end) override {
        auto editor = ctx.editor.lock();
        auto container = ctx.container.lock();
        // There is no read-only test here, unlike in onImagePaste: the request reaches the image
        // actions in reading mode too.
        if (!editor || !container) return;
        if (!services.imageActions) {
            editorWebViewHostLog().notice("[EditorView] Image context menu ignored: the editor has no image actions");
            return;
        }
        services.imageActions->showImageContextMenu(imagePath, start, end, *editor, *container);
    }
    void onURLsDropped(const std::vector<std::string>& urls, double x, double y,
                       std::shared_ptr<void> keysWait) override;
    void onContentDrift() override { noteDrift(DriftKind::utf16Mismatch); }
    void onChainBroken() override { noteDrift(DriftKind::chainBroken); }
    void onReadyTimeout() override {
        if (auto c = ctx.coordinator.lock()) c->session->editorNotReady();
    }
    void onWebProcessCrash() override {
        // An ending reported after the editor has gone must not set off a recovery, which would
        // count a crash and try to load the page again.
        if (!ctx.editor.lock()) return;
        if (auto c = ctx.coordinator.lock()) c->session->webProcessEnded();
    }
    void onWebProcessExceededMemory() override {
        if (!ctx.editor.lock()) return;
        if (auto c = ctx.coordinator.lock()) c->session->webProcessEnded(true);
    }
    void onWebProcessResponsivenessChanged(bool responsive) override {
        if (!ctx.editor.lock()) return;
        auto c = ctx.coordinator.lock();
        if (!c) return;
        if (responsive) {
            c->session->webProcessAnswersAgain();
        } else {
            c->session->webProcessStoppedAnswering();
        }
    }

    // The two drift events differ only in their kind, and driftReported uses it to decide whether
    // the page's text may be taken or the document's must be sent again.
    void noteDrift(DriftKind kind) {
        if (!ctx.editor.lock()) return;
        if (auto c = ctx.coordinator.lock()) c->session->driftReported(kind);
    }

    void handleDiffModeChange() {
        auto container = ctx.container.lock();
        if (!container) return;
        container->updateScrollWheelForwarding();
        container->setNeedsLayout();
        // The layout is done at once rather than at the next pass, so the indicator bar updated
        // after it works with the sizes of the new mode. Entering and leaving a diff both come
        // through here.
        container->layoutNow();
        container->updateDiffIndicatorBar();
        if (auto window = container->windowController()) window->refreshToolbar();
    }
};

// Refuses at once what can be refused, then goes on in a task: it asks the page which text
// position lies under the pointer, sorts the items into web links and possible files, looks those
// up on disk and hands the rest to the image actions. Each refusal is logged with its reason,
// since the user sees nothing happen.
void EditorWebViewHost::Listener::onURLsDropped(const std::vector<std::string>& urls, double x, double y,
                                                std::shared_ptr<void> keysWait) {
    auto editor = ctx.editor.lock();
    auto container = ctx.container.lock();
    const auto ignored = [](std::string_view why) {
        editorWebViewHostLog().notice("[EditorView] Drop ignored: {}", platform::pub(std::string(why)));
    };
    if (!editor || !container || !services.viewCommands) return ignored("the editor is gone");
    if (editor->desiredReadOnly()) return ignored("the text is read-only");
    auto window = container->windowController();
    if (!window) return ignored("no window");
    auto file = window->currentFile();
    if (!file || !file->url()) return ignored("the window shows no saved file");
    // Taken before the first wait: the window may show another file by the time the page has
    // answered, and the drop belongs to the document it was made on.
    platform::FileURL documentURL = *file->url();
    // The keys typed after the drop wait until its links are in the text (pictures go in later,
    // once read: the keys wait only for the drop's place).
    platform::detach([ctx = ctx, services = services, urls, x, y, documentURL,
                      keysWait = std::move(keysWait)]() -> platform::Task<void> {
        platform::Task<std::optional<std::int64_t>> query;
        {
            auto editor = ctx.editor.lock();
            if (!editor) co_return;
            query = editor->posAtCoords(x, y);
        }
        std::optional<std::int64_t> position;
        try {
            position = co_await std::move(query);
        } catch (const platform::CancelledError&) {
            throw;
        } catch (const std::exception&) {
            // Dropped without a position: inserted where the page puts it.
        }
        if (urls.empty()) co_return;
        // Each item that is no web link, with its file URL when it names one.
        std::vector<std::pair<std::string, std::optional<platform::FileURL>>> items;
        std::vector<std::string> webURLs;
        for (const auto& url : urls) {
            // An http or https item is a web link. A file URL, or a bare path that starts with
            // "/", gets a FileURL. Anything else, such as a mailto item, goes into the list
            // without one and is logged and skipped below.
            std::string scheme = schemeOf(url);
            if (scheme == "http" || scheme == "https") {
                webURLs.push_back(url);
                continue;
            }
            std::optional<platform::FileURL> fileURL;
            if (scheme == "file") {
                fileURL = platform::FileURL::fromURLString(url);
            } else if (scheme.empty() && !url.empty() && url.front() == '/') {
                fileURL = platform::FileURL::fromPath(url);
            }
            items.emplace_back(url, std::move(fileURL));
        }
        // Which of them are files is looked at on the background pool: a slow or network mount
        // must not stop the window (the keys typed after the drop wait meanwhile).
        std::vector<char> areFiles;
        if (!items.empty()) {
            using Look = std::function<bool(const platform::FileURL&)>;
            // A function supplied by the services replaces the look at the disk.
            auto lookAt = services.isDroppedFile ? services.isDroppedFile : Look(isRegularFile);
            // Works on copies, because it runs on another thread. It gives one entry for each item
            // in the same order, so areFiles[i] answers for items[i]. An item without a file URL
            // is false without the disk being asked.
            auto look = [lookAt, items] {
                std::vector<char> files;
                for (const auto& item : items) files.push_back(item.second && lookAt(*item.second));
                return files;
            };
            areFiles = co_await platform::runInBackground(std::move(look));
        }
        std::vector<platform::FileURL> fileURLs;
        for (std::size_t i = 0; i < items.size(); ++i) {
            if (!areFiles[i]) {
                editorWebViewHostLog().notice("[EditorView] Ignoring dropped item that is not a file: {}",
                                              items[i].first);
                continue;
            }
            // The dereference relies on the lookup above: an entry can be true only if its item
            // has a file URL.
            fileURLs.push_back(*items[i].second);
        }
        // Locked again, since the pane may have closed while the page and the disk were being
        // asked.
        auto editor = ctx.editor.lock();
        auto container = ctx.container.lock();
        if (!editor || !container || (fileURLs.empty() && webURLs.empty())) co_return;
        if (!services.imageActions) {
            editorWebViewHostLog().notice("[EditorView] Image drop ignored: the editor has no image actions");
            co_return;
        }
        // The editor hands on images, or else files to link to.
        if (webURLs.empty() && editor::EditorInputRules::droppedImageURLs(urls).empty()) {
            // Awaited so that keysWait, which this task holds, is let go only after the links are
            // in. Editor and container stay locked through this wait, because the call works on
            // references to them. A web link or an image among the items sends the whole drop down
            // the other path.
            auto linking = services.imageActions->handleFileLinkDrop(position, fileURLs, documentURL, *editor,
                                                                     *container);
            co_await std::move(linking);
            co_return;
        }
        auto settings = services.imageSettings ? services.imageSettings() : model::ImageSettings::snapshot();
        services.imageActions->handleImageDrop(position, fileURLs, settings, documentURL, *editor, *container, webURLs);
    });
}

// --- Host ----------------------------------------------------------------------------------

EditorWebViewHost::EditorWebViewHost(EditorHostServices services) : services_(std::move(services)) {}

EditorWebViewHost::~EditorWebViewHost() {
    if (made_) dismantle();
    // The session keeps a plain pointer to the editor and can outlive the host for a moment, while
    // a task has it locked. Clearing the pointer makes such a task stop at its test for an editor.
    coordinator_->session->setEditor(nullptr);
}

std::string EditorWebViewHost::displayName(const model::FileItem& file) {
    return file.url() ? platform::displayName(file.url()->lastPathComponent()) : std::string("Untitled.md");
}

bool EditorWebViewHost::isMarkdownFile(const model::FileItem& file) {
    if (!file.url()) return true;
    // Lower-cased before the lookup, so "MD" is found as "md". A document without a URL has
    // already been answered as Markdown above, in line with the name displayName gives it.
    std::string extension = file.url()->pathExtension();
    std::transform(extension.begin(), extension.end(), extension.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return model::FileOpenability::markdownExtensions().count(extension) > 0;
}

// The order counts. wireEditorCallbacks comes last because, with an editor that is already ready,
// it starts the first load on the spot, and that load needs the pending file, the session's
// callbacks and the coordinator's container in place.
std::shared_ptr<EditorHostContainer> EditorWebViewHost::make(const Inputs& inputs) {
    auto& tracer = model::LaunchTracer::shared();
    editorWebViewHostLog().notice("[EditorView] making the editor view for: {}", displayName(inputs.file));
    tracer.markOnce("EditorView.makeView ENTER");

    tracer.spanStart("EditorPool.acquire");
    editor_ = services_.acquireEditor();
    tracer.spanEnd("EditorPool.acquire");
    tracer.markOnce(editor_->isEditorReady() ? "Editor warm at acquire" : "Editor cold at acquire");

    auto& c = *coordinator_;
    auto& session = *c.session;
    session.setEditor(editor_.get());
    c.editor = editor_;

    container_ = services_.makeContainer(editor_);
    // The callbacks below hold the coordinator weakly. It owns the session, and the session stores
    // the callbacks, so a strong pointer in them would close a circle that is never freed.
    std::weak_ptr<Coordinator> weak = coordinator_;
    container_->setOnScrollPositionChanged([weak](double offset) {
        auto c = weak.lock();
        auto pane = c ? c->pane.lock() : nullptr;
        if (pane) pane->scrollPositionChanged(offset);
    });
    c.container = container_;
    c.document = inputs.document;
    c.documentFileID = inputs.file.id();
    c.pane = inputs.pane;
    updateDocumentHeader(inputs);

    // Images of the document: from its own folder and below, unless the pane widens it.
    editor_->setImageResolver(editor::EditorImageResolver().resolver());
    if (auto pane = inputs.pane.lock()) pane->editorAcquired(*editor_);

    session.loadState.loadedFileID.reset();
    // Nothing is sent to the page yet: file and appearance wait here until loadOnEditorReady takes
    // them.
    session.pendingFile = inputs.file;
    session.pending = inputs.appearance;

    // The page's text, taken after a drift, replaces the document's.
    session.onContentChanged = [weak](const std::string& text) {
        auto c = weak.lock();
        auto document = c ? c->document.lock() : nullptr;
        // The same guard as for typed changes: the answer to a resync may also be the text that a
        // reload has just replaced.
        if (document && !showsReplacedText(*c, *document)) document->contentDidChange(c->documentFileID, text);
    };
    session.contentSource = [weak]() -> std::shared_ptr<const std::string> {
        auto c = weak.lock();
        auto document = c ? c->document.lock() : nullptr;
        return document ? document->contentForEditor() : nullptr;
    };
    session.onScriptsHeldShown = [weak](std::optional<EditorSessionCoordinator::ScriptsHeld> reason) {
        auto c = weak.lock();
        auto pane = c ? c->pane.lock() : nullptr;
        if (!pane) return;
        pane->scriptsHeldChanged(reason ? std::optional(EditorSessionCoordinator::scriptsHeldMessage(*reason))
                                        : std::nullopt);
    };
    session.onEditorFailed = [weak](FailureReason reason) {
        auto c = weak.lock();
        auto pane = c ? c->pane.lock() : nullptr;
        if (pane) pane->editorFailed(reason);
    };
    // Every successful commit (load, resync, rebuild) lands here.
    std::weak_ptr<EditorHostEditor> weakEditor = editor_;
    session.onEditorRecovered = [weak, weakEditor] {
        model::LaunchTracer::shared().markOnce("Editor first content committed (healthy)");
        auto c = weak.lock();
        if (!c) return;
        if (c->commitBlocked) {
            // Ends the hold that commitFailed placed. syncReadOnly then works out the result
            // afresh, so the page stays read-only if reading mode or the document still asks for
            // it.
            c->commitBlocked = false;
            if (auto editor = weakEditor.lock()) syncReadOnly(*c, *editor);
        }
        if (auto pane = c->pane.lock()) pane->editorRecovered();
    };
    c.preferredDiffViewStyle = inputs.preferredDiffViewStyle;
    c.fileGitStateProvider = inputs.fileGitStateProvider;
    c.diffService = inputs.diffService;
    c.compareBaselineResolver = inputs.compareBaselineResolver;
    c.consumePendingAnchor = inputs.consumePendingAnchor;
    c.sourceModeEnabledProvider = inputs.sourceModeEnabledProvider;

    made_ = true;
    wireEditorCallbacks(inputs.appearance);
    return container_;
}

void EditorWebViewHost::wireEditorCallbacks(const editor::EditorAppearance& appearance) {
    Context ctx{editor_, container_, coordinator_};
    listener_ = std::make_shared<Listener>(ctx, services_);
    // The editor's events arrive for as long as subscription_ is kept; dismantle drops it before
    // the listener.
    subscription_ = editor_->subscribe(listener_);

    std::weak_ptr<EditorHostContainer> weakContainer = container_;
    editor_->setKeyEquivalentHandler([services = services_, weakContainer](const model::KeyEvent& event) {
        return handleKey(services, weakContainer.lock(), event);
    });

    std::function<void()> readyAction = [ctx] { loadOnEditorReady(ctx); };
    // Kept in the session too, so that webProcessEnded can install it again on the page it loads
    // after a crash.
    coordinator_->session->readyHandler = readyAction;
    if (editor_->isEditorReady()) {
        // This editor has already given its ready report, so a handler would wait for something
        // that is past. The load starts now.
        readyAction();
    } else {
        editor_->setReadyHandler(readyAction);
    }

    if (auto pane = coordinator_->pane.lock()) {
        pane->reloadActionAvailable([ctx, appearance, readyAction] {
            auto editor = ctx.editor.lock();
            auto c = ctx.coordinator.lock();
            if (!editor || !c) return;
            editorWebViewHostLog().notice("[EditorView] Reload Editor: the page loads again");
            auto& session = *c->session;
            auto& state = session.loadState;
            // Takes the session back to the point before its first load: the current file becomes
            // pending and nothing counts as loaded. The ready action then does the rest, just as
            // it did after make. A file already pending is kept if none was loaded.
            if (state.loadedFile) session.pendingFile = state.loadedFile;
            state.cancelLoadTask();
            state.loadedFileID.reset();
            state.loadedFile.reset();
            // The look last applied comes first, then one already pending, and only then the one
            // the host was made with, which may be long out of date.
            if (session.applied) {
                session.pending = session.applied;
            } else if (!session.pending) {
                session.pending = appearance;
            }
            // A reload by hand gets its full number of attempts. With the crash count still at its
            // limit, the next crash would give up at once.
            session.crashRecoveryCount = 0;
            session.memoryLimitEndings = 0;
            session.sessionSM.resyncAttemptCount = 0;
            session.readyHandler = readyAction;
            editor->setReadyHandler(readyAction);
            editor->reloadEditor();
        });
    }
}

// Takes the complete inputs each time and works out what the page lacks. A page that is not ready
// only has its pending file and look replaced; the same file under the same reload token gets at
// most new appearance values; anything else is a load.
void EditorWebViewHost::update(const Inputs& inputs) {
    if (!made_) return;
    auto& c = *coordinator_;
    auto& session = *c.session;
    c.document = inputs.document;
    c.documentFileID = inputs.file.id();
    c.pane = inputs.pane;
    c.fileGitStateProvider = inputs.fileGitStateProvider;
    c.preferredDiffViewStyle = inputs.preferredDiffViewStyle;
    c.diffService = inputs.diffService;
    c.compareBaselineResolver = inputs.compareBaselineResolver;
    c.consumePendingAnchor = inputs.consumePendingAnchor;
    c.sourceModeEnabledProvider = inputs.sourceModeEnabledProvider;
    c.container = container_;
    updateDocumentHeader(inputs);

    if (!editor_->isEditorReady()) {
        // A later update before the ready report overwrites this, so only the last file asked for
        // is loaded.
        session.pendingFile = inputs.file;
        session.pending = inputs.appearance;
        editorWebViewHostLog().notice("[EditorView] updateView PENDING (not ready): {}", displayName(inputs.file));
        return;
    }

    // Appearance: only what changed goes to the page.
    const editor::EditorAppearance old = session.applied.value_or(editor::EditorAppearance::fallback());
    const editor::EditorAppearance& now = inputs.appearance;
    // Reading mode travels as the editor's read-only state and is not one of the values collected
    // below.
    if (old.readingMode != now.readingMode) applyReadOnly(c, *editor_, now.readingMode);
    editor::EditorAppearanceValues changed;
    bool anyChanged = false;
    auto note = [&](auto& field, const auto& value) {
        field = value;
        anyChanged = true;
    };
    if (old.isDark != now.isDark) note(changed.isDark, now.isDark);
    if (old.mdTheme != now.mdTheme) note(changed.mdTheme, now.mdTheme);
    if (old.codeTheme != now.codeTheme) note(changed.codeTheme, now.codeTheme);
    if (old.editorFont != now.editorFont) note(changed.editorFont, now.editorFont);
    if (old.codeFont != now.codeFont) note(changed.codeFont, now.codeFont);
    if (old.fontSize != now.fontSize) note(changed.fontSize, now.fontSize);
    if (old.fullWidth != now.fullWidth) note(changed.fullWidth, now.fullWidth);
    // Recorded before a load is started, because startCommit plans the appearance of its commit
    // against this value.
    session.applied = now;
    if (anyChanged) editor_->applyAppearance(changed);

    // Load decision.
    const auto& state = session.loadState;
    // The same ID and token mean there is nothing to load. The same ID under a new token is a
    // reload, and another ID is a file switch. After a reload by hand or a crash no ID is loaded,
    // so the file does not count as the same.
    bool sameFile = state.loadedFileID && *state.loadedFileID == inputs.file.id();
    bool sameToken = state.appliedReloadToken && *state.appliedReloadToken == inputs.file.reloadToken();
    if (sameFile && sameToken) {
        // A hold of the edits may have ended without a new text (an open that was refused).
        syncReadOnly(c, *editor_);
        return;
    }
    if (auto mode = editor_->diffModeType()) {
        // A split view is left for any load. Other diff modes are left only for another file, so
        // they stay through a reload of the same one.
        if (*mode == editor::DiffModeType::split || !sameFile) editor_->exitDiffMode();
    }
    // Recorded at the start of the load and not at its end, so that an update arriving during the
    // commit finds the same token and does not load again.
    session.loadState.appliedReloadToken = inputs.file.reloadToken();
    Context ctx{editor_, container_, coordinator_};
    // The lock succeeds here: made_ is true, so editor, container and coordinator are held by this
    // host and not dismantled, and s can be dereferenced below.
    auto s = ctx.lock();
    editor::EditorAppearance appearance = inputs.appearance;
    startLoadTask(ctx, *s, inputs.file,
                  sameFile ? EditorLoadKind::reload(appearance) : EditorLoadKind::fileSwitch(appearance));
    // After the load's begin: the page keeps itself read-only from the begin to the commit, so
    // lifting the hold now lets no key reach the text that is going.
    syncReadOnly(c, *editor_);
}

// For when the document begins or ends its hold on edits without new inputs for update.
void EditorWebViewHost::refreshReadOnly() {
    if (!made_) return;
    syncReadOnly(*coordinator_, *editor_);
}

void EditorWebViewHost::updateDocumentHeader(const Inputs& inputs) {
    coordinator_->documentHeader = inputs.documentHeader;
    if (!container_) return;
    if (inputs.documentHeader) {
        container_->setDocumentHeader(inputs.documentHeader, inputs.documentHeaderMaxWidth,
                                      inputs.documentHeaderHeight);
    } else {
        // The absence of a header is passed on explicitly, so that the one from the previous
        // inputs does not stay in the container.
        container_->setDocumentHeader(nullptr, std::nullopt, 0);
    }
}

void EditorWebViewHost::dismantle() {
    if (!made_) return;
    // Cleared first, so that a second call does nothing, and an update or refreshReadOnly that
    // comes late returns at once.
    made_ = false;
    // From here on Context::lock gives nothing, so loads and Git pushes that are still waiting end
    // when they next check.
    coordinator_->isDismantled = true;
    auto& session = *coordinator_->session;
    coordinator_->gitStateLoop.reset();
    session.loadState.cancelLoadTask();
    if (container_) container_->setOnScrollPositionChanged({});
    // The header is the pane's, and goes with it; the container may outlive this host.
    coordinator_->documentHeader = nullptr;
    if (container_) container_->setDocumentHeader(nullptr, std::nullopt, 0);
    // The subscription ends before the listener is released, and the handlers are emptied next, so
    // the editor, which others may still hold, no longer calls into this pane.
    subscription_.reset();
    listener_.reset();
    editor_->setKeyEquivalentHandler({});
    editor_->setReadyHandler({});
    session.readyHandler = {};
}

} // namespace penvarro::detail
