/*
 * Tests the small views around the editor one by one in a plain window: the placeholder, the view
 * for a file that cannot be opened, the failure overlay, the bar about held scripts and the link
 * tooltips. It also covers handing files to another application or to the file manager, which a
 * private message bus stands in for. Widgets are put into the fixture's window, and as focus,
 * visibility and replies arrive through the main loop, tests run that loop until a condition
 * holds. Where something must not happen, they run it for a short fixed time and then check.
 */
#include "detail/EditorFailureOverlay.h"
#include "detail/ScriptsHeldBar.h"
#include "detail/EditorFailureState.h"
#include "detail/LinkTooltip.h"
#include "detail/PlaceholderView.h"
#include "detail/UnopenableFileView.h"
#include "platform/DesktopLauncher.h"
#include "platform/Log.h"

#include "PrivateBus.h"
#include "TestSupport.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>
#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <sys/stat.h>

#include <filesystem>
#include <fstream>

namespace detailPaneTests {

using namespace penvarro;
using namespace std::chrono_literals;
using detail::EditorFailureOverlay;
using detail::EditorFailureState;
using detail::PlaceholderView;
using detail::UnopenableFileView;
using test::runMainLoopFor;
using test::runMainLoopUntil;
using FailureReason = editor::EditorSessionStateMachine::FailureReason;

namespace {

// Counts the bounces an overlay's icon starts: each time its one-shot bounce class goes on.
class BounceWatch {
public:
    explicit BounceWatch(const Gtk::Image& icon) : icon_(const_cast<Gtk::Image&>(icon)) {
        // Takes the present state as the starting point, so a class that is already on the icon is
        // not counted as a new bounce.
        bouncing_ = icon_.has_css_class("penvarro-bounce");
        // The signal comes with any change of the icon's classes, so only the step from off to on
        // counts. If another class is added while the bounce class is on, bouncing_ is already
        // true and the count stays.
        changed_ = icon_.property_css_classes().signal_changed().connect([this] {
            const bool bouncing = icon_.has_css_class("penvarro-bounce");
            if (bouncing && !bouncing_) ++bounces_;
            bouncing_ = bouncing;
        });
    }
    // The handler refers to this object, and the icon may live longer: in the test the watch is a
    // local, while the overlay stays in the window until TearDown.
    ~BounceWatch() { changed_.disconnect(); }
    // A copy would not be connected itself, and its destructor would cut the connection of the
    // first, so copying is ruled out.
    BounceWatch(const BounceWatch&) = delete;
    BounceWatch& operator=(const BounceWatch&) = delete;

    int bounces() const { return bounces_; }

private:
    Gtk::Image& icon_;
    sigc::connection changed_;
    bool bouncing_ = false;
    int bounces_ = 0;
};

// Gives each test a fresh, shown window with a box to append widgets to and one button that can
// hold the focus. The window owns the box and the button, so both pointers end with it.
class DetailPaneTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        gtk_init();
        Gtk::init_gtkmm_internals();
    }

    void SetUp() override {
        // This setting belongs to the whole process, not to the window. It is set here and again
        // in TearDown, because one test turns it off.
        Gtk::Settings::get_default()->property_gtk_enable_animations() = true;
        window_ = std::make_unique<Gtk::Window>();
        window_->set_default_size(800, 600);
        root_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
        entry_ = Gtk::make_managed<Gtk::Button>("elsewhere");
        entry_->set_focusable(true);
        root_->append(*entry_);
        window_->set_child(*root_);
        window_->present();
        // Waits until the button is really on screen, so that tests can move the focus and place
        // tooltips from their first line.
        ASSERT_TRUE(runMainLoopUntil([&] { return entry_->get_mapped(); }, 10s));
    }

    void TearDown() override {
        Gtk::Settings::get_default()->property_gtk_enable_animations() = true;
        window_->destroy();
        window_.reset();
    }

    // Asks for the focus widget within this window, which does not depend on the window being the
    // active one on the desktop.
    bool hasFocus(Gtk::Widget& widget) { return window_->get_focus() == &widget; }

