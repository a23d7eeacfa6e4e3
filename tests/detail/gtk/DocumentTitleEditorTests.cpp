// The title editor of a new document in a real window: renames on disk, keys and focus, the
// focus return, font and caret colour; and the pane handing it to the editor host.
#include "../EditorHostTestSupport.h"

#include "detail/DetailContentView.h"
#include "DetailContentViewTestAccess.h"
#include "detail/DocumentTitleEditor.h"
#include "detail/DocumentTitleWiring.h"
#include "git/CurrentFileGitTracker.h"
#include "git/GitServiceRegistry.h"
#include "model/AppearanceSettings.h"
#include "model/FontChoices.h"
#include "platform/FileMove.h"
#include "platform/NotificationCenter.h"
#include "platform/gtk/SystemAppearance.h"
#include "state/WindowNamingSession.h"
#include "state/WindowServices.h"
#include "state/WindowState.h"

#include <gtkmm.h>
#include <gtkmm/init.h>

#include <cstring>
#include <filesystem>

namespace documentTitleEditorTests {

using namespace penvarro;
using namespace std::chrono_literals;
using detail::DocumentTitleEditor;
using platform::FileURL;
using test::runMainLoopFor;
using test::runMainLoopUntil;

namespace {

// Runs one DocumentTitleEditor in a presented window against callbacks that only record: renames,
// completed sessions, beeps and focus attempts. The moves themselves happen on disk in a temporary
// folder, so a test can compare what was asked for with what the folder holds.
class DocumentTitleEditorTests : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gtk_init();
        Gtk::init_gtkmm_internals();
    }

    test::TempDir tmp;
    // Resolved once here, so that the URLs a test expects and the ones it hands to the editor are
    // built from the same spelling of the folder.
    std::filesystem::path root = std::filesystem::weakly_canonical(tmp.path());
    std::unique_ptr<Gtk::Window> gtkWindow;
    Gtk::Box column{Gtk::Orientation::VERTICAL};
    Gtk::Text editorStandIn; // where the caret goes back to
    std::unique_ptr<DocumentTitleEditor> title;
    std::vector<std::pair<FileURL, FileURL>> completed;
    std::vector<std::pair<FileURL, FileURL>> renames;
    // A one-shot request: the URL whose title should open for editing. An empty value means
    // nothing is asked for, or the request has been used.
    std::optional<FileURL> pendingEdit;
    int beeps = 0;
    int focusAttempts = 0;
    // When false, focusEditorAttempt returns false and moves no focus, as if there were no text to
    // go back to.
    bool hasEditor = true;
    bool failRenames = false;

    void SetUp() override {
        gtkWindow = std::make_unique<Gtk::Window>();
        gtkWindow->set_default_size(700, 400);
        gtkWindow->set_child(column);
        gtkWindow->present();
    }

    void TearDown() override {
        // Let a started focus return (about 200 ms) finish while its fixture still exists.
        runMainLoopFor(300ms);
        // The title goes while the column that holds it and the window around it still exist; the
        // window is destroyed only afterwards.
        title.reset();
        if (gtkWindow) gtkWindow->destroy();
        gtkWindow.reset();
        runMainLoopFor(20ms);
    }

    DocumentTitleEditor::Callbacks callbacks() {
        DocumentTitleEditor::Callbacks c;
        c.consumePendingEdit = [this](const FileURL& url) {
            // An empty optional differs from every URL, so a second call for the same file returns
            // false. A call for another file leaves the request in place.
            if (pendingEdit != url) return false;
            pendingEdit.reset();
            return true;
        };
        c.onCommitCompleted = [this](const FileURL& old, const FileURL& now) { completed.emplace_back(old, now); };
        c.rename = [this](const FileURL& from, const FileURL& to) -> platform::Result<void, platform::FileSystemError> {
            // Recorded before the failure switch is looked at, so the list counts attempts, failed
            // ones included.
            renames.emplace_back(from, to);
            if (failRenames) return platform::failure(platform::FileSystemError{EACCES, "move", from.path()});
            return platform::FileMove::moveNoReplace(from.path(), to.path());
        };
        c.focusEditorAttempt = [this] {
            if (!hasEditor) return false;
            // Counted past the hasEditor check, so the number holds only the attempts that found
            // an editor.
            ++focusAttempts;
            editorStandIn.grab_focus();
            return true;
        };
        c.beep = [this] { ++beeps; };
        return c;
    }

