#pragma once

#include <memory>
#include <optional>
#include <string>

#include <gtkmm/box.h>
#include <gtkmm/label.h>
#include <gtkmm/overlay.h>
#include <gtkmm/revealer.h>
#include <gtkmm/stack.h>

#include "detail/DetailEditorArguments.h"
#include "detail/DetailEditorWiring.h"
#include "detail/CompareHUDView.h"
#include "detail/DetailNeighbourViews.h"
#include "detail/DocumentNoticeBar.h"
#include "detail/DetailPaneContext.h"
#include "detail/DetailViewChoice.h"
#include "detail/EditorFailureOverlay.h"
#include "detail/EditorFailureState.h"
#include "detail/EditorWebViewHost.h"
#include "detail/ScriptsHeldBar.h"
#include "detail/VersionCompareChip.h"
#include "editing/FindBarHostView.h"
#include "editor/EditorEvents.h"
#include "model/HTMLDisplayMode.h"
#include "preview/StaticHTMLPreviewView.h"

namespace penvarro::platform {
class ObservationLoop;
}
namespace penvarro::editing {
class PinnedFoldersSnapshot;
}
namespace penvarro::state {
class WindowState;
}
namespace penvarro::preview {
class PDFFileView;
}

namespace penvarro::detail {

class DocumentTitleEditor;
class PlaceholderView;
class UnopenableFileView;

// The right-hand pane of a document window. It follows the window state and shows the
// placeholder of an empty window, the editor for text (one editor host for the pane's whole
// life), an HTML file as code or as a preview (both kept built, switched by opacity so a
// switch never reloads), a PDF, an image, or the view for files the program does not open.
// Around the editor it lays the find bar, the compare HUD and the failure overlay; it hands the
// editor host every input it needs and wires each editor the host takes. Main thread only.
class DetailContentView : public Gtk::Box {
public:
    DetailContentView(std::shared_ptr<state::WindowState> window, DetailPaneContext context = {});
    ~DetailContentView() override;

    DetailViewKind shownKind() const { return kind_; }
    const std::shared_ptr<state::WindowState>& windowState() const { return window_; }

    // Brings the pane up to date at once (it also follows every change by itself).
    void refresh();

private:
    // Tests and benchmarks look at the parts below through this.
    friend struct DetailContentViewTestAccess;

    struct EditorListener;
    struct Presentation {
        DetailViewKind kind = DetailViewKind::placeholder;
        std::optional<std::string> fileID;
        std::optional<platform::FileURL> url;
        editing::FindMode findMode = editing::FindMode::hidden;
        model::HTMLDisplayMode displayMode = model::HTMLDisplayMode::code;
        std::uint64_t wikilinkRevision = 0;
    };

    void track();
    void showBranch(DetailViewKind kind, const std::optional<model::FileItem>& file);
    void showEditorPresentation(const model::FileItem& file, bool html);
    void updateFindBars(const model::FileItem& file, DetailViewKind kind);
    void showPDF(const platform::FileURL& url);
    void updateHTMLLayers(const model::FileItem& file);
    void updateCompareHUD();
    // The version compare's chip over the editor while the current file is compared with one of
    // its stored versions; it takes the keyboard when it comes, and gives it back to the editor
    // when it goes.
    void updateVersionChip();
    std::shared_ptr<git::VersionChipModel> makeVersionChipModel();
    void runChangeReactions(const Presentation& now);
    void wireAcquiredEditor(EditorHostEditor& editor);
    // Keeps imagePins_ equal to the location store's pins.
    void followImagePins();
    // Makes the acquired editor what the find bar searches when no other target is attached.
    void installEditorFindTarget();
    void ensureHost(const EditorWebViewHost::Inputs& inputs);
    // Hands the title editor to the host while the naming session of `file` is open.
    void attachTitleEditor(const model::FileItem& file, EditorWebViewHost::Inputs& inputs);
    std::uint64_t wikilinkRevision() const;
    bool systemIsDark() const;
    // True while the window's file is still being read.
    bool isReadingCurrentFile() const;
    model::AppearanceSettings& appearance() const;
    void activate(const char* actionName);
    // What the HTML preview asks of the window.
    preview::StaticHTMLPreviewView::Ports makeHTMLPreviewPorts();
    // A find bar bound to the window's find state and find mode.
    editing::FindBarHostView* makeFindBarHost();

