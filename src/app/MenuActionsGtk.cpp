/*
 * Connects the toolkit-free commands to GTK: the constructor fills the ports of MenuActions with
 * calls into the window layer, then registers the table's rows as actions on the application. An
 * activated action goes by name to MenuActions::activate(), from there to a handler, and back
 * through a port to a window, chooser or alert. The Settings, licenses and feedback windows are
 * built when first asked for and then reused. Several ports and the Open Recent handler hold a
 * plain `this`, so they must not be called once this object is gone.
 */
#include "app/MenuActionsGtk.h"

#include <webkit/webkit.h>

#include <stdexcept>

#include "app/AppAppearanceController.h"
#include "app/FeedbackSubmission.h"
#include "documents/DocumentController.h"
#include "editor/EditorWebView.h"
#include "editor/WebModuleBridge.h"
#include "git/EditorWebViewDiffEditing.h"
#include "platform/gtk/FileChooser.h"
#include "platform/gtk/TabGroup.h"
#include "preview/PDFExportWebView.h"
#include "preview/PDFPrintOperation.h"
#include "settings/FeedbackWindowController.h"
#include "settings/OpenSourceLicensesWindowController.h"
#include "settings/SettingsWindowController.h"
#include "sidebar/SidebarViewController.h"
#include "state/AppState.h"
#include "state/WindowRegistry.h"
#include "state/WindowState.h"
#include "windows/GtkAlertPresenter.h"
#include "windows/OpenPlan.h"
#include "windows/PenvarroWindowController.h"
#include "windows/WindowContentViewController.h"
#include "windows/WindowRouter.h"

namespace penvarro::app {

namespace {

// A document window's live editor page.
class EditorWebViewMenuTarget final : public MenuEditorTarget {
public:
    // The view must not be null, since the methods use it unchecked; the liveEditor port tests it
    // before making a target. Sharing ownership keeps the page alive for as long as a command
    // holds the target.
    explicit EditorWebViewMenuTarget(std::shared_ptr<editor::EditorWebView> view) : view_(std::move(view)) {}

    // A view without a bridge ignores the change.
    void setSoftWrap(bool enabled) override {
        if (const auto& bridge = view_->bridge()) bridge->setSoftWrap(enabled);
    }

    std::shared_ptr<git::DiffEditing> diffEditing() override {
        return std::make_shared<git::EditorWebViewDiffEditing>(view_);
    }

