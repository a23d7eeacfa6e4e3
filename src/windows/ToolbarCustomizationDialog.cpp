/*
 * Builds a modal window with two lists, the placed items and the addable ones, over a session that
 * holds a working copy of the arrangement. The buttons change that copy and then rebuild both
 * lists from it; only "Done" writes it to the model, so closing the window any other way drops the
 * changes. The close handler holds the session and the button handlers refer to it weakly. The
 * window is allocated by hand and deletes itself from an idle callback after it closes.
 */
#include "windows/ToolbarCustomizationDialog.h"

#include <memory>

#include <glibmm/main.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/listbox.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/window.h>

#include "platform/gtk/NamedMainLoopSlots.h"
#include "windows/ToolbarCustomization.h"
#include "windows/ToolbarItemCatalog.h"

namespace penvarro::windows {

namespace {

std::string labelFor(const std::string& identifier) {
    auto label = toolbarItemSpec(identifier).label;
    // The separator's catalog label is empty, so without this line its raw identifier would be
    // shown.
    if (identifier == toolbar::sidebarTrackingSeparator) return "Sidebar Separator";
    return label.empty() ? identifier : std::string(label);
}

// The dialog's state; owned by its window.
struct Session {
    ToolbarCustomization customization;
    // Weak, so an open dialog does not keep the toolbar's model alive.
    std::weak_ptr<ToolbarModel> model;
    Gtk::ListBox* placed = nullptr;
    Gtk::ListBox* addable = nullptr;
    explicit Session(const std::shared_ptr<ToolbarModel>& m) : customization(*m), model(m) {}

    // Rows are added in the order of items() and addableItems(), so a row's index is also the
    // index into that vector; the button handlers depend on this. Removing the old rows also loses
    // the selection.
    void reload() {
        while (auto* row = placed->get_row_at_index(0)) placed->remove(*row);
        while (auto* row = addable->get_row_at_index(0)) addable->remove(*row);
        for (const auto& id : customization.items()) {
            auto* label = Gtk::make_managed<Gtk::Label>(labelFor(id));
            label->set_xalign(0);
            if (ToolbarModel::isImmovable(id)) label->add_css_class("dim-label");
            placed->append(*label);
        }
        for (const auto& id : customization.addableItems()) {
            auto* label = Gtk::make_managed<Gtk::Label>(labelFor(id));
            label->set_xalign(0);
            addable->append(*label);
        }
    }
    // Gives -1 without a selection, which callers must rule out before casting to std::size_t.
    int selected(Gtk::ListBox* list) const {
        auto* row = list->get_selected_row();
        return row ? row->get_index() : -1;
    }
};

} // namespace

void ToolbarCustomizationDialog::present(Gtk::Window* parent, const std::shared_ptr<ToolbarModel>& model) {
    if (!model) return;
    auto* window = new Gtk::Window();
    window->set_title("Customize Toolbar");
    window->set_modal(true);
    if (parent) window->set_transient_for(*parent);
    window->set_destroy_with_parent(true);
    window->set_default_size(520, 420);
    auto session = std::make_shared<Session>(model);

    auto* content = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 12);
    content->set_margin(12);
    auto* lists = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
    lists->set_vexpand(true);
    // Takes the list pointer by reference to fill in the session's field, so both columns must be
    // made before the first reload(). The box is returned so that buttons can go below the list.
    auto column = [&](const char* title, Gtk::ListBox*& list) {
        auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
        box->set_hexpand(true);
        auto* heading = Gtk::make_managed<Gtk::Label>(title);
        heading->set_xalign(0);
        heading->add_css_class("heading");
        box->append(*heading);
        auto* scroll = Gtk::make_managed<Gtk::ScrolledWindow>();
        scroll->set_vexpand(true);
        list = Gtk::make_managed<Gtk::ListBox>();
        scroll->set_child(*list);
        box->append(*scroll);
        lists->append(*box);
        return box;
    };
    auto* placedColumn = column("Toolbar Items", session->placed);
    auto* addableColumn = column("Available Items", session->addable);

