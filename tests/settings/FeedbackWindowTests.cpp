/*
 * Runs the feedback form in real GTK windows and checks its text editor, its draft, its icons and
 * its keys. The window tests act on widgets of the controller's view or send key events, then run
 * the main loop until the model or a widget shows the effect. A fake sender ends the send path, so
 * a test chooses the answer and can count the sends. Closing hides the window instead of
 * destroying it, which lets one controller be shown, closed and shown again.
 */
#include "settings/FeedbackWindowController.h"

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "SettingsTestSupport.h"
#include "TestSupport.h"
#include "settings/PlaceholderTextEditor.h"

namespace feedbackWindowTests {

using namespace penvarro;
using namespace penvarro::settings;
using namespace std::chrono_literals;

namespace {

// The eight-byte signature that opens a PNG file, with no image data after it. Tests append a
// digit so that two files differ in content.
const std::string kPNG = "\x89PNG\r\n\x1a\n";

class PlaceholderEditorTest : public testkit::SettingsGtkTest {};

TEST_F(PlaceholderEditorTest, TheHintShowsOnlyWhileEmptyAndNothingIsComposed) {
    Gtk::Window window;
    PlaceholderTextEditor editor("Share an idea");
    window.set_child(editor);
    ASSERT_TRUE(testkit::showAndWait(window));
    std::vector<std::string> edits;
    // Each report carries the whole text, not the change, so the three buffer edits below must
    // leave exactly "H", "Hi" and "" here.
    editor.signalTextChanged().connect([&](const std::string& text) { edits.push_back(text); });

    EXPECT_TRUE(editor.isPlaceholderShown());
    EXPECT_EQ(editor.placeholderLabel().get_text(), "Share an idea");
    EXPECT_EQ(editor.placeholderLabel().get_margin_start(), editor.textView().get_left_margin())
        << "the hint starts where the first character goes";
    EXPECT_EQ(editor.placeholderLabel().get_margin_top(), editor.textView().get_top_margin());

    auto buffer = editor.textView().get_buffer();
    buffer->insert_at_cursor("H");
    EXPECT_FALSE(editor.isPlaceholderShown());
    buffer->insert_at_cursor("i");
    // Set on the buffer, as typing is, so it counts as an edit; setText() on the editor further
    // down must not.
    buffer->set_text("");
    EXPECT_TRUE(editor.isPlaceholderShown()) << "emptied";
    EXPECT_EQ(edits, (std::vector<std::string>{"H", "Hi", ""}));

    // An input method composing the first characters: the buffer is still empty.
    g_signal_emit_by_name(editor.textView().gobj(), "preedit-changed", "\xE3\x81\xAB");
    // The signal was emitted by hand and the buffer did not change, so the hint has to follow the
    // composition as well as the text.
    EXPECT_FALSE(editor.isPlaceholderShown());
    g_signal_emit_by_name(editor.textView().gobj(), "preedit-changed", "");
    EXPECT_TRUE(editor.isPlaceholderShown()) << "composition cancelled";

    editor.setText("from the form");
    EXPECT_FALSE(editor.isPlaceholderShown());
    EXPECT_EQ(edits.size(), 3u) << "a text set from outside is not reported back";
    editor.setText("");
    EXPECT_TRUE(editor.isPlaceholderShown());
    EXPECT_EQ(editor.textView().get_wrap_mode(), Gtk::WrapMode::WORD_CHAR) << "lines wrap, never scroll sideways";
    window.close();
}

// Counts the calls and answers with whatever `answer` holds when a call runs, so a test can change
// the outcome between two sends. Unless changed, it refuses.
struct FakeSender {
    FeedbackSendOutcome answer{false, "Feedback is not available in this build."};
    int sends = 0;
    FeedbackSender sender() {
        // The lambda is a coroutine that reaches `this` through the lambda object, so both that
        // object and the FakeSender must still exist when the body runs.
        return [this](model::FeedbackPayload) -> platform::Task<FeedbackSendOutcome> {
            ++sends;
            co_return answer;
        };
    }
};

class FeedbackWindowTest : public testkit::SettingsGtkTest {
protected:
    FakeSender fake;
    // Declared after `fake` because its sender points into it: members are destroyed in reverse
    // order, so the controller goes first.
    FeedbackWindowController controller{fake.sender()};

