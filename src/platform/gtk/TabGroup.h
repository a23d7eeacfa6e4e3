#pragma once

#include <memory>
#include <vector>

#include <sigc++/connection.h>

#include "platform/Async.h"

typedef struct _GtkRoot GtkRoot;

namespace Gtk {
class ApplicationWindow;
class Box;
class Label;
class MenuButton;
class Notebook;
class Widget;
} // namespace Gtk

namespace penvarro::platform {
class UndoManager;
}

namespace penvarro::platform::gtk {

class TabPage;
class TabGroupManager;

// One top-level window holding a notebook of pages: the native tab group of document windows.
// Tabs show only while there is more than one page. The header bar is the window's one row of
// chrome: the selected page's header content (its toolbar) with the page's title and "Edited"
// beneath it in the content's title slot, and at the end the main-menu button, which shows
// the application's menu bar model as a menu of submenus (F10 opens it). Every top-level has the actions "win.selectNextTab" and
// "win.selectPreviousTab" (wrapping at the ends; nothing with one page) and "win.performClose"
// (Ctrl+W: closes the selected page). Made and owned by TabGroupManager. Main thread.
class TabGroup {
public:
    ~TabGroup();
    TabGroup(const TabGroup&) = delete;
    TabGroup& operator=(const TabGroup&) = delete;

    Gtk::ApplicationWindow& window() { return *window_; }
    Gtk::Notebook& notebook() { return *notebook_; }

    // The pages in tab order.
    std::vector<std::shared_ptr<TabPage>> pages() const;
    std::size_t pageCount() const;
    std::shared_ptr<TabPage> selectedPage() const;
    // Index of `page` in this group, or -1.
    int indexOf(const TabPage& page) const;
    // The undo manager the selected page's owner offers (TabPageDelegate::tabPageUndoManager),
    // or null.
    platform::UndoManager* selectedUndoManager() const;

    // Adds `page` (taken out of any other group) after `anchor`'s page, or at the end when the
    // anchor is null or not in this group.
    void insert(const std::shared_ptr<TabPage>& page, const TabPage* anchor = nullptr);
    // Selects `page` (a page of this group).
    void select(const TabPage& page);
    void selectNext();
    void selectPrevious();
    // Shows the top-level and makes it the active one.
    void present();

    // Closes `page`: asks its delegate, and on yes tells it and removes it. False when the page
    // refused (it stays). An emptied group closes its top-level.
    platform::Task<bool> closePage(std::shared_ptr<TabPage> page);
    // Closes the pages one by one in tab order and stops at the first that refuses. True when
    // all closed.
    platform::Task<bool> closeAll();

    // Sets the top-level's content size (the size it opens with, or its current size).
    void setContentSize(int width, int height);
    // The top-level's current content size.
    std::pair<int, int> contentSize() const;

    // The group of a top-level window, or null when it is not one.
    static TabGroup* fromRoot(GtkRoot* root);
    static TabGroup* fromWindow(Gtk::Widget& window);

    // The header bar's title and subtitle labels (what the user sees as the window's title).
    const Gtk::Label& headerTitleLabel() const { return *headerTitle_; }
    const Gtk::Label& headerSubtitleLabel() const { return *headerSubtitle_; }
    // The room before the tabs of the tab row (the selected page's inset).
    const Gtk::Box& tabRowStart() const { return *tabRowStart_; }
    // The header bar and its main-menu button.
    Gtk::Widget& headerBar() const { return *headerBar_; }
    Gtk::MenuButton& mainMenuButton() const { return *mainMenuButton_; }
    // Hides the header bar's title and subtitle in place and flattens the bar's lower edge (a
    // lone window reading without chrome); false shows them again.
    void setTitleHidden(bool hidden);
    bool isTitleHidden() const { return titleHidden_; }

private:
    friend class TabGroupManager;
    friend class TabPage;
    explicit TabGroup(TabGroupManager& manager);
    void pagesChanged();
    void refreshHeader();
    void placeHeaderContent();
    // The room before the tabs follows the selected page's inset.
    void refreshTabRowInset();
    void refreshMainMenu();
    void selectionChanged();
    void sizeChanged();
    void closeRequested();
    static platform::Task<bool> closeOnePage(TabGroupManager& manager, std::shared_ptr<TabPage> page);

    TabGroupManager& manager_;
    std::unique_ptr<Gtk::ApplicationWindow> window_;
    Gtk::Notebook* notebook_ = nullptr;
    Gtk::Label* headerTitle_ = nullptr;
    Gtk::Label* headerSubtitle_ = nullptr;
    Gtk::Widget* headerBar_ = nullptr;
    Gtk::Box* titleBox_ = nullptr;   // referenced: it moves between the pages' title slots
    Gtk::Box* headerHost_ = nullptr; // holds the selected page's header content
    Gtk::MenuButton* mainMenuButton_ = nullptr;
    sigc::connection menubarChanged_;
    Gtk::Box* tabRowStart_ = nullptr; // before the tabs, beside the selected page's sidebar
    bool titleHidden_ = false;
    bool closingAll_ = false;
    // The close button was clicked: the keys typed before it are still on their way.
    bool closeWaits_ = false;
    bool moving_ = false; // pages are being moved by the layer itself
    bool closed_ = false;
    int lastWidth_ = -1;
    int lastHeight_ = -1;
};

} // namespace penvarro::platform::gtk
