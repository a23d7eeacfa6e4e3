/*
 * Drives the alert presenter with real GTK message dialogs, which the tests answer in code while
 * the main loop runs. The fixture starts an alert, waits for its dialog, lets the test inspect and
 * answer it, then hands back the number the presenter produced. The cases cover a clicked button,
 * a dialog closed without a choice, and an alert tied to a page that is not selected.
 */
#include "windows/GtkAlertPresenter.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include "platform/gtk/MessageDialog.h"
#include "platform/gtk/TabGroup.h"
#include "platform/gtk/TabPage.h"
#include "windows/AlertAnchor.h"

namespace gtkAlertPresenterTests {

using namespace penvarro;
using platform::gtk::TabGroupManager;
using test::runMainLoopUntil;
using namespace std::chrono_literals;

namespace {

// A window that selects its page before an alert, as document windows do.
class PageAnchor : public platform::DocumentWindowController, public windows::AlertAnchor {
public:
    PageAnchor(TabGroupManager& groups, std::shared_ptr<platform::gtk::TabPage> page)
        : groups_(groups), page_(std::move(page)) {}
    Gtk::Window* prepareForAlert() override {
        auto* group = page_->group();
        // Selecting comes before the window is returned, so the page is in front by the time a
        // dialog can appear; a page in no group yields null.
        if (group) group->select(*page_);
        return group ? &group->window() : nullptr;
    }

private:
    TabGroupManager& groups_;
    std::shared_ptr<platform::gtk::TabPage> page_;
};

class GtkAlertPresenterTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        gtk_init();
        // No Gtk::Application is created here, so gtkmm's wrapper types have to be registered by
        // hand.
        Gtk::init_gtkmm_internals();
    }
    void TearDown() override {
        groups_.reset();
        // Lets work queued by the teardown run before the next test starts.
        test::runMainLoopFor(20ms);
    }

    // The detached coroutine stores the answer in `response`, while this function spins the loop,
    // first until a dialog is open and then until the answer arrives.
    int presentAndAnswer(documents::Alert alert, const std::function<void(Gtk::MessageDialog&)>& answer) {
        std::optional<int> response;
        auto task = presenter_.present(std::move(alert));
        platform::detach([&, t = std::move(task)]() mutable -> platform::Task<void> {
            int r = co_await std::move(t);
            response = r;
        });
        EXPECT_TRUE(runMainLoopUntil([] { return !platform::gtk::openMessageDialogs().empty(); }, 10s));
        // A failed EXPECT does not stop the function, and back() on an empty list would be
        // undefined.
        if (!platform::gtk::openMessageDialogs().empty()) answer(*platform::gtk::openMessageDialogs().back());
        EXPECT_TRUE(runMainLoopUntil([&] { return response.has_value(); }, 10s));
        // With no answer in time, -100 matches none of the results the tests expect.
        return response.value_or(-100);
    }

    // Must stay declared before presenter_, whose initializer dereferences it.
    std::unique_ptr<TabGroupManager> groups_ = std::make_unique<TabGroupManager>();
    windows::GtkAlertPresenter presenter_{*groups_};
};

documents::Alert saveQuestion() {
    documents::Alert alert;
    alert.messageText = "Do you want to save the changes you made?";
    alert.informativeText = "Your changes will be lost if you don't save them.";
    // The order sets the indexes: Save is 0, Cancel 1, Don't Save 2.
    alert.buttons = {"Save", "Cancel", "Don't Save"};
    return alert;
}

} // namespace

TEST_F(GtkAlertPresenterTest, ReturnsTheClickedButtonsIndex) {
    auto page = groups_->makePage();
    auto& group = groups_->makeGroup();
    group.insert(page);
    group.present();
    EXPECT_TRUE(presenter_.hasActiveWindow());
    int response = presentAndAnswer(saveQuestion(), [&](Gtk::MessageDialog& dialog) {
        EXPECT_EQ(dialog.get_transient_for(), &group.window());
        dialog.response(2);
    });
    EXPECT_EQ(response, 2);
}

TEST_F(GtkAlertPresenterTest, ClosedByTheWindowManagerIsDismissed) {
    int response = presentAndAnswer(saveQuestion(), [](Gtk::MessageDialog& dialog) { dialog.close(); });
    EXPECT_EQ(response, documents::alertDismissed);
    EXPECT_FALSE(presenter_.hasActiveWindow());
}

TEST_F(GtkAlertPresenterTest, APromptForABackgroundPageSelectsItFirst) {
    auto first = groups_->makePage(), second = groups_->makePage();
    auto& group = groups_->makeGroup();
    group.insert(first);
    group.insert(second);
    // Puts the second page in the background, so only the anchor can bring it forward.
    group.select(*first);
    group.present();
    auto alert = saveQuestion();
    alert.window = std::make_shared<PageAnchor>(*groups_, second);
    int response = presentAndAnswer(alert, [&](Gtk::MessageDialog& dialog) {
        EXPECT_EQ(group.selectedPage(), second);
        EXPECT_EQ(dialog.get_transient_for(), &group.window());
        dialog.response(0);
    });
    EXPECT_EQ(response, 0);
}

} // namespace gtkAlertPresenterTests
