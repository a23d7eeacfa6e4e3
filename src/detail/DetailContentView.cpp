/*
 * Shows the window's current file as an editor, an HTML preview over that editor, a PDF, an image,
 * a placeholder or a notice, and keeps it in step with the window's state. An observation loop
 * follows what track() reads and calls refresh(), which takes a snapshot, reacts to what differs
 * from the last one and shows the branch for the file's kind. The editor page stays built while
 * other kinds show, whereas image and PDF viewers belong to one file. An editor the host acquires
 * is connected to the window in wireAcquiredEditor().
 */
#include "detail/DetailContentView.h"

#include "detail/DetailAppearance.h"
#include "detail/DetailEditorArguments.h"
#include "detail/DetailPaneActions.h"
#include "detail/DetailStyle.h"
#include "detail/FindBarRules.h"
#include "detail/FileActionsMenu.h"
#include "detail/LinkActions.h"
#include "detail/LinkContextMenu.h"
#include "detail/LinkTooltip.h"
#include "detail/PlaceholderView.h"
#include "detail/UnopenableFileView.h"
#include "detail/DetailPrompts.h"
#include "documents/AlertPresenter.h"
#include "documents/DocumentController.h"
#include "documents/PenvarroDocument.h"
#include "editing/EditorWebViewFindEditing.h"
#include "editing/FindBarState.h"
#include "editing/ImageResolver.h"
#include "editing/PinnedFolders.h"
#include "editing/WikilinkIndex.h"
#include "detail/EditorWebViewHostEditor.h"
#include "editor/EditorEvents.h"
#include "editor/EditorInputRules.h"
#include "editor/EditorWebView.h"
#include "editor/EditorWebViewInput.h"
#include "filetree/LocationStore.h"
#include "filetree/SidebarController.h"
#include "model/AppearanceSettings.h"
#include "detail/DocumentTitleWiring.h"
#include "platform/DesktopLauncher.h"
#include "platform/Log.h"
#include "platform/ObservationLoop.h"
#include "platform/gtk/SystemAppearance.h"
#include "platform/gtk/WindowKeyboardOwner.h"
#include "preview/ImageFileView.h"
#include "preview/PDFFileView.h"
#include "preview/StaticHTMLPreviewView.h"
#include "state/WindowCompareState.h"
#include "state/WindowFindState.h"
#include "state/WindowHTMLState.h"
#include "state/WindowNamingSession.h"
#include "state/WindowSidebar.h"
#include "state/WindowState.h"

#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/popovermenu.h>
#include <gtkmm/spinner.h>

