#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "detail/CompareBaseline.h"
#include "detail/EditorContentLoadCommitPlan.h"
#include "detail/EditorHostPorts.h"
#include "detail/EditorLoadKind.h"
#include "detail/EditorSessionCoordinator.h"
#include "editor/EditorAppearance.h"
#include "git/DiffService.h"
#include "git/FileGitState.h"
#include "model/AppShortcut.h"
#include "model/AppearanceChoices.h"
#include "model/FileItem.h"
#include "platform/ObservationLoop.h"

namespace penvarro::documents {
class DocumentEditPort;
}

namespace penvarro::detail {

// Connects the detail pane with one pooled editor for the pane's whole life: takes the editor,
// puts it in the scroll container, loads the window's current file into it with a begin and a
// generation-guarded commit, keeps the page's appearance in step, wires every report of the
// editor to where it belongs (edits to the document, faults to the session coordinator, layout
// to the container, shortcuts to the view commands), pushes the file's Git state after each
// commit and while it changes, and hands the pane a reload action for its failure overlay.
// The editor's reports arrive as EditorEventListener events; each edit goes to the document
// as the page's change set (DocumentEditPort), without converting the text.
//
// The pane calls make once, update whenever one of its inputs changes, and dismantle when the
// editor goes away. Work it starts (loads, the ready action, Git pushes) holds the editor, the
// container and the coordinator weakly and does nothing once they are gone. Main thread only.
class EditorWebViewHost {
public:
    using FailureReason = editor::EditorSessionStateMachine::FailureReason;

    // The pane's inputs, in one record.
    struct Inputs {
        // The file to show; a new reload token loads it again.
        model::FileItem file = model::FileItem::untitled();
        // The document: its text is asked on every load and rebuild, and every change of the
        // editor's text (an edit, or the page's text taken after a drift) goes to it for `file`.
        std::weak_ptr<documents::DocumentEditPort> document;
        // The pane: told of the acquired editor, failures, recoveries, the reload action and
        // the scroll position.
        std::weak_ptr<EditorHostPane> pane;
        std::function<std::shared_ptr<git::FileGitState>()> fileGitStateProvider;
        model::DiffViewStyle preferredDiffViewStyle = model::DiffViewStyle::inline_;
        std::shared_ptr<git::DiffService> diffService;
        std::function<std::optional<CompareBaseline>()> compareBaselineResolver;
        std::function<bool()> sourceModeEnabledProvider;
        editor::EditorAppearance appearance = editor::EditorAppearance::fallback();
        // Hands over, once, a heading to scroll to after a load of that file.
        std::function<std::optional<std::string>(const platform::FileURL& url)> consumePendingAnchor;
        // Shown above the text (the title editor of a new document); null for none.
        Gtk::Widget* documentHeader = nullptr;
        double documentHeaderHeight = 0;
        std::optional<double> documentHeaderMaxWidth;
    };

    // What the host keeps beside the editor session: copies of the inputs its callbacks read.
    struct Coordinator {
        std::shared_ptr<EditorSessionCoordinator> session = EditorSessionCoordinator::create();
        std::function<std::shared_ptr<git::FileGitState>()> fileGitStateProvider;
        model::DiffViewStyle preferredDiffViewStyle = model::DiffViewStyle::inline_;
        std::weak_ptr<git::DiffService> diffService;
        std::function<std::optional<CompareBaseline>()> compareBaselineResolver;
        std::function<bool()> sourceModeEnabledProvider;
        std::function<std::optional<std::string>(const platform::FileURL& url)> consumePendingAnchor;
        Gtk::Widget* documentHeader = nullptr;
        // The document, and the id of the item whose changes go to it.
        std::weak_ptr<documents::DocumentEditPort> document;
        std::string documentFileID;
        std::weak_ptr<EditorHostPane> pane;
        std::shared_ptr<platform::ObservationLoop> gitStateLoop;
        std::weak_ptr<EditorHostContainer> container;
        std::weak_ptr<EditorHostEditor> editor;
        // The reading mode the page should follow once it may be edited.
        bool readingMode = false;
        // Set while a commit failed or was refused for the current load: the page may show
        // another file's text, so it stays read-only until a commit succeeds.
        bool commitBlocked = false;
        // The file whose committed text the page holds as its baseline (none: an empty one
        // or none was ever sent).
        std::optional<platform::FileURL> baselineFileURL;
        // Set by dismantle: the host's work that is still scheduled does nothing.
        bool isDismantled = false;
    };

    explicit EditorWebViewHost(EditorHostServices services);
    // Dismantles when still made.
    ~EditorWebViewHost();
    EditorWebViewHost(const EditorWebViewHost&) = delete;
    EditorWebViewHost& operator=(const EditorWebViewHost&) = delete;

    // Takes an editor, makes its container and wires it; starts the first load at once when
    // the page is already ready.
    std::shared_ptr<EditorHostContainer> make(const Inputs& inputs);
    // Applies changed inputs and loads when the file or its reload token changed.
    void update(const Inputs& inputs);
    // Stops the host's work and unhooks it from the editor (which is not handed back).
    void dismantle();
    // Makes the page follow whether it may be edited now (the reading mode, a failed commit, a
    // hold of the document's edits) without any other update.
    void refreshReadOnly();

    // "Untitled.md" for an item without a URL, else its last path component.
    static std::string displayName(const model::FileItem& file);
    // No URL, or a lower-cased extension among the Markdown ones.
    static bool isMarkdownFile(const model::FileItem& file);

    struct Context;
    struct Listener;

private:
    // Tests and benchmarks look at the state below through this.
    friend struct EditorWebViewHostTestAccess;

    void updateDocumentHeader(const Inputs& inputs);
    void wireEditorCallbacks(const editor::EditorAppearance& appearance);

    EditorHostServices services_;
    std::shared_ptr<Coordinator> coordinator_ = std::make_shared<Coordinator>();
    std::shared_ptr<EditorHostEditor> editor_;
    std::shared_ptr<EditorHostContainer> container_;
    std::shared_ptr<Listener> listener_;
    std::shared_ptr<void> subscription_;
    bool made_ = false;
};

} // namespace penvarro::detail