    std::unique_ptr<Gtk::Window> window_;
    Gtk::Box* root_ = nullptr;
    // Another focusable widget of the window (the sidebar, say).
    Gtk::Button* entry_ = nullptr;
};

// A click as the user makes it (a button's activate only clicks after its press animation).
void click(Gtk::Button& button) {
    g_signal_emit_by_name(button.gobj(), "clicked");
}

// The text of a file, or "" when it does not exist.
std::string contentsOf(const std::filesystem::path& path) {
    std::ifstream in(path);
    return std::string(std::istreambuf_iterator<char>(in), {});
}

} // namespace

// --- Placeholder ---

TEST_F(DetailPaneTest, ThePlaceholderTakesTheFocusOnceAfterItIsShown) {
    // Puts the focus somewhere known first, so that its later move to the placeholder can only be
    // the placeholder's doing.
    entry_->grab_focus();
    ASSERT_TRUE(hasFocus(*entry_));
    int newDocuments = 0, openDocuments = 0;
    auto* placeholder = Gtk::make_managed<PlaceholderView>([&] { ++newDocuments; }, [&] { ++openDocuments; });
    root_->append(*placeholder);
    auto& keyboard = placeholder->keyboardView();
    // The placeholder does not take the focus while it is being added; it comes in a later turn of
    // the main loop.
    ASSERT_TRUE(runMainLoopUntil([&] { return hasFocus(keyboard); }, 10s));

    // The keys work without a click.
    EXPECT_TRUE(keyboard.handleKey(GDK_KEY_n, 0));
    EXPECT_TRUE(keyboard.handleKey(GDK_KEY_O, GDK_SHIFT_MASK));
    // With Control held the key is not taken and no callback runs, so openDocuments stays at 1
    // from the Shift+O before it.
    EXPECT_FALSE(keyboard.handleKey(GDK_KEY_o, GDK_CONTROL_MASK));
    // Escape counts as handled although it runs neither callback, as the two counts below show.
    EXPECT_TRUE(keyboard.handleKey(GDK_KEY_Escape, 0));
    EXPECT_EQ(newDocuments, 1);
    EXPECT_EQ(openDocuments, 1);

    // The user moves the focus away: updates do not take it back.
    entry_->grab_focus();
    // The new callback adds 10 instead of 1, so the total tells which of the two ran.
    placeholder->update([&] { newDocuments += 10; }, [&] {});
    // Long enough for a second request for the focus to be carried out, if the update had made
    // one.
    runMainLoopFor(300ms);
    EXPECT_TRUE(hasFocus(*entry_));
    EXPECT_TRUE(keyboard.didRequestInitialFocus());
    // The new callbacks are the ones the keys and buttons run.
    keyboard.handleKey(GDK_KEY_N, GDK_SHIFT_MASK);
    click(placeholder->newDocumentButton());
    // One from the first key, then 10 from Shift+N and 10 from the button: 21. Had the old
    // callback stayed in place, the sum would be 3.
    EXPECT_EQ(newDocuments, 21);
}

TEST_F(DetailPaneTest, APlaceholderRemovedBeforeItsFocusTurnDoesNothing) {
    entry_->grab_focus();
    {
        // Owned by the test and not managed by the box, so the test decides when the widget is
        // destroyed, here at the end of the block.
        auto placeholder = std::make_unique<PlaceholderView>([] {}, [] {});
        root_->append(*placeholder);
        // Stops at the moment the focus has been asked for. Removing the placeholder earlier would
        // test nothing, as no request would be on its way.
        ASSERT_TRUE(runMainLoopUntil([&] { return placeholder->keyboardView().didRequestInitialFocus(); }, 10s));
        root_->remove(*placeholder);
    }
    // Runs the loop after the widget is gone. A request still queued would now act on a destroyed
    // widget or pull the focus away from the button.
    runMainLoopFor(200ms);
    EXPECT_TRUE(hasFocus(*entry_));
}