    // Runs the main loop until the window is mapped and has a width, since tests need it laid out,
    // not merely asked for. Gives false if that takes longer than 30 s. It also serves to reopen a
    // closed window.
    bool show() {
        controller.showWindow();
        auto& window = controller.window();
        return test::runMainLoopUntil([&] { return window.get_mapped() && window.get_width() > 0; }, 30s);
    }
    // Counts by following the sibling links; an empty box has no first child and gives 0.
    static int rows(Gtk::Box& box) {
        int count = 0;
        for (auto* child = box.get_first_child(); child; child = child->get_next_sibling()) ++count;
        return count;
    }
};

TEST_F(FeedbackWindowTest, AFixedWindowWhoseDraftSurvivesClosing) {
    ASSERT_TRUE(show());
    auto& view = controller.view();
    EXPECT_EQ(controller.window().get_title(), "Share Feedback");
    EXPECT_FALSE(controller.window().get_resizable());
    EXPECT_FALSE(view.sendButton().get_sensitive()) << "no message yet";
    EXPECT_EQ(view.countLabel().get_text(), "0/4 images");
    EXPECT_FALSE(view.statusLabel().get_visible());

    view.messageEditor().textView().get_buffer()->set_text("Hello");
    view.emailEntry().set_text("not an address");
    // The message is filled in by now, so the address is what holds the button back.
    EXPECT_FALSE(view.sendButton().get_sensitive()) << "an e-mail must be plausible";
    view.emailEntry().set_text("me@example.org");
    EXPECT_TRUE(view.sendButton().get_sensitive());

    // Three files go in and two are attached: the text file is left out and does not stop the
    // image after it. The model is polled because the files need not be attached when dropFiles()
    // returns.
    view.dropFiles({dir.write("one.png", kPNG + "1"), dir.write("notes.txt", "text"),
                    dir.write("a-very-long-name-of-a-screenshot-taken-this-morning.png", kPNG + "2")});
    ASSERT_TRUE(test::runMainLoopUntil([&] { return controller.model().draft().attachments.size() == 2; }, 60s));
    EXPECT_EQ(view.countLabel().get_text(), "2/4 images");
    EXPECT_EQ(rows(view.attachmentList()), 2);

    controller.window().close();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !controller.window().get_visible(); }));
    ASSERT_TRUE(show());
    EXPECT_EQ(view.messageEditor().text(), "Hello");
    EXPECT_EQ(view.emailEntry().get_text(), "me@example.org");
    EXPECT_EQ(rows(view.attachmentList()), 2);

    // The first row's remove button.
    auto* row = dynamic_cast<Gtk::Box*>(view.attachmentList().get_first_child());
    // The test relies on the row's layout: a box whose last child is the remove button. A cast
    // gives null if that changes, and the assert stops before the pointer is used.
    ASSERT_NE(row, nullptr);
    auto* remove = dynamic_cast<Gtk::Button*>(row->get_last_child());
    ASSERT_NE(remove, nullptr);
    EXPECT_EQ(remove->get_tooltip_text(), "Remove screenshot");
    // GTK emits the click a moment after activate(), so the model is polled instead of read at
    // once.
    remove->activate();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return controller.model().draft().attachments.size() == 1; }, 60s));
    // Attachments keep the order of the drop: with one.png gone, the second image moves to index
    // 0.
    EXPECT_EQ(controller.model().draft().attachments[0].filename,
              "a-very-long-name-of-a-screenshot-taken-this-morning.png");
    EXPECT_EQ(view.countLabel().get_text(), "1/4 images");
    controller.window().close();
}

// Every picture of the form is an icon of the theme by its name, one the theme has: never the
// "missing image" a name taken for a file name gives.
TEST_F(FeedbackWindowTest, EveryIconIsOneTheThemeHas) {
    ASSERT_TRUE(show());
    // Attached before the walk, so that the icon of an attachment row is among those checked.
    controller.view().dropFiles({dir.write("one.png", kPNG + "1")});
    ASSERT_TRUE(test::runMainLoopUntil([&] { return controller.model().draft().attachments.size() == 1; }, 60s));
    auto theme = Gtk::IconTheme::get_for_display(controller.window().get_display());
    std::vector<std::string> icons;
    // A std::function because the lambda has to call itself by name. It looks at a widget first
    // and then goes down into its children.
    std::function<void(Gtk::Widget&)> walk = [&](Gtk::Widget& widget) {
        if (auto* image = dynamic_cast<Gtk::Image*>(&widget)) {
            EXPECT_EQ(image->get_storage_type(), Gtk::Image::Type::ICON_NAME) << image->get_icon_name();
            EXPECT_TRUE(theme->has_icon(image->get_icon_name())) << image->get_icon_name();
            icons.push_back(image->get_icon_name());
        }
        for (auto* child = widget.get_first_child(); child; child = child->get_next_sibling()) walk(*child);
    };
    walk(controller.window());
    // The drop zone, the privacy note, the attached screenshot, Attach and Send.
    for (const char* name :
         {"image-x-generic-symbolic", "security-medium-symbolic", "mail-attachment-symbolic", "mail-send-symbolic"}) {
        // Guards against a walk that meets no images, which would pass the checks above without
        // testing anything.
        EXPECT_NE(std::find(icons.begin(), icons.end(), name), icons.end()) << name;
    }
    controller.window().close();
}

