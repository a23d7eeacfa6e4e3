/*
 * Drives the window toolbar, its More menu and its tooltips on real GTK widgets, with scripted
 * alerts and a scripted window context around them. A test usually opens a window through the
 * fixture, changes the toolbar model, the history or the file, then reads the result from the
 * view, the clipboard, the file's attributes or a recording tooltip panel. Work that finishes
 * later is awaited by running the main loop until a condition holds, with a limit of 20 seconds.
 * History recorded by a test reaches the Back button after refreshToolbar(), and the tests call
 * updateMoreMenu(true) before they inspect the menu's contents.
 */
#include "model/FileTagSet.h"
#include "windows/PenvarroWindowController.h"
#include "state/WindowServices.h"
#include "state/WindowSidebar.h"

#include "PenvarroWindowControllerTestAccess.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <cerrno>
#include <sys/xattr.h>

#include "detail/LinkTooltip.h"
#include "detail/TooltipViewTracker.h"
#include "documents/PenvarroDocument.h"
#include "ScriptedAlertPresenter.h"
#include "ScriptedSaveDialogPresenter.h"
#include "ScriptedVersionHistoryService.h"
#include "filetree/FileTagStore.h"
#include "filetree/LocationStore.h"
#include "filetree/SidebarController.h"
#include "platform/Defaults.h"
#include "platform/NotificationCenter.h"
#include "platform/gtk/MenuTracking.h"
#include "platform/gtk/TabGroup.h"
#include "platform/gtk/TabGroupManager.h"
#include "state/AppState.h"
#include "state/WindowRegistry.h"
#include "windows/LongPressToolbarButton.h"
#include "editing/FileTagColorMenuView.h"
#include "windows/MoreMenuView.h"
#include "windows/ToolbarItemCatalog.h"
#include "windows/ToolbarView.h"
#include "ScriptedWindowContext.h"

namespace toolbarViewTests {

using namespace penvarro;
using namespace std::chrono_literals;
using platform::FileURL;
using platform::gtk::TabGroupManager;
using test::runMainLoopFor;
using test::runMainLoopUntil;
using windows::PenvarroWindowController;
namespace toolbar = windows::toolbar;

namespace {

// The tag colour row among the widgets of the More menu's popover (null when it shows none).
editing::FileTagColorMenuView* tagRowIn(Gtk::Widget& widget) {
    // The search is depth first and tests the widget itself before its children, so the first
    // match in child order wins.
    if (auto* row = dynamic_cast<editing::FileTagColorMenuView*>(&widget)) return row;
    for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling()) {
        if (auto* row = tagRowIn(*child)) return row;
    }
    return nullptr;
}

// Owns what a toolbar window needs: a temporary directory, defaults, app state, registry and tab
// groups, all new for each test. Windows made by documentWindow() stay alive in controllers_ until
// TearDown(), whatever the test does with its own pointer.
class ToolbarViewTests : public testing::Test {
protected:
    // GTK must be initialised before any widget exists, and gtkmm's wrappers need their own setup
    // because no Gtk::Application is created here to do it. The derived tooltip suite inherits
    // this and runs it again; a repeated gtk_init() returns at once.
    static void SetUpTestSuite() {
        gtk_init();
        Gtk::init_gtkmm_internals();
    }

    void SetUp() override {
        state::AppState::Options options;
        // The app state gets a plain pointer, so defaults_ has to outlive appState_; the order in
        // which the members are declared ensures that.
        options.defaults = defaults_.get();
        appState_ = std::make_unique<state::AppState>(options);
    }

    void TearDown() override {
        // Windows go first, then the tab groups they were placed in. The short run of the main
        // loop afterwards lets work queued by closing finish while the app state, the registry and
        // the documents still exist.
        controllers_.clear();
        groups_.reset();
        runMainLoopFor(30ms);
    }

    // Builds a document and its window, waits for the content and presents the window. Without a
    // path no file URL is set, which gives the untitled document that some tests need.
    std::shared_ptr<PenvarroWindowController> documentWindow(const std::optional<std::filesystem::path>& path) {
        auto c = windows::scriptedWindowContext(*appState_, registry_, *groups_, *defaults_, alerts_);
        // Replaces the update check with a counter, so a test can prove that the toolbar item
        // reached the context's callback.
        c.checkForUpdates = [this] { ++updateChecks_; };
        documents::PenvarroDocumentServices services;
        services.alerts = alerts_;
        auto document = documents::PenvarroDocument::create(services);
        if (path) document->setFileURL(FileURL::fromPath(*path));
        auto controller = PenvarroWindowController::makeWindowControllers(document, c);
        // The window shows the file at once; its text arrives from the background.
        platform::runBlocking(controller->documentController()->reading()->waitForContent());
        // Both lists hold shared references, so the returned pointer may be dropped by the test
        // without ending the window or its document.
        documents_.push_back(document);
        controllers_.push_back(controller);
        controller->present();
        return controller;
    }