TEST_F(DetailPaneTest, PlaceholderButtonsRunTheirCallbacks) {
    int newDocuments = 0, openDocuments = 0;
    auto* placeholder = Gtk::make_managed<PlaceholderView>([&] { ++newDocuments; }, [&] { ++openDocuments; });
    root_->append(*placeholder);
    click(placeholder->newDocumentButton());
    click(placeholder->openDocumentButton());
    // Clicked twice so that the expected counts differ, 1 and 2; callbacks given to the wrong
    // buttons would show.
    click(placeholder->openDocumentButton());
    EXPECT_EQ(newDocuments, 1);
    EXPECT_EQ(openDocuments, 2);
}

// --- Unopenable file ---

namespace {

// True once the view has asked the file for its type: it shows the file's own icon, or the
// program logged that the file could not be asked (a vanished file keeps the generic icon).
bool hasAskedForTheType(const UnopenableFileView& view, const platform::LogCapture& capture) {
    // Relies on the icon being the view's first child. With another widget there the cast gives
    // null, and only the log message could still end the wait.
    const auto* icon = dynamic_cast<const Gtk::Image*>(view.get_first_child());
    return (icon && icon->get_storage_type() == Gtk::Image::Type::GICON) ||
           capture.contains(platform::LogLevel::Info, "Could not read the type of");
}

} // namespace

// The kind line has three sources, tried in turn: the description of a known type, the extension
// in capitals followed by "File", and the bare word "File". So data.qqq gives "QQQ File", and
// blob, having no extension, gives "File".
TEST_F(DetailPaneTest, KindLineTable) {
    test::TempDir dir;
    // The length is given because the first byte is zero: built from the literal alone, the string
    // would end there and be empty.
    const std::string binary("\x00\x01\x02\xff\xfe", 5);
    dir.write("notes.md", "# Title\n\nSome text.\n");
    dir.write("data.qqq", binary);
    dir.write("blob", binary);
    // The expected text is asked from the system, because the description depends on its type
    // database and language.
    gchar* markdown = g_content_type_get_description("text/markdown");
    struct Case {
        std::string name;
        std::string expected;
    };
    const Case cases[] = {
        {"notes.md", markdown},
        {"data.qqq", "QQQ File"},
        {"blob", "File"},
        // Vanished files: the extension, or "File".
        {"gone.qqq", "QQQ File"},
        {"gone", "File"},
    };
    // May be freed here already: the table copied the text into a std::string.
    g_free(markdown);
    // Each round has its own log capture, made before the view. A shared one would still hold the
    // message about an earlier vanished file and end the next wait too soon.
    for (const auto& c : cases) {
        // The view's kind line once the file has been asked for its type.
        platform::LogCapture capture;
        auto view = std::make_unique<UnopenableFileView>(platform::FileURL::fromPath(dir / c.name));
        ASSERT_TRUE(runMainLoopUntil([&] { return hasAskedForTheType(*view, capture); }, 10s)) << c.name;
        EXPECT_EQ(view->kindLabel().get_text().raw(), c.expected) << c.name;
    }
    // A known type with an empty description is treated like no type.
    EXPECT_EQ(UnopenableFileView::fileKindDescription(platform::FileURL::fromPath("/x/a.xyz"), std::string()),
              "XYZ File");
}

TEST_F(DetailPaneTest, AVanishedFileStillGetsTheView) {
    test::TempDir dir;
    const auto url = platform::FileURL::fromPath(dir / "long name of a file that is not there any more.qqq");
    platform::LogCapture capture;
    auto* view = Gtk::make_managed<UnopenableFileView>(url);
    root_->append(*view);
    ASSERT_TRUE(runMainLoopUntil([&] { return hasAskedForTheType(*view, capture); }, 10s));
    EXPECT_EQ(view->nameLabel().get_text(), "long name of a file that is not there any more.qqq");
    // The label's limit is two lines, while its text remains the full name, as the check before
    // shows.
    EXPECT_EQ(view->nameLabel().get_lines(), 2);
    EXPECT_EQ(view->kindLabel().get_text(), "QQQ File");
}

