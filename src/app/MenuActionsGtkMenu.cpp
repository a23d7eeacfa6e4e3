// The menu bar in the running program: built from MainMenu's table, validated by
// MenuValidator, the Open Recent list and the window list kept current, and the commands that
// need the toolkit (undo routing, clipboard, window commands).
#include "app/MenuActionsGtk.h"

#include "platform/Log.h"

#include "platform/gtk/NamedMainLoopSlots.h"

#include <webkit/webkit.h>

#include "app/MainMenu.h"
#include "app/MenuValidator.h"
#include "documents/DocumentController.h"
#include "editing/EditorFindBar.h"
#include "editing/FindBarState.h"
#include "editor/EditorUndoOrder.h"
#include "editor/EditorWebView.h"
#include "editor/EditorWebViewInput.h"
#include "model/AboutSupportInfo.h"
#include "platform/DocumentFramework.h"
#include "platform/Resources.h"
#include "platform/UndoManager.h"
#include "platform/gtk/MenuTracking.h"
#include "platform/gtk/TabGroup.h"
#include "platform/gtk/TabGroupManager.h"
#include "platform/gtk/TabPage.h"
#include "state/AppState.h"
#include "state/WindowFindState.h"
#include "state/WindowHTMLState.h"
#include "state/WindowRegistry.h"
#include "state/WindowState.h"
#include "windows/PenvarroWindowController.h"
#include "windows/WindowContentViewController.h"
#include "platform/UTF8.h"