    // Reads the clipboard's text (waits for the answer).
    static std::optional<std::string> clipboardText(const Glib::RefPtr<Gdk::Clipboard>& clipboard) {
        // Both locals are captured by reference in the callback, so the function has to stay in
        // the wait below until the answer has come.
        std::optional<std::string> text;
        bool done = false;
        clipboard->read_text_async([&](Glib::RefPtr<Gio::AsyncResult>& result) {
            // read_text_finish() throws when the clipboard holds no readable text. The error is
            // swallowed and done is still set, so that case ends the wait and returns nullopt.
            try {
                text = clipboard->read_text_finish(result);
            } catch (const Glib::Error&) {}
            done = true;
        });
        EXPECT_TRUE(runMainLoopUntil([&] { return done; }, 20s));
        return text;
    }

    // Has to stay the first member: the initialiser of defaults_ asks it for a path, and members
    // are initialised in the order of declaration.
    test::TempDir dir_;
    std::unique_ptr<platform::Defaults> defaults_ = std::make_unique<platform::Defaults>(dir_.path() / "defaults.json");
    std::unique_ptr<state::AppState> appState_;
    state::WindowRegistry registry_;
    std::unique_ptr<TabGroupManager> groups_ = std::make_unique<TabGroupManager>();
    std::shared_ptr<documents::ScriptedAlertPresenter> alerts_ = std::make_shared<documents::ScriptedAlertPresenter>();
    std::vector<std::shared_ptr<documents::PenvarroDocument>> documents_;
    std::vector<std::shared_ptr<PenvarroWindowController>> controllers_;
    int updateChecks_ = 0;
};

} // namespace

TEST_F(ToolbarViewTests, EveryIconNameExistsInTheTheme) {
    // The lookup goes to the icon theme of the running display, so the result depends on the icons
    // installed there. On a failure the message names both the symbol and the icon it maps to.
    auto theme = Gtk::IconTheme::get_for_display(Gdk::Display::get_default());
    for (const auto& [symbol, icon] : windows::toolbarSymbolIcons())
        EXPECT_TRUE(theme->has_icon(std::string(icon))) << symbol << " → " << icon;
}

TEST_F(ToolbarViewTests, ItemsAreFoundByIdentifierAndHideInPlace) {
    auto window = documentWindow(dir_.write("a.md", "a"));
    auto& view = window->toolbar().view();
    // Hidden items are part of this list: toggleDiff is expected in it although its widget is
    // invisible. An item that does not apply, such as the HTML group for a Markdown file, is
    // missing from it altogether.
    auto identifiers = view.itemIdentifiers();
    // A Markdown file: the HTML group and its space are gone from the default row.
    std::vector<std::string> expected{
        std::string(toolbar::toggleSidebar),   std::string(toolbar::sidebarTrackingSeparator),
        std::string(toolbar::flexibleSpace),   std::string(toolbar::navigateBack),
        std::string(toolbar::navigateForward), std::string(toolbar::toggleDiff),
        std::string(toolbar::readingMode),     std::string(toolbar::newDocument),
        std::string(toolbar::moreMenu)};
    EXPECT_EQ(identifiers, expected);
    // Show Diff is hidden without Git state; hiding keeps the order.
    ASSERT_NE(view.itemWidget(toolbar::toggleDiff), nullptr);
    EXPECT_FALSE(view.itemWidget(toolbar::toggleDiff)->get_visible());
    // Hiding through the model must change visibility alone. Were the item removed instead, the
    // identifiers compared two lines below would shrink from nine to eight.
    view.model().setItemHidden(toolbar::readingMode, true);
    EXPECT_FALSE(view.itemWidget(toolbar::readingMode)->get_visible());
    EXPECT_EQ(view.itemIdentifiers(), expected);
    view.model().setItemHidden(toolbar::readingMode, false);
    EXPECT_TRUE(view.itemWidget(toolbar::readingMode)->get_visible());
    // The row's widgets follow the model's order.
    auto* child = view.widget().get_first_child();
    // Walks the children and the expected identifiers in step. Hidden widgets count too, so
    // toggleDiff must still occupy its place between navigateForward and readingMode.
    for (const auto& id : expected) {
        ASSERT_NE(child, nullptr);
        EXPECT_EQ(child, view.itemWidget(id)) << id;
        child = child->get_next_sibling();
    }
}

TEST_F(ToolbarViewTests, HTMLFileShowsTheDisplayModeGroupBeforeBack) {
    // The extension is in capitals on purpose: the file must count as HTML whatever the case of
    // its extension.
    auto window = documentWindow(dir_.write("page.HTML", "<p>x</p>"));
    auto ids = window->toolbar().view().itemIdentifiers();
    auto group = std::find(ids.begin(), ids.end(), toolbar::htmlDisplayMode);
    ASSERT_NE(group, ids.end());
    EXPECT_EQ(*(group + 1), toolbar::space);
    EXPECT_EQ(*(group + 2), toolbar::navigateBack);
}