namespace penvarro::detail {

namespace {

// The logger is built on first use and then kept for the life of the program.
const platform::Logger& detailContentViewLog() {
    static const platform::Logger log{"com.penvarro.app", "DetailContentView"};
    return log;
}

// Shared by the find bars of the editor, the preview and the PDF, so they slide at the same speed.
constexpr guint kFindBarMillis = 200;

// HTML counts as an editor kind because its source stays in the same editor beneath the preview.
// The compare reset, the wikilink push and the version chip go by this test.
bool isEditorKind(DetailViewKind kind) {
    return kind == DetailViewKind::editor || kind == DetailViewKind::html;
}

// A link the user clicked that no program opens: the user is told, not only the log.
void presentLinkFailure(state::WindowState& window, const std::string& href, const std::string& reason) {
    auto alerts = window.documentController()->services().document.alerts;
    if (!alerts) return;
    auto alert = DetailPrompts::linkFailedNotice(href, reason, window.windowController.lock());
    // Nothing waits for the answer.
    platform::detach(
        [alerts, alert]() -> platform::Task<void> {
            // Awaited so that the task lasts until the notice is answered; the answer itself is
            // dropped.
            auto shown = alerts->present(alert);
            co_await std::move(shown);
        },
        platform::StartMode::Immediately);
}

// What a link decision looks up in the window: its current file and its wikilink index (held
// weakly).
editing::LinkTapContext linkTapContext(state::WindowState& window) {
    // Stays empty without a file and also for an untitled one, which has no URL.
    std::optional<platform::FileURL> current;
    if (window.file()) current = window.file()->url();
    std::weak_ptr<editing::WikilinkIndex> index;
    // Only an index that already exists is used. Without one, or when the cast finds another type,
    // the weak pointer stays empty and wikilinks resolve to nothing.
    if (window.sidebar().hasBuiltSidebarController()) {
        index = std::dynamic_pointer_cast<editing::WikilinkIndex>(
            window.sidebar().sidebarController()->wikilinkIndex());
    }
    return editing::LinkTapContext::onDisk(std::move(current),
                                           [index](std::string_view target) -> std::optional<platform::FileURL> {
                                               auto strong = index.lock();
                                               return strong ? strong->resolve(target) : std::nullopt;
                                           });
}

// Where carried-out link decisions go: the router, the desktop and the window's editor. The
// window's keys wait while a link of `view` is looked up; `follows` keeps the pane's links in order.
LinkActionPorts linkActionPorts(const DetailPaneContext& context, std::weak_ptr<editor::EditorWebView> view,
                                std::shared_ptr<platform::SerialQueue> follows) {
    LinkActionPorts ports;
    // Gives null once the web view or its widget is gone; no keys are held then.
    ports.holdKeys = [view]() -> std::shared_ptr<void> {
        auto shown = view.lock();
        if (!shown || !shown->gtkWidget()) return nullptr;
        return platform::gtk::beginKeyboardHold(shown->gtkWidget(), platform::KeyHold::linkLookup);
    };
    ports.follows = std::move(follows);
    ports.openRequest = context.openRequest;
    ports.windowShowing = context.windowShowing;
    // There may be no default display, and then there is nothing to ring.
    ports.beep = [] {
        if (auto* display = gdk_display_get_default()) gdk_display_beep(display);
    };
    // The link opener installed in wireAcquiredEditor() replaces this port with one that also
    // shows the user a notice when the link cannot be opened.
    ports.openExternally = [](const std::string& url) {
        // Only the schemes the editor allows reach the system; the rest are logged and told.
        editor::EditorInputRules::openLinkExternally(url, editor::LinkOpenDisposition::current);
    };
    // The ports share ownership of the store, which may be null; the sidebar is then asked with an
    // empty list of pins.
    ports.revealInSidebar = [store = context.locationStore](state::WindowState& window, const platform::FileURL& url) {
        std::vector<model::PinnedLocation> pins;
        if (store) pins = store->pinnedLocations();
        if (auto& sidebar = window.sidebar().sidebarController()) sidebar->revealInSidebar(url, pins);
    };
    ports.showInFolder = [](const platform::FileURL& url) { platform::DesktopLauncher::showItemsInFileManager({url}); };
    // Goes to the window's editor of that moment, not to the view the ports were made for. Without
    // an editor or its bridge the jump is dropped.
    ports.scrollToHeading = [](state::WindowState& window, const std::string& slug) {
        auto view = window.editorWebView().lock();
        if (view && view->bridge()) view->bridge()->scrollToHeading(slug);
    };
    return ports;
}

} // namespace

// Builds the lasting widgets once, then fills them with a first refresh(). The order at the two
// ends matters: hostPane_ must exist before refresh(), which hands it to the editor's inputs, and
// the image pins must exist before an editor is wired.
DetailContentView::DetailContentView(std::shared_ptr<state::WindowState> window, DetailPaneContext context)
    : Gtk::Box(Gtk::Orientation::VERTICAL), window_(std::move(window)), context_(std::move(context)) {
    // An editor the host acquires comes back through this callback to wireAcquiredEditor(), which
    // can happen as early as the refresh() at the end of this constructor.
    hostPane_ = std::make_shared<DetailHostPane>(failure_, context_.handleEditorScrollTop,
                                                 [this](EditorHostEditor& editor) { wireAcquiredEditor(editor); });
    installDetailStyle(*this);
    set_hexpand(true);
    set_vexpand(true);
    stack_.set_hexpand(true);
    stack_.set_vexpand(true);
    stack_.set_transition_type(Gtk::StackTransitionType::NONE);
    noticeBar_.follow(window_->documentController());
    append(noticeBar_);
    append(stack_);

    // The editor presentation: find bar above the host, compare HUD at the top, failure overlay.
    findRevealer_.set_transition_type(Gtk::RevealerTransitionType::SLIDE_DOWN);
    findRevealer_.set_transition_duration(kFindBarMillis);
    findBar_ = makeFindBarHost();
    findRevealer_.set_child(*findBar_);
    // The slot is empty at first; ensureHost() puts the editor's container into it once a file's
    // text is ready.
    hostSlot_.set_vexpand(true);
    hostSlot_.set_hexpand(true);
    // The find bar and the scripts bar share a column with the host, so they push the text down
    // when they show. The compare notice and the chip are overlays and cover the text instead.
    editorColumn_.append(findRevealer_);
    scriptsHeldBar_.follow(failure_);
    editorColumn_.append(scriptsHeldBar_);
    editorColumn_.append(hostSlot_);
    editorLayer_.set_child(editorColumn_);
    compareRevealer_.set_transition_type(Gtk::RevealerTransitionType::SLIDE_DOWN);
    compareRevealer_.set_transition_duration(300);
    compareRevealer_.set_valign(Gtk::Align::START);
    compareRevealer_.set_halign(Gtk::Align::CENTER);
    // updateVersionChip() raises this margin to 60 while the chip shows and sets it back to 12
    // afterwards, so the two do not overlap at the top.
    compareRevealer_.set_margin_top(12);
    // A weak copy, so the notice's timer does not become another owner of the window's state; a
    // dismissal after the state is gone does nothing.
    std::weak_ptr<state::WindowState> hudWindow = window_;
    compareHUD_ = Gtk::make_managed<CompareHUDView>([hudWindow] {
        if (auto window = hudWindow.lock()) dismissCompareHUD(*window);
    });
    compareRevealer_.set_child(*compareHUD_);
    editorLayer_.add_overlay(compareRevealer_);
    chipRevealer_.set_transition_type(Gtk::RevealerTransitionType::SLIDE_DOWN);
    chipRevealer_.set_transition_duration(200);
    chipRevealer_.set_valign(Gtk::Align::START);
    chipRevealer_.set_halign(Gtk::Align::CENTER);
    chipRevealer_.set_margin_top(12);
    chip_ = Gtk::make_managed<VersionCompareChip>(makeVersionChipModel());
    chipRevealer_.set_child(*chip_);
    // Keys that reach the chip before it is on screen wait for it (the chip itself is not
    // realized until it first shows, and GTK drops a key at an unrealized widget).
    auto chipKeys = Gtk::EventControllerKey::create();
    // In the capture phase the revealer sees a key before its child does. When holdKey() answers
    // true the key goes no further.
    chipKeys->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    chipKeys->signal_key_pressed().connect(
        [chip = chip_](guint keyval, guint, Gdk::ModifierType) { return chip->holdKey(keyval); }, false);
    chipRevealer_.add_controller(chipKeys);
    editorLayer_.add_overlay(chipRevealer_);
    // The File menu and the chip's picker follow the current file's stored versions.
    window_->compare().followStoredVersions();
    // A page that stopped answering takes no keys: the window keeps those typed meanwhile, and
    // gives them to the text that comes back.
    // A page down for good keeps the keys typed for its text: the overlay says how many.
    failureOverlay_.follow(failure_, [failure = failure_, weakWindow = std::weak_ptr(window_)] {
        // A page that does not respond gets this fixed explanation. For the other reasons the text
        // is worked out below from the number of keys kept.
        if (failure->reason() == editor::EditorSessionStateMachine::FailureReason::notResponding)
            return std::string("The page has been busy for long without answering. Keys typed now are kept, "
                               "and go into the text once it answers or is back: Reload Editor brings it back "
                               "with the text typed before, the scripts of the note's HTML blocks held off.");
        auto window = weakWindow.lock();
        auto editor = window ? window->editorWebView().lock() : nullptr;
        // Null when the window has no editor or the editor has no input part; both count as no
        // kept keys, and the extra text is then empty.
        auto* input = editor ? editor::EditorWebViewInput::of(*editor) : nullptr;
        const auto kept = input ? input->keysKeptForText() : 0;
        if (kept == 0) return std::string();
        // One kept key reads "1 typed key waits for the text: Reload Editor puts it in."; three
        // read "3 typed keys wait for the text: Reload Editor puts them in."
        return std::to_string(kept) + (kept == 1 ? " typed key waits" : " typed keys wait") +
               " for the text: Reload Editor puts " + (kept == 1 ? "it" : "them") + " in.";
    });
    editorLayer_.add_overlay(failureOverlay_);
    editorPage_.set_child(editorLayer_);

    // The HTML preview above it, with its own find bar, loading card and failure overlay.
    previewFindRevealer_.set_transition_type(Gtk::RevealerTransitionType::SLIDE_DOWN);
    previewFindRevealer_.set_transition_duration(kFindBarMillis);
    previewFindBar_ = makeFindBarHost();
    previewFindRevealer_.set_child(*previewFindBar_);
    previewLayer_.append(previewFindRevealer_);
    htmlPreview_ = Gtk::make_managed<preview::StaticHTMLPreviewView>(makeHTMLPreviewPorts());
    previewLayer_.append(*htmlPreview_);
    // Hidden until an HTML file shows. updateHTMLLayers() then makes it visible and from there on
    // switches by opacity.
    previewLayer_.set_visible(false);
    // Overlay children lie above one another in the order they are added: the preview covers the
    // editor layer, the loading card covers the preview, and the failure view comes on top of
    // both.
    editorPage_.add_overlay(previewLayer_);

    loadingCard_.add_css_class("penvarro-dim-light");
    loadingCard_.set_hexpand(true);
    loadingCard_.set_vexpand(true);
    auto* card = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
    card->add_css_class("penvarro-loading-card");
    card->set_halign(Gtk::Align::CENTER);
    card->set_valign(Gtk::Align::CENTER);
    card->set_vexpand(true);
    auto* spinner = Gtk::make_managed<Gtk::Spinner>();
    spinner->start();
    auto* loadingText = Gtk::make_managed<Gtk::Label>("Loading preview...");
    loadingText->add_css_class("heading");
    loadingText->add_css_class("dim-label");
    card->append(*spinner);
    card->append(*loadingText);
    loadingCard_.append(*card);
    loadingCard_.set_visible(false);
    editorPage_.add_overlay(loadingCard_);

    previewFailure_.set_visible(false);
    std::weak_ptr<state::WindowState> weakWindow = window_;
    // Retry and the way back to the code act on the window's state, not on the widgets here. The
    // pane hears of the result as of other changes, through track().
    previewFailure_.onRetry = [weakWindow] {
        if (auto window = weakWindow.lock()) retryHTMLPreview(*window);
    };
    previewFailure_.onBackToCode = [weakWindow] {
        if (auto window = weakWindow.lock()) window->html().switchHTMLDisplayMode(model::HTMLDisplayMode::code, true);
    };
    editorPage_.add_overlay(previewFailure_);
    stack_.add(editorPage_, "editor");

    // Before the first editor is acquired: it takes these pins.
    followImagePins();
    // Fills the pane before the loop exists. presentation_ is still empty, so this first pass runs
    // no change reactions.
    refresh();
    loop_ = platform::ObservationLoop::make([this] { track(); }, [this] { refresh(); });
}

DetailContentView::~DetailContentView() {
    // The loops call into this pane, so they are switched off before its parts are taken down.
    if (loop_) loop_->setIsActive(false);
    if (imagePinsLoop_) imagePinsLoop_->setIsActive(false);
    // A push of wikilink files that is still waiting is dropped with the pane.
    wikilinkSync_.cancel();
    // The title field leaves the editor's container, which may live on, as a pane that is
    // going: what it does on its way out commits nothing.
    if (titleEditor_) titleEditor_->stopListening();
    // Null if no file's text ever reached an editor here, or if the editor services were not
    // given.
    if (host_) host_->dismantle();
}

// Settings given by the context take the place of the shared ones. The code below goes through
// this method, so that tracking and drawing read the same object.
model::AppearanceSettings& DetailContentView::appearance() const {
    return context_.appearance ? *context_.appearance : model::AppearanceSettings::shared();
}

// Without a callback the file counts as already read, and the editor gets it at once.
bool DetailContentView::isReadingCurrentFile() const {
    return context_.isReadingCurrentFile && context_.isReadingCurrentFile();
}

bool DetailContentView::systemIsDark() const {
    auto* system = context_.systemAppearance ? context_.systemAppearance : &platform::gtk::SystemAppearance::shared();
    return system->prefersDark();
}

// Gives 0 when there is no index. Once the sidebar has built one whose revision is not 0,
// runChangeReactions() sees a difference and sends the file list to the editor.
std::uint64_t DetailContentView::wikilinkRevision() const {
    // The sidebar builds the index; the pane only follows one that exists.
    if (!window_->sidebar().hasBuiltSidebarController()) return 0;
    auto index = std::dynamic_pointer_cast<editing::WikilinkIndex>(
        window_->sidebar().sidebarController()->wikilinkIndex());
    return index ? index->revision() : 0;
}

// The reads count here, not the values, hence the casts to void. Something that refresh() uses but
// this pass leaves out would not bring the pane up to date when it changes, so a new input of
// refresh() needs a read here as well.
void DetailContentView::track() {
    // Everything the pane reads, so any change of it brings the pane up to date.
    const auto& file = window_->file();
    const auto kind = chooseDetailView(file);
    (void)systemIsDark();
    (void)window_->find().findMode();
    (void)window_->html().htmlDisplayMode();
    (void)window_->html().htmlPreviewPhase();
    (void)window_->html().htmlPreviewReloadToken();
    (void)window_->compare().activeCompareHUD();
    (void)window_->compare().currentCompareContext();
    (void)window_->compare().storedVersions();
    (void)window_->compare().compareSessionKind();
    // Read for the version chip, which is told whether the document has been edited.
    if (const auto& document = window_->documentController()->currentDocument()) (void)document->isDocumentEdited();
    (void)window_->naming().newDocumentNamingSessionURL();
    (void)wikilinkRevision();
    // Settings are followed by kind, so a change of the PDF preference does not refresh an editor.
    // The full width is read on its own because makeEditorAppearance() leaves it unread for files
    // that are neither Markdown nor untitled.
    if (isEditorKind(kind)) {
        (void)isReadingCurrentFile();
        (void)window_->documentController()->holdsEdits();
        (void)window_->documentController()->reading()->isTextReadOnly();
        (void)makeEditorAppearance(appearance(), systemIsDark(), file->url(), window_->forceEditable());
        (void)appearance().diffViewStyle();
        (void)appearance().fullWidth();
    } else if (kind == DetailViewKind::pdf) {
        (void)appearance().appearanceMode();
        (void)appearance().pdfDarkModePreference();
    }
}

// Takes a snapshot, compares it with the last one, then draws. The reactions come before the
// drawing because they can change the window's state, such as the find mode, which showBranch()
// reads afresh from the window.
void DetailContentView::refresh() {
    // A copy, so the whole pass works on one file even if a step below leads the window to
    // another.
    const auto file = window_->file();
    const auto kind = chooseDetailView(file);
    Presentation now;
    now.kind = kind;
    if (file) {
        now.fileID = file->id();
        now.url = file->url();
    }
    now.findMode = window_->find().findMode();
    now.displayMode = window_->html().htmlDisplayMode();
    now.wikilinkRevision = wikilinkRevision();
    runChangeReactions(now);
    // Keeps the values from the start of the pass. If a reaction changed the find mode, the next
    // pass finds it different from this snapshot and reacts to that change in turn.
    presentation_ = now;
    showBranch(kind, file);
    updateVersionChip();
}

// Runs the side effects of each difference between the last snapshot and the new one. Going from
// one editor file to another runs them; going from an editor to a PDF runs none, because the kinds
// differ.
void DetailContentView::runChangeReactions(const Presentation& now) {
    // Reactions run only while a presentation stays on screen; a new one starts from its values.
    if (!presentation_ || presentation_->kind != now.kind) return;
    const auto& before = *presentation_;
    // The file's id decides, not its URL: a new URL under the same id does not reset the compare
    // session here.
    if (isEditorKind(now.kind) && before.fileID != now.fileID) resetCompareSessionOnFileChange(*window_);
    if (before.findMode != now.findMode) {
        // The preview may not allow the new mode and can set another. The find bar is therefore
        // synced with the mode read again from the window, not with the one in the snapshot.
        if (now.kind == DetailViewKind::html) clampFindModeInPreview(*window_, now.findMode);
        if (isEditorKind(now.kind) || now.kind == DetailViewKind::pdf) {
            syncFindBarWithMode(*window_->find().findBarState(), window_->find().findMode());
        }
    }
    if (now.kind == DetailViewKind::html && before.displayMode != now.displayMode) {
        htmlDisplayModeChanged(*window_, *window_->find().findBarState(), now.displayMode);
    }
    if (isEditorKind(now.kind) && before.wikilinkRevision != now.wikilinkRevision) {
        // The push is handed to wikilinkSync_ with weak references to the window and the acquired
        // view, so waiting for it keeps neither of them alive.
        std::weak_ptr<state::WindowState> weakWindow = window_;
        auto current = context_.currentEditorWebView;
        auto acquired = acquiredView_;
        wikilinkSync_.restart([weakWindow, current, acquired] {
            auto window = weakWindow.lock();
            if (!window || !window->sidebar().hasBuiltSidebarController()) return;
            // Looked up when the push runs, not when it was asked for, so the list goes to the
            // editor in use by then. The context's answer comes first; the view this pane acquired
            // serves only without that callback.
            auto view = current ? current() : acquired.lock();
            auto index = std::dynamic_pointer_cast<editing::WikilinkIndex>(
                window->sidebar().sidebarController()->wikilinkIndex());
            if (view && index) pushWikilinkFiles(index->editorFileList(), view);
        });
    }
}

// Removes the views that no longer fit, then shows the one for `kind` and makes it if needed.
// Since the removals come first, each case only has to ask whether its view still exists. The
// editor page is not among those removed.
void DetailContentView::showBranch(DetailViewKind kind, const std::optional<model::FileItem>& file) {
    const bool kindChanged = kind != kind_;
    kind_ = kind;
    // The preview stays built but leaves the find bar to whatever shows now.
    if (kind != DetailViewKind::html) htmlPreview_->deactivate();
    // Views bound to one file or to the empty window go when the pane shows something else.
    if (placeholder_ && kind != DetailViewKind::placeholder) {
        stack_.remove(*placeholder_);
        placeholder_ = nullptr;
    }
    const auto url = file ? file->url() : std::nullopt;
    // `*url` is read only when the kind is still unopenable, because the first test settles the
    // others. That kind, like image and PDF, needs a file with a URL.
    if (unopenable_ && (kind != DetailViewKind::unopenable || unopenable_->url() != *url)) {
        stack_.remove(*unopenable_);
        unopenable_ = nullptr;
    }
    // A viewer serves one URL and one kind. Another file gets a new viewer, and so does the same
    // URL when it comes back after a different kind was shown.
    if (viewer_ &&
        ((kind != DetailViewKind::image && kind != DetailViewKind::pdf) || viewerURL_ != url || kindChanged)) {
        stack_.remove(*viewer_);
        viewer_ = nullptr;
        viewerURL_.reset();
        // These point to widgets inside the box just removed. GTK frees managed children along
        // with it, so the pointers must not outlast it; showPDF() also takes a null pdfView_ as
        // the sign to build anew.
        pdfFindRevealer_ = nullptr;
        pdfFindBar_ = nullptr;
        pdfView_ = nullptr;
    }

    switch (kind) {
    case DetailViewKind::placeholder:
        if (!placeholder_) {
            placeholder_ = Gtk::make_managed<PlaceholderView>([this] { activate(placeholderNewDocumentActionName); },
                                                              [this] { activate(openDocumentActionName); });
            stack_.add(*placeholder_, "placeholder");
        }
        stack_.set_visible_child(*placeholder_);
        return;
    case DetailViewKind::unopenable:
        if (!unopenable_) {
            unopenable_ = Gtk::make_managed<UnopenableFileView>(*url);
            stack_.add(*unopenable_);
        }
        stack_.set_visible_child(*unopenable_);
        return;
    case DetailViewKind::image:
        if (!viewer_) {
            viewer_ = Gtk::make_managed<preview::ImageFileView>(*url);
            viewerURL_ = url;
            stack_.add(*viewer_);
        }
        stack_.set_visible_child(*viewer_);
        return;
    case DetailViewKind::pdf:
        showPDF(*url);
        // Runs after showPDF(), which makes the PDF's bar: on the first pass for a file there
        // would be no bar to set yet.
        updateFindBars(*file, kind);
        return;
    case DetailViewKind::editor:
    case DetailViewKind::html: showEditorPresentation(*file, kind == DetailViewKind::html); return;
    }
}

// Builds the PDF's presentation on the first pass for a file; later passes only hand on the
// rendering. showBranch() has already removed a viewer of another URL, so an existing pdfView_
// belongs to `url`.
void DetailContentView::showPDF(const platform::FileURL& url) {
    const bool dark = pdfRendersDark(appearance().appearanceMode(), systemIsDark(),
                                     appearance().pdfDarkModePreference());
    // Underlap only in light rendering; with the toolbar in the header bar it changes nothing.
    const bool underlap = !dark;
    if (pdfView_) {
        pdfView_->setDarkMode(dark);
        pdfView_->setUsesToolbarUnderlap(underlap);
        stack_.set_visible_child(*viewer_);
        return;
    }
    preview::PDFViewerModel::Ports ports;
    std::weak_ptr<state::WindowState> weakWindow = window_;
    ports.findBar = window_->find().findBarState();
    // Once the window's state is gone the find mode reads as hidden, and setting it does nothing.
    ports.findMode = [weakWindow] {
        auto window = weakWindow.lock();
        return window ? window->find().findMode() : editing::FindMode::hidden;
    };
    ports.setFindMode = [weakWindow](editing::FindMode mode) {
        if (auto window = weakWindow.lock()) window->find().setFindMode(mode);
    };
    ports.reportScrollTop = context_.handleEditorScrollTop;

    auto* presentation = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
    pdfFindRevealer_ = Gtk::make_managed<Gtk::Revealer>();
    pdfFindRevealer_->set_transition_type(Gtk::RevealerTransitionType::SLIDE_DOWN);
    pdfFindRevealer_->set_transition_duration(kFindBarMillis);
    pdfFindBar_ = makeFindBarHost();
    pdfFindRevealer_->set_child(*pdfFindBar_);
    presentation->append(*pdfFindRevealer_);
    pdfView_ = Gtk::make_managed<preview::PDFFileView>(url, std::move(ports), dark, underlap);
    presentation->append(*pdfView_);
    // viewer_ names the outer box with the find bar and the PDF view, since that box is the
    // stack's child and is what showBranch() removes later.
    viewer_ = presentation;
    viewerURL_ = url;
    stack_.add(*viewer_);
    stack_.set_visible_child(*viewer_);
}

// Serves both the plain editor and HTML, which differ only in the layers switched at the end. The
// host gets its inputs first, then the editor is made the window's again, and the find bars follow
// after that, when there is an editor for them to search.
void DetailContentView::showEditorPresentation(const model::FileItem& file, bool html) {
    stack_.set_visible_child(editorPage_);
    auto inputs = makeEditorInputs(window_, file, context_, appearance(), systemIsDark(), hostPane_);
    // Completes the inputs before the host sees them, so the title header arrives in the same
    // update as the file it belongs to.
    attachTitleEditor(file, inputs);
    // The editor waits for the file's text: it neither loads the file empty nor takes edits
    // for it meanwhile. When the text arrives the pane is told and loads it.
    if (!isReadingCurrentFile()) {
        ensureHost(inputs);
    } else if (host_) {
        // While the file is read, an existing host keeps the inputs it had last; only its
        // read-only state is brought up to date.
        host_->refreshReadOnly();
    }
    // The host keeps its editor while an image or a PDF shows, but the window forgot it then
    // (menus, find and the diff ask the window for it): it is the window's editor again.
    if (host_ && context_.setEditorWebView) {
        if (auto view = acquiredView_.lock()) context_.setEditorWebView(view);
    }
    // A viewer that went (a PDF's) resets the find bar, which forgets the editor it searched;
    // the editor the pane keeps is the target again.
    if (host_ && !acquiredView_.expired() && !window_->find().findBarState()->bridgeProvider) installEditorFindTarget();
    lastInputs_ = std::move(inputs);
    updateFindBars(file, html ? DetailViewKind::html : DetailViewKind::editor);
    updateCompareHUD();
    if (html) {
        updateHTMLLayers(file);
    } else {
        // Undoes what an HTML file in preview mode leaves behind: an editor layer that is
        // transparent and takes no clicks, with the preview above it.
        editorLayer_.set_opacity(1);
        editorLayer_.set_can_target(true);
        previewLayer_.set_visible(false);
        loadingCard_.set_visible(false);
        previewFailure_.set_visible(false);
    }
}

void DetailContentView::attachTitleEditor(const model::FileItem& file, EditorWebViewHost::Inputs& inputs) {
    // Without a height or a URL there is no title header. A title editor made earlier is only
    // reset and kept, ready for the next file that needs one.
    if (inputs.documentHeaderHeight <= 0 || !file.url()) {
        if (titleEditor_) titleEditor_->resetAppearance();
        return;
    }
    // Made at the first need and then used again for later files. The callbacks are given the
    // window and the context, while the file is set anew below on each pass.
    if (!titleEditor_)
        titleEditor_ = std::make_unique<DocumentTitleEditor>(makeTitleEditorCallbacks(window_, context_));
    titleEditor_->setTitleFontPreference(appearance().editorFont());
    titleEditor_->setDark(resolvesDark(appearance().appearanceMode(), systemIsDark()));
    titleEditor_->setFile(file.url());
    // The inputs carry a plain pointer; the pane stays the owner of the title editor.
    inputs.documentHeader = titleEditor_.get();
}

// Makes the host for the first file whose text is ready. Later files go to the same host as an
// update, so its editor is not built again for each of them.
void DetailContentView::ensureHost(const EditorWebViewHost::Inputs& inputs) {
    if (host_) {
        host_->update(inputs);
        return;
    }
    // Both services are needed. Without them host_ stays null and the slot empty, and the next
    // pass for an editor file checks again.
    if (!context_.hostServices.acquireEditor || !context_.hostServices.makeContainer) {
        detailContentViewLog().error("No editor services: the pane shows no editor");
        return;
    }
    host_ = std::make_unique<EditorWebViewHost>(context_.hostServices);
    auto container = host_->make(inputs);
    // make() may give no container or one without a widget. Nothing is put on screen then, but the
    // host is kept and updated all the same.
    if (container && container->widget()) {
        container->widget()->set_hexpand(true);
        container->widget()->set_vexpand(true);
        hostSlot_.append(*container->widget());
    }
    // As a view framework does: the first update right after making.
    host_->update(inputs);
}

// Sets each bar's revealer and mode together from the find mode, the file's kind and the display
// mode. An empty optional from the rules means that the bar is closed, which is passed on as the
// hidden mode.
void DetailContentView::updateFindBars(const model::FileItem& file, DetailViewKind kind) {
    const auto mode = window_->find().findMode();
    const auto displayMode = window_->html().htmlDisplayMode();
    if (kind == DetailViewKind::pdf) {
        const auto bar = pdfFindBar(mode);
        // Revealed before the mode is applied: the bar takes the focus once it is on screen.
        if (pdfFindRevealer_) pdfFindRevealer_->set_reveal_child(bar.has_value());
        if (pdfFindBar_) pdfFindBar_->setMode(bar ? bar->mode : editing::FindMode::hidden);
        // The three bars work on the same find bar state. Those of the layers that do not show are
        // therefore set to hidden as well, not only slid away, so that just the PDF's bar stays in
        // use.
        findRevealer_.set_reveal_child(false);
        findBar_->setMode(editing::FindMode::hidden);
        previewFindRevealer_.set_reveal_child(false);
        previewFindBar_->setMode(editing::FindMode::hidden);
        return;
    }
    const auto bar = editorFindBar(mode, file.isHTML(), displayMode);
    findRevealer_.set_reveal_child(bar.has_value());
    findBar_->setMode(bar ? bar->mode : editing::FindMode::hidden);
    // Only the HTML kind can have a preview bar. For a plain editor file this is empty, which
    // closes a bar left open by an HTML file before it.
    const auto previewBar = kind == DetailViewKind::html ? htmlPreviewFindBar(mode, displayMode) : std::nullopt;
    previewFindRevealer_.set_reveal_child(previewBar.has_value());
    previewFindBar_->setMode(previewBar ? previewBar->mode : editing::FindMode::hidden);
}

// Switches between the code and the preview, hands the preview its file and shows the phase it is
// in. It runs on each pass for an HTML file, so it also picks up the phases that the preview
// itself reports to the window.
void DetailContentView::updateHTMLLayers(const model::FileItem& file) {
    const bool preview = window_->html().htmlDisplayMode() == model::HTMLDisplayMode::preview;
    // Both stay built: only opacity and hit-testing switch, so a switch never reloads.
    editorLayer_.set_opacity(preview ? 0 : 1);
    editorLayer_.set_can_target(!preview);
    previewLayer_.set_visible(true);
    previewLayer_.set_opacity(preview ? 1 : 0);
    previewLayer_.set_can_target(preview);
    // The text comes with the read of the file: the preview waits for it rather than loading twice.
    if (!isReadingCurrentFile()) {
        preview::StaticHTMLPreviewView::Inputs inputs;
        inputs.file = file;
        inputs.fileReloadToken = file.reloadToken();
        inputs.previewReloadToken = window_->html().htmlPreviewReloadToken();
        // Null when the context has no callback for the content.
        inputs.mainDocumentContent = context_.contentForCurrentFile ? context_.contentForCurrentFile(file) : nullptr;
        // In code mode the preview still gets the file, marked as inactive, so it is already up to
        // date when the user switches to it.
        inputs.isActive = preview;
        htmlPreview_->update(inputs);
    }
    const auto& phase = window_->html().htmlPreviewPhase();
    loadingCard_.set_visible(phase.isLoading());
    if (const auto* message = phase.failureMessage()) {
        previewFailure_.setMessage(*message);
        previewFailure_.set_visible(true);
    } else {
        previewFailure_.set_visible(false);
    }
}

// Hands the compare notice to its view and slides it in or out. The last branch leaves a view that
// already holds none alone, so the work of taking a notice away is done once.
void DetailContentView::updateCompareHUD() {
    const auto& hud = window_->compare().activeCompareHUD();
    // The notice keeps its content while the revealer slides it away.
    if (!hud.isNone()) {
        compareHUD_->setHUD(hud);
    } else if (!compareHUD_->hud().isNone()) {
        // Passing none stops the timer but also hides the capsule at once. The next line makes it
        // visible again, still with the old icon and text, so that the revealer has something to
        // slide away.
        compareHUD_->setHUD(hud);
        compareHUD_->set_visible(true);
    }
    compareRevealer_.set_reveal_child(!hud.isNone());
}

// The chip's buttons act on the window's compare state through a weak reference and do nothing
// once it is gone. The pane learns what came of them by following that state, not from the chip.
std::shared_ptr<git::VersionChipModel> DetailContentView::makeVersionChipModel() {
    std::weak_ptr<state::WindowState> weak = window_;
    git::VersionChipModel::Actions actions;
    actions.onPickVersion = [weak](const git::VersionEntry& entry) {
        auto window = weak.lock();
        if (!window) return;
        // The comparison goes on after this callback has returned, so the lambda takes the locked
        // window and a copy of the entry.
        platform::detach(
            [window, entry]() -> platform::Task<void> { co_await window->compare().compareWithVersion(entry); });
    };
    actions.onRevert = [weak] {
        if (auto window = weak.lock()) window->compare().revertToComparedVersion();
    };
    actions.onRetry = [weak] {
        if (auto window = weak.lock()) window->compare().retryCompare();
    };
    actions.onDismiss = [weak] {
        if (auto window = weak.lock()) window->compare().exitCompareForCurrentFile();
    };
    // Created before there is anything to compare; updateVersionChip() fills the model before the
    // chip is first revealed.
    return git::VersionChipModel::create({}, std::move(actions), nullptr,
                                         window_->documentController()->services().document.alerts);
}

// Shows, updates or hides the chip by the window's compare context. chipShown_ limits the work of
// appearing and leaving to the actual change, while an open chip gets new inputs on each pass.
void DetailContentView::updateVersionChip() {
    // Relies on kind_ as showBranch() has just set it, so refresh() must call this last. For an
    // image or a PDF the context is not even looked at, and the chip goes.
    const auto context = isEditorKind(kind_) ? window_->compare().currentCompareContext() : std::nullopt;
    if (!context) {
        compareRevealer_.set_margin_top(12);
        if (!chipShown_) return;
        chipShown_ = false;
        chipContent_.reset();
        GtkRoot* root = gtk_widget_get_root(GTK_WIDGET(gobj()));
        GtkWidget* focus = root ? gtk_root_get_focus(root) : nullptr;
        // Asked before the chip slides away, while the focus can still be inside it. Only then
        // does the keyboard go to the editor; a user who is typing elsewhere, in the sidebar for
        // instance, is not interrupted.
        const bool hadFocus = focus && (focus == GTK_WIDGET(chip_->gobj()) ||
                                        gtk_widget_is_ancestor(focus, GTK_WIDGET(chip_->gobj())));
        chipRevealer_.set_reveal_child(false);
        detailContentViewLog().info("[VersionCompare] Chip hidden");
        // The keyboard goes back to the text the compare showed.
        if (auto view = acquiredView_.lock(); hadFocus && view && view->gtkWidget())
            gtk_widget_grab_focus(view->gtkWidget());
        return;
    }
    git::VersionChipModel::Inputs inputs;
    inputs.context = *context;
    const auto& versions = window_->compare().storedVersions();
    // The stored versions may still be those of another file. They are passed on only when their
    // URL is the compared file's; otherwise the chip gets an empty list.
    if (versions.url == context->fileURL) inputs.versions = versions.entries;
    const auto& controller = window_->documentController();
    const auto& document = controller->currentDocument();
    inputs.isDocumentEdited = document && document->isDocumentEdited();
    inputs.sessionKind = window_->compare().compareSessionKind();
    inputs.isReadOnly = controller->reading()->isTextReadOnly();
    // Set again on each pass, because the window's controller is held weakly and can be absent at
    // one time and present at another.
    chip_->model().setAlertWindow(window_->windowController.lock());
    chip_->update(std::move(inputs));
    // A line goes to the log when the content changes, not on each refresh.
    if (chipContent_ != chip_->model().content()) {
        chipContent_ = chip_->model().content();
        // The content's enumeration value is the index: 0 gives picker, 1 progress and 2 timedOut.
        // The names must stay in the enumeration's order, and a new value needs its name here.
        static constexpr const char* names[] = {"picker", "progress", "timedOut"};
        detailContentViewLog().info("[VersionCompare] Chip shows {}",
                                    platform::pub(std::string(names[static_cast<int>(*chipContent_)])));
    }
    // The notice goes below the chip.
    compareRevealer_.set_margin_top(60);
    // A chip that is already up ends here, so later refreshes do not pull the keyboard back to the
    // picker.
    if (chipShown_) return;
    chipShown_ = true;
    chipRevealer_.set_reveal_child(true);
    detailContentViewLog().info("[VersionCompare] Chip shown for {}",
                                platform::priv(context->fileURL.lastPathComponent()));
    // The picker takes the keyboard: Tab reaches Revert and the exit button.
    chip_->takeFocus();
}

// The preview reaches the window through these functions instead of holding it. Those that set the
// find mode, report a phase or open a file look the window up at each call and do nothing once it
// is gone.
preview::StaticHTMLPreviewView::Ports DetailContentView::makeHTMLPreviewPorts() {
    std::weak_ptr<state::WindowState> weakWindow = window_;
    preview::StaticHTMLPreviewView::Ports ports;
    ports.findBar = window_->find().findBarState();
    ports.findMode = [weakWindow] {
        auto window = weakWindow.lock();
        return window ? window->find().findMode() : editing::FindMode::hidden;
    };
    // The phase goes to the window's state, not straight to the widgets. updateHTMLLayers() reads
    // it back from there and sets the loading card and the failure view by it.
    ports.setPhase = [weakWindow](model::HTMLPreviewPhase phase) {
        if (auto window = weakWindow.lock()) window->html().setHTMLPreviewPhase(std::move(phase));
    };
    ports.reportScrollTop = context_.handleEditorScrollTop;
    ports.openFile = [weakWindow](const platform::FileURL& url) {
        auto window = weakWindow.lock();
        if (!window) return;
        // Saves the document first; nothing waits for the answer.
        auto controller = window->documentController();
        platform::detach(
            [controller, url]() -> platform::Task<void> {
                // The controller is captured by itself, so the task does not need the window's
                // state to carry on.
                auto opened = controller->openFile(url);
                co_await std::move(opened);
            },
            platform::StartMode::Immediately);
    };
    ports.openExternally = [weakWindow](const std::string& href) {
        // A link that cannot be opened comes back with a reason, which becomes a notice if the
        // window still exists. The notice names the link as the page gave it.
        editor::EditorInputRules::openLinkExternally(href, editor::LinkOpenDisposition::current,
                                                     [weakWindow, href](const std::string& reason) {
                                                         if (auto window = weakWindow.lock())
                                                             presentLinkFailure(*window, href, reason);
                                                     });
    };
    ports.askToOpen = [weakWindow](const preview::HTMLPreviewNavigationPolicy::LinkAction& link,
                                   std::function<void(bool)> answer) {
        auto window = weakWindow.lock();
        auto alerts = window ? window->documentController()->services().document.alerts : nullptr;
        if (!alerts) return;
        const auto question = preview::HTMLPreviewNavigationPolicy::question(link);
        auto alert = DetailPrompts::openLinkQuestion(question, window->windowController.lock());
        platform::detach(
            [alerts, alert, answer = std::move(answer)]() -> platform::Task<void> {
                auto shownAlert = alerts->present(alert);
                const int response = co_await std::move(shownAlert);
                // Only the alert's second button means yes; any other response answers false.
                answer(response == documents::alertSecondButton);
            },
            platform::StartMode::Immediately);
    };
    return ports;
}

// Called once each for the editor and the preview, and again for each PDF presentation. The result
// is a separate widget over the window's one find bar state, so the search text is not tied to a
// single bar.
editing::FindBarHostView* DetailContentView::makeFindBarHost() {
    std::weak_ptr<state::WindowState> weakWindow = window_;
    editing::FindBarHostView::ModePorts ports;
    ports.findMode = [weakWindow] {
        auto window = weakWindow.lock();
        return window ? window->find().findMode() : editing::FindMode::hidden;
    };
    ports.setFindMode = [weakWindow](editing::FindMode mode) {
        if (auto window = weakWindow.lock()) window->find().setFindMode(mode);
    };
    return Gtk::make_managed<editing::FindBarHostView>(window_->find().findBarState(), std::move(ports));
}

void DetailContentView::activate(const char* actionName) {
    // A callback from the context takes over completely: GTK's action lookup is then not tried,
    // even if the callback does nothing with the name.
    if (context_.activateAction) {
        context_.activateAction(actionName);
        return;
    }
    // Through the widget: the window's and the application's action groups answer.
    if (!activate_action(actionName))
        detailContentViewLog().info("No action {} to run", platform::pub(std::string(actionName)));
}

// What the pane follows of an acquired editor's reports. Holds the window and the web view
// weakly and the find bar state strongly; does nothing once the window is gone.
struct DetailContentView::EditorListener : editor::EditorEventListener {
    std::weak_ptr<state::WindowState> window;
    std::shared_ptr<editing::FindBarState> findBar;
    std::weak_ptr<editor::EditorWebView> view;
    LinkActionPorts ports;
    // One popup is kept for the listener's life and shared with the callbacks that open it later.
    // The hover handler asks it whether a menu is up.
    std::shared_ptr<LinkContextMenuPopup> linkMenu = std::make_shared<LinkContextMenuPopup>();

