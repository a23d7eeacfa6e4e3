#pragma once

#include <functional>
#include <string>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include "editor/EditorSessionStateMachine.h"

#include <memory>

namespace penvarro::platform {
class ObservationLoop;
}

namespace penvarro::detail {

class EditorFailureState;

// Covers a failed editor: the whole pane dimmed, and centred on it a card with a warning icon,
// the failure's title and a "Reload Editor" button. The icon bounces once each time the
// overlay comes on screen (not when animations are off). Lay it over the editor in a
// Gtk::Overlay and show it while the pane's failure state has a reason.
class EditorFailureOverlay : public Gtk::Box {
public:
    using FailureReason = editor::EditorSessionStateMachine::FailureReason;

    EditorFailureOverlay();
    ~EditorFailureOverlay() override;

    // Sets the failure shown (the title).
    void setReason(FailureReason reason);
    // What the button runs.
    void setOnReload(std::function<void()> onReload) { onReload_ = std::move(onReload); }
    // A second line under the title saying why, when known (empty: none).
    void setDetail(const std::string& text);

    // Shows the overlay while `state` has a failure, with its title, and runs the state's
    // reload action from the button. `detailProvider`, when given, is asked for the second
    // line each time a failure shows.
    void follow(std::shared_ptr<EditorFailureState> state, std::function<std::string()> detailProvider = {});

    // Parts, for tests and accessibility.
    const Gtk::Label& title() const { return title_; }
    const Gtk::Label& detail() const { return detail_; }
    Gtk::Button& reloadButton() { return reloadButton_; }
    const Gtk::Image& icon() const { return icon_; }

private:
    void didAppear();

    Gtk::Box card_{Gtk::Orientation::VERTICAL};
    Gtk::Image icon_;
    Gtk::Label title_;
    Gtk::Label detail_;
    Gtk::Button reloadButton_;
    std::shared_ptr<EditorFailureState> state_;
    std::function<std::string()> detailProvider_;
    std::shared_ptr<platform::ObservationLoop> loop_;
    std::function<void()> onReload_;
};

} // namespace penvarro::detail