    // A title for `name` (created in the folder) with its edit asked for, focused and selected.
    void showTitle(const std::string& name) {
        tmp.write(name, "text");
        // Set before setFile, so that the request is already there when the editor asks about this
        // file.
        pendingEdit = FileURL(root / name);
        title = std::make_unique<DocumentTitleEditor>(callbacks());
        column.append(*title);
        column.append(editorStandIn);
        title->setFile(FileURL(root / name));
        // The keyboard focus arrives through the main loop, not within setFile. A fatal assertion
        // leaves only the function it stands in, which is why this helper returns void.
        ASSERT_TRUE(runMainLoopUntil([&] { return title->field().has_focus(); }, 10s));
    }

    // Replaces the whole text without key events. Nothing is renamed until the test submits or the
    // focus leaves the field.
    void type(const std::string& text) { title->field().set_text(text); }
};

} // namespace

TEST_F(DocumentTitleEditorTests, AskedEditFocusesTheFieldAndSelectsTheName) {
    showTitle("Untitled.md");
    EXPECT_EQ(title->field().get_text(), "Untitled");
    int start = 0, end = 0;
    // The field shows the name without its extension, and the selection covers all of it:
    // "Untitled" has 8 characters, so the bounds are 0 and 8, and the first key typed replaces the
    // name.
    EXPECT_TRUE(title->field().get_selection_bounds(start, end));
    EXPECT_EQ(start, 0);
    EXPECT_EQ(end, 8);
    EXPECT_FALSE(pendingEdit.has_value()) << "the request is consumed";
}

// Asked for while the field is in no window, the edit begins once the field shows; the request
// stays until then (the window's keys wait for the field while it does).
TEST_F(DocumentTitleEditorTests, AnAskedEditStaysAskedUntilTheFieldHasTheKeyboard) {
    tmp.write("Untitled.md", "text");
    pendingEdit = FileURL(root / "Untitled.md");
    auto c = callbacks();
    // callbacks() leaves this one unset. With it the editor can look at the request without using
    // it up, so the request outlasts the time spent outside a window. Without it the request is
    // used up even though no field ever gets the keyboard, as
    // AnEditTokenStartsNoEditOutsideAWindow shows.
    c.hasPendingEdit = [this](const FileURL& url) { return pendingEdit == url; };
    title = std::make_unique<DocumentTitleEditor>(c);
    title->setFile(FileURL(root / "Untitled.md"));
    // The title has no parent yet, so these 50 ms give a premature consumption the chance to
    // happen before the check.
    runMainLoopFor(50ms);
    EXPECT_TRUE(pendingEdit.has_value()) << "consumed before the field had the keyboard";
    column.append(*title);
    ASSERT_TRUE(runMainLoopUntil([&] { return title->field().has_focus(); }, 10s));
    EXPECT_FALSE(pendingEdit.has_value()) << "the field has the keyboard: the request is done";
}

TEST_F(DocumentTitleEditorTests, ReturnRenamesOnceAndGivesTheCaretBack) {
    // Occupies the name the test is going to type, so the rename has to settle on another one:
    // "Notes" is taken and the file becomes "Notes 2.md".
    tmp.write("Notes.md", "theirs");
    showTitle("Untitled.md");
    type("Notes");
    title->submit();
    title->submit();        // a second Return in the same turn
    title->cancelEditing(); // and an Escape
    // One entry also shows that the free name is found before the rename callback is called.
    // Trying "Notes.md" first and then "Notes 2.md" would leave two.
    ASSERT_EQ(renames.size(), 1u);
    EXPECT_EQ(title->field().get_text(), "Notes 2");
    EXPECT_TRUE(std::filesystem::exists(root / "Notes 2.md"));
    EXPECT_EQ(test::readFile(root / "Notes.md"), "theirs");
    ASSERT_EQ(completed.size(), 1u);
    EXPECT_EQ(completed[0].second, FileURL(root / "Notes 2.md"));
    EXPECT_FALSE(title->field().has_focus()) << "Return ends editing";
    ASSERT_TRUE(runMainLoopUntil([&] { return editorStandIn.has_focus(); }, 10s));
    ASSERT_TRUE(runMainLoopUntil([&] { return focusAttempts == 3; }, 10s));
    // Long enough for a fourth attempt to show up, since the whole focus return takes about 200
    // ms.
    runMainLoopFor(250ms);
    EXPECT_EQ(focusAttempts, 3) << "at most three attempts";
    EXPECT_EQ(renames.size(), 1u) << "the end of editing Return caused commits nothing";
    EXPECT_EQ(completed.size(), 1u);
    EXPECT_FALSE(title->keys().isSubmitting());
}