TEST_F(ToolbarViewTests, UpdateIndicatorAppearsWithAVersionAndStartsACheck) {
    auto window = documentWindow(dir_.write("a.md", "a"));
    // Before a version is known the item is absent, not merely hidden, so the view has no widget
    // to return.
    EXPECT_EQ(window->toolbar().view().itemWidget(toolbar::updateIndicator), nullptr);
    appState_->updaterPresenter().setAvailableVersion("2.0");
    ASSERT_TRUE(runMainLoopUntil(
        [&] { return window->toolbar().view().itemWidget(toolbar::updateIndicator) != nullptr; }, 20s));
    // Position 1 is directly after the first item, which is the sidebar toggle in the default row.
    EXPECT_EQ(window->toolbar().model().indexOf(toolbar::updateIndicator), 1u);
    auto* indicator = window->toolbar().view().itemWidget(toolbar::updateIndicator);
    auto* tracker = detail::TooltipViewTracker::of(*indicator);
    ASSERT_NE(tracker, nullptr);
    EXPECT_EQ(tracker->label(), "Update now");
    // The text comes from the tracker's panel. With GTK's own tooltip switched on as well, the
    // pointer would bring up two.
    EXPECT_FALSE(indicator->get_has_tooltip());
    window->toolbar().performToolbarItem(toolbar::updateIndicator);
    EXPECT_EQ(updateChecks_, 1);
}

TEST_F(ToolbarViewTests, HoldingBackShowsTheHistoryAndAnEntryOpensWithoutRewritingIt) {
    auto a = dir_.write("a.md", "a"), b = dir_.write("b.md", "b"), c = dir_.write("c.md", "c");
    auto window = documentWindow(c);
    std::vector<FileURL> opened;
    // Takes the place of opening the file, so the test sees which URL the history asks for while
    // the window keeps showing its document.
    internals(window).openFromHistory() = [&](const FileURL& url) { opened.push_back(url); };
    auto& history = window->windowState()->services().navigationHistory();
    // After the three visits the current entry is c.md at index 2, with a.md at 0 and b.md at 1
    // behind it.
    for (const auto& p : {a, b, c}) history.recordVisit(FileURL::fromPath(p));
    window->refreshToolbar();
    // The view hands out plain widgets; the press state and the history popover belong to the
    // concrete button type, hence the cast.
    auto* back = dynamic_cast<windows::LongPressToolbarButton*>(
        window->toolbar().view().itemWidget(windows::toolbar::navigateBack));
    ASSERT_NE(back, nullptr);
    ASSERT_TRUE(back->get_sensitive());
    back->pressState().press();
    // The popover appears only after the button has been held for a while, so the main loop must
    // run between press and release.
    ASSERT_TRUE(runMainLoopUntil([&] { return back->historyPopover() != nullptr; }, 20s));
    back->pressState().release(true);
    EXPECT_TRUE(opened.empty()); // a long press sends nothing
    auto before = history.entries();
    // The popover counts from the nearest entry backwards: 0 is b.md and 1 is a.md. Choosing 1
    // therefore moves the current index from 2 to 0.
    back->activateHistoryEntry(1); // a.md: b is nearest
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened.front(), FileURL::fromPath(a));
    EXPECT_EQ(history.currentIndex(), 0);
    // Going back moves the index but must leave the entries as they were, so that b.md and c.md
    // can still be reached by going forward.
    EXPECT_EQ(history.entries(), before);
}

TEST_F(ToolbarViewTests, ClickOnBackGoesBackOnce) {
    auto a = dir_.write("a.md", "a"), b = dir_.write("b.md", "b");
    auto window = documentWindow(b);
    std::vector<FileURL> opened;
    internals(window).openFromHistory() = [&](const FileURL& url) { opened.push_back(url); };
    auto& history = window->windowState()->services().navigationHistory();
    history.recordVisit(FileURL::fromPath(a));
    history.recordVisit(FileURL::fromPath(b));
    window->refreshToolbar();
    auto* back = dynamic_cast<windows::LongPressToolbarButton*>(
        window->toolbar().view().itemWidget(windows::toolbar::navigateBack));
    // The main loop does not run between press and release, so the hold cannot complete and the
    // release counts as a click. With a.md and b.md visited, one step back from b.md is a.md.
    back->pressState().press();
    back->pressState().release(true);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened.front(), FileURL::fromPath(a));
    EXPECT_EQ(back->historyPopover(), nullptr);
}