TEST_F(DetailPaneTest, TheChosenApplicationOpensOnlyThisFile) {
    test::TempDir dir;
    const auto marker = dir / "marker.txt";
    // The script writes each argument followed by a bar. One file gives "path|" and two would give
    // "path|path|", so the marker shows how many were passed and not just that the program ran.
    const auto script = dir.write("opener.sh", "#!/bin/sh\nprintf '%s|' \"$@\" > '" + marker.string() + "'\n");
    ::chmod(script.c_str(), 0755);
    // %F lets the application take a list of files, so receiving only one is the caller's doing.
    // The script's path is quoted in case it contains spaces.
    const auto desktop = dir.write("data/applications/penvarro-test-opener.desktop",
                                   "[Desktop Entry]\nType=Application\nName=Test Opener\nExec=\"" + script.string() +
                                       "\" %F\nMimeType=application/x-penvarro-test;\n");
    const auto file = dir.write("archive.qqq", "bytes");
    // Loads the entry straight from its file, so nothing has to be installed on the system. GIO
    // gives null if the entry's program cannot be found, which is why the script was made
    // executable before.
    GDesktopAppInfo* app = g_desktop_app_info_new_from_filename(desktop.c_str());
    ASSERT_NE(app, nullptr);
    EXPECT_TRUE(UnopenableFileView::launchWithApplication(G_APP_INFO(app), platform::FileURL::fromPath(file)));
    // The program runs on its own, and the shell creates the marker empty before printf fills it.
    // So the wait is for content, not for the file to exist.
    ASSERT_TRUE(runMainLoopUntil([&] { return !contentsOf(marker).empty(); }, 20s));
    EXPECT_EQ(contentsOf(marker), file.string() + "|");
    g_object_unref(app);
}

// Covers the case that no application is given: the answer is false, and the file need not exist
// for it.
TEST_F(DetailPaneTest, NoApplicationOpensNothing) {
    EXPECT_FALSE(UnopenableFileView::launchWithApplication(nullptr, platform::FileURL::fromPath("/x/a.qqq")));
}

namespace {

// Answers org.freedesktop.FileManager1.ShowItems and records the URIs it was given.
class FakeFileManager {
public:
    // Registers one object with one method on the given connection. Calls are answered from the
    // main loop, so a test has to keep the loop running for a reply to go out.
    explicit FakeFileManager(GDBusConnection* connection) : connection_(connection) {
        static const char* xml = "<node><interface name='org.freedesktop.FileManager1'>"
                                 "<method name='ShowItems'><arg type='as' name='uris' direction='in'/>"
                                 "<arg type='s' name='startupId' direction='in'/></method>"
                                 "</interface></node>";
        // The parsed description owns the interface that is registered below, so it is kept in
        // info_ until the destructor.
        info_ = g_dbus_node_info_new_for_xml(xml, nullptr);
        // The table is static and the function in it has no captures. The object it works for
        // arrives through the data pointer given at registration.
        static const GDBusInterfaceVTable vtable = {+[](GDBusConnection*, const gchar*, const gchar*, const gchar*,
                                                        const gchar* method, GVariant* parameters,
                                                        GDBusMethodInvocation* invocation, gpointer data) {
                                                        auto* self = static_cast<FakeFileManager*>(data);
                                                        if (std::string(method) == "ShowItems") {
                                                            GVariantIter* iter = nullptr;
                                                            const gchar* startup = nullptr;
                                                            // The array comes as an iterator that must be freed,
                                                            // while the strings marked with & are only borrowed
                                                            // from the message. Adding them to uris makes the
                                                            // copies that last.
                                                            g_variant_get(parameters, "(as&s)", &iter, &startup);
                                                            const gchar* uri = nullptr;
                                                            while (g_variant_iter_next(iter, "&s", &uri))
                                                                self->uris.push_back(uri);
                                                            g_variant_iter_free(iter);
                                                        }
                                                        // Each call has to be answered, or the caller would
                                                        // wait for its timeout. Null stands for a reply
                                                        // without values.
                                                        g_dbus_method_invocation_return_value(invocation, nullptr);
                                                    },
                                                    nullptr,
                                                    nullptr,
                                                    {}};
        // The object is registered before the name is requested, so whoever finds the name on the
        // bus also finds the object behind it.
        registration_ = g_dbus_connection_register_object(connection_, "/org/freedesktop/FileManager1",
                                                          info_->interfaces[0], &vtable, this, nullptr, nullptr);
        test::PrivateBus::requestName(connection_, "org.freedesktop.FileManager1");
    }
    ~FakeFileManager() {
        // Unregisters first, because the registration holds a plain pointer to this object; the
        // description it was made from is released after that.
        g_dbus_connection_unregister_object(connection_, registration_);
        g_dbus_node_info_unref(info_);
    }