TEST_F(DocumentTitleEditorTests, EscapeKeepsTheNameEndsTheSessionAndReturnsTheFocus) {
    showTitle("Untitled.md");
    type("Something else");
    title->cancelEditing();
    EXPECT_TRUE(renames.empty());
    EXPECT_EQ(title->field().get_text(), "Untitled");
    ASSERT_EQ(completed.size(), 1u);
    // Escape closes the session through the same callback as a rename, with the old URL given as
    // the new one too. A listener tells the two apart by comparing them.
    EXPECT_EQ(completed[0].first, completed[0].second);
    EXPECT_TRUE(std::filesystem::exists(root / "Untitled.md"));
    ASSERT_TRUE(runMainLoopUntil([&] { return editorStandIn.has_focus(); }, 10s));
    EXPECT_TRUE(renames.empty());
}

TEST_F(DocumentTitleEditorTests, LeavingTheFieldCommitsOnceWithoutMovingTheFocus) {
    showTitle("Untitled.md");
    Gtk::Button elsewhere("Elsewhere");
    column.append(elsewhere);
    type("Plan");
    elsewhere.grab_focus();
    // Checked without a turn of the main loop: the commit happens inside grab_focus, as the field
    // loses the focus.
    ASSERT_EQ(renames.size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(root / "Plan.md"));
    // Outlasts a focus return, which would otherwise pull the caret away from the button after the
    // checks.
    runMainLoopFor(300ms);
    EXPECT_EQ(focusAttempts, 0) << "only Return and Escape give the text the caret";
    EXPECT_TRUE(elsewhere.has_focus());
    EXPECT_EQ(renames.size(), 1u);
    // The button is a local of this test, so it leaves the column before its scope ends.
    column.remove(elsewhere);
}

// The pane lets go of the editor while its field has the keyboard and the field stays in the
// window (its parent holds it): when the focus moves on or Return comes, nothing reaches the
// editor that is gone.
TEST_F(DocumentTitleEditorTests, AFieldThatOutlivesItsEditorReachesItNoMore) {
    tmp.write("Untitled.md", "");
    pendingEdit = FileURL(root / "Untitled.md");
    // The editor lives in memory of the test's own, overwritten once it is gone: a late call
    // into it cannot pass for one into a living editor.
    alignas(DocumentTitleEditor) static unsigned char memory[sizeof(DocumentTitleEditor)];
    // Built in place and kept out of the title member, so the test ends its life by hand and
    // TearDown has nothing to reset.
    auto* editor = new (memory) DocumentTitleEditor(callbacks());
    Gtk::Button elsewhere("Elsewhere");
    column.append(*editor);
    column.append(elsewhere);
    editor->setFile(FileURL(root / "Untitled.md"));
    ASSERT_TRUE(runMainLoopUntil([&] { return editor->field().has_focus(); }, 10s));
    editor->field().set_text("Plan");
    // The test's own reference, taken while the C++ object can still be asked for its widget. It
    // keeps the GTK box valid whatever the destructor lets go of.
    GtkWidget* box = GTK_WIDGET(g_object_ref(editor->gobj()));

    editor->~DocumentTitleEditor();
    std::memset(memory, 0xa5, sizeof memory);
    ASSERT_EQ(gtk_widget_get_parent(box), GTK_WIDGET(column.gobj())) << "the field stays in the window";
    // The same step that commits in LeavingTheFieldCommitsOnceWithoutMovingTheFocus; here no
    // handler may be left to act on it.
    elsewhere.grab_focus();
    if (GtkWidget* field = gtk_widget_get_first_child(box)) gtk_widget_activate(field); // Return
    runMainLoopFor(300ms);

    EXPECT_TRUE(elsewhere.has_focus());
    EXPECT_TRUE(renames.empty()) << "the editor that is gone renamed the file";
    EXPECT_TRUE(completed.empty());
    EXPECT_TRUE(std::filesystem::exists(root / "Untitled.md"));
    // First the column's hold on the box ends, then the test's own reference. In this order the
    // box is still valid while it is taken out of its parent.
    gtk_widget_unparent(box);
    g_object_unref(box);
    column.remove(elsewhere);
}