TEST_F(ToolbarViewTests, CopyPathAndCopyPutThePathAndTheFileOnTheClipboard) {
    auto path = dir_.write("notes/plan.md", "# Plan\n");
    auto window = documentWindow(path);
    auto clipboard = window->page()->widget().get_clipboard();
    window->moreMenu().moreMenuCopyPath();
    EXPECT_EQ(clipboardText(clipboard), path.string());

    window->moreMenu().moreMenuCopyFile();
    auto formats = clipboard->get_formats();
    // The two formats serve different readers: text/uri-list is what other programs ask for, while
    // the file list type is what GTK code reads directly.
    EXPECT_TRUE(formats->contain_mime_type("text/uri-list"));
    EXPECT_TRUE(formats->contain_gtype(GDK_TYPE_FILE_LIST));
    bool done = false;
    std::vector<std::string> files;
    // The C call takes one pointer of user data, so the addresses of both results travel together
    // in a pair. They point at locals of this test, which stays in the wait below until the
    // callback has run.
    gdk_clipboard_read_value_async(
        clipboard->gobj(), GDK_TYPE_FILE_LIST, G_PRIORITY_DEFAULT, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            auto* out = static_cast<std::pair<bool*, std::vector<std::string>*>*>(data);
            // A failed read returns null; then no file is recorded, but the callback still reports
            // that it is done, so the comparison at the end fails instead of the wait.
            if (const GValue* value = gdk_clipboard_read_value_finish(GDK_CLIPBOARD(source), result, nullptr)) {
                auto* list = static_cast<GSList*>(g_value_get_boxed(value));
                for (auto* l = list; l; l = l->next) {
                    // g_file_get_path() returns a new string that must be freed, or null for a
                    // file without a local path, which is recorded as an empty string. The list
                    // itself belongs to the clipboard's value and is not freed here.
                    char* p = g_file_get_path(G_FILE(l->data));
                    out->second->push_back(p ? p : "");
                    g_free(p);
                }
            }
            *out->first = true;
        },
        new std::pair<bool*, std::vector<std::string>*>(&done, &files));
    ASSERT_TRUE(runMainLoopUntil([&] { return done; }, 20s));
    EXPECT_EQ(files, std::vector<std::string>{path.string()});
}

TEST_F(ToolbarViewTests, UntitledDocumentCopiesNothing) {
    auto window = documentWindow(std::nullopt);
    auto clipboard = window->page()->widget().get_clipboard();
    // A known text goes in first, so that an action which cleared or replaced the clipboard would
    // show in the comparison.
    clipboard->set_text("before");
    window->moreMenu().moreMenuCopyPath();
    window->moreMenu().moreMenuCopyFile();
    EXPECT_EQ(clipboardText(clipboard), "before");
    window->moreMenu().updateMoreMenu(true);
    // Tags are stored on a file, so a document without one must offer no colour row.
    EXPECT_FALSE(window->moreMenu().model().fileTagRow());
}

TEST_F(ToolbarViewTests, RevealInSidebarInsideAndOutsidePinnedLocations) {
    auto pinned = dir_.path() / "pinned";
    auto inside = dir_.write("pinned/sub/in.md", "x");
    auto outside = dir_.write("loose/out.md", "y");
    const auto& store = appState_->locationStore();
    // The folder exists by now because writing the file beneath it created it. The location is
    // pinned before either window opens, so both reveals are resolved against the same store.
    store->addPinnedLocations(store->makePinnedLocations({FileURL::fromPath(pinned)}));
    ASSERT_EQ(store->pinnedLocations().size(), 1u);

    auto inWindow = documentWindow(inside);
    inWindow->moreMenu().moreMenuRevealInSidebar();
    const auto& inSidebar = inWindow->windowState()->sidebar().sidebarController();
    // Read straight after the call, without running the main loop: the request has to be in place
    // by the time the action returns.
    ASSERT_TRUE(inSidebar->pendingReveal());
    EXPECT_EQ(inSidebar->pendingReveal()->url, FileURL::fromPath(inside));
    // Compared with the path as the store keeps it, which need not be spelled like the one passed
    // in.
    EXPECT_EQ(inSidebar->pendingReveal()->navigationRootURL,
              FileURL::fromPath(store->pinnedLocations()[0].lastKnownPath));

    auto outWindow = documentWindow(outside);
    outWindow->moreMenu().moreMenuRevealInSidebar();
    const auto& outSidebar = outWindow->windowState()->sidebar().sidebarController();
    ASSERT_TRUE(outSidebar->pendingReveal());
    EXPECT_EQ(outSidebar->pendingReveal()->url, FileURL::fromPath(outside));
    // No pinned location contains the file, so there is no root to navigate from and no pin to
    // select; the sidebar switches to browsing by hand instead.
    EXPECT_FALSE(outSidebar->pendingReveal()->navigationRootURL);
    EXPECT_FALSE(outSidebar->selectedPin());
    EXPECT_EQ(outSidebar->navigationSource, filetree::NavigationSource::manualBrowse);
    // The tree is rooted at the file's folder once it has loaded.
    ASSERT_TRUE(runMainLoopUntil([&] { return outSidebar->fileTreeRoot() != nullptr; }, 20s));
    EXPECT_EQ(outSidebar->fileTreeRoot()->url().path(), FileURL::fromPath(dir_.path() / "loose").path());
}