    std::shared_ptr<state::WindowState> window_;
    DetailPaneContext context_;
    std::shared_ptr<EditorFailureState> failure_ = std::make_shared<EditorFailureState>();
    // What the editor host tells the pane (failures, the reload action, scrolling, the editor).
    std::shared_ptr<DetailHostPane> hostPane_;
    WikilinkSyncScheduler wikilinkSync_;
    std::shared_ptr<platform::ObservationLoop> loop_;
    std::optional<Presentation> presentation_;
    DetailViewKind kind_ = DetailViewKind::placeholder;

    DocumentNoticeBar noticeBar_;
    Gtk::Stack stack_;
    PlaceholderView* placeholder_ = nullptr;
    UnopenableFileView* unopenable_ = nullptr;
    Gtk::Widget* viewer_ = nullptr; // the image or PDF presentation
    std::optional<platform::FileURL> viewerURL_;
    // The PDF presentation's parts (inside viewer_ while a PDF shows): its own find bar above
    // the PDF view, as the editor's bar lives in the editor page, which is not shown then.
    Gtk::Revealer* pdfFindRevealer_ = nullptr;
    editing::FindBarHostView* pdfFindBar_ = nullptr;
    preview::PDFFileView* pdfView_ = nullptr;

    // The editor presentation, built once and kept.
    Gtk::Overlay editorPage_;
    Gtk::Overlay editorLayer_;
    Gtk::Box editorColumn_{Gtk::Orientation::VERTICAL};
    Gtk::Revealer findRevealer_;
    editing::FindBarHostView* findBar_ = nullptr;
    Gtk::Box hostSlot_{Gtk::Orientation::VERTICAL};
    Gtk::Revealer compareRevealer_;
    CompareHUDView* compareHUD_ = nullptr;
    Gtk::Revealer chipRevealer_;
    VersionCompareChip* chip_ = nullptr;
    bool chipShown_ = false;
    std::optional<git::VersionChipModel::Content> chipContent_;
    EditorFailureOverlay failureOverlay_;
    ScriptsHeldBar scriptsHeldBar_;
    // The HTML preview's layers.
    Gtk::Box previewLayer_{Gtk::Orientation::VERTICAL};
    Gtk::Revealer previewFindRevealer_;
    editing::FindBarHostView* previewFindBar_ = nullptr;
    preview::StaticHTMLPreviewView* htmlPreview_ = nullptr;
    Gtk::Box loadingCard_{Gtk::Orientation::VERTICAL};
    StaticHTMLPreviewFailureOverlay previewFailure_;

    // The title of a new Markdown document, kept for the pane's life (the host places it above
    // the text only during the naming session); destroyed after the host that shows it.
    std::unique_ptr<DocumentTitleEditor> titleEditor_;
    std::unique_ptr<EditorWebViewHost> host_;
    std::optional<EditorWebViewHost::Inputs> lastInputs_;
    std::weak_ptr<editor::EditorWebView> acquiredView_;
    // The pinned folders the acquired editor's images may come from, kept up to date with the
    // location store's pins.
    std::shared_ptr<editing::PinnedFoldersSnapshot> imagePins_;
    std::shared_ptr<platform::ObservationLoop> imagePinsLoop_;
    std::shared_ptr<EditorListener> editorListener_;
    // The links followed from the pane's editor, one after another.
    std::shared_ptr<platform::SerialQueue> linkFollows_ = std::make_shared<platform::SerialQueue>();
    std::optional<editor::EditorEventSubscription> editorSubscription_;
};

} // namespace penvarro::detail
