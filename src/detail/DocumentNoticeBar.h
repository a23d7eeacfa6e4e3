#pragma once

#include <memory>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/revealer.h>
#include <gtkmm/separator.h>

namespace penvarro::platform {
class ObservationLoop;
}

namespace penvarro::documents {
class DocumentController;
}

namespace penvarro::detail {

// The bar above a document's text that tells of something the user should know (text put back
// from an earlier session, an automatic save that failed, a file another program took away):
// the message, "Discard" where the text can be thrown away, "Save" where saving settles it, and
// a button that hides the bar. Follows the window's document controller.
class DocumentNoticeBar : public Gtk::Revealer {
public:
    DocumentNoticeBar();
    ~DocumentNoticeBar() override;

    // Shows the notices of `controller` (held weakly).
    void follow(const std::shared_ptr<documents::DocumentController>& controller);

    // Parts, for tests and accessibility.
    const Gtk::Label& message() const { return message_; }

private:
    void apply();

    Gtk::Box row_{Gtk::Orientation::HORIZONTAL, 12};
    Gtk::Label message_;
    Gtk::Button discard_{"Discard"};
    Gtk::Button save_{"Save"};
    Gtk::Button close_;
    std::weak_ptr<documents::DocumentController> controller_;
    std::shared_ptr<platform::ObservationLoop> loop_;
};

} // namespace penvarro::detail