TEST_F(DocumentTitleEditorTests, AnotherWindowComingToTheFrontNeitherCommitsNorEndsTheEdit) {
    showTitle("Untitled.md");
    type("Plan");
    Gtk::Window other;
    other.set_default_size(200, 100);
    other.present();
    // Activation is up to the window system and comes later than present(), hence the long limit.
    // Both halves are needed: the test means something only once the first window has really lost
    // its active state.
    ASSERT_TRUE(runMainLoopUntil([&] { return other.is_active() && !gtkWindow->is_active(); }, 30s));
    EXPECT_TRUE(renames.empty());
    EXPECT_TRUE(completed.empty());
    EXPECT_EQ(title->field().get_text(), "Plan");

    other.hide();
    gtkWindow->present();
    ASSERT_TRUE(runMainLoopUntil([&] { return gtkWindow->is_active(); }, 30s));
    // Coming back must not commit either. The submit that follows then shows that the edit was
    // still open, with "Plan" in the field.
    EXPECT_TRUE(renames.empty());
    title->submit();
    ASSERT_EQ(renames.size(), 1u);
    EXPECT_TRUE(std::filesystem::exists(root / "Plan.md"));
    EXPECT_EQ(completed.size(), 1u);
}

// The rename callback reports EACCES and moves nothing. The editor then puts the old name back and
// leaves onCommitCompleted uncalled, so whoever listens still sees the naming as unfinished.
TEST_F(DocumentTitleEditorTests, AFailedRenameBeepsRestoresTheNameAndKeepsTheSession) {
    showTitle("Untitled.md");
    failRenames = true;
    type("Plan");
    title->submit();
    EXPECT_EQ(beeps, 1);
    EXPECT_EQ(title->field().get_text(), "Untitled");
    EXPECT_TRUE(completed.empty()) << "the naming session stays open";
    EXPECT_TRUE(std::filesystem::exists(root / "Untitled.md"));
}

TEST_F(DocumentTitleEditorTests, FocusReturnGivesUpAtOnceWithoutAnEditor) {
    showTitle("Untitled.md");
    hasEditor = false;
    title->cancelEditing();
    runMainLoopFor(300ms);
    EXPECT_EQ(focusAttempts, 0);
}

TEST_F(DocumentTitleEditorTests, FontAndCaretColourFollowTheSettings) {
    title = std::make_unique<DocumentTitleEditor>(callbacks());
    column.append(*title);
    // The family comes from the machine's own list, so the test does not depend on one font being
    // installed.
    const auto installed = model::installedFontFamilies();
    ASSERT_FALSE(installed.empty());
    const std::string family = installed.front();
    title->setTitleFontPreference(model::EditorFontPreference::family(family));
    EXPECT_EQ(title->fontFamily(), family);
    auto attributes = title->field().get_attributes();
    // The attributes are compared in Pango's text form, where family, weight and absolute size
    // stand together, such as "Sans Bold 28px".
    EXPECT_NE(attributes.to_string().raw().find(family + " Bold 28px"), std::string::npos) << attributes.to_string();
    title->setTitleFontPreference(model::EditorFontPreference::family("No Such Family Penvarro"));
    EXPECT_EQ(title->fontFamily(), std::nullopt) << "the bold default font";
    // Read again after the change, to look at what the field holds now. The last check makes sure
    // that the earlier family is gone and not merely joined by the default.
    attributes = title->field().get_attributes();
    EXPECT_NE(attributes.to_string().raw().find("Bold 28px"), std::string::npos) << attributes.to_string();
    EXPECT_EQ(attributes.to_string().raw().find(family), std::string::npos) << attributes.to_string();

    title->setDark(true);
    EXPECT_TRUE(title->field().has_css_class("dark"));
    title->setDark(false);
    EXPECT_FALSE(title->field().has_css_class("dark"));
    EXPECT_EQ(title->field().get_margin_start(), 44);
    EXPECT_EQ(title->field().get_margin_top(), 49);
    EXPECT_EQ(title->field().get_margin_bottom(), 12);
}