TEST_F(ToolbarViewTests, TagColoursOfTheFileAreShownChecked) {
    auto path = dir_.write("tagged.md", "x");
    // Tags are separated by commas in one attribute value. The array has 12 bytes with its
    // terminator, and sizeof(tags) - 1 writes the 11 that make up the text.
    const char tags[] = "Red,Project";
    if (setxattr(path.c_str(), "user.xdg.tags", tags, sizeof(tags) - 1, 0) != 0) {
        // A file system without user attributes cannot run this test, so it is skipped there; any
        // other error is a real failure. The attribute has to be written before the window opens,
        // so that the menu finds it.
        if (errno == ENOTSUP || errno == EOPNOTSUPP)
            GTEST_SKIP() << "no user extended attributes under " << dir_.path();
        FAIL() << "setxattr failed: " << errno;
    }
    auto window = documentWindow(path);
    window->moreMenu().updateMoreMenu(true);
    auto* view = window->moreMenu().view();
    ASSERT_NE(view, nullptr);
    auto* row = tagRowIn(view->popover());
    ASSERT_NE(row, nullptr);
    // Red is label 6. "Project" matches no colour, so it must not add a number to the set.
    EXPECT_EQ(row->selectedLabelNumbers(), std::set<int>{6});
    EXPECT_TRUE(row->buttonForLabel(6)->isTagSelected());
    EXPECT_FALSE(row->buttonForLabel(2)->isTagSelected());
    // A refresh for the same file keeps the menu and its row; opening builds them anew.
    const auto menu = view->menu();
    // The same addresses are expected after this call: rebuilding on every refresh would replace
    // the row under a user who has the menu open.
    window->refreshToolbar();
    EXPECT_EQ(view->menu(), menu);
    EXPECT_EQ(tagRowIn(view->popover()), row);
    // Passing true forces a new menu, as opening does. The old row must not be used from here on,
    // so it is looked up again before its selection is read.
    window->moreMenu().updateMoreMenu(true);
    EXPECT_NE(view->menu(), menu);
    auto* rebuilt = tagRowIn(view->popover());
    ASSERT_NE(rebuilt, nullptr);
    EXPECT_EQ(rebuilt->selectedLabelNumbers(), std::set<int>{6});
}

TEST_F(ToolbarViewTests, APickedColourIsWrittenToTheFile) {
    auto path = dir_.write("pick.md", "x");
    // A tag that is not a colour is already on the file, so the test can show that picking a
    // colour adds to the tags and does not replace them.
    const char tags[] = "Project";
    if (setxattr(path.c_str(), "user.xdg.tags", tags, sizeof(tags) - 1, 0) != 0) {
        if (errno == ENOTSUP || errno == EOPNOTSUPP)
            GTEST_SKIP() << "no user extended attributes under " << dir_.path();
        FAIL() << "setxattr failed: " << errno;
    }
    auto window = documentWindow(path);
    window->moreMenu().updateMoreMenu(true);
    auto* view = window->moreMenu().view();
    ASSERT_NE(view, nullptr);
    auto* row = tagRowIn(view->popover());
    ASSERT_NE(row, nullptr);
    // Emitting the signal on the C object runs the same handlers as a click by the user.
    g_signal_emit_by_name(row->buttonForLabel(2)->gobj(), "clicked");
    // The name is taken from the tag set rather than spelled out, so the test follows whatever
    // label 2 is called there.
    const auto green = model::FileTagSet::systemLabelName(2);
    ASSERT_TRUE(green);
    EXPECT_TRUE(runMainLoopUntil(
        [&] {
            // Reads the file again on each pass, since the write may land later. Order matters in
            // the comparison: "Project" stays first and the colour follows it.
            return filetree::FileTagStore::read(path.string()).names() == std::vector<std::string>{"Project", *green};
        },
        20s));
}

TEST_F(ToolbarViewTests, MoreMenuShowsShortcutsAndWindowActions) {
    auto window = documentWindow(dir_.write("a.md", "a"));
    window->moreMenu().updateMoreMenu(true);
    auto* view = window->moreMenu().view();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->actions()->has_action("moreMenuCopyPath"));
    EXPECT_TRUE(view->actions()->has_action("toggleReadingMode"));
    EXPECT_EQ(windows::MoreMenuView::acceleratorFor(model::AppShortcut::fullWidth).empty(), false);
    // Labels as shown, with the file manager's name.
    std::vector<std::string> labels;
    auto menu = view->menu();
    // The menu is a list of sections that hold the items, so labels are gathered one level down;
    // an entry without a section link is passed over. A missing label, or one that is not a
    // string, comes back as null.
    for (int s = 0; s < menu->get_n_items(); ++s) {
        auto section = menu->get_item_link(s, Gio::MenuModel::Link::SECTION);
        if (!section) continue;
        for (int i = 0; i < section->get_n_items(); ++i) {
            auto label = section->get_item_attribute(i, Gio::MenuModel::Attribute::LABEL, Glib::VARIANT_TYPE_STRING);
            if (label) labels.push_back(Glib::VariantBase::cast_dynamic<Glib::Variant<Glib::ustring>>(label).get());
        }
    }
    EXPECT_NE(std::find(labels.begin(), labels.end(), "Show in File Manager"), labels.end());
    EXPECT_NE(std::find(labels.begin(), labels.end(), "Copy Path"), labels.end());
    // An action that does not apply is left out of the menu, not shown disabled, so its label must
    // not be found at all.
    EXPECT_EQ(std::find(labels.begin(), labels.end(), "Show Diff"), labels.end()); // no Git state
}

