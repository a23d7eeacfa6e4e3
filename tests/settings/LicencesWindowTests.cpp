/*
 * Runs the licences window in a real GTK main loop and checks when its notices file is read, how
 * the text reaches the view and what a second show does. The reading happens on later turns of the
 * loop, so a test shows the window and then waits for the text before judging it. The number of
 * reads comes from captured log lines, counted over the whole test, so one line after two shows
 * means that the second show used what was already loaded.
 */
#include "settings/OpenSourceLicensesWindowController.h"

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <memory>
#include <string>

#include "GuardedPlace.h"
#include "SettingsTestSupport.h"
#include "TestSupport.h"
#include "LogLines.h"
#include "settings/LicenceTextChunker.h"

namespace licencesWindowTests {

using namespace penvarro;
using namespace penvarro::settings;
using namespace std::chrono_literals;

namespace {

class LicencesWindowTest : public testkit::SettingsGtkTest {
protected:
    static bool show(OpenSourceLicensesWindowController& controller) {
        controller.showWindow();
        auto& window = controller.window();
        // A mapped window can still lack a size, so both are awaited; a timeout gives false, which
        // the callers assert on.
        return test::runMainLoopUntil([&] { return window.get_mapped() && window.get_width() > 0; }, 30s);
    }
    // How often the window read its notices (the file it read, which a test may change).
    std::size_t reads() const {
        return test::countLogLines(capture, "OpenSourceLicenses", "Reading the open source licenses");
    }
    static std::string text(OpenSourceLicensesWindowController& controller) {
        return controller.textView().get_buffer()->get_text(true);
    }
    // Waits until the view holds `expected` whole with the cursor back at its start (each piece
    // appended moves the cursor to the end; the window puts it back at the top once all are in).
    static bool waitForTheWholeText(OpenSourceLicensesWindowController& controller, const std::string& expected) {
        auto buffer = controller.textView().get_buffer();
        // Both conditions are needed: the cursor may be at 0 while the loading text still stands,
        // and the text is whole just before the cursor goes back. The offset comes first, so the
        // long comparison is skipped while the cursor is elsewhere.
        return test::runMainLoopUntil(
            [&] { return buffer->get_insert()->get_iter().get_offset() == 0 && text(controller) == expected; }, 60s);
    }

    platform::LogCapture capture;
};

TEST_F(LicencesWindowTest, TheTextIsLoadedOnceInPiecesAndShownFromTheTop) {
    std::string notices = "MIT License\n\n";
    // Each line adds 78 characters, so the size ends between 100 and 177 characters above two full
    // pieces. Two pieces cannot hold that, hence the three expected below.
    while (notices.size() < 2 * LicenceTextChunker::maximumPieceCharacters + 100)
        notices += "Permission is hereby granted, free of charge, to any person obtaining a copy.\n";
    OpenSourceLicensesWindowController controller(dir.write("OpenSourceLicenses.txt", notices));
    EXPECT_EQ(controller.window().get_title(), "Open Source Licenses");
    EXPECT_EQ(text(controller), OpenSourceLicensesWindowController::loadingText);
    int pieces = 0;
    // Connected once the loading text is in the buffer, so that text is not counted as a piece.
    controller.textView().get_buffer()->signal_insert().connect(
        [&](const Gtk::TextBuffer::iterator&, const Glib::ustring&, int) { ++pieces; });
    test::runMainLoopFor(50ms);
    EXPECT_EQ(reads(), 0u) << "nothing is read before the window shows";
    ASSERT_TRUE(show(controller));
    ASSERT_TRUE(waitForTheWholeText(controller, notices));
    EXPECT_EQ(pieces, 3) << "the text arrives in pieces";
    EXPECT_FALSE(controller.textView().get_editable());
    EXPECT_TRUE(controller.textView().get_monospace());
    auto buffer = controller.textView().get_buffer();
    EXPECT_EQ(buffer->get_insert()->get_iter().get_offset(), 0) << "the top is shown";

    controller.window().close();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !controller.window().get_visible(); }));
    ASSERT_TRUE(show(controller));
    // Gives a second load, if one were started, time to log its line and insert more pieces.
    test::runMainLoopFor(50ms);
    EXPECT_EQ(reads(), 1u) << "read once";
    EXPECT_EQ(pieces, 3);
    EXPECT_EQ(text(controller), notices);
    controller.window().close();
}

TEST_F(LicencesWindowTest, AMissingFileShowsTheUnavailableTextAndIsNotRetried) {
    // Just a path: nothing is written there yet, so the first load finds no file.
    const auto file = dir / "OpenSourceLicenses.txt";
    OpenSourceLicensesWindowController controller(file);
    ASSERT_TRUE(show(controller));
    // Said in one go: the whole load.
    ASSERT_TRUE(test::runMainLoopUntil(
        [&] { return text(controller) == "Open source license notices are unavailable."; }, 60s));
    controller.window().close();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !controller.window().get_visible(); }));

    // A retry would now succeed and show "now there", so the unchanged message proves that the
    // failed load is kept.
    dir.write("OpenSourceLicenses.txt", "now there");
    ASSERT_TRUE(show(controller));
    test::runMainLoopFor(50ms);
    EXPECT_EQ(reads(), 1u);
    EXPECT_EQ(text(controller), "Open source license notices are unavailable.");
    controller.window().close();
}

TEST_F(LicencesWindowTest, AnEmptyFileLeavesTheViewEmpty) {
    OpenSourceLicensesWindowController controller(dir.write("OpenSourceLicenses.txt", ""));
    ASSERT_TRUE(show(controller));
    // An empty file is not treated as a missing one: the unavailable text would keep this wait
    // from succeeding.
    ASSERT_TRUE(waitForTheWholeText(controller, ""));
    controller.window().close();
}

// Shown and gone before the main loop turns again: the reading, due on that turn, reads nothing of
// the controller.
TEST_F(LicencesWindowTest, AControllerGoneBeforeItsReadingStartsIsNotRead) {
    test::GuardedPlace<OpenSourceLicensesWindowController> place;
    place.make(dir.write("OpenSourceLicenses.txt", "notices")).showWindow();
    place.vacate();
    // A turn after the one the reading was due on.
    bool turned = false;
    platform::detach([&turned]() -> platform::Task<void> {
        co_await platform::yieldOnce();
        turned = true;
    });
    ASSERT_TRUE(test::runMainLoopUntil([&] { return turned; }));
    EXPECT_FALSE(place.touched()) << "the reading read the gone controller";
}

TEST_F(LicencesWindowTest, EscapeClosesTheWindow) {
    // Comes first because it may end the test as skipped, before a window is made.
    PENVARRO_KEYBOARD_OR_SKIP(keyboard);
    OpenSourceLicensesWindowController controller(dir.write("OpenSourceLicenses.txt", "notices"));
    ASSERT_TRUE(show(controller));
    // Key presses go to whichever window has the focus, so it must be this one before Escape is
    // pressed.
    ASSERT_TRUE(keyboard.focus(controller.window()));
    keyboard.press(XK_Escape);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !controller.window().get_visible(); }, 60s));
    ASSERT_TRUE(show(controller));
    EXPECT_EQ(reads(), 1u);
    controller.window().close();
}

} // namespace

} // namespace licencesWindowTests