    auto* placedButtons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    auto* up = Gtk::make_managed<Gtk::Button>("Move Up");
    auto* down = Gtk::make_managed<Gtk::Button>("Move Down");
    auto* remove = Gtk::make_managed<Gtk::Button>("Remove");
    placedButtons->append(*up);
    placedButtons->append(*down);
    placedButtons->append(*remove);
    placedColumn->append(*placedButtons);
    auto* add = Gtk::make_managed<Gtk::Button>("Add");
    add->set_halign(Gtk::Align::START);
    addableColumn->append(*add);
    content->append(*lists);

    auto* footer = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    auto* reset = Gtk::make_managed<Gtk::Button>("Use Default Set");
    auto* done = Gtk::make_managed<Gtk::Button>("Done");
    done->add_css_class("suggested-action");
    done->set_hexpand(true);
    done->set_halign(Gtk::Align::END);
    footer->append(*reset);
    footer->append(*done);
    content->append(*footer);
    window->set_child(*content);

    // A strong reference in the button handlers would keep the session alive for as long as the
    // buttons exist, past the release in the close handler.
    std::weak_ptr<Session> weak = session;
    auto moveBy = [weak](int offset) {
        auto s = weak.lock();
        if (!s) return;
        int index = s->selected(s->placed);
        // Checked here as well as in move(), so that a refused step returns before the reload and
        // the row stays selected.
        if (index < 0 || !s->customization.canMove(static_cast<std::size_t>(index), offset)) return;
        s->customization.move(static_cast<std::size_t>(index), offset);
        s->reload();
        // Selects the item again at its new place, so repeated clicks carry it on: row 3 with
        // offset -1 is selected as row 2, and the next click starts from there.
        s->placed->select_row(*s->placed->get_row_at_index(index + offset));
    };
    up->signal_clicked().connect([moveBy] { moveBy(-1); });
    down->signal_clicked().connect([moveBy] { moveBy(1); });
    remove->signal_clicked().connect([weak] {
        auto s = weak.lock();
        if (!s) return;
        int index = s->selected(s->placed);
        if (index < 0) return;
        // An immovable item is refused inside remove(); the lists are then rebuilt unchanged.
        s->customization.remove(static_cast<std::size_t>(index));
        s->reload();
    });
    add->signal_clicked().connect([weak] {
        auto s = weak.lock();
        if (!s) return;
        int index = s->selected(s->addable);
        // Worked out afresh, but equal to what the list shows, since each change to the
        // customization is followed by a reload. The bound is checked before the row index is
        // used.
        auto addable = s->customization.addableItems();
        if (index < 0 || static_cast<std::size_t>(index) >= addable.size()) return;
        s->customization.add(addable[static_cast<std::size_t>(index)]);
        s->reload();
    });
    reset->signal_clicked().connect([weak] {
        if (auto s = weak.lock()) {
            s->customization.resetToDefault();
            s->reload();
        }
    });
    done->signal_clicked().connect([weak, window] {
        if (auto s = weak.lock()) {
            if (auto m = s->model.lock()) s->customization.apply(*m);
        }
        // Raises the close request handled below, so "Done" ends the same way as closing the
        // window directly.
        window->close();
    });
    // The window owns the session; it goes with the window.
    window->signal_close_request().connect(
        [window, session]() mutable {
            session.reset();
            // Deleting the window here would destroy the object whose signal is still being
            // emitted, together with this handler, so it waits for the main loop. Returning false
            // lets the normal closing go on.
            platform::gtk::connectIdleOnce("ToolbarCustomizationDialog release", [window] { delete window; });
            return false;
        },
        false);
    // The first fill; it needs both list pointers, which column() has set by now.
    session->reload();
    window->present();
}

} // namespace penvarro::windows