TEST_F(ToolbarViewTests, CustomizedArrangementIsSavedAndKeepsImmovableItems) {
    auto window = documentWindow(dir_.write("a.md", "a"));
    auto* more = window->toolbar().view().moreMenuButton();
    // Two items are asked for and five result: the sidebar toggle and its separator are put back
    // in front and the More button at the end, since these three cannot be removed.
    window->toolbar().model().setItemIdentifiers({std::string(toolbar::fullWidth), std::string(toolbar::navigateBack)});
    EXPECT_EQ(window->toolbar().view().itemIdentifiers(),
              (std::vector<std::string>{std::string(toolbar::toggleSidebar),
                                        std::string(toolbar::sidebarTrackingSeparator), std::string(toolbar::fullWidth),
                                        std::string(toolbar::navigateBack), std::string(toolbar::moreMenu)}));
    // The More button survives the rearrangement with its menu.
    EXPECT_EQ(window->toolbar().view().moreMenuButton(), more);
    // The saved list is the completed arrangement, not the request: 2 requested items plus 3
    // immovable ones make 5.
    auto saved = defaults_->stringArrayForKey(windows::ToolbarModel::configurationKey);
    ASSERT_TRUE(saved);
    EXPECT_EQ(saved->size(), 5u);
}

// The toolbar lives in the header bar, one row with the title: the leading items, the title in
// the first flexible space, then the rest. With two tabs the bar shows the selected window's
// row; a window whose row has no flexible space shows the title after its items.
TEST_F(ToolbarViewTests, TheHeaderBarHoldsTheSelectedWindowsItemsAndTheTitle) {
    auto first = documentWindow(dir_.write("a.md", "a"));
    auto second = documentWindow(dir_.write("b.md", "b"));
    // Puts the second window's page into the first one's group, so both rows now compete for a
    // single header bar.
    groups_->join(second->page(), *first->page());
    auto* group = first->page()->group();
    ASSERT_NE(group, nullptr);
    group->select(*second->page());
    auto& header = group->headerBar();
    // A null widget counts as not in the header, so an item missing from a row fails the check
    // instead of crashing it.
    auto inHeader = [&](Gtk::Widget* widget) { return widget && widget->is_ancestor(header); };
    auto& title = const_cast<Gtk::Label&>(group->headerTitleLabel());
    auto& secondRow = second->toolbar().view();
    for (auto id : {toolbar::toggleSidebar, toolbar::navigateBack, toolbar::readingMode, toolbar::moreMenu})
        EXPECT_TRUE(inHeader(secondRow.itemWidget(id))) << id;
    // The unselected window keeps its row and widgets, but they must be out of the header;
    // otherwise two Back buttons would stand there.
    EXPECT_FALSE(inHeader(first->toolbar().view().itemWidget(toolbar::navigateBack)));
    EXPECT_TRUE(title.is_ancestor(secondRow.titleSlot()));
    EXPECT_EQ(secondRow.titleSlot().get_parent(), secondRow.itemWidget(toolbar::flexibleSpace));
    EXPECT_EQ(title.get_text(), "b.md");
    // Nothing of the document window's own page is chrome.
    EXPECT_FALSE(secondRow.widget().is_ancestor(second->page()->widget()));

    // Switching back must swap the rows both ways and move the same title label into the other
    // row's slot with the other document's name.
    group->select(*first->page());
    EXPECT_TRUE(inHeader(first->toolbar().view().itemWidget(toolbar::navigateBack)));
    EXPECT_FALSE(inHeader(secondRow.itemWidget(toolbar::navigateBack)));
    EXPECT_TRUE(title.is_ancestor(first->toolbar().view().titleSlot()));
    EXPECT_EQ(title.get_text(), "a.md");

    // Without a flexible space the title follows the items.
    first->toolbar().model().setItemIdentifiers(
        {std::string(toolbar::navigateBack), std::string(toolbar::newDocument)});
    auto& row = first->toolbar().view().widget();
    EXPECT_EQ(row.get_last_child(), &first->toolbar().view().titleSlot());
    EXPECT_TRUE(title.is_ancestor(header));
    // The title must return from the end of the row to the space as soon as there is one again,
    // without leaving the header on the way.
    first->toolbar().model().setItemIdentifiers(
        {std::string(toolbar::navigateBack), std::string(toolbar::flexibleSpace), std::string(toolbar::newDocument)});
    EXPECT_EQ(first->toolbar().view().titleSlot().get_parent(),
              first->toolbar().view().itemWidget(toolbar::flexibleSpace));
    EXPECT_TRUE(title.is_ancestor(header));

    // A tab moved to a window of its own takes its row to that window's header bar.
    auto& own = groups_->detach(second->page());
    own.present();
    EXPECT_TRUE(secondRow.itemWidget(toolbar::navigateBack)->is_ancestor(own.headerBar()));
    EXPECT_TRUE(own.headerTitleLabel().is_ancestor(secondRow.titleSlot()));
    EXPECT_TRUE(title.is_ancestor(first->toolbar().view().titleSlot()));
}

