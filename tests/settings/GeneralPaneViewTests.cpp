/*
 * Shows the General settings pane in a window and checks its three preferences, the command-line
 * install row and the default-application rows. The pane gets its services from the test, and the
 * fixture builds them over a fake desktop, held processes and a temporary folder. Tests press the
 * pane's own widgets through a test-access class, then run the main loop until the rows change,
 * because installs and desktop answers arrive later. What the fake desktop should answer is set
 * before the pane is shown, since showing it starts the first refresh.
 */
#include "settings/GeneralSettingsView.h"

#include <nlohmann/json.hpp>

#include "CommandLineInstaller.h"
#include "FakeDefaultApplications.h"
#include "SettingsTestSupport.h"

namespace generalPaneViewTests {

using namespace penvarro;
using namespace penvarro::settings;
using namespace penvarro::settings::testkit;
using cli::FileTypeCategory;
using Access = SettingsTestAccess;

namespace {

class GeneralPaneViewTest : public SettingsGtkTest {
protected:
    // The test keeps this pointer beside the service that uses the same object, so it can change
    // the desktop's answers from outside.
    std::shared_ptr<FakeDefaultApplications> desktop = std::make_shared<FakeDefaultApplications>();
    std::shared_ptr<cli::DefaultEditorService> defaultEditor = std::make_shared<cli::DefaultEditorService>(desktop);
    std::shared_ptr<HeldProcesses> processes = std::make_shared<HeldProcesses>();
    std::shared_ptr<cli::CLIInstallService> installer = makeInstaller(dir, processes);
    // Last member, so it is destroyed first, and the managed view inside it goes while the
    // services still exist.
    Gtk::Window window;

    // The window owns the managed view, so the reference is good as long as the view stays its
    // child. EXPECT is used because ASSERT cannot return from a function that gives back a value.
    GeneralSettingsView& show(GeneralSettingsView::Services services) {
        auto* view = Gtk::make_managed<GeneralSettingsView>(defaults, std::move(services));
        window.set_child(*view);
        EXPECT_TRUE(showAndWait(window));
        return *view;
    }
    GeneralSettingsView& showWithServices() { return show({defaultEditor, installer}); }

    // Gives null if no row has the category, which is the case for each of them until the desktop
    // has answered; wait for rowsShown() first.
    DefaultEditorRow* row(GeneralSettingsView& view, FileTypeCategory category) {
        for (auto* row : Access::rows(view)) {
            if (row->category() == category) return row;
        }
        return nullptr;
    }
    // One row for each file type category. The order test below indexes the rows by
    // cli::allFileTypeCategories, so this number must change along with that list.
    bool rowsShown(GeneralSettingsView& view) { return Access::rows(view).size() == 5; }
};

TEST_F(GeneralPaneViewTest, WithoutServicesOnlyTheThreePreferencesEachWritingItsRawValue) {
    auto& view = show({});
    EXPECT_FALSE(Access::hasDefaultApps(view));
    EXPECT_FALSE(Access::hasCommandLine(view));
    auto& launch = Access::launchBehavior(view);
    auto& open = Access::documentOpenBehavior(view);
    auto& quit = Access::quitAfterLastWindowClosed(view);
    EXPECT_EQ(launch.get_selected(), 0u) << "Restore Last Windows";
    EXPECT_EQ(open.get_selected(), 0u) << "New Tab";
    EXPECT_TRUE(quit.get_active());
    // Filling the controls with the defaults changes their state, and that must not be taken for a
    // choice by the user.
    EXPECT_TRUE(defaults.keys().empty()) << "showing writes nothing";

    open.set_selected(1);
    EXPECT_EQ(defaults.objectForKey("documentOpenBehavior"), nlohmann::json("newWindow"));
    launch.set_selected(1);
    EXPECT_EQ(defaults.objectForKey("launchBehavior"), nlohmann::json("openNewDocument"));
    quit.set_active(false);
    EXPECT_EQ(defaults.objectForKey("quitAfterLastWindowClosed"), nlohmann::json(false));
    // Going back to the default choice stores its raw value; the key is not removed.
    launch.set_selected(0);
    EXPECT_EQ(defaults.objectForKey("launchBehavior"), nlohmann::json("restoreWindows"));
}

TEST_F(GeneralPaneViewTest, ShowingAgainReadsWhatIsStoredWithoutWritingIt) {
    auto& view = show({});
    // Hidden first, so that present() maps the view again and the pane has a reason to read the
    // store anew.
    window.set_visible(false);
    defaults.set("launchBehavior", "openNewDocument");
    // Text where a boolean belongs. The switch falls back to on, and the last check makes sure
    // that this fallback does not overwrite the stored "no".
    defaults.set("quitAfterLastWindowClosed", "no");
    window.present();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return view.get_mapped(); }));
    EXPECT_EQ(Access::launchBehavior(view).get_selected(), 1u);
    EXPECT_TRUE(Access::quitAfterLastWindowClosed(view).get_active()) << "text reads as the default";
    EXPECT_EQ(defaults.objectForKey("quitAfterLastWindowClosed"), nlohmann::json("no"));
}

