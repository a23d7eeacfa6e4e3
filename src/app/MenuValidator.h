#pragma once

#include <giomm/menu.h>
#include <giomm/simpleaction.h>

#include <cstddef>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/MenuValidation.h"

namespace penvarro::platform {
class ObservationLoop;
}

namespace penvarro::app {

// Keeps the menu bar true to the front window, pushed rather than polled: a pass gathers the
// validation facts under observation and applies the rule table to every action (enabled flag,
// check mark) and to the items whose titles change; any later change of a fact read in a pass
// starts one new pass on a later main-loop turn, and so does requestPass (several requests in
// one turn make one pass). Whatever starts a pass, the facts it read are the ones followed
// next. Main thread.
class MenuValidator : public std::enable_shared_from_this<MenuValidator> {
public:
    struct Ports {
        // The facts, read through observation-aware getters.
        std::function<MenuValidationContext()> gatherContext;
        // The application action of a name ("saveDocument"), or null.
        std::function<Glib::RefPtr<Gio::SimpleAction>(std::string_view)> action;
        // The names of the actions the rule table validates.
        std::vector<std::string> actionNames;
        // Undo and Redo: their titles and enabled flags (none: left alone).
        std::function<std::pair<std::string, bool>(bool isRedo)> undoRedo;
    };

    static std::shared_ptr<MenuValidator> create(Ports ports, Glib::RefPtr<Gio::Menu> menubar);
    ~MenuValidator();

    // Runs the first pass and follows every fact it read.
    void start();
    // A pass on a later main-loop turn (once, however often it is asked in one turn).
    void requestPass();
    // A pass now; from then on the facts it read are followed.
    void runPass();
    // Undo and Redo brought up to date now (their steps changed: a key already queued must find
    // them as they are, not as the last pass left them).
    void refreshUndoRedo();

private:
    // Tests count the passes through this.
    friend struct MenuActionsTestAccess;

    MenuValidator(Ports ports, Glib::RefPtr<Gio::Menu> menubar);
    // Gathers the facts and applies them (under the loop's observation).
    void pass();
    void apply(const MenuValidationContext& context);
    void setTitle(const std::string& detailedAction, const std::string& title);
    void setDiffItemsShown(bool shown);

    Ports ports_;
    Glib::RefPtr<Gio::Menu> menubar_;
    std::shared_ptr<platform::ObservationLoop> loop_;
    bool passRequested_ = false;
    std::size_t passes_ = 0;
    std::map<std::string, std::string> titles_;
    // The View menu's diff section and its two items while they are hidden.
    Glib::RefPtr<Gio::Menu> diffSection_;
    std::vector<Glib::RefPtr<Gio::MenuItem>> diffItems_;
    bool diffShown_ = true;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace penvarro::app
