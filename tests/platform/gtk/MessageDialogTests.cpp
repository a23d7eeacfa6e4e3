/*
 * Runs message dialogs and file choosers on a real parent window and answers them from code. Each
 * test goes through runAnswered, which starts the task, runs the main loop until the dialog is
 * shown, lets the test answer it, and runs the loop again until the result arrives. Message
 * dialogs are found through openMessageDialogs(), choosers by searching GTK's list of top-level
 * windows.
 */
#include "platform/gtk/FileChooser.h"
#include "platform/gtk/MessageDialog.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

namespace messageDialogTests {

using namespace penvarro::platform::gtk;
using penvarro::test::runMainLoopUntil;
using namespace std::chrono_literals;

namespace {

class MessageDialogTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        gtk_init();
        Gtk::init_gtkmm_internals();
    }
    void SetUp() override {
        parent_.set_default_size(400, 300);
        parent_.present();
    }
    void TearDown() override { parent_.destroy(); }

    // Starts `task`, waits for it to show a dialog, lets `act` answer, and returns the result.
    template <class T, class Act>
    T runAnswered(penvarro::platform::Task<T> task, std::function<bool()> shown, Act act) {
        // An optional, because a default value could not be told from a real answer: 0 is also the
        // index of the first button.
        std::optional<T> result;
        // The wrapper stores the awaited value into result, which it holds by reference, so it
        // depends on this frame while runAnswered waits. The task is moved in and then moved again
        // to be awaited, which is why the lambda is mutable.
        penvarro::platform::detach(
            [&, t = std::move(task)]() mutable -> penvarro::platform::Task<void> { result = co_await std::move(t); });
        // The order matters: act looks up the open dialog, so the dialog has to be there first.
        EXPECT_TRUE(runMainLoopUntil(shown, 10s));
        act();
        EXPECT_TRUE(runMainLoopUntil([&] { return result.has_value(); }, 10s));
        // Without an answer in time the check above has already failed the test; T{} only gives
        // the caller a value to go on with.
        return result.value_or(T{});
    }

    Gtk::Window parent_;
};

// GTK's own chooser dialog, which the native chooser falls back on without a portal.
GtkFileChooser* openChooserDialog() {
    // The list belongs to GTK and is not released here, unlike the items taken from it.
    GListModel* toplevels = gtk_window_get_toplevels();
    for (guint i = 0; i < g_list_model_get_n_items(toplevels); ++i) {
        auto* w = static_cast<GtkWidget*>(g_list_model_get_item(toplevels, i));
        // Each item comes with a new reference. It can go at once because GTK keeps its top-level
        // windows alive itself.
        g_object_unref(w);
        if (GTK_IS_FILE_CHOOSER(w) && gtk_widget_get_visible(w)) return GTK_FILE_CHOOSER(w);
    }
    return nullptr;
}

// Presses the chooser's accept button, as the user does (a bare response is checked first),
// again while the chooser is still loading its folder and so not yet taking it.
void accept(GtkFileChooser* chooser) {
    // Ends when the chooser is no longer the one showing, or after 100 presses about 100 ms apart,
    // roughly 10 s. The pointer is compared before each press, so a chooser that has gone is not
    // touched.
    for (int i = 0; i < 100 && openChooserDialog() == chooser; ++i) {
        gtk_widget_activate(gtk_dialog_get_widget_for_response(GTK_DIALOG(chooser), GTK_RESPONSE_ACCEPT));
        penvarro::test::runMainLoopFor(std::chrono::milliseconds(100));
    }
}

} // namespace

TEST_F(MessageDialogTest, AnswersTheIndexOfThePressedButton) {
    // The answer is the button's position in the request: 0 for "Save", 1 for "Cancel", 2 for
    // "Don't Save".
    for (int index : {0, 1, 2}) {
        MessageDialogRequest request{
            MessageKind::warning, "Save changes?", "They will be lost.", {"Save", "Cancel", "Don't Save"}};
        int response = runAnswered<int>(
            runMessageDialog(&parent_, request), [] { return !openMessageDialogs().empty(); },
            [&] { openMessageDialogs().back()->response(index); });
        EXPECT_EQ(response, index);
        // An answered dialog must have left the list, or the next round's wait would end at once
        // on the old one.
        EXPECT_TRUE(openMessageDialogs().empty());
    }
}