    std::vector<std::string> uris;

private:
    GDBusConnection* connection_;
    GDBusNodeInfo* info_ = nullptr;
    guint registration_ = 0;
};

} // namespace

TEST_F(DetailPaneTest, ShowInFileManagerAsksTheFileManagerForThisFile) {
    test::PrivateBus bus;
    // Two connections act as two programs, the file manager and the one asking. On a private bus
    // the desktop's own file manager is neither asked nor disturbed.
    GDBusConnection* service = bus.connect();
    GDBusConnection* client = bus.connect();
    ASSERT_TRUE(service && client);
    {
        // The block ends the manager before the connections are closed, as its destructor still
        // needs the service connection.
        FakeFileManager manager(service);
        test::TempDir dir;
        const auto file = dir.write("some file.qqq", "x");
        const auto other = dir.write("sub/other.md", "y");
        std::vector<std::string> fallbacks;
        // The last argument is called with a folder when the file manager cannot be used. Here it
        // only records, so no folder really opens.
        platform::DesktopLauncher::showItemsInFileManager(
            {platform::FileURL::fromPath(file), platform::FileURL::fromPath(other)}, client,
            [&](const platform::FileURL& folder) { fallbacks.push_back(folder.path()); });
        ASSERT_TRUE(runMainLoopUntil([&] { return !manager.uris.empty(); }, 20s));
        // One call selecting every item, by URI (the space escaped).
        std::vector<std::string> expected;
        for (const auto& path : {file, other}) {
            // The expected addresses are built by GIO from the same paths, so the escaping follows
            // the same rules: "some file.qqq" becomes "some%20file.qqq".
            GFile* gfile = g_file_new_for_path(path.c_str());
            gchar* uri = g_file_get_uri(gfile);
            expected.emplace_back(uri);
            g_free(uri);
            g_object_unref(gfile);
        }
        EXPECT_EQ(manager.uris, expected);
        // Leaves time for a fallback that would come after the successful call.
        runMainLoopFor(100ms);
        EXPECT_TRUE(fallbacks.empty());
    }
    g_dbus_connection_close_sync(client, nullptr, nullptr);
    g_dbus_connection_close_sync(service, nullptr, nullptr);
    g_object_unref(client);
    g_object_unref(service);
}

TEST_F(DetailPaneTest, WithoutAFileManagerTheParentFolderOpens) {
    test::PrivateBus bus;
    // Nobody owns the file manager's name on this bus, so the call is bound to fail and the
    // fallback has to step in.
    GDBusConnection* client = bus.connect();
    ASSERT_TRUE(client);
    test::TempDir dir;
    const auto file = dir.write("sub/some file.qqq", "x");
    const auto sibling = dir.write("sub/sibling.md", "x");
    const auto other = dir.write("other/b.md", "x");
    std::vector<std::string> fallbacks;
    platform::LogCapture capture;
    platform::DesktopLauncher::showItemsInFileManager(
        {platform::FileURL::fromPath(file), platform::FileURL::fromPath(sibling), platform::FileURL::fromPath(other)},
        client, [&](const platform::FileURL& folder) { fallbacks.push_back(folder.path()); });
    // Waits for two folders: the three files lie in sub, sub and other. A repeated sub would show
    // in the comparison below.
    ASSERT_TRUE(runMainLoopUntil([&] { return fallbacks.size() >= 2; }, 20s));
    // Each parent folder once.
    EXPECT_EQ(fallbacks, (std::vector<std::string>{(dir / "sub").string(), (dir / "other").string()}));
    EXPECT_TRUE(capture.contains(platform::LogLevel::Error, "ShowItems failed"));
    g_dbus_connection_close_sync(client, nullptr, nullptr);
    g_object_unref(client);
}

