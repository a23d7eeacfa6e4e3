#include "platform/gtk/TabGroup.h"

#include <gtkmm.h>

#include "platform/Log.h"
#include "platform/gtk/TabGroupManager.h"
#include "platform/gtk/TabPage.h"
#include "platform/gtk/TooltipText.h"
#include "platform/gtk/WindowKeyboardOwner.h"

namespace penvarro::platform::gtk {

namespace {

constexpr const char* groupKey = "penvarro-tab-group";
// Pages of every group can be dragged into every other group.
constexpr const char* notebookGroupName = "com.penvarro.document";

// Characters the window title always has room for.
constexpr int titleMinimumChars = 12;

const Logger& tabGroupLog() {
    static const Logger log{"com.penvarro.app", "Window"};
    return log;
}

} // namespace

// Closes one page; everything after the delegate's answer is looked up again, because the
// page may have been dragged to another group, or closed, while the answer was awaited.
platform::Task<bool> TabGroup::closeOnePage(TabGroupManager& manager, std::shared_ptr<TabPage> page) {
    if (page->isClosed()) co_return true;
    if (page->closing_) co_return false;
    page->closing_ = true;
    // A text field of the page that has the keyboard (a new document's title being named) gives
    // it up first: a field commits what it holds as it loses the keyboard, and what it holds is
    // part of what the page saves as it closes.
    if (auto* group = page->group()) {
        GtkRoot* root = GTK_ROOT(group->window().gobj());
        GtkWidget* focus = gtk_root_get_focus(root);
        if (focus && GTK_IS_EDITABLE(focus) && gtk_widget_is_ancestor(focus, GTK_WIDGET(page->widget().gobj())))
            gtk_root_set_focus(root, nullptr);
    }
    bool mayClose = true;
    try {
        if (auto delegate = page->delegate()) {
            auto answer = delegate->tabPageShouldClose();
            mayClose = co_await std::move(answer);
        }
    } catch (...) {
        page->closing_ = false;
        throw;
    }
    page->closing_ = false;
    // Keys typed meanwhile waited for the page to close, or to stay; its window may go with it.
    std::shared_ptr<GtkWidget> window;
    if (page->group()) {
        window.reset(GTK_WIDGET(g_object_ref(page->group()->window().gobj())), [](GtkWidget* w) { g_object_unref(w); });
    }
    if (!mayClose || page->isClosed()) {
        if (window) keyboardTargetChanged(window.get());
        co_return mayClose;
    }
    if (auto delegate = page->delegate()) delegate->tabPageWillClose();
    if (manager.onPageClosed) manager.onPageClosed(*page);
    // The page goes without resigning: its owner has just been told it closes.
    if (manager.keyPage_.lock() == page) manager.keyPage_.reset();
    auto* group = page->group();
    if (group) {
        int index = group->indexOf(*page);
        if (index >= 0) group->notebook().remove_page(index);
    }
    manager.forgetPage(*page);
    if (window) keyboardTargetChanged(window.get());
    co_return true;
}

TabGroup::TabGroup(TabGroupManager& manager) : manager_(manager) {
    window_ = std::make_unique<Gtk::ApplicationWindow>();
    g_object_set_data(G_OBJECT(window_->gobj()), groupKey, this);
    // The menu bar model is reached from the header bar's main-menu button instead of a row
    // of its own.
    window_->set_show_menubar(false);

    auto* header = Gtk::make_managed<Gtk::HeaderBar>();
    auto* titleBox = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
    titleBox->set_valign(Gtk::Align::CENTER);
    titleBox->set_halign(Gtk::Align::CENTER);
    titleBox->set_hexpand(true);
    headerTitle_ = Gtk::make_managed<Gtk::Label>();
    headerTitle_->add_css_class("title");
    headerTitle_->set_ellipsize(Pango::EllipsizeMode::MIDDLE);
    // A narrow window with the sidebar shown still names its file: the title keeps room for a short name and
    // the window grows to give it that room rather than showing a lone ellipsis.
    headerTitle_->set_width_chars(titleMinimumChars);
    headerSubtitle_ = Gtk::make_managed<Gtk::Label>("Edited");
    headerSubtitle_->add_css_class("subtitle");
    headerSubtitle_->add_css_class("dim-label");
    headerSubtitle_->set_visible(false);
    titleBox->append(*headerTitle_);
    titleBox->append(*headerSubtitle_);
    titleBox->reference();
    titleBox_ = titleBox;
    headerHost_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL);
    headerHost_->set_hexpand(true);
    headerHost_->append(*titleBox);
    mainMenuButton_ = Gtk::make_managed<Gtk::MenuButton>();
    mainMenuButton_->set_icon_name("open-menu-symbolic");
    mainMenuButton_->set_primary(true); // F10
    mainMenuButton_->set_has_frame(false);
    setTooltipText(*mainMenuButton_, "Main Menu");
    // Where the button lies in its window, for whoever reads the log (the program's end-to-end
    // tests point at it with it).
    auto hover = Gtk::EventControllerMotion::create();
    hover->signal_enter().connect([button = mainMenuButton_](double, double) {
        if (!tabGroupLog().enabled(LogLevel::Debug)) return;
        auto* root = button->get_root();
        graphene_point_t origin = GRAPHENE_POINT_INIT(0, 0);
        graphene_point_t at;
        if (!root || !gtk_widget_compute_point(GTK_WIDGET(button->gobj()), GTK_WIDGET(root->gobj()), &origin, &at))
            return;
        tabGroupLog().debug("Pointer over the main-menu button at x {} to {}, y {} to {} of the window",
                            static_cast<int>(at.x), static_cast<int>(at.x) + button->get_width(),
                            static_cast<int>(at.y), static_cast<int>(at.y) + button->get_height());
    });
    mainMenuButton_->add_controller(hover);
    // The bar's whole width is the row's: the window buttons are part of it rather than boxes
    // of their own, so the content starts at the bar's start and ends at the main-menu button.
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL);
    row->set_hexpand(true);
    row->append(*Gtk::make_managed<Gtk::WindowControls>(Gtk::PackType::START));
    row->append(*headerHost_);
    row->append(*mainMenuButton_);
    row->append(*Gtk::make_managed<Gtk::WindowControls>(Gtk::PackType::END));
    header->set_show_title_buttons(false);
    header->set_title_widget(*row);
    headerBar_ = header;
    window_->set_titlebar(*header);
    refreshMainMenu();
    // A window made before the application built its menu shows the button once the menu is there.
    if (auto* application = manager_.application()) {
        menubarChanged_ = application->property_menubar().signal_changed().connect([this] { refreshMainMenu(); });
    }

    notebook_ = Gtk::make_managed<Gtk::Notebook>();
    notebook_->set_scrollable(true);
    notebook_->set_show_border(false);
    notebook_->set_show_tabs(false);
    notebook_->set_group_name(notebookGroupName);
    tabRowStart_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL);
    tabRowStart_->set_visible(false);
    notebook_->set_action_widget(tabRowStart_, Gtk::PackType::START);
    window_->set_child(*notebook_);

    notebook_->signal_switch_page().connect([this](Gtk::Widget*, guint) { selectionChanged(); }, true);
    notebook_->signal_page_added().connect([this](Gtk::Widget* child, guint) {
        notebook_->set_tab_reorderable(*child, true);
        notebook_->set_tab_detachable(*child, true);
        // The tabs share the whole bar, so each title has room to show in full.
        g_object_set(gtk_notebook_get_page(notebook_->gobj(), child->gobj()), "tab-expand", TRUE, nullptr);
        pagesChanged();
    });
    notebook_->signal_page_removed().connect([this](Gtk::Widget*, guint) { pagesChanged(); });
    notebook_->signal_page_reordered().connect([this](Gtk::Widget*, guint) { manager_.pagesDidChange(); });
    // A tab dropped outside every group becomes a group of its own.
    g_signal_connect(notebook_->gobj(), "create-window",
                     G_CALLBACK(+[](GtkNotebook*, GtkWidget*, gpointer data) -> GtkNotebook* {
                         auto* self = static_cast<TabGroup*>(data);
                         auto& group = self->manager_.makeGroup();
                         group.setContentSize(self->contentSize().first, self->contentSize().second);
                         self->manager_.later([target = &group](TabGroupManager& manager) {
                             for (auto* g : manager.orderedGroups()) {
                                 if (g == target && g->pageCount() > 0) g->present();
                             }
                         });
                         return group.notebook().gobj();
                     }),
                     this);

    window_->property_is_active().signal_changed().connect([this] {
        tabGroupLog().debug("The window {} the keyboard", window_->is_active() ? "took" : "lost");
        manager_.groupActiveChanged(*this, window_->is_active());
    });
    window_->property_default_width().signal_changed().connect([this] { sizeChanged(); });
    window_->property_default_height().signal_changed().connect([this] { sizeChanged(); });
    window_->signal_close_request().connect(
        [this] {
            // The keys typed before the click are the pages' as much as with Close Window's
            // key: they reach their page first, and those typed after it wait for the close.
            auto* owner = WindowKeyboardOwner::of(GTK_WIDGET(window_->gobj()));
            if (!owner) {
                closeRequested();
            } else if (!closeWaits_) {
                closeWaits_ = true;
                std::weak_ptr<bool> alive = manager_.alive_;
                owner->afterKeysTypedBefore(KeyHold::windowCloses, [this, alive, manager = &manager_] {
                    // The group may be gone by now; only a live one closes.
                    if (!alive.lock()) return;
                    for (auto* g : manager->orderedGroups()) {
                        if (g != this) continue;
                        closeWaits_ = false;
                        closeRequested();
                    }
                });
            }
            return true; // the pages decide; the group goes away when its last page closes
        },
        false);

    window_->add_action("selectNextTab", [this] { selectNext(); });
    window_->add_action("selectPreviousTab", [this] { selectPrevious(); });
    window_->add_action("performClose", [this] {
        if (auto page = selectedPage()) platform::detach(closePage(page));
    });
    // Captured before the focused widget (the editor page) sees them, so the keys work wherever
    // the focus is.
    auto shortcuts = Gtk::ShortcutController::create();
    shortcuts->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    shortcuts->set_scope(Gtk::ShortcutScope::LOCAL);
    auto add = [&](guint key, Gdk::ModifierType mods, const char* action) {
        shortcuts->add_shortcut(
            Gtk::Shortcut::create(Gtk::KeyvalTrigger::create(key, mods), Gtk::NamedAction::create(action)));
    };
    add(GDK_KEY_Tab, Gdk::ModifierType::CONTROL_MASK, "win.selectNextTab");
    add(GDK_KEY_ISO_Left_Tab, Gdk::ModifierType::CONTROL_MASK | Gdk::ModifierType::SHIFT_MASK, "win.selectPreviousTab");
    add(GDK_KEY_Tab, Gdk::ModifierType::CONTROL_MASK | Gdk::ModifierType::SHIFT_MASK, "win.selectPreviousTab");
    add(GDK_KEY_Page_Down, Gdk::ModifierType::CONTROL_MASK, "win.selectNextTab");
    add(GDK_KEY_Page_Up, Gdk::ModifierType::CONTROL_MASK, "win.selectPreviousTab");
    // Close's key is the application's: it waits for the keys typed before it.
    window_->add_controller(shortcuts);
    // Last: what the application adds to its windows (their key monitor) sees the keys before
    // the group's own shortcuts.
    if (manager_.application()) manager_.application()->add_window(*window_);
}