TEST_F(GeneralPaneViewTest, PressingInstallTurnsTheRowToInstalled) {
    installer->checkInstallation();
    // Cleared before the pane is built, so the result does not depend on whether the machine
    // running the test has pkexec.
    installer->pkexecPath.reset();
    auto& view = showWithServices();
    EXPECT_EQ(Access::commandLineTitle(view).get_text(), "Not Installed");
    EXPECT_EQ(Access::commandLineDescription(view).get_text(),
              "Open files from Terminal or use Penvarro as your Git editor.");
    EXPECT_TRUE(shownInForm(Access::install(view)));
    // The menu widget exists in either case; having no parent is what shows that it was left out
    // of the form.
    EXPECT_FALSE(Access::installMenu(view).get_parent()) << "no system-wide item without pkexec";
    EXPECT_FALSE(shownInForm(Access::failure(view)));

    Access::install(view).activate();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return Access::commandLineTitle(view).get_text() == "Installed"; }));
    EXPECT_EQ(Access::commandLineDescription(view).get_text(),
              "Open files from Terminal. Use penvarro --wait as your Git editor.");
    EXPECT_TRUE(shownInForm(Access::installedCheck(view)));
    EXPECT_FALSE(shownInForm(Access::install(view)));
    // Looks at the link itself without following it. It lies in the test's temporary folder.
    EXPECT_TRUE(std::filesystem::is_symlink(dir / "bin" / "penvarro"));
}

TEST_F(GeneralPaneViewTest, AFailedInstallShowsTheFailureLineAndPkexecAddsTheSystemFolderItem) {
    // Without the companion the install has something missing and fails, which is the one way this
    // test reaches the failure line.
    auto failing = makeInstaller(dir, processes, /*withCompanion=*/false);
    // The path is set just to make the menu appear; the test presses Install and not the
    // system-wide item.
    failing->pkexecPath = "/usr/bin/pkexec";
    auto& view = show({defaultEditor, failing});
    EXPECT_TRUE(Access::installMenu(view).get_parent()) << "the system-wide item beside Install";
    Access::install(view).activate();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return shownInForm(Access::failure(view)); }));
    EXPECT_EQ(Access::commandLineTitle(view).get_text(), "Not Installed");
}

