/*
 * Brings the menu bar up to date in passes. A pass runs inside an observation loop, gathers one
 * context and writes it to the actions' enabled flags and check states, then to the titles, the
 * layout slot and the diff section of the menu model. Changed menu items are found by their action
 * and replaced by copies. The first runPass builds the loop and later ones refresh it, while
 * requestPass defers the work to an idle callback. Undo and Redo are handled last, by a method
 * that can also run outside a pass.
 */
#include "app/MenuValidator.h"

#include <gio/gio.h>
#include <glibmm/main.h>

#include "app/MainMenu.h"
#include "platform/Log.h"
#include "platform/ObservationLoop.h"
#include "platform/gtk/NamedMainLoopSlots.h"
#include "windows/CommandTable.h"

namespace penvarro::app {

namespace {

using C = windows::CommandID;

// The detailed action of a command ("app.toggleDiff").
std::string commandAction(C id) {
    return "app." + std::string(windows::CommandTable::of(id).name);
}

struct Found {
    GMenu* menu = nullptr;
    int index = -1;
};

std::string actionOf(GMenuModel* model, int index) {
    g_autofree char* action = nullptr;
    // The lookup fails when the attribute is absent or not a string, as for a section entry, and
    // the result is then empty.
    if (!g_menu_model_get_item_attribute(model, index, G_MENU_ATTRIBUTE_ACTION, "s", &action)) return {};
    return action ? action : "";
}

std::string labelOf(GMenuModel* model, int index) {
    g_autofree char* label = nullptr;
    if (!g_menu_model_get_item_attribute(model, index, G_MENU_ATTRIBUTE_LABEL, "s", &label)) return {};
    return label ? label : "";
}

// The first item (depth first) whose action is one of `actions`.
Found find(GMenuModel* model, const std::vector<std::string>& actions) {
    const int count = g_menu_model_get_n_items(model);
    for (int i = 0; i < count; ++i) {
        const std::string action = actionOf(model, i);
        for (const auto& wanted : actions) {
            // Only a GMenu can be edited, so a match in another kind of model is passed over.
            if (!action.empty() && action == wanted && G_IS_MENU(model)) return {G_MENU(model), i};
        }
        for (const char* link : {G_MENU_LINK_SECTION, G_MENU_LINK_SUBMENU}) {
            GMenuModel* child = g_menu_model_get_item_link(model, i, link);
            if (!child) continue;
            Found found = find(child, actions);
            // The reference from the link lookup is dropped here, so Found borrows its menu: the
            // pointer holds only as long as the tree keeps that section or submenu.
            g_object_unref(child);
            if (found.menu) return found;
        }
    }
    return {};
}

// Replaces the item at `found` by a copy with `label`, and optionally another action and key.
void replace(const Found& found, const std::string& label, const std::optional<std::string>& action = std::nullopt,
             const std::optional<std::string>& accel = std::nullopt) {
    // An item in a GMenu cannot be changed in place. The copy must be taken before the removal,
    // and inserting it at the same index keeps the order of the menu.
    GMenuItem* copy = g_menu_item_new_from_model(G_MENU_MODEL(found.menu), found.index);
    g_menu_item_set_label(copy, label.c_str());
    if (action) g_menu_item_set_detailed_action(copy, action->c_str());
    if (accel) g_menu_item_set_attribute(copy, "accel", "s", accel->c_str());
    g_menu_remove(found.menu, found.index);
    g_menu_insert_item(found.menu, found.index, copy);
    g_object_unref(copy);
}

} // namespace

// weak_from_this needs an owning shared_ptr and is empty during construction, so objects are made
// here and the first pass waits for start.
std::shared_ptr<MenuValidator> MenuValidator::create(Ports ports, Glib::RefPtr<Gio::Menu> menubar) {
    return std::shared_ptr<MenuValidator>(new MenuValidator(std::move(ports), std::move(menubar)));
}

MenuValidator::MenuValidator(Ports ports, Glib::RefPtr<Gio::Menu> menubar)
    : ports_(std::move(ports)), menubar_(std::move(menubar)) {}

MenuValidator::~MenuValidator() {
    *alive_ = false;
    if (loop_) loop_->setIsActive(false);
}

void MenuValidator::start() {
    if (!loop_) runPass();
}

void MenuValidator::requestPass() {
    // One queued callback serves all requests made before it runs.
    if (passRequested_) return;
    passRequested_ = true;
    std::weak_ptr<MenuValidator> weak = weak_from_this();
    // At the priority of input: a key pressed just after the change finds the menus up to date,
    // also while a page loading keeps the main loop busy.
    platform::gtk::connectIdleOnce(
        "MenuValidator revalidate",
        [weak] {
            auto self = weak.lock();
            if (!self) return;
            // Cleared before the pass, so that a request made during the pass queues another one
            // instead of being lost.
            self->passRequested_ = false;
            self->runPass();
        },
        Glib::PRIORITY_DEFAULT);
}

void MenuValidator::runPass() {
    if (!loop_) {
        std::weak_ptr<MenuValidator> weak = weak_from_this();
        // The validator owns the loop, so the callback holds it weakly; a strong pointer here
        // could keep both alive forever.
        loop_ = platform::ObservationLoop::make(
            [weak] {
                if (auto self = weak.lock()) self->pass();
            },
            [] {});
        return;
    }
    // The facts a pass reads depend on what it finds (another front window has other facts):
    // whatever starts a pass, the next change followed is one of the facts it read.
    loop_->refresh();
}

void MenuValidator::pass() {
    ++passes_;
    const MenuValidationContext context = ports_.gatherContext ? ports_.gatherContext() : MenuValidationContext{};
    apply(context);
}

void MenuValidator::apply(const MenuValidationContext& context) {
    for (const auto& name : ports_.actionNames) {
        // Undo and Redo follow the undo steps (refreshUndoRedo, below), not the table's facts.
        if (name == "undo" || name == "redo") continue;
        auto action = ports_.action ? ports_.action(name) : Glib::RefPtr<Gio::SimpleAction>();
        if (!action) continue;
        const MenuValidationResult result = validationResult(name, context);
        if (action->get_enabled() != result.isEnabled) action->set_enabled(result.isEnabled);
        // A stateless action has a null state type, which must be ruled out before the comparison.
        // The boolean check matters because a new state has to be of the action's own type.
        if (result.state && g_action_get_state_type(G_ACTION(action->gobj())) &&
            g_variant_type_equal(g_action_get_state_type(G_ACTION(action->gobj())), G_VARIANT_TYPE_BOOLEAN)) {
            bool current = false;
            action->get_state(current);
            if (current != *result.state) action->set_state(Glib::Variant<bool>::create(*result.state));
        }
        if (result.title) setTitle("app." + name, *result.title);
    }

    // The layout slot: Full Width for Markdown, Soft Wrap Lines for code.
    const EditorLayoutToggle layout = validateEditorLayoutToggle(context);
    if (menubar_) {
        // The slot is searched under both names because an earlier pass may have switched it.
        // Going from Markdown to code, it is found as app.toggleFullWidth and becomes
        // app.toggleSoftWrap with its own title and accelerator.
        const Found slot = find(G_MENU_MODEL(menubar_->gobj()),
                                {commandAction(C::toggleFullWidth), commandAction(C::toggleSoftWrap)});
        if (slot.menu) {
            const std::string detailed = "app." + layout.action;
            if (actionOf(G_MENU_MODEL(slot.menu), slot.index) != detailed ||
                labelOf(G_MENU_MODEL(slot.menu), slot.index) != layout.title) {
                replace(slot, layout.title, detailed, MainMenu::accelerator(layout.shortcut));
            }
        }
    }

    // "Show Diff", its style item and the separator before them come and go together.
    setDiffItemsShown(!windows::CommandTable::of(C::toggleDiff).validate(context).isHidden);

    // Runs at the end of each pass because the loop above skips both names.
    refreshUndoRedo();
}

void MenuValidator::refreshUndoRedo() {
    // Without this port the two items keep whatever state and title they have.
    if (!ports_.undoRedo) return;
    static const platform::Logger log{"com.penvarro", "MenuValidator"};
    for (bool isRedo : {false, true}) {
        const auto [title, enabled] = ports_.undoRedo(isRedo);
        const std::string name = isRedo ? "redo" : "undo";
        if (auto action = ports_.action ? ports_.action(name) : Glib::RefPtr<Gio::SimpleAction>()) {
            if (action->get_enabled() != enabled) {
                action->set_enabled(enabled);
                log.debug("\"{}\" is {} now", platform::pub(title), platform::pub(enabled ? "enabled" : "disabled"));
            }
        }
        setTitle("app." + name, title);
    }
}

void MenuValidator::setTitle(const std::string& detailedAction, const std::string& title) {
    auto known = titles_.find(detailedAction);
    // The remembered title spares a walk through the whole menu when nothing changed.
    if (known != titles_.end() && known->second == title) return;
    if (!menubar_) return;
    const Found found = find(G_MENU_MODEL(menubar_->gobj()), {detailedAction});
    if (!found.menu) return;
    // Recorded only once the item is found: a title for an item not in the menu, such as a hidden
    // diff item, is tried again on the next pass.
    titles_[detailedAction] = title;
    if (labelOf(G_MENU_MODEL(found.menu), found.index) == title) return;
    replace(found, title);
}

void MenuValidator::setDiffItemsShown(bool shown) {
    // diffShown_ starts true, which takes the menu to be built with the diff items in place.
    if (shown == diffShown_ || !menubar_) return;
    if (!shown) {
        const Found found = find(G_MENU_MODEL(menubar_->gobj()), {commandAction(C::toggleDiff)});
        if (!found.menu) return;
        // The found menu is only borrowed, so the wrapper takes a reference of its own; this keeps
        // the section usable until its items return.
        diffSection_ = Glib::wrap(found.menu, true);
        diffItems_.clear();
        const int count = g_menu_model_get_n_items(G_MENU_MODEL(found.menu));
        // All items are copied before the section is emptied, because removal drops the originals.
        // The wrapper takes over the reference of each new item.
        for (int i = 0; i < count; ++i)
            diffItems_.push_back(Glib::wrap(g_menu_item_new_from_model(G_MENU_MODEL(found.menu), i)));
        g_menu_remove_all(found.menu);
    } else {
        if (!diffSection_) return;
        // Appending in the saved order restores the old sequence, given that the section is still
        // empty.
        for (const auto& item : diffItems_) diffSection_->append_item(item);
        diffItems_.clear();
        // Titles change while hidden: the next pass sets them again.
        titles_.erase(commandAction(C::toggleDiffStyle));
    }
    // The early returns above skip this line, so a change that could not be made is tried again on
    // the next pass.
    diffShown_ = shown;
}

} // namespace penvarro::app