namespace penvarro::app {

namespace {

windows::PenvarroWindowController* documentWindowOf(state::WindowStateOwner& owner) {
    return dynamic_cast<windows::PenvarroWindowController*>(&owner);
}

// A file or window name as a menu label: menus read "_" as a mnemonic mark, so it is doubled.
std::string menuLabel(const std::string& name) {
    std::string label;
    label.reserve(name.size());
    for (char c : name) {
        if (c == '_') label += '_';
        label += c;
    }
    return label;
}

// A text widget that takes Undo itself: GTK's entries and text views.
bool isNativeTextWidget(GtkWidget* widget) {
    return widget && (GTK_IS_TEXT(widget) || GTK_IS_TEXT_VIEW(widget));
}

// Whether `widget` is a field or button of a find bar.
bool isInFindBar(GtkWidget* widget) {
    for (; widget; widget = gtk_widget_get_parent(widget)) {
        if (dynamic_cast<editing::EditorFindBar*>(Glib::wrap(widget, false))) return true;
    }
    return false;
}

// In the find bar, a replacement the bar made in the text after the user last edited one of its
// fields is the user's last action there: Undo (Redo) takes it back (again) rather than the
// field's typing. What the replacement was, or none when Undo is the field's.
std::optional<editor::EditorEditKind> replacementFromTheFindBar(state::WindowStateOwner& window, bool isRedo) {
    const auto& state = window.windowState();
    auto view = liveEditorView(window);
    if (!state || !view || !state->find().hasBuiltFindBarState()) return std::nullopt;
    const auto undo = view->undoState();
    const auto kind = isRedo ? undo.redoKind : undo.undoKind;
    const auto placed = isRedo ? undo.redoTime : undo.undoTime;
    if (!(isRedo ? undo.canRedo : undo.canUndo) || kind == editor::EditorEditKind::typing) return std::nullopt;
    const auto edited = editor::EditorUndoOrder::millisecondsOf(state->find().findBarState()->fieldsEditedAt());
    if (placed < edited) return std::nullopt;
    return kind;
}

} // namespace

std::shared_ptr<state::WindowStateOwner> MenuActionsGtk::undoWindow(Gtk::Window& key) const {
    auto* group = platform::gtk::TabGroup::fromWindow(key);
    auto page = group ? group->selectedPage() : nullptr;
    return page ? windows::PenvarroWindowController::ofPage(*page) : nullptr;
}

std::pair<std::string, bool> MenuActionsGtk::undoRedoState(bool isRedo) const {
    const std::string base = isRedo ? "Redo" : "Undo";
    Gtk::Window* key = activeWindow();
    if (!key) return {base, false};
    auto* focus = platform::gtk::focusBehindMenus(*key);
    auto window = undoWindow(*key);
    if (window && isInFindBar(focus)) {
        if (auto replacement = replacementFromTheFindBar(*window, isRedo))
            return {undoMenuTitle(editor::EditorUndoOrder::pageStepName(*replacement), isRedo), true};
    }
    // A focused text field answers for itself (GTK does not name its steps).
    if (isNativeTextWidget(focus)) return {base, true};
    // The steps of the tab the keyboard is in, never those of another window's: the text's own
    // and the window's, the later of the two first. A window's step that does not show in it is
    // not offered, and not named.
    if (!window) return {base, false};
    std::optional<editor::EditorUndoState> page;
    if (auto view = liveEditorView(*window); view && editorOwnsUndo(*view, *window)) page = view->undoState();
    auto* controller = documentWindowOf(*window);
    const platform::UndoManager* manager = controller ? controller->undoManager().get() : nullptr;
    switch (editor::EditorUndoOrder::taker(page ? &*page : nullptr, manager, isRedo)) {
    case editor::EditorUndoOrder::Taker::page:
        return {undoMenuTitle(editor::EditorUndoOrder::pageStepName(isRedo ? page->redoKind : page->undoKind), isRedo),
                true};
    case editor::EditorUndoOrder::Taker::window:
        return {undoMenuTitle(isRedo ? manager->redoActionName() : manager->undoActionName(), isRedo), true};
    case editor::EditorUndoOrder::Taker::none: break;
    }
    return {base, false};
}

bool MenuActionsGtk::editorOwnsUndo(editor::EditorWebView& view, state::WindowStateOwner& window) const {
    const auto& state = window.windowState();
    if (!state || !state->hasBuiltDocumentController() || !state->documentController()->currentDocument()) return false;
    if (state->html().isHTMLPreviewActive()) return false;
    if (view.hasEditorFocus()) return true;
    // The main menu holds the focus while it is open: the editor owns undo when it had the
    // focus before the menu took it.
    Gtk::Window* key = activeWindow();
    for (GtkWidget* widget = key ? platform::gtk::focusBehindMenus(*key) : nullptr; widget;
         widget = gtk_widget_get_parent(widget)) {
        if (widget == view.gtkWidget()) return true;
    }
    return false;
}

void MenuActionsGtk::performUndo(bool isRedo) {
    static const platform::Logger log{"com.penvarro", "MenuActions"};
    const std::string command = isRedo ? "Redo" : "Undo";
    Gtk::Window* key = activeWindow();
    if (!key) {
        log.debug("{}: no active window", platform::pub(command));
        return;
    }
    auto* focus = platform::gtk::focusBehindMenus(*key);
    auto window = undoWindow(*key);
    if (window && isInFindBar(focus) && replacementFromTheFindBar(*window, isRedo)) {
        if (auto view = liveEditorView(*window)) {
            log.debug("{} goes to the editor page: the find bar's replacement", platform::pub(command));
            editor::EditorWebViewInput::attach(*view).routeUndo(isRedo ? editor::EditorUndoDirection::redo
                                                                       : editor::EditorUndoDirection::undo);
            return;
        }
    }
    // A focused text field takes the command even when it has nothing to undo.
    if (isNativeTextWidget(focus)) {
        log.debug("{} goes to the focused text field", platform::pub(command));
        gtk_widget_activate_action(focus, isRedo ? "text.redo" : "text.undo", nullptr);
        return;
    }
    if (!window) {
        log.debug("{}: no document window", platform::pub(command));
        return;
    }
    if (auto view = liveEditorView(*window); view && editorOwnsUndo(*view, *window)) {
        const auto undo = view->undoState();
        if (isRedo ? undo.canRedo : undo.canUndo) {
            // The page knows its own latest step at this moment: it takes the window's step
            // instead when that one is the later (it is told when that was).
            log.debug("{} goes to the editor page", platform::pub(command));
            editor::EditorWebViewInput::attach(*view).routeUndo(isRedo ? editor::EditorUndoDirection::redo
                                                                       : editor::EditorUndoDirection::undo);
            return;
        }
    }
    if (auto* controller = documentWindowOf(*window); controller && controller->undoManager()) {
        auto& manager = *controller->undoManager();
        if (!(isRedo ? manager.canRedo() : manager.canUndo())) {
            if (isRedo ? manager.hasRedoStep() : manager.hasUndoStep()) {
                log.debug("{}: the window's last step (\"{}\") does not show in it", platform::pub(command),
                          platform::pub(isRedo ? manager.redoActionName() : manager.undoActionName()));
            } else {
                log.debug("{}: the window has no step to take", platform::pub(command));
            }
            return;
        }
        log.debug("{} goes to the window's steps ({})", platform::pub(command),
                  platform::pub(isRedo ? manager.redoActionName() : manager.undoActionName()));
        isRedo ? manager.redo() : manager.undo();
    }
}

void MenuActionsGtk::runToolkitCommand(std::string_view command) {
    Gtk::Window* key = activeWindow();
    auto focusActivate = [key](const char* action) {
        auto* focus = key ? platform::gtk::focusBehindMenus(*key) : nullptr;
        if (focus) gtk_widget_activate_action(focus, action, nullptr);
    };
    auto editorCommand = [this](const char* webkitCommand) -> bool {
        auto window = actions_->context().currentWindow();
        auto view = window ? liveEditorView(*window) : nullptr;
        if (!view || !editorOwnsUndo(*view, *window)) return false;
        webkit_web_view_execute_editing_command(WEBKIT_WEB_VIEW(view->gtkWidget()), webkitCommand);
        return true;
    };
    if (command == "about") {
        showAbout();
    } else if (command == "clearRecentDocuments") {
        platform::DocumentRegistry::shared().recentDocuments().clearRecentDocuments();
        rebuildOpenRecent();
    } else if (command == "cut") {
        if (!editorCommand(WEBKIT_EDITING_COMMAND_CUT)) focusActivate("clipboard.cut");
    } else if (command == "copy") {
        if (!editorCommand(WEBKIT_EDITING_COMMAND_COPY)) focusActivate("clipboard.copy");
    } else if (command == "paste") {
        // A picture on the clipboard goes into the document as an image file.
        auto window = actions_->context().currentWindow();
        auto view = window ? liveEditorView(*window) : nullptr;
        if (view && editorOwnsUndo(*view, *window) && editor::EditorWebViewInput::attach(*view).pasteClipboardImage())
            return;
        if (!editorCommand(WEBKIT_EDITING_COMMAND_PASTE)) focusActivate("clipboard.paste");
    } else if (command == "selectAll") {
        if (!editorCommand(WEBKIT_EDITING_COMMAND_SELECT_ALL)) focusActivate("selection.select-all");
    } else if (command == "minimize") {
        if (key) key->minimize();
    } else if (command == "zoom") {
        if (key) {
            if (key->is_maximized()) {
                key->unmaximize();
            } else {
                key->maximize();
            }
        }
    } else if (command == "bringAllToFront") {
        if (context_.application) {
            for (auto* window : context_.application->get_windows()) window->present();
        }
    } else if (command == "mergeAllWindows") {
        auto& groups = this->groups();
        if (auto* group = groups.mostRecentGroup()) groups.mergeAll(*group);
    } else if (command == "moveTabToNewWindow") {
        auto& groups = this->groups();
        if (auto page = groups.keyPage()) {
            auto& group = groups.detach(page);
            (void)group;
            groups.present(*page);
        }
    }
}

void MenuActionsGtk::showAbout() {
    // The icon comes from the hicolor theme; a program run from its build tree, or installed
    // under a prefix the desktop does not search, finds it beside its resources.
    static const bool iconFolderAdded = [] {
        auto theme = Gtk::IconTheme::get_for_display(Gdk::Display::get_default());
        std::error_code error;
        for (const auto& folder :
             {platform::Resources::folder("icons"), platform::Resources::root() / ".." / "icons"}) {
            if (std::filesystem::is_directory(folder / "hicolor", error)) theme->add_search_path(folder.string());
        }
        return true;
    }();
    (void)iconFolderAdded;
    const auto info = model::AboutSupportInfo::current();
    auto* dialog = new Gtk::AboutDialog();
    dialog->set_program_name(info.appName);
    dialog->set_version(info.version);
    dialog->set_copyright(info.copyright);
    dialog->set_logo_icon_name("com.penvarro.app");
    if (auto* parent = activeWindow()) dialog->set_transient_for(*parent);
    dialog->set_hide_on_close(true);
    dialog->signal_hide().connect(
        [dialog] { platform::gtk::connectIdleOnce("MenuActions dialog release", [dialog] { delete dialog; }); });
    dialog->present();
}

void MenuActionsGtk::installMainMenu(bool hasReleaseFeed) {
    hasReleaseFeed_ = hasReleaseFeed;
    if (!context_.application) return;
    menubar_ = MainMenu::build(MainMenu::table(hasReleaseFeed));
    for (const auto& [action, accels] : MainMenu::accelerators(hasReleaseFeed)) {
        std::vector<Glib::ustring> list(accels.begin(), accels.end());
        context_.application->set_accels_for_action(action, list);
    }
    context_.application->set_menubar(menubar_);
    rebuildOpenRecent();
    // Another instance or program writing the list rebuilds the submenu.
    auto file = Gio::File::create_for_path(platform::DocumentRegistry::shared().recentDocuments().file().string());
    try {
        recentMonitor_ = file->monitor_file();
        recentMonitor_->signal_changed().connect([this](const Glib::RefPtr<Gio::File>&, const Glib::RefPtr<Gio::File>&,
                                                        Gio::FileMonitor::Event) { rebuildOpenRecent(); });
    } catch (const Glib::Error&) {
        recentMonitor_.reset();
    }

    MenuValidator::Ports ports;
    std::weak_ptr<MenuActions> weak = actions_;
    ports.gatherContext = [weak] {
        auto actions = weak.lock();
        return actions ? actions->validationContext() : MenuValidationContext{};
    };
    ports.action = [this](std::string_view name) { return simpleAction(name); };
    for (const auto& row : MenuActions::table()) ports.actionNames.emplace_back(row.name);
    ports.undoRedo = [this](bool isRedo) { return undoRedoState(isRedo); };
    validator_ = MenuValidator::create(std::move(ports), menubar_);
    validator_->start();
    // A new front window brings a pass.
    connections_.push_back(context_.application->property_active_window().signal_changed().connect([this] {
        if (validator_) validator_->requestPass();
    }));
    // So does the focus moving (Undo follows a focused field or the editor).
    for (auto* window : context_.application->get_windows()) followFocus(*window);
    connections_.push_back(
        context_.application->signal_window_added().connect([this](Gtk::Window* window) { followFocus(*window); }));
    // Undo and Redo follow the undo steps changing without any of those (a file moved to the
    // Trash from the sidebar while the focus stays there) at once: a Ctrl+Z already queued
    // behind the change finds Undo enabled.
    undoChanges_ = platform::NotificationCenter::defaultCenter().addObserver(
        platform::UndoManager::didChangeNotification, [this](const platform::Notification&) {
            if (validator_) validator_->refreshUndoRedo();
        });
    actions_->view().setMenuValidationHook([this] {
        if (validator_) validator_->requestPass();
    });

    // The window list: its action carries the mark of the key page.
    windowListAction_ = Gio::SimpleAction::create_radio_integer("showWindowPage", -1);
    windowListAction_->signal_activate().connect([this](const Glib::VariantBase& parameter) {
        const int index = Glib::VariantBase::cast_dynamic<Glib::Variant<int>>(parameter).get();
        if (index < 0 || static_cast<std::size_t>(index) >= windowList_.size()) return;
        auto page = windowList_[index].page.lock();
        if (!page || page->isClosed()) return;
        if (auto controller = windows::PenvarroWindowController::ofPage(*page)) {
            controller->present();
        } else {
            groups().present(*page);
        }
    });
    context_.application->add_action(windowListAction_);
    simpleActions_.push_back(windowListAction_);
    // Pages coming and going, retitled or selected, and the key page moving: the list and the
    // validation follow (another tab of the same window is another current document).
    pagesToken_ = groups().observePages([this] { pagesChanged(); });
    rebuildWindowList();
}

platform::gtk::TabGroupManager& MenuActionsGtk::groups() const {
    return context_.groups ? *context_.groups : platform::gtk::TabGroupManager::shared();
}

void MenuActionsGtk::followFocus(Gtk::Window& window) {
    platform::gtk::followFocusBehindMenus(window);
    std::weak_ptr<bool> alive = alive_;
    window.property_focus_widget().signal_changed().connect([this, alive] {
        if (alive.lock() && validator_) validator_->requestPass();
    });
}

void MenuActionsGtk::pagesChanged() {
    if (validator_) validator_->requestPass();
    if (windowListRequested_) return;
    windowListRequested_ = true;
    std::weak_ptr<bool> alive = alive_;
    platform::gtk::connectIdleOnce("MenuActions window list", [this, alive] {
        if (!alive.lock()) return;
        windowListRequested_ = false;
        rebuildWindowList();
    });
}

void MenuActionsGtk::rebuildOpenRecent() {
    if (!menubar_) return;
    // The Open Recent submenu's first section holds the files.
    GMenuModel* bar = G_MENU_MODEL(menubar_->gobj());
    GMenuModel* file = g_menu_model_get_item_link(bar, 1, G_MENU_LINK_SUBMENU);
    if (!file) return;
    GMenuModel* firstSection = g_menu_model_get_item_link(file, 0, G_MENU_LINK_SECTION);
    GMenu* recentFiles = nullptr;
    if (firstSection) {
        const int count = g_menu_model_get_n_items(firstSection);
        for (int i = 0; i < count && !recentFiles; ++i) {
            GMenuModel* submenu = g_menu_model_get_item_link(firstSection, i, G_MENU_LINK_SUBMENU);
            if (!submenu) continue;
            GMenuModel* list = g_menu_model_get_item_link(submenu, 0, G_MENU_LINK_SECTION);
            if (list && G_IS_MENU(list)) recentFiles = G_MENU(list);
            if (list) g_object_unref(list);
            g_object_unref(submenu);
        }
        g_object_unref(firstSection);
    }
    g_object_unref(file);
    if (!recentFiles) return;
    g_menu_remove_all(recentFiles);
    recentURLs_ = platform::DocumentRegistry::shared().recentDocuments().recentDocumentURLs();
    for (std::size_t i = 0; i < recentURLs_.size(); ++i) {
        const std::string detailed = "app.openRecent(" + std::to_string(i) + ")";
        g_menu_append(recentFiles, menuLabel(platform::displayName(recentURLs_[i].lastPathComponent())).c_str(),
                      detailed.c_str());
    }
}

void MenuActionsGtk::rebuildWindowList() {
    if (!menubar_) return;
    std::vector<WindowListEntry> entries;
    int marked = -1;
    auto key = groups().keyPage();
    if (!key) {
        if (auto* recent = groups().mostRecentGroup()) key = recent->selectedPage();
    }
    for (auto* group : groups().groupsInCreationOrder()) {
        for (const auto& page : group->pages()) {
            if (page == key) marked = static_cast<int>(entries.size());
            entries.push_back({page, page->title().empty() ? std::string("Untitled") : page->title()});
        }
    }
    if (windowListAction_) {
        int current = -1;
        windowListAction_->get_state(current);
        if (current != marked) windowListAction_->set_state(Glib::Variant<int>::create(marked));
    }
    windowListMarked_ = marked;

    auto same = [&] {
        if (entries.size() != windowList_.size()) return false;
        for (std::size_t i = 0; i < entries.size(); ++i) {
            if (entries[i].title != windowList_[i].title || entries[i].page.lock() != windowList_[i].page.lock())
                return false;
        }
        return true;
    };
    if (same()) return;
    windowList_ = std::move(entries);

    // The Window menu's last section holds the list.
    GMenuModel* bar = G_MENU_MODEL(menubar_->gobj());
    GMenu* section = nullptr;
    for (int i = 0; i < g_menu_model_get_n_items(bar) && !section; ++i) {
        g_autofree char* label = nullptr;
        if (!g_menu_model_get_item_attribute(bar, i, G_MENU_ATTRIBUTE_LABEL, "s", &label) || !label ||
            std::string(label) != "Window")
            continue;
        GMenuModel* menu = g_menu_model_get_item_link(bar, i, G_MENU_LINK_SUBMENU);
        if (!menu) continue;
        const int sections = g_menu_model_get_n_items(menu);
        GMenuModel* last = sections > 0 ? g_menu_model_get_item_link(menu, sections - 1, G_MENU_LINK_SECTION) : nullptr;
        if (last && G_IS_MENU(last)) section = G_MENU(last);
        if (last) g_object_unref(last); // the Window menu keeps it
        g_object_unref(menu);
    }
    if (!section) return;
    g_menu_remove_all(section);
    for (std::size_t i = 0; i < windowList_.size(); ++i) {
        const std::string detailed = "app.showWindowPage(" + std::to_string(i) + ")";
        g_menu_append(section, menuLabel(windowList_[i].title).c_str(), detailed.c_str());
    }
}

} // namespace penvarro::app