TEST_F(DocumentTitleEditorTests, AnEditTokenStartsNoEditOutsideAWindow) {
    tmp.write("Untitled.md", "");
    pendingEdit = FileURL(root / "Untitled.md");
    title = std::make_unique<DocumentTitleEditor>(callbacks());
    title->setFile(FileURL(root / "Untitled.md"));
    runMainLoopFor(50ms);
    EXPECT_FALSE(title->field().has_focus());
    // Unlike the test with hasPendingEdit, the request is used up here although no edit begins.
    EXPECT_FALSE(pendingEdit.has_value());
}

namespace {

// Runs a whole DetailContentView on a real window state, with a scripted editor and container in
// place of the editor host. Tests drive the window state and then read what the pane passed on,
// through parts(pane) or the container's record.
class DocumentTitlePaneTests : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        gtk_init();
        Gtk::init_gtkmm_internals();
    }

    test::TempDir tmp;
    std::filesystem::path root = std::filesystem::weakly_canonical(tmp.path());
    // Defaults, centre and registry are handed to the window state as plain pointers. Members are
    // destroyed in reverse order, so declaring them before window lets them outlive the fixture's
    // hold on it. The file lies in the temporary folder, which keeps the user's own settings out
    // of the test.
    platform::Defaults defaults{root / "defaults.json"};
    platform::NotificationCenter center;
    git::GitServiceRegistry registry;
    std::shared_ptr<state::WindowState> window;
    std::unique_ptr<model::AppearanceSettings> appearance;
    std::unique_ptr<platform::gtk::SystemAppearance> system;
    std::shared_ptr<test::host::ScriptedEditor> editor = std::make_shared<test::host::ScriptedEditor>();
    std::shared_ptr<test::host::ScriptedContainer> container = std::make_shared<test::host::ScriptedContainer>();
    std::unique_ptr<Gtk::Window> gtkWindow;
    // Not owned here: the pane is a managed widget that belongs to gtkWindow, and the pointer
    // dangles once the window lets go of it.
    detail::DetailContentView* pane = nullptr;

    void SetUp() override {
        state::WindowStateContext context;
        context.defaults = &defaults;
        context.notificationCenter = &center;
        context.gitRegistry = &registry;
        context.temporaryDirectories = std::vector<std::filesystem::path>{root / "scratch-tmp"};
        window = state::WindowState::create(std::move(context));
        appearance = std::make_unique<model::AppearanceSettings>([](const model::FilePreviewAppearance&) {}, defaults);
        gtkWindow = std::make_unique<Gtk::Window>();
        gtkWindow->set_default_size(900, 700);
        gtkWindow->present();

        detail::DetailPaneContext paneContext;
        paneContext.appearance = appearance.get();
        system = std::make_unique<platform::gtk::SystemAppearance>(nullptr);
        paneContext.systemAppearance = system.get();
        paneContext.hostServices.acquireEditor = [this]() -> std::shared_ptr<detail::EditorHostEditor> {
            return editor;
        };
        // Each request gets the same container, which the fixture also holds, so its record can
        // still be read after the pane is gone.
        paneContext.hostServices.makeContainer = [this](const std::shared_ptr<detail::EditorHostEditor>&) {
            return container;
        };
        // No document: the editor loads "".
        // The window's file operations: move, then the window follows the file.
        paneContext.renameFile = [this](const FileURL& from,
                                        const FileURL& to) -> platform::Result<void, platform::FileSystemError> {
            auto moved = platform::FileMove::moveNoReplace(from.path(), to.path());
            // A failed move returns before the window state is touched, so the window goes on
            // showing the file that is still on disk.
            if (!moved) return moved;
            window->modifyFile([&](std::optional<model::FileItem>& file) { file = state::fileItemForURL(to); });
            return {};
        };
        pane = Gtk::make_managed<detail::DetailContentView>(window, std::move(paneContext));
        gtkWindow->set_child(*pane);
    }

    void TearDown() override {
        // The window takes the pane with it while the appearance objects the pane was given
        // pointers to are still alive.
        if (gtkWindow) gtkWindow->destroy();
        gtkWindow.reset();
        runMainLoopFor(20ms);
        // Asks first whether a tracker exists, so that only one the test brought into being is
        // torn down.
        if (window->services().hasBuiltCurrentFileGitTracker()) window->services().currentFileGitTracker()->teardown();
    }
};

} // namespace