    // The export returns the bytes and reports the pictures left out through the pointer.
    // `exported` lives in the coroutine's frame, so that pointer stays valid while the export is
    // suspended.
    platform::Task<preview::ExportedPDF> exportPDF() override {
        preview::ExportedPDF exported;
        exported.bytes = co_await preview::exportDocumentPDF(view_, &exported.picturesLeftOut);
        co_return exported;
    }

private:
    std::shared_ptr<editor::EditorWebView> view_;
};

// Null for an owner of another kind, which the ports below treat as nothing to do. The pointer is
// borrowed and lasts only as long as `owner`.
windows::PenvarroWindowController* documentWindow(state::WindowStateOwner& owner) {
    return dynamic_cast<windows::PenvarroWindowController*>(&owner);
}

} // namespace

// Asks whether the document controller has been built before it looks for an editor. The state
// holds the view weakly; the result is a strong pointer, or null when the view is gone.
std::shared_ptr<editor::EditorWebView> liveEditorView(state::WindowStateOwner& owner) {
    const auto& state = owner.windowState();
    if (!state || !state->hasBuiltDocumentController()) return nullptr;
    return state->editorWebView().lock();
}

// The order matters: makeActions() reads context_, and registerActions() takes a weak pointer to
// actions_, which would be empty if it ran first.
MenuActionsGtk::MenuActionsGtk(Context context) : context_(std::move(context)) {
    actions_ = makeActions();
    registerActions();
}

// The application holds its own references to the actions and can outlive this object. They are
// removed here because the Open Recent handler would otherwise reach a destroyed `this`.
MenuActionsGtk::~MenuActionsGtk() {
    *alive_ = false;
    pagesToken_.reset();
    undoChanges_.reset();
    for (auto& connection : connections_) connection.disconnect();
    if (context_.application) {
        for (const auto& action : simpleActions_) context_.application->remove_action(action->get_name());
    }
}

std::shared_ptr<MenuActions> MenuActionsGtk::makeActions() {
    MenuActions::Ports ports;
    ports.appState = context_.appState;
    ports.registry = context_.registry;
    const auto* windows = context_.windows;
    ports.activeDocumentWindow = [windows]() -> MenuActions::Window {
        if (!windows) return nullptr;
        // The main window, else the key window; another kind of window in front means none.
        auto front = windows->mainWindow();
        if (!front) front = windows->keyWindow();
        // A front window that is not a document window has no documentController to give, so the
        // document commands find no window even when one is open behind it.
        return front ? front->documentController : nullptr;
    };
    // A new target is made on each call, so two results for the same window are different
    // pointers. Compare them with null, not with each other.
    ports.liveEditor = [](state::WindowStateOwner& owner) -> std::shared_ptr<MenuEditorTarget> {
        auto view = liveEditorView(owner);
        if (!view) return nullptr;
        return std::make_shared<EditorWebViewMenuTarget>(std::move(view));
    };
    ports.toolkitCommand = [this](std::string_view command) { runToolkitCommand(command); };
    ports.application = applicationMenuPorts();
    ports.file = fileMenuPorts();
    ports.edit = editMenuPorts();
    ports.view = viewMenuPorts();
    ports.navigate = navigateMenuPorts();
    ports.help = helpMenuPorts();
    return MenuActions::create(std::move(ports));
}

ApplicationMenuActions::Ports MenuActionsGtk::applicationMenuPorts() {
    ApplicationMenuActions::Ports ports;
    ports.showSettingsWindow = [this] { settingsWindowController().showWindow(); };
    ports.checkForUpdates = context_.checkForUpdates;
    return ports;
}

FileMenuActions::Ports MenuActionsGtk::fileMenuPorts() {
    FileMenuActions::Ports ports;
    // Without a router, open and openPlaceholder are left unset.
    if (auto* router = context_.router) {
        ports.open = [router](model::OpenRequest request) -> platform::Task<void> {
            auto work = router->open(std::move(request));
            co_await std::move(work);
        };
        ports.openPlaceholder = [router](model::OpenRequest::Preference preference,
                                         MenuActions::Window anchor) -> platform::Task<void> {
            // Queued, so a placeholder never overtakes an earlier open.
            std::weak_ptr<state::WindowStateOwner> weakAnchor = anchor;
            // The queued job holds the anchor weakly and locks it only when its turn comes, so it
            // passes null if that window no longer exists.
            auto work = router->enqueue([router, preference, weakAnchor]() -> platform::Task<void> {
                return router->createPlaceholderWindow(preference, weakAnchor.lock());
            });
            co_await std::move(work);
        };
    }
    // Captures the application instead of `this`, which is why activeWindowOf() is static. The
    // parent window is looked up when the chooser is opened, not when the port is made.
    ports.chooseFileToOpen =
        [application = context_.application]() -> platform::Task<std::optional<platform::FileURL>> {
        platform::gtk::OpenChooserRequest request;
        request.allowsMultipleSelection = false;
        auto chosen = co_await platform::gtk::runOpenChooser(activeWindowOf(application), request);
        // No path means that nothing was chosen. Multiple selection is off, so the first path is
        // the whole answer.
        if (chosen.empty()) co_return std::nullopt;
        co_return platform::FileURL(chosen.front());
    };
    ports.alerts = std::make_shared<windows::GtkAlertPresenter>();
    // New Document in the folder the window's sidebar shows (none in the root list).
    ports.createNewDocumentInSidebar = [](state::WindowStateOwner& owner) -> std::optional<platform::FileURL> {
        auto* window = documentWindow(owner);
        if (!window) return std::nullopt;
        return window->contentViewController().sidebar().createNewDocument(false);
    };
    ports.printPDF = [](std::string pdf, std::string jobName, MenuActions::Window owner) -> platform::Task<void> {
        // Modal to the document's own top-level.
        auto* window = owner ? documentWindow(*owner) : nullptr;
        auto* group = window ? window->group() : nullptr;
        // The parent comes from the document's tab group, not from the active window as in the
        // choosers, so the dialog belongs to the printed document even if another window has come
        // forward. Without a group there is no parent.
        GtkWindow* parent = group ? GTK_WINDOW(group->window().gobj()) : nullptr;
        co_await preview::printPDFPages(std::move(pdf), std::move(jobName), parent);
    };
    ports.chooseExportDestination =
        [application = context_.application](
            std::string name,
            std::optional<std::filesystem::path> folder) -> platform::Task<std::optional<platform::FileURL>> {
        platform::gtk::SaveChooserRequest request;
        request.title = "Export as PDF";
        request.acceptLabel = "Export";
        request.suggestedName = name;
        request.folder = std::move(folder);
        request.fileTypes = {{"PDF", {"application/pdf"}}};
        auto chosen = co_await platform::gtk::runSaveChooser(activeWindowOf(application), request);
        if (!chosen) co_return std::nullopt;
        co_return platform::FileURL(*chosen);
    };
    return ports;
}

EditMenuActions::Ports MenuActionsGtk::editMenuPorts() {
    EditMenuActions::Ports ports;
    ports.performUndo = [this](bool isRedo) { performUndo(isRedo); };
    ports.chooseImages = [application = context_.application]() -> platform::Task<std::vector<platform::FileURL>> {
        platform::gtk::OpenChooserRequest request;
        request.title = "Insert Image";
        request.acceptLabel = "Insert";
        request.allowsMultipleSelection = true;
        request.fileTypes = {{"Images", {"image/*"}}};
        auto chosen = co_await platform::gtk::runOpenChooser(activeWindowOf(application), request);
        // Stays empty when nothing was chosen, which the caller reads as a cancel.
        std::vector<platform::FileURL> urls;
        for (const auto& path : chosen) urls.emplace_back(path);
        co_return urls;
    };
    // The chosen files take the road of files dropped on the window: images into the shown
    // document, anything else opened as a tab.
    ports.insertImages = [](state::WindowStateOwner& owner, const std::vector<platform::FileURL>& urls) {
        auto* window = documentWindow(owner);
        if (!window) return;
        std::vector<std::string> uris;
        uris.reserve(urls.size());
        // The drop handler takes URI strings, so the URLs are turned back into text in the order
        // they were chosen.
        for (const auto& url : urls) uris.push_back(url.absoluteString());
        window->contentViewController().handleDroppedURLs(uris);
    };
    return ports;
}

ViewMenuActions::Ports MenuActionsGtk::viewMenuPorts() {
    ViewMenuActions::Ports ports;
    // Like the other window ports, this does nothing for an owner that is not a
    // PenvarroWindowController.
    ports.refreshToolbar = [](state::WindowStateOwner& owner) {
        if (auto* window = documentWindow(owner)) window->refreshToolbar();
    };
    ports.toggleSidebar = [](state::WindowStateOwner& owner) {
        if (auto* window = documentWindow(owner)) window->contentViewController().toggleSidebar();
    };
    return ports;
}

NavigateMenuActions::Ports MenuActionsGtk::navigateMenuPorts() {
    NavigateMenuActions::Ports ports;
    ports.goBack = [](state::WindowStateOwner& owner) {
        if (auto* window = documentWindow(owner)) window->navigation().goBackInHistory();
    };
    ports.goForward = [](state::WindowStateOwner& owner) {
        if (auto* window = documentWindow(owner)) window->navigation().goForwardInHistory();
    };
    return ports;
}

HelpMenuActions::Ports MenuActionsGtk::helpMenuPorts() {
    HelpMenuActions::Ports ports;
    ports.showOpenSourceLicensesWindow = [this] { openSourceLicensesWindowController().showWindow(); };
    ports.showFeedbackWindow = [this] { feedbackWindowController().showWindow(); };
    return ports;
}

void MenuActionsGtk::registerActions() {
    // Without an application no action is registered and simpleActions_ stays empty.
    if (!context_.application) return;
    std::weak_ptr<MenuActions> weak = actions_;
    for (const auto& row : MenuActions::table()) {
        // Check marks come from validation, never from GTK's own toggling.
        auto action = row.command().isToggle ? Gio::SimpleAction::create_bool(std::string(row.name), false)
                                             : Gio::SimpleAction::create(std::string(row.name));
        const std::string name(row.name);
        // A connected activate handler also turns off GLib's default, which would flip a boolean
        // action's state by itself. The handler holds MenuActions weakly and its own copy of the
        // name, so a late activation finds nothing to run.
        action->signal_activate().connect([weak, name](const Glib::VariantBase&) {
            if (auto actions = weak.lock()) actions->activate(name);
        });
        context_.application->add_action(action);
        simpleActions_.push_back(action);
    }
    // An Open Recent entry, by its place in the list.
    auto openRecent = Gio::SimpleAction::create("openRecent", Glib::VARIANT_TYPE_INT32);
    openRecent->signal_activate().connect([this](const Glib::VariantBase& parameter) {
        const int index = Glib::VariantBase::cast_dynamic<Glib::Variant<int>>(parameter).get();
        // The menu sends a position, and the list may have become shorter since the entry was
        // shown. With three URLs, 0 to 2 are accepted; -1 and 3 are ignored.
        if (index < 0 || static_cast<std::size_t>(index) >= recentURLs_.size()) return;
        // A callback given in the context takes the place of the File handler; the two are not
        // both run.
        if (context_.openRecentDocument) {
            context_.openRecentDocument(recentURLs_[index]);
            return;
        }
        actions_->file().openRecentDocument(recentURLs_[index]);
    });
    context_.application->add_action(openRecent);
    simpleActions_.push_back(openRecent);
}

// Also finds "openRecent", which is registered beside the table's rows and which
// MenuActions::action() does not know. The result is empty when no name matches.
Glib::RefPtr<Gio::SimpleAction> MenuActionsGtk::simpleAction(std::string_view name) const {
    for (const auto& action : simpleActions_) {
        if (action->get_name() == Glib::ustring(std::string(name))) return action;
    }
    return {};
}

Gtk::Window* MenuActionsGtk::activeWindow() const {
    return activeWindowOf(context_.application);
}

Gtk::Window* MenuActionsGtk::activeWindowOf(const Glib::RefPtr<Gtk::Application>& application) {
    if (!application) return nullptr;
    // The application lists its windows focused last first.
    for (auto* window : application->get_windows()) {
        // Hidden windows are passed over so that a chooser does not get a parent the user cannot
        // see. The pointer is borrowed from the application.
        if (window && window->get_visible()) return window;
    }
    return nullptr;
}

// hasReleaseFeed_ is read only when the window is first built, so it has to be set before the
// first call; a later change does not reach the open controller.
settings::SettingsWindowController& MenuActionsGtk::settingsWindowController() {
    if (!settings_) {
        settings::SettingsWindowContext context;
        context.appState = context_.appState;
        context.hasReleaseFeed = hasReleaseFeed_;
        settings_ = std::make_unique<settings::SettingsWindowController>(context);
        // The panes reach the application's actions (feedback, update check) by name.
        if (context_.application) settings_->window().insert_action_group("app", context_.application);
        appearanceBindings_.push_back(std::make_unique<AppearanceModeWindowBinding>([] { return true; }));
    }
    return *settings_;
}

settings::OpenSourceLicensesWindowController& MenuActionsGtk::openSourceLicensesWindowController() {
    // The binding is added together with the window, so repeated calls do not pile up bindings.
    if (!licenses_) {
        licenses_ = std::make_unique<settings::OpenSourceLicensesWindowController>();
        appearanceBindings_.push_back(std::make_unique<AppearanceModeWindowBinding>([] { return true; }));
    }
    return *licenses_;
}

settings::FeedbackWindowController& MenuActionsGtk::feedbackWindowController() {
    if (!feedback_) {
        // The form keeps its draft unless the feedback address accepted it.
        auto send = [](model::FeedbackPayload payload) -> platform::Task<settings::FeedbackSendOutcome> {
            // Only `sent` counts as accepted; each other result gives false. The message for the
            // result is passed on in both cases, so the form has text to show. The callback
            // captures nothing and does not depend on this object.
            const auto result = co_await submitFeedback(std::move(payload));
            co_return settings::FeedbackSendOutcome{result == FeedbackSubmissionResult::sent,
                                                    std::string(feedbackSubmissionMessage(result))};
        };
        feedback_ = std::make_unique<settings::FeedbackWindowController>(std::move(send));
        appearanceBindings_.push_back(std::make_unique<AppearanceModeWindowBinding>([] { return true; }));
    }
    return *feedback_;
}

} // namespace penvarro::app