// --- Tooltips ---

namespace {

// A tooltip panel that records what the toolbar's trackers ask of it.
class RecordingTooltipPanel : public detail::TooltipPanelPort {
public:
    // The owner is an identity and nothing more: it is compared by address and not used as an
    // object here. Null means that no tooltip is shown, so visibility follows from it.
    const void* currentOwner() const override { return owner; }
    bool isVisible() const override { return owner != nullptr; }
    void show(const std::string& label, const std::vector<model::AppShortcut>& shortcuts, Gtk::Widget& anchor,
              const editor::EditorRect&, const void* who) override {
        shown.push_back(label);
        shownShortcuts.push_back(shortcuts);
        anchors.push_back(&anchor);
        owner = who;
    }
    void hide() override {
        // Counts each request, even when nothing is shown, so a superfluous hide also shows up in
        // the tests.
        ++hides;
        owner = nullptr;
    }
    std::vector<std::string> shown;
    std::vector<std::vector<model::AppShortcut>> shownShortcuts;
    std::vector<Gtk::Widget*> anchors;
    const void* owner = nullptr;
    int hides = 0;
};

class ToolbarTooltipTest : public ToolbarViewTests {
protected:
    void SetUp() override {
        ToolbarViewTests::SetUp();
        // The recorder is installed before the test opens a window, so the trackers' requests go
        // to it from the start.
        detail::TooltipPanelPort::setShared(panel_);
    }
    void TearDown() override {
        // The windows close first, while the recorder is still the shared panel, so anything the
        // trackers ask for during closing reaches it. Clearing it afterwards keeps it from leaking
        // into later tests.
        ToolbarViewTests::TearDown();
        detail::TooltipPanelPort::setShared(nullptr);
    }

    // The pointer at the centre of `widget`, as the toolbar row reports it to `widget`'s tracker
    // and to every other tracker of the row.
    static void pointerOver(Gtk::Widget& widget) {
        auto* row = widget.get_parent();
        ASSERT_NE(row, nullptr);
        double x = 0, y = 0;
        // The controllers report positions in the row's coordinates, so the centre is translated:
        // a widget 32 wide that starts at x = 40 gives x = 56. The widget must be laid out by now,
        // or its size is zero.
        ASSERT_TRUE(widget.translate_coordinates(*row, widget.get_width() / 2.0, widget.get_height() / 2.0, x, y));
        // Each tracker receives the same point and works out for itself whether it lies in its
        // widget. That is how the one that was left learns to hide.
        for (auto* child = row->get_first_child(); child; child = child->get_next_sibling()) {
            auto* tracker = detail::TooltipViewTracker::of(*child);
            if (tracker && tracker->motionController())
                g_signal_emit_by_name(tracker->motionController()->gobj(), "motion", x, y);
        }
    }

    std::shared_ptr<RecordingTooltipPanel> panel_ = std::make_shared<RecordingTooltipPanel>();
};

} // namespace

TEST_F(ToolbarTooltipTest, EveryItemWithATooltipHasItsTrackerAndNoToolkitTooltip) {
    auto window = documentWindow(dir_.write("a.md", "a"));
    auto& view = window->toolbar().view();
    int tracked = 0;
    for (const auto& id : view.itemIdentifiers()) {
        auto* widget = view.itemWidget(id);
        ASSERT_NE(widget, nullptr) << id;
        EXPECT_FALSE(widget->get_has_tooltip()) << id;
        const auto spec = windows::toolbarItemSpec(id);
        auto* tracker = detail::TooltipViewTracker::of(*widget);
        // Spaces and separators have no tooltip text in their specification, and for them a
        // tracker would be an error.
        if (spec.tooltip.empty()) {
            EXPECT_EQ(tracker, nullptr) << id;
            continue;
        }
        ASSERT_NE(tracker, nullptr) << id;
        EXPECT_EQ(tracker->label(), spec.tooltip);
        EXPECT_EQ(tracker->shortcuts(), spec.shortcuts);
        ++tracked;
    }
    // The default row has nine items; the separator and the flexible space carry no tooltip. The
    // hidden diff button still counts, as hiding leaves its tracker in place.
    EXPECT_EQ(tracked, 7); // sidebar, back, forward, diff, reading mode, new document, more
}