TabGroup::~TabGroup() {
    closed_ = true;
    menubarChanged_.disconnect();
    if (window_) {
        g_object_set_data(G_OBJECT(window_->gobj()), groupKey, nullptr);
        // Pages still shown belong to their owners, not to this window.
        moving_ = true;
        while (notebook_->get_n_pages() > 0) notebook_->remove_page(0);
        // So is the header content (a page's toolbar) and the slot the title sits in.
        for (auto* child = headerHost_->get_first_child(); child;) {
            auto* next = child->get_next_sibling();
            if (child != titleBox_) child->unparent();
            child = next;
        }
        if (titleBox_->get_parent()) titleBox_->unparent();
        window_->destroy();
    }
    titleBox_->unreference();
}

TabGroup* TabGroup::fromRoot(GtkRoot* root) {
    if (!root) return nullptr;
    return static_cast<TabGroup*>(g_object_get_data(G_OBJECT(root), groupKey));
}

TabGroup* TabGroup::fromWindow(Gtk::Widget& window) {
    return static_cast<TabGroup*>(g_object_get_data(G_OBJECT(window.gobj()), groupKey));
}

platform::UndoManager* TabGroup::selectedUndoManager() const {
    auto page = selectedPage();
    auto delegate = page ? page->delegate() : nullptr;
    return delegate ? delegate->tabPageUndoManager() : nullptr;
}