// --- Failure overlay ---

TEST_F(DetailPaneTest, TheOverlayFollowsTheFailureState) {
    auto state = std::make_shared<EditorFailureState>();
    auto* overlay = Gtk::make_managed<EditorFailureOverlay>();
    overlay->follow(state);
    root_->append(*overlay);
    EXPECT_FALSE(overlay->get_visible());

    // One title for each reason. The loop walks through them without a recovery in between, so it
    // also shows that a new failure replaces the title of an overlay already on screen.
    const std::pair<FailureReason, const char*> titles[] = {
        {FailureReason::timeout, "Editor failed to initialize"},
        {FailureReason::crashLimit, "Editor crashed repeatedly"},
        {FailureReason::syncFailure, "Content sync failed"},
        {FailureReason::rebuildFailure, "Editor rebuild failed"},
        {FailureReason::memoryLimit, "Editor ran out of memory"},
        {FailureReason::notResponding, "Editor is not responding"},
    };
    for (const auto& [reason, title] : titles) {
        state->editorFailed(reason);
        ASSERT_TRUE(runMainLoopUntil(
            [&, title = title] { return overlay->get_visible() && overlay->title().get_text() == title; }, 10s))
            << title;
        EXPECT_EQ(overlay->reloadButton().get_label(), "Reload Editor");
    }

    // Before the host offers an action the button does nothing and the overlay stays.
    click(overlay->reloadButton());
    runMainLoopFor(50ms);
    EXPECT_TRUE(overlay->get_visible());

    int reloads = 0;
    // From here on the button has something to run. The count is checked straight after the click,
    // so the action runs within the click and not in a later turn of the loop.
    state->reloadActionAvailable([&] { ++reloads; });
    click(overlay->reloadButton());
    EXPECT_EQ(reloads, 1);
    runMainLoopFor(50ms);
    EXPECT_TRUE(overlay->get_visible()) << "the overlay waits for the host's recovery";

    // Only this report hides the overlay; pressing the button did not.
    state->editorRecovered();
    ASSERT_TRUE(runMainLoopUntil([&] { return !overlay->get_visible(); }, 10s));
    // A later failure shows it again.
    state->editorFailed(FailureReason::syncFailure);
    ASSERT_TRUE(runMainLoopUntil([&] { return overlay->get_visible(); }, 10s));
    EXPECT_EQ(overlay->title().get_text(), "Content sync failed");
}

TEST_F(DetailPaneTest, TheIconBouncesOncePerAppearanceUnlessAnimationsAreOff) {
    auto state = std::make_shared<EditorFailureState>();
    auto* overlay = Gtk::make_managed<EditorFailureOverlay>();
    // The watch is in place before the overlay follows the state and enters the window, so the
    // first bounce cannot be missed.
    BounceWatch watch(overlay->icon());
    overlay->follow(state);
    root_->append(*overlay);
    state->editorFailed(FailureReason::timeout);
    ASSERT_TRUE(runMainLoopUntil([&] { return overlay->get_mapped(); }, 10s));
    EXPECT_EQ(watch.bounces(), 1);
    state->editorRecovered();
    // The overlay must really have left the screen before the next failure, otherwise the two
    // would be one appearance with one bounce.
    ASSERT_TRUE(runMainLoopUntil([&] { return !overlay->get_mapped(); }, 10s));
    state->editorFailed(FailureReason::crashLimit);
    ASSERT_TRUE(runMainLoopUntil([&] { return overlay->get_mapped(); }, 10s));
    EXPECT_EQ(watch.bounces(), 2);

    // Turned off while the overlay is still shown from the second failure. The third appearance
    // must leave the count at 2, and the class from the second must be gone.
    Gtk::Settings::get_default()->property_gtk_enable_animations() = false;
    state->editorRecovered();
    ASSERT_TRUE(runMainLoopUntil([&] { return !overlay->get_mapped(); }, 10s));
    state->editorFailed(FailureReason::timeout);
    ASSERT_TRUE(runMainLoopUntil([&] { return overlay->get_mapped(); }, 10s));
    EXPECT_EQ(watch.bounces(), 2);
    EXPECT_FALSE(overlay->icon().has_css_class("penvarro-bounce"));
}