TEST_F(ToolbarTooltipTest, EnteringAButtonShowsItsCapsAndTheNextButtonTakesOver) {
    auto window = documentWindow(dir_.write("a.md", "a"));
    auto& view = window->toolbar().view();
    auto* back = view.itemWidget(toolbar::navigateBack);
    auto* forward = view.itemWidget(toolbar::navigateForward);
    // The pointer position is computed from the buttons' sizes, so both must be on screen first.
    ASSERT_TRUE(
        runMainLoopUntil([&] { return back->get_mapped() && forward->get_mapped() && forward->get_width() > 0; }, 20s));
    // Without history both are disabled, and still explain themselves.
    EXPECT_FALSE(back->get_sensitive());
    pointerOver(*back);
    ASSERT_EQ(panel_->shown, std::vector<std::string>{"Back"});
    EXPECT_EQ(panel_->shownShortcuts[0], std::vector<model::AppShortcut>{model::AppShortcut::navigateBack});
    EXPECT_EQ(panel_->anchors[0], back);
    EXPECT_EQ(panel_->owner, detail::TooltipViewTracker::of(*back));
    // Back comes before Forward in the row, so its tracker gets the motion first and hides its
    // tooltip, and then Forward shows its own: one hide, two shows.
    pointerOver(*forward);
    EXPECT_EQ(panel_->hides, 1);
    EXPECT_EQ(panel_->shown, (std::vector<std::string>{"Back", "Forward"}));
    EXPECT_EQ(panel_->owner, detail::TooltipViewTracker::of(*forward));
    // The link hover took over: leaving the toolbar leaves its tooltip alone.
    panel_->owner = &detail::LinkTooltipOwnerSentinel::shared();
    for (auto* child = forward->get_parent()->get_first_child(); child; child = child->get_next_sibling()) {
        if (auto* tracker = detail::TooltipViewTracker::of(*child); tracker && tracker->motionController())
            g_signal_emit_by_name(tracker->motionController()->gobj(), "leave");
    }
    EXPECT_EQ(panel_->hides, 1);
}

TEST_F(ToolbarTooltipTest, AParkedItemComesBackWithItsTracker) {
    auto window = documentWindow(dir_.write("a.md", "a"));
    auto& model = window->toolbar().model();
    // The address is kept to prove that removing an item parks its widget: the same button and the
    // same tracker have to come back, not new ones.
    auto* widget = window->toolbar().view().itemWidget(toolbar::newDocument);
    auto* tracker = detail::TooltipViewTracker::of(*widget);
    ASSERT_NE(tracker, nullptr);
    const auto arranged = model.itemIdentifiers();
    model.setItemIdentifiers({std::string(toolbar::navigateBack)});
    EXPECT_EQ(window->toolbar().view().itemWidget(toolbar::newDocument), nullptr);
    model.setItemIdentifiers(arranged);
    EXPECT_EQ(window->toolbar().view().itemWidget(toolbar::newDocument), widget);
    EXPECT_EQ(detail::TooltipViewTracker::of(*widget), tracker);
    ASSERT_NE(tracker->motionController(), nullptr);
    // The motion controller sits on the row, not on the button, so it must be attached again when
    // the item returns. Without that the button would come back without its tooltip.
    EXPECT_EQ(tracker->motionController()->get_widget(), widget->get_parent());
}

TEST_F(ToolbarTooltipTest, TheToolbarsMenusNoteTheirTracking) {
    auto a = dir_.write("a.md", "a"), b = dir_.write("b.md", "b");
    auto window = documentWindow(b);
    auto& history = window->windowState()->services().navigationHistory();
    history.recordVisit(FileURL::fromPath(a));
    history.recordVisit(FileURL::fromPath(b));
    window->refreshToolbar();
    std::vector<const void*> menus;
    // The notification's object is recorded as a bare address, which is enough to tell which menu
    // began tracking.
    auto observer = platform::NotificationCenter::defaultCenter().addObserver(
        platform::gtk::menuDidBeginTrackingNotification,
        [&](const platform::Notification& notice) { menus.push_back(notice.object); });

    // The More menu.
    window->moreMenu().updateMoreMenu(true);
    auto* more = window->toolbar().view().moreMenuButton();
    ASSERT_NE(more, nullptr);
    more->popup();
    ASSERT_TRUE(runMainLoopUntil([&] { return !menus.empty(); }, 20s));
    EXPECT_EQ(menus.back(), more->get_popover());
    more->popdown();
    // The history of a held Back.
    auto* back = dynamic_cast<windows::LongPressToolbarButton*>(
        window->toolbar().view().itemWidget(windows::toolbar::navigateBack));
    back->pressState().press();
    ASSERT_TRUE(runMainLoopUntil([&] { return back->historyPopover() != nullptr; }, 20s));
    back->pressState().release(true);
    // Exactly one further notice is expected for the history, so a menu that announced itself
    // twice would fail here.
    ASSERT_EQ(menus.size(), 2u);
    EXPECT_EQ(menus.back(), back->historyPopover());
    back->historyPopover()->popdown();
    // "Customize Toolbar…".
    window->toolbar().view().contextMenu().popup();
    ASSERT_EQ(menus.size(), 3u);
    EXPECT_EQ(menus.back(), &window->toolbar().view().contextMenu());
    window->toolbar().view().contextMenu().popdown();
}

} // namespace toolbarViewTests