std::vector<std::shared_ptr<TabPage>> TabGroup::pages() const {
    std::vector<std::shared_ptr<TabPage>> result;
    for (int i = 0; i < notebook_->get_n_pages(); ++i) {
        if (auto* child = notebook_->get_nth_page(i)) {
            if (auto* page = TabPage::containing(*child)) result.push_back(page->shared_from_this());
        }
    }
    return result;
}

std::size_t TabGroup::pageCount() const {
    return static_cast<std::size_t>(notebook_->get_n_pages());
}

std::shared_ptr<TabPage> TabGroup::selectedPage() const {
    int index = notebook_->get_current_page();
    if (index < 0) return nullptr;
    auto* child = notebook_->get_nth_page(index);
    if (!child) return nullptr;
    auto* page = TabPage::containing(*child);
    return page ? page->shared_from_this() : nullptr;
}

int TabGroup::indexOf(const TabPage& page) const {
    return notebook_->page_num(const_cast<TabPage&>(page).widget());
}

void TabGroup::insert(const std::shared_ptr<TabPage>& page, const TabPage* anchor) {
    if (!page || page->isClosed()) return;
    auto* from = page->group();
    if (from == this) {
        int target = anchor && indexOf(*anchor) >= 0 ? indexOf(*anchor) + 1 : notebook_->get_n_pages();
        if (indexOf(*page) < target) --target;
        notebook_->reorder_child(page->widget(), target);
        return;
    }
    if (from) {
        from->moving_ = true;
        from->notebook_->remove_page(page->widget());
        from->moving_ = false;
    }
    int position = anchor && indexOf(*anchor) >= 0 ? indexOf(*anchor) + 1 : -1;
    notebook_->insert_page(page->widget(), page->tabLabel(), position);
    page->refreshLabels();
    if (from && from->pageCount() == 0 && !from->closed_) manager_.groupEmptied(*from);
}