TEST_F(DetailPaneTest, TheOverlayShowsWhyWhenTheHostKnows) {
    auto state = std::make_shared<EditorFailureState>();
    auto* overlay = Gtk::make_managed<EditorFailureOverlay>();
    // The second argument supplies the reason as text. The test reads it from the overlay's detail
    // label once the failure is shown.
    overlay->follow(state, [] { return std::string("The editor page's files are missing."); });
    root_->append(*overlay);
    state->editorFailed(FailureReason::timeout);
    ASSERT_TRUE(runMainLoopUntil([&] { return overlay->get_visible(); }, 10s));
    EXPECT_EQ(overlay->detail().get_text(), "The editor page's files are missing.");
    EXPECT_TRUE(overlay->detail().get_visible());
}

TEST_F(DetailPaneTest, TheScriptsBarSaysWhyWhileTheScriptsAreHeldOff) {
    auto state = std::make_shared<EditorFailureState>();
    auto* bar = Gtk::make_managed<detail::ScriptsHeldBar>();
    bar->follow(state);
    root_->append(*bar);
    // Asks for the state the bar is heading to, not for how far its animation has got, so the
    // checks do not depend on timing.
    EXPECT_FALSE(bar->get_reveal_child());
    state->scriptsHeldChanged("The scripts of this note's HTML blocks are held off.");
    ASSERT_TRUE(runMainLoopUntil([&] { return bar->get_reveal_child(); }, 10s));
    EXPECT_EQ(bar->message().get_text(), "The scripts of this note's HTML blocks are held off.");
    // An empty value means that the scripts are no longer held, which closes the bar.
    state->scriptsHeldChanged(std::nullopt);
    ASSERT_TRUE(runMainLoopUntil([&] { return !bar->get_reveal_child(); }, 10s));
}

// --- Link tooltips ---

namespace {

// Stands in for the real panel and keeps the one rule that matters here: whoever shows a tooltip
// becomes its owner, and hiding leaves no owner. Visibility follows from that.
class RecordingPanel : public detail::TooltipPanelPort {
public:
    const void* currentOwner() const override { return owner; }
    bool isVisible() const override { return owner != nullptr; }
    void show(const std::string& label, const std::vector<model::AppShortcut>& shortcuts, Gtk::Widget&,
              const editor::EditorRect&, const void* who) override {
        shown.push_back(label);
        shortcutCounts.push_back(shortcuts.size());
        owner = who;
    }
    void hide() override {
        ++hides;
        owner = nullptr;
    }
    // Open to the tests, so that one can pretend that somebody else's tooltip is showing.
    const void* owner = nullptr;
    std::vector<std::string> shown;
    std::vector<std::size_t> shortcutCounts;
    int hides = 0;
};

} // namespace

