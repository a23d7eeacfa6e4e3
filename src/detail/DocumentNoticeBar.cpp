/*
 * Shows the controller's current notice and sends button clicks back to that controller. follow()
 * shows the notice at once and starts a loop that runs apply() again for later changes. The
 * buttons do not touch the bar themselves; it closes once apply() finds no notice.
 */
#include "detail/DocumentNoticeBar.h"

#include "documents/DocumentController.h"
#include "platform/ObservationLoop.h"

namespace penvarro::detail {

DocumentNoticeBar::DocumentNoticeBar() {
    set_transition_type(Gtk::RevealerTransitionType::SLIDE_DOWN);
    set_reveal_child(false);
    add_css_class("penvarro-notice-bar");
    row_.set_margin_start(12);
    row_.set_margin_end(6);
    row_.set_margin_top(6);
    row_.set_margin_bottom(6);
    message_.set_hexpand(true);
    message_.set_xalign(0.0f);
    message_.set_wrap(true);
    close_.set_icon_name("window-close-symbolic");
    close_.set_has_frame(false);
    close_.set_tooltip_text("Hide");
    row_.append(message_);
    row_.append(discard_);
    row_.append(save_);
    row_.append(close_);
    auto* column = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL);
    column->append(row_);
    column->append(*Gtk::make_managed<Gtk::Separator>(Gtk::Orientation::HORIZONTAL));
    set_child(*column);
    discard_.signal_clicked().connect([this] {
        if (auto controller = controller_.lock()) controller->reading()->discardRestoredText();
    });
    save_.signal_clicked().connect([this] {
        if (auto controller = controller_.lock()) platform::detach(controller->savePolicy()->saveManually());
    });
    close_.signal_clicked().connect([this] {
        if (auto controller = controller_.lock()) controller->notices()->dismiss();
    });
}

// The loop's second function holds a bare pointer to the bar, so the loop is switched off before
// the bar goes.
DocumentNoticeBar::~DocumentNoticeBar() {
    if (loop_) loop_->setIsActive(false);
}

void DocumentNoticeBar::follow(const std::shared_ptr<documents::DocumentController>& controller) {
    // Stops the loop on the previous controller before another takes its place.
    if (loop_) loop_->setIsActive(false);
    controller_ = controller;
    apply();
    std::weak_ptr<documents::DocumentController> weak = controller;
    loop_ = platform::ObservationLoop::make(
        [weak] {
            // The value is dropped: reading the notice here is what gives the loop something to
            // watch.
            if (auto c = weak.lock()) (void)c->notices()->notice();
        },
        [this] { apply(); });
}

void DocumentNoticeBar::apply() {
    auto controller = controller_.lock();
    // A controller that is gone counts as having no notice, which closes the bar.
    auto notice = controller ? controller->notices()->notice() : std::nullopt;
    // With no notice the old text and buttons stay as they are, so the bar does not go blank while
    // it slides shut.
    if (notice) {
        message_.set_text(notice->message);
        discard_.set_visible(notice->offersDiscard);
        save_.set_visible(notice->offersSave);
    }
    set_reveal_child(notice.has_value());
}

} // namespace penvarro::detail