void TabGroup::select(const TabPage& page) {
    int index = indexOf(page);
    if (index >= 0) notebook_->set_current_page(index);
}

void TabGroup::selectNext() {
    int n = notebook_->get_n_pages();
    if (n < 2) return;
    notebook_->set_current_page((notebook_->get_current_page() + 1) % n);
}

void TabGroup::selectPrevious() {
    int n = notebook_->get_n_pages();
    if (n < 2) return;
    notebook_->set_current_page((notebook_->get_current_page() + n - 1) % n);
}

void TabGroup::present() {
    tabGroupLog().debug("The window is brought to the front");
    refreshMainMenu();
    window_->present();
    manager_.groupActiveChanged(*this, true);
}

platform::Task<bool> TabGroup::closePage(std::shared_ptr<TabPage> page) {
    return closeOnePage(manager_, std::move(page));
}

platform::Task<bool> TabGroup::closeAll() {
    auto& manager = manager_;
    for (auto& page : pages()) {
        auto close = closeOnePage(manager, page);
        if (!co_await std::move(close)) co_return false;
    }
    co_return true;
}

void TabGroup::setContentSize(int width, int height) {
    if (width <= 0 || height <= 0) return;
    window_->set_default_size(width, height);
}

std::pair<int, int> TabGroup::contentSize() const {
    int width = 0, height = 0;
    window_->get_default_size(width, height);
    if (width <= 0) width = window_->get_width();
    if (height <= 0) height = window_->get_height();
    return {width, height};
}

