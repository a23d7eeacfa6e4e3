#pragma once

#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include <gtkmm/box.h>
#include <gtkmm/scrolledwindow.h>

#include "editing/EditorFindBar.h"
#include "editing/FindBarHostCoordinator.h"
#include "editing/FindMode.h"

namespace penvarro::platform {
class ObservationLoop;
}

namespace penvarro::editing {

class FindBarState;

// Puts a window's find bar on screen: makes the bar, binds it to the window's FindBarState
// through its coordinator (the bar's delegate) and follows the state, so every change of query,
// options, target or counter reaches the bar. The bar sits on the window's chrome background
// and never asks for more width than the pane has: a narrow window clips it. Main thread only.
class FindBarHostView : public Gtk::Box {
public:
    using Coordinator = FindBarHostCoordinator;

    // The window's find mode and its observable setter.
    struct ModePorts {
        std::function<FindMode()> findMode;
        std::function<void(FindMode)> setFindMode;
    };

    FindBarHostView(std::shared_ptr<FindBarState> state, ModePorts ports);
    ~FindBarHostView() override;

    // The mode the bar is shown in (hidden while it is off screen): the state is pushed in and
    // the first update of an opening focuses the search field.
    void setMode(FindMode mode);
    FindMode mode() const { return mode_; }
    // The bar's height: 32, or 60 with the replace row.
    int barHeight() const { return const_cast<EditorFindBar&>(bar_).model().height(); }

    EditorFindBar& bar() { return bar_; }
    Coordinator& coordinator() { return *coordinator_; }

protected:
    // The window's keys pass the bar first while it opens (see SearchFieldKeys).
    void root_vfunc() override;
    void unroot_vfunc() override;

private:
    // Keys typed while the bar opened, for the search field once it shows; putKeys sends them on.
    void giveKeys(std::vector<SearchFieldKeys::Key> keys);
    void putKeys();
    // The search field has the keyboard but is not on screen yet, so takes no typing.
    bool fieldWaitsToShow();
    static gboolean holdKeyForSearchField(GtkEventControllerLegacy* controller, GdkEvent* event, gpointer self);

    std::shared_ptr<FindBarState> state_;
    // On the window while the bar is in one: holds the keys that wait for the search field.
    GtkEventController* keyHold_ = nullptr;
    GtkWidget* keyHoldWindow_ = nullptr;
    std::vector<SearchFieldKeys::Key> keysForField_;
    std::pair<int, int> loggedWidths_{-1, -1};
    sigc::connection fieldShown_;
    Gtk::ScrolledWindow clip_;
    EditorFindBar bar_;
    std::shared_ptr<Coordinator> coordinator_;
    std::shared_ptr<platform::ObservationLoop> loop_;
    FindMode mode_ = FindMode::hidden;
};

} // namespace penvarro::editing
