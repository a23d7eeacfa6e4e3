/*
 * Turns the rows of fileActionRows() into context menu items, in their order: separators, one
 * stateful action per colour label, and for other rows an action that forwards to the window's
 * action of that name. Data needed by an activation is allocated with its signal handler and freed
 * when that handler is destroyed, so it lasts as long as the action. A colour pick works in the
 * background and then refreshes the sidebar and the pinned locations.
 */
#include "detail/FileActionsMenu.h"

#include <webkit/webkit.h>

#include <string>

#include "editing/FileTagPick.h"
#include "editing/LinkTapDecision.h"
#include "filetree/LocationStore.h"
#include "filetree/SidebarController.h"
#include "model/FileTagSet.h"
#include "platform/Async.h"
#include "state/WindowSidebar.h"
#include "state/WindowState.h"

namespace penvarro::detail {

namespace {

// An action that activates the window action `detailed` from the editor (held weakly).
GSimpleAction* forwardingAction(const char* name, GtkWidget* editor, const std::string& detailed) {
    GSimpleAction* action = g_simple_action_new(name, nullptr);
    struct Target {
        GWeakRef editor;
        std::string detailed;
    };
    // Allocated before g_weak_ref_init because a GWeakRef must stay at the address where it was
    // initialised. The destroy callback below clears it before freeing the memory.
    auto* target = new Target{{}, detailed};
    g_weak_ref_init(&target->editor, editor);
    g_signal_connect_data(
        action, "activate", G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) {
            auto* target = static_cast<Target*>(data);
            // Yields a strong reference, or null once the editor widget is gone, in which case the
            // activation does nothing. The reference keeps the widget alive during the action and
            // must be released afterwards.
            auto* widget = static_cast<GtkWidget*>(g_weak_ref_get(&target->editor));
            if (!widget) return;
            gtk_widget_activate_action_variant(widget, target->detailed.c_str(), nullptr);
            g_object_unref(widget);
        }),
        target,
        +[](gpointer data, GClosure*) {
            auto* target = static_cast<Target*>(data);
            g_weak_ref_clear(&target->editor);
            delete target;
        },
        GConnectFlags{});
    return action;
}

// What one colour item needs when chosen; selected is the file's state at the time the menu was
// built.
struct TagPick {
    int label = 0;
    bool selected = false;
    platform::FileURL file;
    std::weak_ptr<state::WindowState> window;
    std::shared_ptr<filetree::LocationStore> locationStore;
};

// The label is passed with the set of labels already on the file: picking label 3 sends {3} if the
// file carried it and an empty set if not.
void pickTag(const TagPick& pick) {
    std::set<int> selected;
    if (pick.selected) selected.insert(pick.label);
    editing::pickFileTagColorInBackground(
        pick.label, std::move(selected), {pick.file},
        [window = pick.window, store = pick.locationStore](const std::vector<platform::FileURL>& urls) {
            if (auto strong = window.lock()) {
                // A sidebar controller that was never built has no rows to refresh, so it is not
                // asked for. The window is held weakly and may have closed during the background
                // work, while the store is kept alive for it.
                if (strong->sidebar().hasBuiltSidebarController())
                    strong->sidebar().sidebarController()->refreshFileTags(urls);
            }
            if (store) store->refreshPinnedLocationFileTags(urls, true);
        });
}

GSimpleAction* tagAction(TagPick pick) {
    const std::string name = "tag-" + std::to_string(pick.label);
    // The boolean state makes this a check item. Because a handler is connected to "activate", GIO
    // does not toggle the state itself, so it keeps the value given here.
    GSimpleAction* action = g_simple_action_new_stateful(name.c_str(), nullptr, g_variant_new_boolean(pick.selected));
    g_signal_connect_data(
        action, "activate",
        G_CALLBACK(+[](GSimpleAction*, GVariant*, gpointer data) { pickTag(*static_cast<TagPick*>(data)); }),
        new TagPick(std::move(pick)), +[](gpointer data, GClosure*) { delete static_cast<TagPick*>(data); },
        GConnectFlags{});
    return action;
}

} // namespace

void appendFileActions(WebKitContextMenu* menu, GtkWidget* editor, const platform::FileURL& file,
                       const std::weak_ptr<state::WindowState>& window,
                       const std::shared_ptr<filetree::LocationStore>& locationStore) {
    if (!menu || !editor) return;
    const auto selected = editing::commonFileTagLabelNumbers({file});
    for (const auto& row : editing::fileActionRows()) {
        switch (row.kind) {
        case editing::FileActionKind::separator:
            webkit_context_menu_append(menu, webkit_context_menu_item_new_separator());
            break;
        case editing::FileActionKind::tagColours:
            for (int label : model::FileTagSet::labelNumbersInMenuOrder()) {
                const auto name = model::FileTagSet::systemLabelName(label).value_or("Tag");
                GSimpleAction* action = tagAction({label, selected.count(label) > 0, file, window, locationStore});
                webkit_context_menu_append(
                    menu, webkit_context_menu_item_new_from_gaction(G_ACTION(action), name.c_str(), nullptr));
                // The menu item holds its own reference to the action, so the one from creation is
                // released here; the forwarding branch does the same.
                g_object_unref(action);
            }
            break;
        default: {
            // Takes the part after the first dot, so "win.example" gives "example". Without a dot,
            // npos + 1 wraps to 0 and the whole string is used. The full name is still what gets
            // activated.
            const std::string name = row.action.substr(row.action.find('.') + 1);
            GSimpleAction* action = forwardingAction(name.c_str(), editor, row.action);
            webkit_context_menu_append(
                menu, webkit_context_menu_item_new_from_gaction(G_ACTION(action), row.title.c_str(), nullptr));
            g_object_unref(action);
            break;
        }
        }
    }
}

} // namespace penvarro::detail
