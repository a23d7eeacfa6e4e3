/*
 * Lets tests run the settings panes as live GTK widgets. The fixture starts GTK before a suite's
 * first test, gives each test its own folder and store, and turns the main loop briefly at the
 * end. SettingsTestAccess reaches into the views' fields and hands out the widgets themselves, so
 * a test can work a control and then look at the store. For typed keys a window must first be
 * shown with showAndWait, because the keyboard needs its surface, and then given the focus.
 */
#pragma once

// What the settings tests share: GTK set up once, a private defaults store, the panes'
// internals, and a keyboard that types through the X server as a user does.

#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <chrono>
#include <memory>
#include <string>

#include "TestSupport.h"
#include "platform/Defaults.h"
#include "settings/AboutSettingsView.h"
#include "settings/AppearanceSettingsView.h"
#include "settings/DefaultEditorRow.h"
#include "settings/EditorSettingsView.h"
#include "settings/GeneralSettingsView.h"
#include "settings/SidebarSettingsView.h"
#include "settings/TypeListPopover.h"

#if defined(PENVARRO_TESTS_HAVE_XTEST)
#include <gdk/x11/gdkx.h>

#include "XKeyboard.h"
#endif

namespace penvarro::settings {

// The panes' widgets, as the tests reach them.
struct SettingsTestAccess {
    static Gtk::Switch& hiddenFiles(SidebarSettingsView& view) { return view.hiddenFiles_; }
    static Gtk::Switch& unsupportedFiles(SidebarSettingsView& view) { return view.unsupportedFiles_; }

    // General
    static Gtk::DropDown& launchBehavior(GeneralSettingsView& view) { return *view.launchBehavior_; }
    // Held by pointer in the view and dereferenced here without a check, so the view must have
    // made its drop-down first; this goes for the other dereferenced pickers too.
    static Gtk::DropDown& documentOpenBehavior(GeneralSettingsView& view) { return *view.documentOpenBehavior_; }
    static Gtk::Switch& quitAfterLastWindowClosed(GeneralSettingsView& view) { return view.quitAfterLastWindowClosed_; }
    // The list is const but its rows are not: a test may work a row through the row accessors
    // below, not add or remove one.
    static const std::vector<DefaultEditorRow*>& rows(GeneralSettingsView& view) { return view.rows_; }
    static Gtk::Button& useForAll(GeneralSettingsView& view) { return view.useForAll_; }
    static Gtk::Widget* useForAllRow(GeneralSettingsView& view) { return view.useForAllRow_; }
    // Tells whether the view holds the object at all, which decides what a test can expect of it.
    static bool hasDefaultApps(GeneralSettingsView& view) { return view.defaultApps_ != nullptr; }
    static bool hasCommandLine(GeneralSettingsView& view) { return view.commandLine_ != nullptr; }
    static Gtk::Label& commandLineTitle(GeneralSettingsView& view) { return view.commandLineTitle_; }
    static Gtk::Label& commandLineDescription(GeneralSettingsView& view) { return view.commandLineDescription_; }
    static Gtk::Image& installedCheck(GeneralSettingsView& view) { return view.installedCheck_; }
    static Gtk::Button& install(GeneralSettingsView& view) { return view.install_; }
    static Gtk::MenuButton& installMenu(GeneralSettingsView& view) { return view.installMenu_; }
    static Gtk::Box& failure(GeneralSettingsView& view) { return view.failure_; }
    static Gtk::Label& rowName(DefaultEditorRow& row) { return row.name_; }
    static Gtk::MenuButton& typeListButton(DefaultEditorRow& row) { return row.typeListButton_; }
    // The row's pointer is passed on unchecked, so test it for null before handing it to
    // typeListBox, which takes a reference.
    static TypeListPopover* typeList(DefaultEditorRow& row) { return row.typeList_; }
    static Gtk::Image& rowCheck(DefaultEditorRow& row) { return row.check_; }
    static Gtk::Label& rowSummary(DefaultEditorRow& row) { return row.summary_; }
    static Gtk::Button& rowUse(DefaultEditorRow& row) { return row.use_; }
    static Gtk::Box& typeListBox(TypeListPopover& popover) { return popover.list_; }

    // About
    static Gtk::Label& versionLine(AboutSettingsView& view) { return view.versionLine_; }
    static Gtk::Button& checkForUpdates(AboutSettingsView& view) { return view.checkForUpdates_; }
    static const std::vector<AboutActionButton*>& links(AboutSettingsView& view) { return view.links_; }
    static Gtk::Button& shareFeedback(AboutSettingsView& view) { return view.shareFeedback_; }