void TabGroup::pagesChanged() {
    notebook_->set_show_tabs(notebook_->get_n_pages() > 1);
    refreshHeader();
    if (notebook_->get_n_pages() == 0 && !moving_ && !closed_) manager_.groupEmptied(*this);
    manager_.pagesDidChange();
}

void TabGroup::refreshHeader() {
    auto page = selectedPage();
    std::string title = page ? page->title() : std::string();
    headerTitle_->set_text(title);
    window_->set_title(title);
    headerSubtitle_->set_visible(page && page->isEdited());
    placeHeaderContent();
    refreshTabRowInset();
}

void TabGroup::refreshTabRowInset() {
    if (closed_) return;
    auto page = selectedPage();
    const int inset = page ? page->tabRowLeadingInset() : 0;
    int width = -1, height = -1;
    tabRowStart_->get_size_request(width, height);
    if (width != inset) tabRowStart_->set_size_request(inset, -1);
    if (tabRowStart_->get_visible() != (inset > 0)) tabRowStart_->set_visible(inset > 0);
}

void TabGroup::placeHeaderContent() {
    if (closed_) return;
    auto page = selectedPage();
    Gtk::Widget* content = page ? page->headerContent() : nullptr;
    Gtk::Box* slot = content ? page->headerTitleSlot() : nullptr;
    // Whatever another page left here goes; the content may come from another group's bar.
    for (auto* child = headerHost_->get_first_child(); child;) {
        auto* next = child->get_next_sibling();
        if (child != content && child != titleBox_) child->unparent();
        child = next;
    }
    if (content && content->get_parent() != headerHost_) {
        if (content->get_parent()) content->unparent();
        headerHost_->append(*content);
    }
    Gtk::Box* titleHome = slot ? slot : headerHost_;
    if (slot) {
        // Another group's title may still sit in the slot of a page that moved here.
        for (auto* child = slot->get_first_child(); child;) {
            auto* next = child->get_next_sibling();
            if (child != titleBox_) child->unparent();
            child = next;
        }
    }
    if (titleBox_->get_parent() != titleHome) {
        if (titleBox_->get_parent()) titleBox_->unparent();
        titleHome->append(*titleBox_);
    }
}

void TabGroup::refreshMainMenu() {
    auto* application = manager_.application();
    auto model = application ? application->get_menubar() : Glib::RefPtr<Gio::MenuModel>();
    if (mainMenuButton_->get_menu_model() != model) mainMenuButton_->set_menu_model(model);
    mainMenuButton_->set_visible(static_cast<bool>(model));
}

void TabGroup::setTitleHidden(bool hidden) {
    if (hidden == titleHidden_) return;
    titleHidden_ = hidden;
    titleBox_->set_opacity(hidden ? 0.0 : 1.0);
    if (hidden) {
        headerBar_->add_css_class("flat");
    } else {
        headerBar_->remove_css_class("flat");
    }
}

void TabGroup::selectionChanged() {
    refreshHeader();
    if (!moving_) manager_.groupSelectionChanged(*this);
    manager_.pagesDidChange();
}

void TabGroup::sizeChanged() {
    auto [width, height] = contentSize();
    if (width == lastWidth_ && height == lastHeight_) return;
    lastWidth_ = width;
    lastHeight_ = height;
    if (auto page = selectedPage()) {
        if (auto delegate = page->delegate()) delegate->tabPageTopLevelDidResize(width, height);
    }
}

void TabGroup::closeRequested() {
    if (closingAll_) return;
    closingAll_ = true;
    auto* manager = &manager_;
    std::weak_ptr<bool> alive = manager_.alive_;
    auto* self = this;
    platform::detach([manager, alive, self]() -> platform::Task<void> {
        auto all = self->closeAll();
        co_await std::move(all);
        // The group, or the whole manager, may be gone by now; only a live group is touched.
        if (!alive.lock()) co_return;
        for (auto* g : manager->orderedGroups()) {
            if (g == self) g->closingAll_ = false;
        }
    });
}

} // namespace penvarro::platform::gtk
