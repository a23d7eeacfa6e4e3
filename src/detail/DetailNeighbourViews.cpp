/*
 * Builds the card that covers a failed HTML preview, a wrapped message above two buttons, and
 * passes clicks on to callbacks its owner assigns. The constructor assembles the whole widget tree
 * once; later setMessage swaps the text in place without rebuilding anything.
 */
#include "detail/DetailNeighbourViews.h"

#include "detail/DetailStyle.h"

#include <gtkmm/button.h>

namespace penvarro::detail {

StaticHTMLPreviewFailureOverlay::StaticHTMLPreviewFailureOverlay() : Gtk::Box(Gtk::Orientation::VERTICAL, 12) {
    installDetailStyle(*this);
    set_hexpand(true);
    set_vexpand(true);
    add_css_class("penvarro-dim-light");
    auto* card = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
    card->add_css_class("penvarro-failure-card");
    card->set_halign(Gtk::Align::CENTER);
    card->set_valign(Gtk::Align::CENTER);
    card->set_vexpand(true);
    message_.set_wrap(true);
    message_.set_max_width_chars(50);
    message_.set_justify(Gtk::Justification::CENTER);
    retry_ = Gtk::make_managed<Gtk::Button>("Retry");
    retry_->add_css_class("suggested-action");
    back_ = Gtk::make_managed<Gtk::Button>("Back to Code");
    // onRetry is looked up when the click comes, not copied here, so it may be assigned or
    // replaced after construction. While it is empty a click does nothing; the other button works
    // the same way.
    retry_->signal_clicked().connect([this] {
        if (onRetry) onRetry();
    });
    back_->signal_clicked().connect([this] {
        if (onBackToCode) onBackToCode();
    });
    auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    buttons->set_halign(Gtk::Align::CENTER);
    buttons->append(*back_);
    buttons->append(*retry_);
    card->append(message_);
    card->append(*buttons);
    append(*card);
}

void StaticHTMLPreviewFailureOverlay::setMessage(const std::string& message) {
    message_.set_text(message);
}

} // namespace penvarro::detail