TEST_F(DocumentTitlePaneTests, TheNamingSessionShowsTheTitleAndReturnNamesTheFile) {
    const auto untitled = tmp.write("Untitled.md", "");
    const FileURL url(std::filesystem::weakly_canonical(untitled));
    window->setFile(state::fileItemForURL(url));
    window->naming().beginNewDocumentNamingSession(url);
    // A title object alone is not enough: the wait ends when the inputs given to the editor host
    // name that same title as their header.
    ASSERT_TRUE(runMainLoopUntil(
        [&] {
            return detail::parts(pane).titleEditor() && detail::parts(pane).lastEditorInputs() &&
                   detail::parts(pane).lastEditorInputs()->documentHeader == detail::parts(pane).titleEditor();
        },
        10s));
    auto* title = detail::parts(pane).titleEditor();
    // The request stays until the field has the keyboard (the window's keys wait for it until
    // then): this container shows the field nowhere.
    runMainLoopFor(50ms);
    EXPECT_TRUE(window->naming().pendingTitleEditURL.has_value())
        << "the request went before the field had the keyboard";
    EXPECT_EQ(title->field().get_text(), "Untitled");

    title->field().set_text("Plan");
    title->submit();
    // No main loop turn lies between submit and these checks: the move and the end of the naming
    // session are done when submit returns. Only the header's removal needs the loop, hence the
    // wait further down.
    EXPECT_TRUE(std::filesystem::exists(root / "Plan.md"));
    EXPECT_FALSE(std::filesystem::exists(untitled));
    EXPECT_FALSE(window->naming().newDocumentNamingSessionURL().has_value());
    ASSERT_TRUE(runMainLoopUntil(
        [&] {
            return detail::parts(pane).lastEditorInputs() &&
                   detail::parts(pane).lastEditorInputs()->documentHeader == nullptr;
        },
        10s));
    // Lets the focus return started by submit run out before TearDown destroys the window.
    runMainLoopFor(250ms);
}

TEST_F(DocumentTitlePaneTests, NoTitleOutsideTheNamingSessionOrForOtherFiles) {
    const auto text = tmp.write("notes.txt", "");
    const FileURL url(std::filesystem::weakly_canonical(text));
    window->setFile(state::fileItemForURL(url));
    // The session is asked for just as for a Markdown file, so the file's kind is what keeps the
    // title away.
    window->naming().beginNewDocumentNamingSession(url);
    ASSERT_TRUE(runMainLoopUntil([&] { return detail::parts(pane).lastEditorInputs().has_value(); }, 10s));
    // The first inputs may arrive before a title would, so a late one gets time to appear.
    runMainLoopFor(50ms);
    EXPECT_EQ(detail::parts(pane).lastEditorInputs()->documentHeader, nullptr);
    EXPECT_EQ(detail::parts(pane).titleEditor(), nullptr);
}

// A pane that goes while its title is shown takes the title out of the editor's container,
// which lives on (a pool may hand the editor to another pane), and commits nothing on the way.
TEST_F(DocumentTitlePaneTests, APaneThatGoesTakesItsTitleOutOfTheContainer) {
    const auto untitled = tmp.write("Untitled.md", "");
    const FileURL url(std::filesystem::weakly_canonical(untitled));
    window->setFile(state::fileItemForURL(url));
    window->naming().beginNewDocumentNamingSession(url);
    // Waits on the container's own record, whose last entry is the current header, because this
    // test is about what the container is left with.
    ASSERT_TRUE(runMainLoopUntil(
        [&] { return !container->headers.empty() && container->headers.back().view != nullptr; }, 10s));
    auto* title = detail::parts(pane).titleEditor();
    ASSERT_NE(title, nullptr);
    // An uncommitted name: if the closing pane committed it, the file would turn up as "Plan.md".
    title->field().set_text("Plan");

    // The window held the managed pane, so this destroys it. From here on pane and title must not
    // be used; the checks look only at the container and the disk.
    gtkWindow->unset_child();
    runMainLoopFor(50ms);
    ASSERT_FALSE(container->headers.empty());
    EXPECT_EQ(container->headers.back().view, nullptr) << "the container still points at the title that is gone";
    EXPECT_TRUE(std::filesystem::exists(untitled)) << "the going pane renamed the file";
    EXPECT_FALSE(std::filesystem::exists(root / "Plan.md"));
}

} // namespace documentTitleEditorTests
