/*
 * Checks the state that decides whether a list keeps the keyboard when something is opened from
 * it. A list is marked once, a hold then makes the answer true, and a release makes it false until
 * the next hold. The tests hold the list but ask about its row, so the answer has to reach widgets
 * inside the list. The widgets are never put in a window.
 */
#include "platform/gtk/KeyboardFocusHold.h"

#include <gtest/gtest.h>
#include <gtk/gtk.h>

namespace keyboardFocusHoldTests {

namespace hold = penvarro::platform::gtk;

namespace {

class KeyboardFocusHoldTest : public testing::Test {
protected:
    static void SetUpTestSuite() { gtk_init(); }

    void SetUp() override {
        // New widgets start with a floating reference. Sinking it makes the fixture the owner; the
        // row belongs to the box and needs no release of its own.
        list_ = g_object_ref_sink(gtk_box_new(GTK_ORIENTATION_VERTICAL, 0));
        row_ = gtk_label_new("row");
        gtk_box_append(GTK_BOX(list_), row_);
        other_ = g_object_ref_sink(gtk_label_new("elsewhere"));
        hold::markKeepsKeyboardOnOpen(list_);
    }
    void TearDown() override {
        g_object_unref(list_);
        g_object_unref(other_);
    }

    GtkWidget* list_ = nullptr;
    GtkWidget* row_ = nullptr;
    GtkWidget* other_ = nullptr;
};

TEST_F(KeyboardFocusHoldTest, AListWithTheFocusItWasNeverClickedInKeepsNothing) {
    // The window's first focusable widget, or a list focused while a document loads.
    EXPECT_FALSE(hold::keepsKeyboardOnOpen(row_));
    EXPECT_FALSE(hold::keepsKeyboardOnOpen(list_));
}

TEST_F(KeyboardFocusHoldTest, AClickKeepsTheKeyboardUntilReturnHandsItOver) {
    hold::holdKeyboardOnNextOpen(list_);
    EXPECT_TRUE(hold::keepsKeyboardOnOpen(row_));
    EXPECT_TRUE(hold::keepsKeyboardOnOpen(row_)) << "a second look at the same open keeps it too";
    hold::releaseKeyboardOnNextOpen(list_);
    EXPECT_FALSE(hold::keepsKeyboardOnOpen(row_));
    EXPECT_FALSE(hold::keepsKeyboardOnOpen(row_)) << "kept again only after another click";
    hold::holdKeyboardOnNextOpen(list_);
    EXPECT_TRUE(hold::keepsKeyboardOnOpen(row_));
}

TEST_F(KeyboardFocusHoldTest, AWidgetOutsideEveryMarkedListNeverKeepsIt) {
    // A hold on an unmarked widget has no effect, and the later hold on the list must not spread
    // to a widget outside it.
    hold::holdKeyboardOnNextOpen(other_);
    EXPECT_FALSE(hold::keepsKeyboardOnOpen(other_));
    hold::holdKeyboardOnNextOpen(list_);
    EXPECT_FALSE(hold::keepsKeyboardOnOpen(other_));
    EXPECT_FALSE(hold::keepsKeyboardOnOpen(nullptr));
}

} // namespace
} // namespace keyboardFocusHoldTests