    // Appearance
    static Gtk::DropDown& mode(AppearanceSettingsView& view) { return *view.mode_; }
    static Gtk::DropDown& editorFont(AppearanceSettingsView& view) { return *view.editorFont_; }
    static Gtk::DropDown& codeFont(AppearanceSettingsView& view) { return *view.codeFont_; }
    // The field is a larger control; its scale() gives the slider inside it.
    static Gtk::Scale& textSize(AppearanceSettingsView& view) { return view.textSize_.scale(); }
    static Gtk::DropDown& lightTheme(AppearanceSettingsView& view) { return *view.lightTheme_; }
    static Gtk::DropDown& darkTheme(AppearanceSettingsView& view) { return *view.darkTheme_; }
    static Gtk::DropDown& markdownTheme(AppearanceSettingsView& view) { return *view.markdownTheme_; }
    static Gtk::Switch& fullWidth(AppearanceSettingsView& view) { return view.fullWidth_; }
    static Gtk::Switch& autoHideToolbar(AppearanceSettingsView& view) { return view.autoHideToolbar_; }

    // Editor
    static Gtk::DropDown& rulePicker(EditorSettingsView& view, bool pinned) {
        // The view keeps two groups with the same fields, one for pinned and one for temporary.
        // The brackets choose the group before the field is taken: with pinned true this is
        // *view.pinned_.picker.
        return *(pinned ? view.pinned_ : view.temporary_).picker;
    }
    static Gtk::Entry& customPath(EditorSettingsView& view, bool pinned) {
        return (pinned ? view.pinned_ : view.temporary_).customPath;
    }
    static Gtk::Switch& htmlPreview(EditorSettingsView& view) { return view.htmlPreview_; }
    static Gtk::Switch& applyToOnline(EditorSettingsView& view) { return view.applyToOnline_; }
};

} // namespace penvarro::settings

namespace penvarro::settings::testkit {

using namespace std::chrono_literals;

// A GTK test with its own defaults file in a temporary folder.
class SettingsGtkTest : public ::testing::Test {
protected:
    // GoogleTest calls this before it constructs the suite's first fixture. That order matters
    // because derived fixtures hold widgets as members, and those cannot be built before GTK is
    // started. The gtkmm call is needed as no Gtk::Application is there to set up its wrappers.
    static void SetUpTestSuite() {
        gtk_init();
        Gtk::init_gtkmm_internals();
    }
    // Runs while the fixture's members still exist, so work left on the main loop by the test body
    // can finish before the store and its folder go.
    void TearDown() override { test::runMainLoopFor(std::chrono::milliseconds(20)); }

    test::TempDir dir;
    // Declared after dir because its path is made from it; members are destroyed in reverse, so
    // the store also goes before the folder.
    platform::Defaults defaults{dir / "defaults.json"};
};

// Whether `widget` and the list row it sits in are shown.
inline bool shownInForm(Gtk::Widget& widget) {
    // Climbs from the widget through its parents and stops at the first hidden one. A visible
    // button inside a hidden row therefore counts as not shown.
    for (Gtk::Widget* at = &widget; at; at = at->get_parent()) {
        if (!at->get_visible()) return false;
        // The row's own visibility was tested just above. Stopping here leaves out what lies
        // further up, such as a stack page or a window that is not on screen yet.
        if (dynamic_cast<Gtk::ListBoxRow*>(at)) return true;
    }
    // No row was found on the way up, so every ancestor was looked at and none was hidden.
    return true;
}

// Shows `window` and waits until it is mapped with a size.
inline bool showAndWait(Gtk::Window& window) {
    window.present();
    // False means that the time ran out, so callers should assert on it before measuring or
    // typing.
    return test::runMainLoopUntil([&] { return window.get_mapped() && window.get_width() > 0; }, 30s);
}

#if defined(PENVARRO_TESTS_HAVE_XTEST)
// The test's own X connection, typing into the window that has the focus.
class Keyboard : public test::XKeyboard {
public:
    using XKeyboard::focus;
    // Gives `window` the keyboard and waits until GTK says it is active.
    bool focus(Gtk::Window& window) {
        auto surface = window.get_surface();
        // A window that is not realized has no surface, and one on another backend, such as
        // Wayland, has no X window id; both fail at once instead of waiting.
        if (!surface || !GDK_IS_X11_SURFACE(surface->gobj())) return false;
        // This is the base class's overload for an X window id, kept visible by the using
        // declaration.
        focus(gdk_x11_surface_get_xid(surface->gobj()));
        // The server answers the focus change with an event, so the loop must run before GTK knows
        // of it.
        return test::runMainLoopUntil([&] { return window.is_active(); }, 30s);
    }
};
// Expands to a declaration followed by an if, so it has to stand as a statement of its own
// directly in the test body; GTEST_SKIP returns from the function it is used in.
#define PENVARRO_KEYBOARD_OR_SKIP(name)                                                                                \
    ::penvarro::settings::testkit::Keyboard name;                                                                      \
    if (!name.available()) GTEST_SKIP() << "the display has no XTest extension"
#else
#define PENVARRO_KEYBOARD_OR_SKIP(name) GTEST_SKIP() << "built without XTest"
#endif

} // namespace penvarro::settings::testkit
