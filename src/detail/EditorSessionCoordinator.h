#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "detail/EditorHostPorts.h"
#include "editor/EditorAppearance.h"
#include "editor/EditorLoadState.h"
#include "editor/EditorSessionStateMachine.h"
#include "model/FileItem.h"

namespace penvarro::detail {

// The part of an editor view host that keeps the session between a document and its editor
// page healthy: it performs every transition of the session state machine, repairs drifts
// (taking the editor's text, or re-sending the document's) and recovers from crashes of the
// page's web process. The host owns it (as a shared_ptr: its tasks hold it weakly), feeds it
// the editor's events and supplies the document text through `contentSource`. Main thread only.
class EditorSessionCoordinator : public std::enable_shared_from_this<EditorSessionCoordinator> {
public:
    // Repairs of either kind given up after this many attempts since the last healthy commit.
    static constexpr long repairLimit = 3;
    // Crashes before a ready report that are answered with a reload; the next one gives up.
    static constexpr long crashReloadLimit = 2;

    static std::shared_ptr<EditorSessionCoordinator> create();
    // Cancels the load or rebuild and the resync still under way.
    ~EditorSessionCoordinator();

    editor::EditorLoadState loadState;
    editor::EditorSessionStateMachine sessionSM;

    // Takes the editor's text as the new document text (after a resync).
    std::function<void(const std::string&)> onContentChanged;
    // The current document text (shared: it may be long; null stands for the empty text).
    std::function<std::shared_ptr<const std::string>()> contentSource;
    std::function<void(editor::EditorSessionStateMachine::FailureReason)> onEditorFailed;
    std::function<void()> onEditorRecovered;
    // The host's handler for the page's ready report; reinstalled on the editor after a crash.
    std::function<void()> readyHandler;

    // The appearance last sent to the page.
    std::optional<editor::EditorAppearance> applied;
    // The file to load, and the appearance to apply, when the page reports ready.
    std::optional<model::FileItem> pendingFile;
    std::optional<editor::EditorAppearance> pending;
    // Crashes of the page's process since it last reported ready.
    long crashRecoveryCount = 0;
    // Endings of the page's process for its memory since the editor was last reloaded by hand:
    // a page that reaches the limit once ready (a note's images) would reach it again after
    // every reload, so the second gives up.
    long memoryLimitEndings = 0;
    static constexpr long memoryLimitEndingLimit = 2;

    // Why the scripts of the note's HTML blocks are held off in the page that came back: the
    // page before it stopped answering, ended, or took more memory than a page may. A block's
    // script may have done it, and would again.
    enum class ScriptsHeld { pageStoppedAnswering, pageEnded, pageOutOfMemory };
    // The reason while the scripts are held off (for the file scriptsHeldFileID, until another
    // file is loaded into the editor).
    std::optional<ScriptsHeld> scriptsHeld;
    std::optional<std::string> scriptsHeldFileID;
    // Told after each successful commit: why the scripts of the committed text's HTML blocks
    // are held off, or none (none held, or the text has no HTML block).
    std::function<void(std::optional<ScriptsHeld>)> onScriptsHeldShown;
    // The words the pane shows while the scripts are held off for `reason`.
    static std::string scriptsHeldMessage(ScriptsHeld reason);
    // Whether `text` has an HTML block (a line that opens with a tag, a comment or a
    // declaration, indented by three spaces at most), which may run scripts.
    static bool hasHTMLBlock(std::string_view text);
    // The file `fileID` is being loaded: scripts held for another file run again.
    void fileLoading(const std::string& fileID);

    // The editor looked after (not owned); null while the host has none.
    void setEditor(EditorHostEditor* editor) { editor_ = editor; }
    EditorHostEditor* editor() const { return editor_; }

    // --- Events, as the host reports them ---
    // The page reported ready and the host starts its pending load.
    void editorBecameReady();
    // A content commit succeeded (first load, switch, reload, completed resync or rebuild).
    void contentCommitSucceeded();
    // The editor reported a length drift or a broken change chain.
    void driftReported(editor::EditorSessionStateMachine::DriftKind kind);
    // The page did not become ready, even after its own retry.
    void editorNotReady();
    // The page's web content process ended (`exceededMemory`: for taking more memory than it may).
    void webProcessEnded(bool exceededMemory = false);
    // The page's web process stopped answering: the pane says so (its overlay offers the
    // reload); the text the document holds stays as it is.
    void webProcessStoppedAnswering();
    // It answers again: the state it was in before comes back.
    void webProcessAnswersAgain();

private:
    EditorSessionCoordinator() = default;

    void fail(editor::EditorSessionStateMachine::FailureReason reason);
    void resyncFromEditor();
    void rebuildFromDocument();
    std::string loadedFilename() const;

    // Holds the scripts of the loaded file's blocks off in the pages to come.
    void holdScripts(ScriptsHeld reason);

    EditorHostEditor* editor_ = nullptr;
    // The page stopped answering, and has not answered since.
    bool stoppedAnswering_ = false;
    // The resync from the editor under way, if any.
    std::optional<platform::DetachedTask> resyncTask_;
    // Rebuilds started since the last successful commit.
    long rebuildAttemptCount_ = 0;
};

} // namespace penvarro::detail
