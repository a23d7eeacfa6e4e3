// The toolbar's tooltips in a real document window, with the pointer moved through the X
// server as a user moves it: the application's panel shows Back with its key caps after the
// delay, moves to Forward without leaving the screen, and gets out of the way of the More
// menu; the toolkit's own tooltip never shows. Needs a display with the XTest extension.
#include "MenuActionsWindowFixture.h"

#if defined(PENVARRO_TESTS_HAVE_XTEST)

#include <gdk/x11/gdkx.h>
#include <X11/Xlib.h>
#include <X11/extensions/XTest.h>

#include "detail/TooltipViewTracker.h"
#include "settings/TooltipContent.h"
#include "../settings/TooltipContentShown.h"
#include "settings/TooltipPanel.h"
#include "windows/ToolbarView.h"
#include "windows/WindowToolbar.h"

namespace penvarro::app::testing {

namespace {

using namespace std::chrono_literals;

// The test's own X connection, moving the pointer.
class Pointer {
public:
    Pointer() : display_(XOpenDisplay(nullptr)) {}
    ~Pointer() {
        if (display_) XCloseDisplay(display_);
    }
    bool available() const {
        int event = 0, error = 0, major = 0, minor = 0;
        return display_ && XTestQueryExtension(display_, &event, &error, &major, &minor);
    }
    // Moves the pointer onto the centre of `widget` (which must be on screen).
    bool moveOnto(Gtk::Widget& widget) {
        auto* native = widget.get_native();
        auto surface = native ? native->get_surface() : Glib::RefPtr<Gdk::Surface>();
        if (!surface || !GDK_IS_X11_SURFACE(surface->gobj())) return false;
        double x = 0, y = 0;
        if (!widget.translate_coordinates(dynamic_cast<Gtk::Widget&>(*native), widget.get_width() / 2.0,
                                          widget.get_height() / 2.0, x, y))
            return false;
        double shadowX = 0, shadowY = 0;
        gtk_native_get_surface_transform(native->gobj(), &shadowX, &shadowY);
        int rootX = 0, rootY = 0;
        ::Window child = 0;
        XTranslateCoordinates(display_, gdk_x11_surface_get_xid(surface->gobj()), DefaultRootWindow(display_),
                              static_cast<int>(x + shadowX), static_cast<int>(y + shadowY), &rootX, &rootY, &child);
        XTestFakeMotionEvent(display_, DefaultScreen(display_), rootX, rootY, CurrentTime);
        XSync(display_, False);
        return true;
    }
    // Moves the pointer to the screen's far corner, away from every window of the test.
    void moveAway() {
        const int screen = DefaultScreen(display_);
        XTestFakeMotionEvent(display_, screen, DisplayWidth(display_, screen) - 1, DisplayHeight(display_, screen) - 1,
                             CurrentTime);
        XSync(display_, False);
    }

private:
    Display* display_;
};

// Whether a toolkit tooltip window under `root` is on screen.
bool toolkitTooltipMapped(Gtk::Widget& root) {
    for (auto* child = root.get_first_child(); child; child = child->get_next_sibling()) {
        if (std::string_view(G_OBJECT_TYPE_NAME(child->gobj())) == "GtkTooltipWindow" && child->get_mapped())
            return true;
    }
    return false;
}

} // namespace

TEST_F(MenuActionsWindowTests, ToolbarTooltipsFollowThePointerFromBackToForwardAndGiveWayToTheMoreMenu) {
    Pointer pointer;
    if (!pointer.available()) GTEST_SKIP() << "the display has no XTest extension";
    auto panel = settings::installApplicationTooltipPanel();
    struct Uninstall {
        ~Uninstall() { detail::TooltipPanelPort::setShared(nullptr); }
    } uninstall;

    auto window = documentWindow(dir.write("notes.md", "alpha\n"));
    finishSetup(window);
    auto& view = window->toolbar().view();
    auto* back = view.itemWidget(windows::toolbar::navigateBack);
    auto* forward = view.itemWidget(windows::toolbar::navigateForward);
    auto* more = view.moreMenuButton();
    ASSERT_TRUE(back && forward && more);
    auto& root = window->group()->window();
    ASSERT_TRUE(test::runMainLoopUntil(
        [&] { return back->get_mapped() && forward->get_mapped() && forward->get_width() > 0; }, 60s));
    auto* backTracker = detail::TooltipViewTracker::of(*back);
    auto* forwardTracker = detail::TooltipViewTracker::of(*forward);
    ASSERT_TRUE(backTracker && forwardTracker);
    bool toolkitTooltip = false;
    const auto watching = [&](const std::function<bool()>& done) {
        return [&, done] {
            toolkitTooltip = toolkitTooltip || toolkitTooltipMapped(root);
            return done();
        };
    };

    // Start outside the window, then onto Back.
    pointer.moveAway();
    test::runMainLoopFor(50ms);
    ASSERT_TRUE(pointer.moveOnto(*back));
    ASSERT_TRUE(test::runMainLoopUntil(
        watching([&] { return panel->currentOwner() == backTracker && panel->popover()->get_mapped(); }), 60s));
    auto* popover = panel->popover();
    EXPECT_EQ(popover->get_parent(), &root);
    Gdk::Rectangle pointing;
    popover->get_pointing_to(pointing);
    double x = 0, y = 0;
    ASSERT_TRUE(back->translate_coordinates(root, 0, 0, x, y));
    EXPECT_EQ(pointing, Gdk::Rectangle(int(x), int(y), back->get_width(), back->get_height()));
    EXPECT_EQ(test::tooltipLabelText(panel->content()), "Back");
    EXPECT_EQ(test::tooltipKeyCaps(panel->content()), (std::vector<std::string>{"Ctrl", "["}));

    // On to Forward: shown at once, the popover never leaves the screen.
    int unmaps = 0;
    auto counting = popover->signal_unmap().connect([&] { ++unmaps; });
    ASSERT_TRUE(pointer.moveOnto(*forward));
    ASSERT_TRUE(test::runMainLoopUntil(watching([&] {
                                           return panel->currentOwner() == forwardTracker &&
                                                  test::tooltipLabelText(panel->content()) == "Forward";
                                       }),
                                       60s));
    ASSERT_TRUE(test::runMainLoopUntil(watching([&] { return popover->get_opacity() == 1.0; }), 60s));
    EXPECT_TRUE(popover->get_mapped());
    EXPECT_EQ(unmaps, 0);
    EXPECT_EQ(test::tooltipKeyCaps(panel->content()), (std::vector<std::string>{"Ctrl", "]"}));
    counting.disconnect();

    // Opening the More menu hides it.
    more->popup();
    ASSERT_TRUE(test::runMainLoopUntil(
        watching([&] { return panel->currentOwner() == nullptr && !popover->get_mapped(); }), 60s));
    more->popdown();
    pointer.moveAway();
    test::runMainLoopFor(50ms);
    EXPECT_FALSE(toolkitTooltip || toolkitTooltipMapped(root)) << "the toolkit's tooltip showed";
}

} // namespace penvarro::app::testing

#endif
