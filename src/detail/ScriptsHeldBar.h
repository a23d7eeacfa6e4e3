#pragma once

#include <memory>

#include <gtkmm/box.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/revealer.h>

namespace penvarro::platform {
class ObservationLoop;
}

namespace penvarro::detail {

class EditorFailureState;

// The bar above a note's text while the scripts of its HTML blocks are held off (the page before
// stopped answering or ended while they ran): it says so, why, and when they run again. Follows
// the pane's failure state.
class ScriptsHeldBar : public Gtk::Revealer {
public:
    ScriptsHeldBar();
    ~ScriptsHeldBar() override;

    // Shows what `state` (held weakly) says of the scripts.
    void follow(const std::shared_ptr<EditorFailureState>& state);

    // Parts, for tests and accessibility.
    const Gtk::Label& message() const { return message_; }

private:
    void apply();

    Gtk::Box row_{Gtk::Orientation::HORIZONTAL, 12};
    Gtk::Image icon_;
    Gtk::Label message_;
    std::weak_ptr<EditorFailureState> state_;
    std::shared_ptr<platform::ObservationLoop> loop_;
};

} // namespace penvarro::detail
