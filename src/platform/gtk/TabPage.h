#pragma once

#include <memory>
#include <string>

#include "platform/Async.h"

namespace Gtk {
class Box;
class Label;
class Widget;
} // namespace Gtk

namespace penvarro::platform {
class UndoManager;
}

namespace penvarro::platform::gtk {

class TabGroup;
class TabGroupManager;

// What a page's owner (a document window) hears from the tab layer. Main thread.
class TabPageDelegate {
public:
    virtual ~TabPageDelegate() = default;
    // The page became the key page: its top-level is the most recent active one and the page is
    // selected in it.
    virtual void tabPageDidBecomeKey() {}
    // The page stopped being the key page (another tab was selected, another top-level became
    // active, or its top-level lost focus).
    virtual void tabPageDidResignKey() {}
    // Whether the page may close; awaited before anything is torn down. False keeps the page.
    virtual platform::Task<bool> tabPageShouldClose() { co_return true; }
    // The page is about to be removed for good (after tabPageShouldClose said yes).
    virtual void tabPageWillClose() {}
    // The size of the page's top-level changed while the page was selected.
    virtual void tabPageTopLevelDidResize(int width, int height) {}
    // The undo manager the window's Undo and Redo act on while this page is selected.
    virtual platform::UndoManager* tabPageUndoManager() { return nullptr; }
};

// One page of a tab group: a document window's widgets, title and edited mark. The page owns
// its widget; the group it is in only shows it. Made by TabGroupManager::makePage.
class TabPage : public std::enable_shared_from_this<TabPage> {
public:
    ~TabPage();
    TabPage(const TabPage&) = delete;
    TabPage& operator=(const TabPage&) = delete;

    // The container shown in the notebook; the owner puts the page's content into it.
    Gtk::Box& widget() { return *widget_; }

    const std::string& title() const { return title_; }
    // The text of the tab label and, while the page is selected, of the header bar.
    void setTitle(std::string title);
    bool isEdited() const { return edited_; }
    // Shows the edited mark on the tab and "Edited" under the header bar's title.
    void setEdited(bool edited);

    void setDelegate(std::weak_ptr<TabPageDelegate> delegate) { delegate_ = std::move(delegate); }
    std::shared_ptr<TabPageDelegate> delegate() const { return delegate_.lock(); }

    // The group showing the page (follows drags between groups), or null before it is added
    // and after it is closed.
    TabGroup* group() const;
    bool isClosed() const { return closed_; }
    // True while the page is asked whether it may close (its document saves first).
    bool isClosing() const { return closing_; }

    // The tab label widget (title, edited mark, close button). Its first child holds the title:
    // the name and, in a label of its own, the extension.
    Gtk::Widget& tabLabel();

    // A title as its tab shows it: the name, shortened in the middle when the tab is narrow, and
    // the extension (from the last dot, "" for none), always whole. A leading dot starts a name.
    struct TitleParts {
        std::string name;
        std::string extension;
    };
    static TitleParts titleParts(const std::string& title);

    // The page's part of the header bar (its toolbar row, owned by the caller), shown there
    // while the page is selected, and the box inside it that takes the header bar's title (null:
    // the title follows the row). Null content gives the header bar back to the title alone;
    // the owner clears it before the content goes away.
    void setHeaderContent(Gtk::Widget* content, Gtk::Box* titleSlot);
    Gtk::Widget* headerContent() const { return headerContent_; }
    Gtk::Box* headerTitleSlot() const { return headerTitleSlot_; }

    // Room at the start of the group's tab row while this page is selected, so that the row's
    // tabs begin beside the page's sidebar, which reaches up beside the row; 0 for none.
    void setTabRowLeadingInset(int width);
    int tabRowLeadingInset() const { return tabRowLeadingInset_; }

    // The page that shows `widget` (the page container or anything inside it), or null.
    static TabPage* containing(Gtk::Widget& widget);

private:
    friend class TabGroup;
    friend class TabGroupManager;
    explicit TabPage(TabGroupManager& manager);
    void refreshLabels();

    // Null once the manager is gone (a page its owner still holds then only keeps its own state).
    TabGroupManager* manager_;
    std::unique_ptr<Gtk::Box> widget_;
    std::unique_ptr<Gtk::Box> tabLabel_;
    Gtk::Box* titleBox_ = nullptr;
    Gtk::Label* nameLabel_ = nullptr;
    Gtk::Label* extensionLabel_ = nullptr;
    Gtk::Label* editedLabel_ = nullptr;
    std::string title_;
    bool edited_ = false;
    bool closed_ = false;
    bool closing_ = false;
    std::weak_ptr<TabPageDelegate> delegate_;
    Gtk::Widget* headerContent_ = nullptr;
    Gtk::Box* headerTitleSlot_ = nullptr;
    int tabRowLeadingInset_ = 0;
};

} // namespace penvarro::platform::gtk
