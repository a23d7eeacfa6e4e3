// Files dropped on a document window, through its drop target and the real window router.
#include "windows/WindowDropView.h"

#include "RealWindowsTest.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include "documents/PenvarroDocument.h"
#include "ScriptedAlertPresenter.h"
#include "ScriptedSaveDialogPresenter.h"
#include "ScriptedVersionHistoryService.h"
#include "platform/Defaults.h"
#include "platform/Log.h"
#include "platform/gtk/TabGroup.h"
#include "platform/gtk/TabGroupManager.h"
#include "platform/gtk/TabPage.h"
#include "state/AppState.h"
#include "state/WindowRegistry.h"
#include "windows/GtkRouterWindows.h"
#include "windows/PenvarroWindowController.h"
#include "windows/WindowContentViewController.h"
#include "windows/WindowRouter.h"

namespace windowDropViewTests {

using namespace penvarro;
using namespace std::chrono_literals;
using model::OpenRequest;
using platform::FileURL;
using platform::gtk::TabGroupManager;
using test::runMainLoopFor;
using test::runMainLoopUntil;
using windows::PenvarroWindowController;
using Preference = OpenRequest::Preference;
using Tabs = std::vector<std::vector<std::string>>;

namespace {

// The bytes contain NULs, so the length 67 is passed; without it the string would end at the first
// one. The literal is split after \x9c and \xae because the next characters, c and B, are hex
// digits and would be read as part of the escape.
const std::string onePixelPNG = std::string(
    "\x89PNG\r\n\x1a\n\0\0\0\rIHDR\0\0\0\x01\0\0\0\x01\x08\x06\0\0\0\x1f\x15\xc4\x89\0\0\0\rIDATx\x9c"
    "c\xf8\x0f\0\0\x01\x01\0\x05\x18\xd8N\0\0\0\0IEND\xae"
    "B`\x82",
    67);

// A GdkFileList value, as a drag from a file manager carries it.
Glib::ValueBase fileList(const std::vector<std::string>& uris) {
    // A null GSList is GLib's empty list, so no URIs still gives a value of the file list type,
    // just without files.
    GSList* files = nullptr;
    for (const auto& uri : uris) files = g_slist_append(files, g_file_new_for_uri(uri.c_str()));
    GdkFileList* list = gdk_file_list_new_from_list(files);
    // The GdkFileList holds references of its own, so the ones made for this temporary list are
    // given back here.
    g_slist_free_full(files, g_object_unref);
    Glib::ValueBase value;
    value.init(GDK_TYPE_FILE_LIST);
    // The value takes over the list and frees it with itself; g_value_set_boxed would copy it and
    // leave this one to be freed.
    g_value_take_boxed(value.gobj(), list);
    return value;
}

// Windows are opened through the router, then drops are handed straight to a window's drop view,
// with no pointer or drag session involved. Opened files are seen in the tab titles and images in
// imageDrops_.
class WindowDropViewTests : public test::RealWindowsTest {
protected:
    void adjustContext(windows::DocumentWindowContext& context) override {
        // Images are recorded here instead of being inserted. The handler captures the fixture, so
        // no window may call it after the fixture is gone.
        context.imageDropHandler = [this](windows::WindowImageDrop drop) -> platform::Task<void> {
            imageDrops_.push_back(std::move(drop));
            co_return;
        };
    }

    // A drop's files open on later main-loop turns, and a failed ASSERT can leave a test before
    // they are done, so the router gets time to finish before the base class tears down.
    void TearDown() override {
        runMainLoopUntil([&] { return router_->isIdle(); }, 30s);
        RealWindowsTest::TearDown();
    }

    // Writes the file and returns its URL. Empty content means the default text, so "a.md" gets "#
    // a.md" and a newline; an empty file can't be made this way.
    std::string file(const std::string& name, const std::string& content = {}) {
        return FileURL::fromPath(dir_.write(name, content.empty() ? "# " + name + "\n" : content)).absoluteString();
    }

    void open(std::vector<std::string> uris, Preference preference,
              OpenRequest::Source source = OpenRequest::Source::fileManager) {
        OpenRequest r;
        // The parsed result is dereferenced at once, so each entry must be a well-formed file URL,
        // such as file() returns.
        for (const auto& uri : uris) r.urls.push_back(*FileURL::fromURLString(uri));
        r.preference = preference;
        r.source = source;
        route(std::move(r));
    }

