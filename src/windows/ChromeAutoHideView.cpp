/*
 * Answers questions about one page's window, content and settings, and applies hiding to its
 * toolbar and title. The answers are read from the other objects on each call instead of being
 * kept here. Attaching puts three controllers on the page's top-level, and their signals become
 * pointer and scroll events for the callbacks, each marked with whether this page is the selected
 * one. The controller list and the attached window are set and cleared together, and at most one
 * delayed call is tracked at a time.
 */
#include "windows/ChromeAutoHideView.h"

#include <gtkmm.h>

#include "model/AppearanceSettings.h"
#include "platform/gtk/TabGroup.h"
#include "platform/gtk/TabPage.h"
#include "state/WindowState.h"
#include "windows/ToolbarItemValidation.h"
#include "windows/ToolbarView.h"
#include "windows/WindowContentViewController.h"

namespace penvarro::windows {

namespace {

// Both arguments are taken by value so that they live in the coroutine's frame across the wait,
// after the caller has returned. A cancelled sleep ends here without calling ready.
platform::Task<void> runAfter(std::chrono::milliseconds delay, std::function<void()> ready) {
    try {
        co_await platform::sleepFor(delay);
    } catch (const platform::CancelledError&) {
        co_return;
    }
    ready();
}

} // namespace

ChromeAutoHideView::ChromeAutoHideView(platform::gtk::TabPage& page, state::WindowState& windowState,
                                       model::AppearanceSettings& appearance, WindowContentViewController& content,
                                       ToolbarView& toolbar)
    : page_(page), windowState_(windowState), appearance_(appearance), content_(content), toolbar_(toolbar) {}

// The controllers' handlers capture this object, so they must come off the window before it goes.
ChromeAutoHideView::~ChromeAutoHideView() {
    cancelReadiness();
    detachEventControllers();
}

// --- Eligibility ---

bool ChromeAutoHideView::autoHideSettingOn() const {
    return appearance_.autoHideToolbarInSingleTab();
}

// A page in no group counts as alone. Within a group, a count of 1 is alone and 2 is not.
bool ChromeAutoHideView::isAlone() const {
    auto* group = page_.group();
    return !group || group->pageCount() <= 1;
}

bool ChromeAutoHideView::showsFile() const {
    return windowState_.file().has_value();
}

bool ChromeAutoHideView::isPDFInDarkAppearance() const {
    auto state = content_.validationState();
    return state.hasFile && state.openability == model::FileOpenability::pdfViewer && isDarkAppearance(state);
}

model::PDFDarkModePreference ChromeAutoHideView::pdfDarkModePreference() const {
    return appearance_.pdfDarkModePreference();
}

// --- The chrome ---

bool ChromeAutoHideView::hasWindowAndToolbar() const {
    return page_.group() != nullptr;
}

std::vector<std::string> ChromeAutoHideView::toolbarItemIdentifiers() const {
    return toolbar_.itemIdentifiers();
}

// In place, by position: spaces may be in the row more than once.
void ChromeAutoHideView::setToolbarItemsHidden(const std::vector<bool>& flags) {
    // Each flag goes to the item at its own index, so a shorter list leaves the items past its end
    // untouched.
    for (std::size_t i = 0; i < flags.size(); ++i) toolbar_.setItemHiddenAt(i, flags[i]);
}

bool ChromeAutoHideView::isSidebarVisible() const {
    return !content_.isSidebarCollapsed();
}

void ChromeAutoHideView::setTitleChromeHidden(bool hidden) {
    if (auto* group = page_.group()) group->setTitleHidden(hidden);
}

void ChromeAutoHideView::refreshToolbar() {
    if (onRefreshToolbar) onRefreshToolbar();
}

// --- Events ---

bool ChromeAutoHideView::isOwnEvent() const {
    auto* group = page_.group();
    return group && group->selectedPage().get() == &page_;
}

// Controllers on the top-level report its coordinates, while the auto-hide needs the distance from
// the page's top: with the page 40 below the window's top, a windowY of 45 gives 5. Empty when
// nothing is attached or GTK cannot translate between the two widgets.
std::optional<double> ChromeAutoHideView::contentY(double windowX, double windowY) const {
    if (!attachedTo_) return std::nullopt;
    double x = 0, y = 0;
    if (!attachedTo_->translate_coordinates(page_.widget(), windowX, windowY, x, y)) return std::nullopt;
    return y;
}

bool ChromeAutoHideView::attachEventControllers() {
    auto* group = page_.group();
    if (!group) return false;
    // Attaching twice must not leave two sets of controllers, or each event would be reported
    // twice.
    detachEventControllers();
    auto& window = group->window();

    auto motion = Gtk::EventControllerMotion::create();
    // The capture phase runs from the window down, so the motion is seen before the widgets under
    // the pointer handle it.
    motion->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    motion->signal_motion().connect([this](double x, double y) {
        if (!onPointer) return;
        auto top = contentY(x, y);
        if (top) onPointer(ChromePointerEvent{*top, isOwnEvent()});
    });

    auto click = Gtk::GestureClick::create();
    click->set_button(GDK_BUTTON_PRIMARY);
    click->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    click->signal_pressed().connect([this](int, double x, double y) {
        if (!onPointer) return;
        auto top = contentY(x, y);
        if (top) onPointer(ChromePointerEvent{*top, isOwnEvent()});
    });

    // Every scroll event is the user's own: kinetic deceleration after the fingers leave is
    // done by the scrolled views and reaches the auto-hide only as a new offset.
    auto scroll = Gtk::EventControllerScroll::create();
    scroll->set_flags(Gtk::EventControllerScroll::Flags::BOTH_AXES);
    scroll->set_propagation_phase(Gtk::PropagationPhase::CAPTURE);
    scroll->signal_scroll().connect(
        [this](double dx, double dy) {
            if (onScroll) onScroll(ChromeScrollEvent{dx, dy, false, isOwnEvent()});
            // False lets the scroll go on to the view beneath.
            return false;
        },
        false);

    for (Glib::RefPtr<Gtk::EventController> controller :
         {Glib::RefPtr<Gtk::EventController>(motion), Glib::RefPtr<Gtk::EventController>(click),
          Glib::RefPtr<Gtk::EventController>(scroll)}) {
        window.add_controller(controller);
        // The reference kept here is what detaching later uses to find and remove the controller.
        controllers_.push_back(controller);
    }
    attachedTo_ = &window;
    return true;
}

void ChromeAutoHideView::detachEventControllers() {
    for (auto& controller : controllers_) {
        // A controller that is no longer on a widget returns null here and needs only to be
        // dropped from the list.
        if (auto* widget = controller->get_widget()) widget->remove_controller(controller);
    }
    controllers_.clear();
    attachedTo_ = nullptr;
}

bool ChromeAutoHideView::controllersOnStaleWindow() const {
    if (controllers_.empty()) return false;
    auto* group = page_.group();
    // The controllers are added as one set, so the first stands for them all.
    return !group || attachedTo_ != &group->window() || !controllers_.front()->get_widget();
}

void ChromeAutoHideView::scheduleReadiness(std::chrono::milliseconds delay, std::function<void()> ready) {
    // A new wait replaces the pending one, so an earlier deadline cannot fire as well.
    cancelReadiness();
    readiness_ = platform::detach(runAfter(delay, std::move(ready)));
}

void ChromeAutoHideView::cancelReadiness() {
    if (readiness_) readiness_->cancel();
    readiness_.reset();
}

} // namespace penvarro::windows