    void onSearchCounterChanged(std::int64_t count, std::int64_t index, std::int64_t generation) override {
        applySearchCounter(*findBar, count, index, generation);
    }
    void onLinkHover(editor::EditorRect rect, const std::string& label) override {
        // The link's menu is open: no tooltip over it.
        if (linkMenu->popover() && linkMenu->popover()->get_visible()) return;
        auto strong = view.lock();
        showLinkTooltip(TooltipPanelPort::shared(), strong ? strong->widget() : nullptr, rect, label);
    }
    void onLinkUnhover() override { hideLinkTooltip(TooltipPanelPort::shared()); }
    void onWikilinkTapped(const std::string& target, editor::LinkOpenDisposition disposition) override {
        auto strong = window.lock();
        if (!strong) return;
        // The followed link's tooltip does not stay over what it opens.
        hideLinkTooltip(TooltipPanelPort::shared());
        auto decide = [target, disposition](const editing::LinkTapContext& context) {
            return editing::decideWikilinkTap(target, disposition, context);
        };
        // The index answers for this one target beforehand, so the later look at the disk does not
        // need to touch the window's index.
        followLink(decide, linkTapContext(*strong).withWikilinkResolved(target), strong, ports);
    }
    void onLinkContextMenu(const editor::EditorLinkContextMenuTarget& target) override {
        auto strong = window.lock();
        auto shown = view.lock();
        if (!strong || !shown || !shown->gtkWidget()) return;
        hideLinkTooltip(TooltipPanelPort::shared());
        // The rows depend on the target on the disk: looked up off the main thread first.
        const auto* wikilink = target.target();
        // target() is null for a link that is not a wikilink; the context is then prepared with an
        // empty name.
        auto context = linkTapContext(*strong).withWikilinkResolved(wikilink ? *wikilink : std::string());
        auto show = [menu = linkMenu, weakView = view, window = window, ports = ports](const editing::LinkMenu& rows) {
            // The view is looked up again after each wait, here after the look at the disk and
            // once more after the button's release, because it can go away during either.
            auto shown = weakView.lock();
            if (!shown || !shown->gtkWidget()) return;
            auto open = [menu, weakView, window, ports, rows] {
                auto shown = weakView.lock();
                if (!shown || !shown->gtkWidget()) return;
                menu->show(*Glib::wrap(shown->gtkWidget()), makeLinkContextMenu(rows, window, ports));
            };
            // The menu opens only once the secondary button is up. Without an input part to ask
            // there is nothing to wait for, and it opens at once.
            if (auto* input = editor::EditorWebViewInput::of(*shown)) {
                input->whenSecondaryButtonIsUp(std::move(open));
            } else {
                open();
            }
        };
        lookUpLinkMenu(target, std::move(context), strong, ports, std::move(show));
    }
    void onCompareSessionChanged(editor::CompareSessionKind kind) override {
        // Kept with the window and not in this listener, since the chip's inputs take the session
        // kind from the window's compare state.
        if (auto strong = window.lock()) recordCompareSession(*strong, kind);
    }
};

// Gives the find bar a function instead of an editor, so a search asks for the editor in use at
// that moment. Null means that there is nothing to search, as when the window, the view or its
// bridge is gone.
void DetailContentView::installEditorFindTarget() {
    std::weak_ptr<state::WindowState> weakWindow = window_;
    std::weak_ptr<editor::EditorWebView> weakView = acquiredView_;
    auto current = context_.currentEditorWebView;
    window_->find().findBarState()->bridgeProvider = [weakWindow, current,
                                                      weakView]() -> std::shared_ptr<editing::FindEditing> {
        if (!weakWindow.lock()) return nullptr;
        // As with the wikilink push, the context's current editor comes before the one this pane
        // acquired last.
        auto view = current ? current() : weakView.lock();
        if (!view || !view->bridge()) return nullptr;
        return std::make_shared<editing::EditorWebViewFindEditing>(view);
    };
}

// Keeps imagePins_ in step with the pinned locations. The editor's image resolver shares this one
// snapshot, so its content is replaced on a change and the object stays the same.
void DetailContentView::followImagePins() {
    auto store = context_.locationStore;
    imagePins_ = std::make_shared<editing::PinnedFoldersSnapshot>(
        store ? editing::pinnedFolderPaths(store->pinnedLocations()) : editing::PinnedFolders{});
    // Without a store the snapshot stays empty and there is nothing to follow.
    if (!store) return;
    std::weak_ptr<filetree::LocationStore> weakStore = store;
    imagePinsLoop_ = platform::ObservationLoop::make(
        [weakStore] {
            // Reading the pins is all this pass does: it makes them the value whose change runs
            // the second function.
            if (auto s = weakStore.lock()) (void)s->pinnedLocations();
        },
        [this, weakStore] {
            auto s = weakStore.lock();
            if (!s) return;
            auto folders = editing::pinnedFolderPaths(s->pinnedLocations());
            // A narrowed boundary must not leave an image of the old one in the cache.
            if (auto view = acquiredView_.lock()) {
                editing::updatePinnedFolders(*imagePins_, std::move(folders), view->imageLoader(),
                                             view->bridge().get());
            } else {
                // With no editor there is no image loader or page to update as well, so replacing
                // the folders is enough; the next editor takes them when it is wired.
                imagePins_->replace(std::move(folders));
            }
        });
}

// Connects an acquired editor to the window: first images and the window's reference to it, then
// find and the link hooks, then the event listener, and last what its page has to be told. It runs
// again for a further editor and replaces the wiring of the one before.
void DetailContentView::wireAcquiredEditor(EditorHostEditor& editor) {
    // Images come from the pinned folder that holds the document, else from its own folder.
    editor.setImageResolver(editing::makeEditorImageResolver(imagePins_));
    auto view = editor.webView();
    if (context_.setEditorWebView && view) context_.setEditorWebView(view);
    // Set before installEditorFindTarget() is called, which copies this weak reference into the
    // find bar's provider.
    acquiredView_ = view;
    std::weak_ptr<state::WindowState> weakWindow = window_;

    // The editor is the search target again.
    auto findBar = window_->find().findBarState();
    // A handler left by another viewer, such as a PDF's, goes first, so that searches reach the
    // editor.
    findBar->detachSearchHandler();
    installEditorFindTarget();
    std::weak_ptr<editor::EditorWebView> weakView = view;

    // The view's questions go to the host's editor, which answers them for the pane.
    if (auto* hostEditor = dynamic_cast<EditorWebViewHostEditor*>(&editor)) {
        // Reads the window's file when asked and not when wired, because the same editor shows one
        // file after another.
        hostEditor->contextMenuFileURL = [weakWindow]() -> std::optional<platform::FileURL> {
            auto window = weakWindow.lock();
            if (!window || !window->file()) return std::nullopt;
            return window->file()->url();
        };
        hostEditor->appendFileActions = [weakWindow, weakView,
                                         store = context_.locationStore](WebKitContextMenu* menu) {
            // An untitled document never gets any.
            auto window = weakWindow.lock();
            auto shown = weakView.lock();
            if (!window || !shown || !window->file() || !window->file()->url()) return;
            appendFileActions(menu, shown->gtkWidget(), *window->file()->url(), weakWindow, store);
        };
        // Both sets of ports share linkFollows_, this one for ordinary links and the listener's
        // for wikilinks, so links of either sort are followed in one order.
        auto ports = linkActionPorts(context_, weakView, linkFollows_);
        hostEditor->linkOpener = [weakWindow, ports](const std::string& href, editor::LinkOpenDisposition disposition) {
            auto window = weakWindow.lock();
            if (!window) return;
            // Web and mail links open outside (a refused link is told); files open in the program.
            auto linkPorts = ports;
            // The ports are copied for each click because the failure notice needs the link as it
            // was clicked, while `url` is what is handed over to be opened.
            linkPorts.openExternally = [weakWindow, href](const std::string& url) {
                editor::EditorInputRules::openLinkExternally(url, editor::LinkOpenDisposition::current,
                                                             [weakWindow, href](const std::string& reason) {
                                                                 if (auto strong = weakWindow.lock())
                                                                     presentLinkFailure(*strong, href, reason);
                                                             });
            };
            hideLinkTooltip(TooltipPanelPort::shared());
            auto decide = [href, disposition](const editing::LinkTapContext& context) {
                return editing::decideLinkTap(href, disposition, context);
            };
            // No wikilink: the window's index stays out of the look's reach.
            followLink(decide, linkTapContext(*window).withWikilinkResolved({}), window, linkPorts);
        };
    }
    // The rest needs a web view; an editor without one keeps the hooks set above and gets no
    // listener.
    if (!view) return;

    // A new listener for each editor, filled completely before it subscribes, so that an event
    // cannot find it half set up.
    editorListener_ = std::make_shared<EditorListener>();
    editorListener_->window = weakWindow;
    editorListener_->findBar = findBar;
    editorListener_->view = weakView;
    editorListener_->ports = linkActionPorts(context_, weakView, linkFollows_);
    // Storing the new subscription also destroys the one held for the editor before.
    editorSubscription_.emplace(view->subscribe(editorListener_));

    // The page is told the worker flag and the wikilink files once at the start. Later changes of
    // the index reach it through runChangeReactions(), whereas the flag is not followed here.
    sendCompareWorkerFlag(view);
    if (window_->sidebar().hasBuiltSidebarController()) {
        if (auto index = std::dynamic_pointer_cast<editing::WikilinkIndex>(
                window_->sidebar().sidebarController()->wikilinkIndex())) {
            pushWikilinkFiles(index->editorFileList(), view);
        }
    }
}

} // namespace penvarro::detail