TEST_F(MessageDialogTest, ReturnPressesTheDefaultButton) {
    for (int index : {0, 1}) {
        // The last value is the default button's index. Trying 0 and then 1 shows that Return
        // follows it: with 1 the answer is "Keep", not the first button.
        MessageDialogRequest request{MessageKind::warning, "Changed on disk", "", {"Reload", "Keep"}, index};
        int response = runAnswered<int>(
            runMessageDialog(&parent_, request), [] { return !openMessageDialogs().empty(); },
            [&] {
                auto* dialog = openMessageDialogs().back();
                // What Return does in the dialog.
                EXPECT_TRUE(gtk_widget_activate_action(GTK_WIDGET(dialog->gobj()), "default.activate", nullptr));
            });
        EXPECT_EQ(response, index);
    }
}

TEST_F(MessageDialogTest, ClosedWithoutAButtonIsDismissed) {
    MessageDialogRequest request{MessageKind::error, "Could not save", "", {"OK"}};
    int response = runAnswered<int>(
        runMessageDialog(&parent_, request), [] { return !openMessageDialogs().empty(); },
        [] {
            auto* dialog = openMessageDialogs().back();
            // Modal once it is on screen and has the keyboard.
            EXPECT_TRUE(runMainLoopUntil([dialog] { return dialog->get_modal(); }, 10s));
            dialog->close(); // as the window manager's close button does
        });
    EXPECT_EQ(response, messageDialogDismissed);
}

TEST_F(MessageDialogTest, IsAttachedToItsParent) {
    // The button list is empty here, yet response 0 must still come back as 0.
    MessageDialogRequest request{MessageKind::info, "Done", "", {}};
    int response = runAnswered<int>(
        runMessageDialog(&parent_, request), [] { return !openMessageDialogs().empty(); },
        [&] {
            auto* dialog = openMessageDialogs().back();
            EXPECT_EQ(dialog->get_transient_for(), &parent_);
            dialog->response(0);
        });
    EXPECT_EQ(response, 0);
}

TEST_F(MessageDialogTest, SaveChooserAnswersTheChosenPathOrNone) {
    penvarro::test::TempDir dir;
    SaveChooserRequest request;
    request.suggestedName = "Untitled.md";
    request.folder = dir.path();
    auto chosen = runAnswered<std::optional<std::filesystem::path>>(
        runSaveChooser(&parent_, request), [] { return openChooserDialog() != nullptr; },
        [&] {
            auto* chooser = openChooserDialog();
            EXPECT_STREQ(gtk_file_chooser_get_current_name(chooser), "Untitled.md");
            gtk_file_chooser_set_current_name(chooser, "plan.md");
            // accept() runs the main loop itself, so the result may already be there when
            // runAnswered begins its second wait.
            accept(chooser);
        });
    ASSERT_TRUE(chosen.has_value());
    EXPECT_EQ(chosen->filename(), "plan.md");
    // Both sides are resolved first, because a temporary folder reached through a symbolic link
    // would otherwise compare as a different path.
    EXPECT_EQ(std::filesystem::canonical(chosen->parent_path()), std::filesystem::canonical(dir.path()));

    // Cancelling leaves no name to check, so a bare response is enough here and accept() is not
    // needed.
    auto cancelled = runAnswered<std::optional<std::filesystem::path>>(
        runSaveChooser(&parent_, request), [] { return openChooserDialog() != nullptr; },
        [] { gtk_dialog_response(GTK_DIALOG(openChooserDialog()), GTK_RESPONSE_CANCEL); });
    EXPECT_FALSE(cancelled.has_value());
}

TEST_F(MessageDialogTest, OpenChooserCancelledAnswersNothing) {
    penvarro::test::TempDir dir;
    // Gives the folder something to choose, so that an empty answer comes from the cancel.
    dir.write("notes.md", "# Notes\n");
    OpenChooserRequest request;
    request.folder = dir.path();
    auto chosen = runAnswered<std::vector<std::filesystem::path>>(
        runOpenChooser(&parent_, request), [] { return openChooserDialog() != nullptr; },
        [&] {
            auto* chooser = openChooserDialog();
            // Several files may be chosen at once, which is why the answer is a vector; a cancel
            // gives an empty one.
            EXPECT_TRUE(gtk_file_chooser_get_select_multiple(chooser));
            gtk_dialog_response(GTK_DIALOG(chooser), GTK_RESPONSE_CANCEL);
        });
    EXPECT_TRUE(chosen.empty());
}

} // namespace messageDialogTests