TEST_F(DetailPaneTest, LinkTooltipsShowOnlyInAWindowAndHideOnlyTheirOwn) {
    RecordingPanel panel;
    // A label without a parent belongs to no window, so there is nowhere to place a tooltip and
    // the panel must not be asked.
    Gtk::Label detached("not in a window");
    detail::showLinkTooltip(panel, &detached, {1, 2, 30, 12}, "https://example.com");
    EXPECT_TRUE(panel.shown.empty());

    // Only the address counts, as a mark that differs from the link tooltips' own; the value is
    // never read.
    const int toolbarOwner = 0;
    panel.owner = &toolbarOwner;
    detail::hideLinkTooltip(panel);
    EXPECT_EQ(panel.hides, 0) << "a toolbar tooltip stays";

    detail::showLinkTooltip(panel, entry_, {1, 2, 30, 12}, "https://example.com");
    EXPECT_EQ(panel.shown, std::vector<std::string>{"https://example.com"});
    EXPECT_EQ(panel.shortcutCounts, std::vector<std::size_t>{0}) << "links show no key caps";
    // Every link tooltip uses this one shared mark, which is how hideLinkTooltip tells its own
    // from the toolbar's.
    EXPECT_EQ(panel.owner, &detail::LinkTooltipOwnerSentinel::shared());
    detail::hideLinkTooltip(panel);
    EXPECT_EQ(panel.hides, 1);
}

TEST_F(DetailPaneTest, ThePopoverPanelShowsAfterItsDelayAndHides) {
    // This is the panel shared by the whole process, with a real popover. The test hides it again
    // at the end, so no tooltip stays behind for the tests after it.
    auto& panel = detail::TooltipPanelPort::shared();
    detail::showLinkTooltip(panel, entry_, {1, 2, 30, 12}, "notes.md");
    // The owner is set at once, before the popover appears, so a hide during the delay already
    // finds the right owner.
    EXPECT_EQ(panel.currentOwner(), &detail::LinkTooltipOwnerSentinel::shared());
    // The popover is a child of the widget it points at. It is looked up anew each time, because
    // it may not exist until the delay has passed.
    auto popover = [&]() -> Gtk::Widget* {
        for (auto* child = entry_->get_last_child(); child; child = child->get_prev_sibling()) {
            if (dynamic_cast<Gtk::Popover*>(child)) return child;
        }
        return nullptr;
    };
    ASSERT_TRUE(runMainLoopUntil([&] { return popover() && popover()->get_visible(); }, 10s));
    detail::hideLinkTooltip(panel);
    EXPECT_EQ(panel.currentOwner(), nullptr);
    // Checked without running the loop, so hiding takes effect at once. The popover is still the
    // button's child then, only no longer visible.
    EXPECT_FALSE(popover()->get_visible());
}

TEST_F(DetailPaneTest, TheApplicationChooserIsForThisFileAndCancellingChangesNothing) {
    test::TempDir dir;
    const auto file = dir.write("notes.md", "# notes\n");
    UnopenableFileView::chooseApplication(*entry_, platform::FileURL::fromPath(file));
    Gtk::AppChooserDialog* dialog = nullptr;
    ASSERT_TRUE(runMainLoopUntil(
        [&] {
            // The call above returns no dialog, so it is looked for among all the program's
            // windows. Only a visible one counts, since its title and heading are read next.
            for (auto* toplevel : Gtk::Window::list_toplevels()) {
                if (auto* chooser = dynamic_cast<Gtk::AppChooserDialog*>(toplevel); chooser && chooser->get_visible()) {
                    dialog = chooser;
                }
            }
            return dialog != nullptr;
        },
        10s));
    EXPECT_EQ(dialog->get_title(), "Choose Application");
    EXPECT_EQ(dialog->get_heading(), "Choose an application to open this file.");
    EXPECT_EQ(dialog->get_content_type(), "text/markdown");
    dialog->response(Gtk::ResponseType::CANCEL);
    // Waits until no chooser is left in the list at all, visible or not: cancelling must destroy
    // the dialog and not just hide it. The dialog pointer is not to be used from here on.
    ASSERT_TRUE(runMainLoopUntil(
        [&] {
            for (auto* toplevel : Gtk::Window::list_toplevels()) {
                if (dynamic_cast<Gtk::AppChooserDialog*>(toplevel)) return false;
            }
            return true;
        },
        10s));
}

} // namespace detailPaneTests