    // Drops `uris` on `window`; what it opens is placed on later main-loop turns.
    bool drop(const std::shared_ptr<PenvarroWindowController>& window, const std::vector<std::string>& uris) {
        // The result tells only whether the drop was taken, not that anything has opened or will.
        return window->contentViewController().dropView().performDrop(fileList(uris));
    }

    // Waits until the windows show `expected` (the end state of a drop).
    bool tabsBecome(const Tabs& expected) {
        // Titles alone could match in passing while a request is still running, so the router must
        // be idle as well. The outer list has the front window first, the inner ones their tabs in
        // order.
        return runMainLoopUntil([&] { return tabTitles() == expected && router_->isIdle(); }, 30s);
    }

    std::vector<windows::WindowImageDrop> imageDrops_;
};

} // namespace

TEST_F(WindowDropViewTests, ADragWithFilesIsOfferedACopy) {
    open({file("anchor.md")}, Preference::window);
    auto window = keyWindow("anchor.md");
    ASSERT_TRUE(window);
    auto& view = window->contentViewController().dropView();
    EXPECT_TRUE(view.offersCopy(fileList({file("a.md")})));
    // A folder is still a file on entry; the drop decides.
    std::filesystem::create_directory(dir_ / "folder");
    EXPECT_TRUE(view.offersCopy(fileList({FileURL::fromPath(dir_ / "folder").absoluteString()})));
    EXPECT_FALSE(view.offersCopy(fileList({})));
    Glib::Value<Glib::ustring> text;
    text.init(Glib::Value<Glib::ustring>::value_type());
    text.set("file:///etc/hostname");
    // The text is a file URL, but the value's type is a string and not a file list, so no copy is
    // offered.
    EXPECT_FALSE(view.offersCopy(text));
    // Calling file() again with the same name gives the same URL, so this compares the URIs and
    // their order.
    EXPECT_EQ(windows::WindowDropView::fileURIs(fileList({file("b.md"), file("c.md")})),
              (std::vector<std::string>{file("b.md"), file("c.md")}));
}

TEST_F(WindowDropViewTests, AnEmptyUntitledWindowIsReplacedByTheFirstFile) {
    open({}, Preference::window, OpenRequest::Source::newDocument);
    ASSERT_EQ(tabTitles(), (Tabs{{"Untitled.md"}}));
    auto window = keyWindow("Untitled.md");
    ASSERT_TRUE(window);
    // The first file takes the place of the untitled tab and the other two follow it, so three
    // tabs are expected, not four.
    EXPECT_TRUE(drop(window, {file("a.md"), file("b.txt", "b\n"), file("c.md")}));
    EXPECT_TRUE(tabsBecome({{"a.md", "b.txt", "c.md"}})) << testing::PrintToString(tabTitles());
}

TEST_F(WindowDropViewTests, FilesDroppedOnASavedDocumentOpenAsTabsOrComeForward) {
    const auto other = file("other.md");
    open({other}, Preference::window);
    open({file("anchor.md")}, Preference::window);
    // The window opened last is in front, hence anchor.md before other.md.
    ASSERT_EQ(tabTitles(), (Tabs{{"anchor.md"}, {"other.md"}}));
    auto window = keyWindow("anchor.md");
    ASSERT_TRUE(window);
    EXPECT_TRUE(drop(window, {file("a.md"), file("b.md")}));
    EXPECT_TRUE(tabsBecome({{"anchor.md", "a.md", "b.md"}, {"other.md"}})) << testing::PrintToString(tabTitles());
    // A file some window shows brings that window forward.
    EXPECT_TRUE(drop(window, {other}));
    EXPECT_TRUE(tabsBecome({{"other.md"}, {"anchor.md", "a.md", "b.md"}})) << testing::PrintToString(tabTitles());
    EXPECT_TRUE(keyWindow("other.md"));
}

TEST_F(WindowDropViewTests, AnUntitledDocumentWithTextStays) {
    open({}, Preference::window, OpenRequest::Source::newDocument);
    auto window = keyWindow("Untitled.md");
    ASSERT_TRUE(window);
    auto document = window->documentController()->currentDocument();
    ASSERT_TRUE(document);
    // Reports an edit as typing would. With text in it the document no longer counts as empty, so
    // the drop must add a tab and not replace it.
    window->documentController()->contentDidChange(window->windowState()->file()->id(), "draft");
    ASSERT_FALSE(window->windowState()->isEmptyUntitled());
    EXPECT_TRUE(drop(window, {file("a.md")}));
    EXPECT_TRUE(tabsBecome({{"Untitled.md", "a.md"}})) << testing::PrintToString(tabTitles());
}

TEST_F(WindowDropViewTests, ImagesWithoutASavedDocumentInAnEditorAreIgnored) {
    const auto png = file("p.png", onePixelPNG);
    // An untitled document.
    open({}, Preference::window, OpenRequest::Source::newDocument);
    auto untitled = keyWindow("Untitled.md");
    ASSERT_TRUE(untitled);
    // Taken, though nothing comes of it: an image passes as a usable file, and only afterwards is
    // there no saved document to put it in.
    EXPECT_TRUE(drop(untitled, {png}));
    // A saved document whose pane shows no editor (the drop still answers true).
    open({file("doc.md")}, Preference::window);
    auto saved = keyWindow("doc.md");
    ASSERT_TRUE(saved);
    saved->contentViewController().currentEditorWebViewProvider = [] { return nullptr; };
    // In a mixed drop the ignored image must not hold back the text file, which still becomes a
    // tab.
    EXPECT_TRUE(drop(saved, {png, file("a.md")}));
    EXPECT_TRUE(tabsBecome({{"doc.md", "a.md"}, {"Untitled.md"}})) << testing::PrintToString(tabTitles());
    EXPECT_TRUE(imageDrops_.empty());
}

TEST_F(WindowDropViewTests, BadInputOpensAndInsertsNothing) {
    open({file("anchor.md")}, Preference::window);
    auto window = keyWindow("anchor.md");
    ASSERT_TRUE(window);
    std::filesystem::create_directory(dir_ / "folder");
    // gone.md is never created, so the link leads nowhere.
    std::filesystem::create_symlink(dir_ / "gone.md", dir_ / "dangling.md");
    platform::LogCapture capture;
    // The empty drop accounts for the first log message checked below; the others carry one item
    // each, which gives the "1 item(s)" in the second.
    const std::vector<std::vector<std::string>> drops{
        {},
        {"https://example.org/a.md"},
        {FileURL::fromPath(dir_ / "folder").absoluteString()},
        {FileURL::fromPath(dir_ / "dangling.md").absoluteString()},
        {file("x.pdf", "%PDF-1.4\n%%EOF\n")},
    };
    for (const auto& uris : drops) {
        EXPECT_FALSE(drop(window, uris)) << testing::PrintToString(uris);
    }
    // Refused drops start nothing.
    runMainLoopFor(50ms);
    EXPECT_TRUE(router_->isIdle());
    EXPECT_EQ(tabTitles(), (Tabs{{"anchor.md"}}));
    EXPECT_TRUE(imageDrops_.empty());
    EXPECT_TRUE(capture.contains(platform::LogLevel::Default, "[WindowDrop] Ignoring a drop without files"));
    EXPECT_TRUE(capture.contains(platform::LogLevel::Default,
                                 "[WindowDrop] Ignoring a drop of 1 item(s): no local text or image file"));
}

TEST_F(WindowDropViewTests, InsertImageHandsAFileOfUnknownTypeToTheRouter) {
    open({file("anchor.md")}, Preference::window);
    auto window = keyWindow("anchor.md");
    ASSERT_TRUE(window);
    // The length is needed because the content starts with a NUL: without it the string would be
    // empty, and file() would write its default text instead.
    const auto blob = file("blob.qqzx", std::string("\0\x01\x02\x03\xff\xfe", 6));
    // Insert Image passes the chosen files straight to the sorting.
    window->contentViewController().handleDroppedURLs({blob});
    EXPECT_TRUE(tabsBecome({{"anchor.md", "blob.qqzx"}})) << testing::PrintToString(tabTitles());
}

} // namespace windowDropViewTests