TEST_F(GeneralPaneViewTest, ASlowDesktopLeavesThePaneResponsiveAndFillsTheRowsWhenItAnswers) {
    desktop->setFallback(cli::ApplicationInfo{"other.desktop", "Text Editor"});
    // The delay has to outlast the showing of the window, or the rows would already be there when
    // the checks below expect none.
    desktop->delayNextAnswer(std::chrono::seconds(2));
    auto& view = showWithServices();
    // Mapping the pane asked for the refresh; the answer is not there yet, the loop runs.
    EXPECT_EQ(defaultEditor->refreshGeneration(), 1u);
    EXPECT_TRUE(Access::rows(view).empty());
    EXPECT_FALSE(shownInForm(*Access::useForAllRow(view)));
    ASSERT_TRUE(test::runMainLoopUntil([&] { return rowsShown(view); }));

    const std::vector<FileTypeCategory> order(cli::allFileTypeCategories.begin(), cli::allFileTypeCategories.end());
    for (std::size_t i = 0; i < order.size(); ++i) {
        auto& shown = *Access::rows(view)[i];
        EXPECT_EQ(shown.category(), order[i]);
        EXPECT_EQ(Access::rowName(shown).get_text().raw(), DefaultEditorRowModel::categoryName(order[i]));
        // Both sides are booleans: the PDF row must have no type list, and each other row must
        // have one.
        EXPECT_EQ(Access::typeList(shown) != nullptr, order[i] != FileTypeCategory::pdf);
        EXPECT_EQ(Access::rowSummary(shown).get_text(), "Text Editor");
        EXPECT_TRUE(Access::rowUse(shown).get_visible());
        EXPECT_FALSE(Access::rowCheck(shown).get_visible());
    }
    EXPECT_TRUE(shownInForm(*Access::useForAllRow(view)));
}

TEST_F(GeneralPaneViewTest, UseButtonsClaimAndTheRowsFollow) {
    desktop->setFallback(cli::ApplicationInfo{"other.desktop", "Text Editor"});
    auto& view = showWithServices();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return rowsShown(view); }));
    auto* markdown = row(view, FileTypeCategory::markdown);
    ASSERT_NE(markdown, nullptr);
    Access::rowUse(*markdown).activate();
    // The same row pointer is used before and after the claim, so the pane has to update its rows
    // in place and not rebuild them.
    ASSERT_TRUE(test::runMainLoopUntil([&] { return Access::rowCheck(*markdown).get_visible(); }));
    EXPECT_EQ(Access::rowSummary(*markdown).get_text(), "Penvarro");
    EXPECT_FALSE(Access::rowUse(*markdown).get_visible());
    // Claiming one category leaves the others alone.
    EXPECT_FALSE(Access::rowCheck(*row(view, FileTypeCategory::pdf)).get_visible());

    Access::useForAll(view).activate();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !shownInForm(*Access::useForAllRow(view)); }));
    for (auto* shown : Access::rows(view)) EXPECT_TRUE(Access::rowCheck(*shown).get_visible());
}

TEST_F(GeneralPaneViewTest, TypeListShowsEachTypeAndNamesAsPlainText) {
    // 10,007 characters: 3 for the opening tag, 10,000 for the name and 4 for the closing tag.
    // Read as markup, the label's text would lose the 7 of the tags.
    const std::string odd = "<b>" + std::string(10000, 'x') + "</b>";
    desktop->setFallback(cli::ApplicationInfo{"odd.desktop", odd});
    auto& view = showWithServices();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return rowsShown(view); }));
    auto* source = row(view, FileTypeCategory::sourceCode);
    auto& summary = Access::rowSummary(*source);
    EXPECT_EQ(summary.get_text().raw(), odd) << "shown literally";
    EXPECT_FALSE(summary.get_use_markup());
    EXPECT_EQ(summary.get_ellipsize(), Pango::EllipsizeMode::END);
    // Without the ellipsis the label would ask for room for the whole name and widen the pane.
    EXPECT_LT(summary.get_width(), 400) << "cut to fit";

    auto* list = Access::typeList(*source);
    ASSERT_NE(list, nullptr);
    std::size_t lines = 0;
    for (auto* line = Access::typeListBox(*list).get_first_child(); line; line = line->get_next_sibling()) ++lines;
    // The row was found by category but its status by place, so index 3 has to stay the source
    // code entry.
    EXPECT_EQ(lines, DefaultEditorRowModel::typeRows(defaultEditor->statuses()[3]).size());
    // Two empty lists would also be equal, so the count must be above zero.
    EXPECT_GT(lines, 0u);
}

} // namespace

} // namespace generalPaneViewTests