TEST_F(FeedbackWindowTest, SendingByKeyKeepsTheWindowUntilTheFeedbackIsSent) {
    PENVARRO_KEYBOARD_OR_SKIP(keyboard);
    ASSERT_TRUE(show());
    ASSERT_TRUE(keyboard.focus(controller.window()));
    auto& view = controller.view();
    ASSERT_TRUE(view.messageEditor().textView().has_focus()) << "the message takes the keys";
    for (KeySym key : {XK_h, XK_e, XK_l, XK_l, XK_o}) keyboard.press(key);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return controller.model().draft().message == "hello"; }, 60s));

    // A connection of the test's own for the fake key events. XTest takes key codes, which depend
    // on the server's keymap, so the key symbols are translated first.
    Display* display = XOpenDisplay(nullptr);
    const auto control = XKeysymToKeycode(display, XK_Control_L);
    const auto enter = XKeysymToKeycode(display, XK_Return);
    // Control goes down first and up last, so it is held during the whole press of Return. XSync
    // sends the queued events and waits until the server has handled them; without it they could
    // stay in this connection's buffer.
    auto pressControlReturn = [&] {
        XTestFakeKeyEvent(display, control, True, CurrentTime);
        XTestFakeKeyEvent(display, enter, True, CurrentTime);
        XTestFakeKeyEvent(display, enter, False, CurrentTime);
        XTestFakeKeyEvent(display, control, False, CurrentTime);
        XSync(display, False);
    };
    pressControlReturn();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return view.statusLabel().get_visible(); }, 60s));
    EXPECT_EQ(fake.sends, 1);
    EXPECT_EQ(view.statusLabel().get_text(), "Feedback is not available in this build.");
    EXPECT_TRUE(controller.window().get_visible()) << "nothing was sent: the window stays";
    EXPECT_EQ(view.messageEditor().text(), "hello") << "and so does the draft";

    // Takes effect at the next send, because the fake reads `answer` when it is called.
    fake.answer = {true, ""};
    pressControlReturn();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !controller.window().get_visible(); }, 60s));
    EXPECT_EQ(fake.sends, 2);
    EXPECT_EQ(view.messageEditor().text(), "");
    EXPECT_TRUE(view.messageEditor().isPlaceholderShown());
    // get_visible() reads the label's own flag, not that of the window around it, so this still
    // means something after the window is hidden.
    EXPECT_FALSE(view.statusLabel().get_visible());
    XCloseDisplay(display);
}

TEST_F(FeedbackWindowTest, EscapeClosesAndKeepsTheDraft) {
    PENVARRO_KEYBOARD_OR_SKIP(keyboard);
    ASSERT_TRUE(show());
    controller.view().messageEditor().setText("Draft");
    // setText() does not report back, as the editor test shows, so the model has to be given the
    // same text separately.
    controller.model().setMessage("Draft");
    ASSERT_TRUE(keyboard.focus(controller.window()));
    keyboard.press(XK_Escape);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !controller.window().get_visible(); }, 60s));
    EXPECT_EQ(controller.model().draft().message, "Draft");
    EXPECT_EQ(fake.sends, 0);
}

TEST_F(FeedbackWindowTest, EscapeWithAModifierLeavesTheWindowOpen) {
    PENVARRO_KEYBOARD_OR_SKIP(keyboard);
    ASSERT_TRUE(show());
    ASSERT_TRUE(keyboard.focus(controller.window()));
    for (KeySym modifier : {XK_Shift_L, XK_Control_L, XK_Alt_L}) keyboard.press({modifier}, XK_Escape);
    // The letter arrives after the presses before it, so the window has seen them all.
    keyboard.press(XK_x);
    // Exactly "x" also shows that the presses of Escape with a modifier put no text into the
    // message.
    ASSERT_TRUE(test::runMainLoopUntil([&] { return controller.model().draft().message == "x"; }, 60s));
    EXPECT_TRUE(controller.window().get_visible());
    controller.window().close();
}

} // namespace

} // namespace feedbackWindowTests
