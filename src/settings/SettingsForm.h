#pragma once

#include <gtkmm.h>

#include <cstddef>
#include <string>

#include "settings/SettingKey.h"

namespace penvarro::settings {

// The grouped layout every pane is built with: a 460-pixel-wide column of groups, each an
// optional heading over a framed list of rows; a row is a label with its control at the
// trailing edge and, below them, optional help text. Main thread.
class SettingsForm {
public:
    static constexpr int width = 460;

    // Makes `page` the pane's column.
    static void setUpPage(Gtk::Box& page);
    // A group at the end of `page`, with a heading unless `title` is empty.
    static Gtk::ListBox& addGroup(Gtk::Box& page, const std::string& title = {});
    // A row at the end of `group`: `label` (plain text) at the leading edge, `control` (may be
    // null) at the trailing edge. The row's vertical box is returned for help text.
    static Gtk::Box& addRow(Gtk::ListBox& group, const std::string& label, Gtk::Widget* control);
    // A row holding `content` alone.
    static Gtk::Box& addWideRow(Gtk::ListBox& group, Gtk::Widget& content);
    // Help text in the caption style under a row's controls.
    static Gtk::Label& addCaption(Gtk::Box& row, const std::string& text);
    // A label in the caption style.
    static Gtk::Label* makeCaption(const std::string& text);
    // The row (list item) a widget of the form sits in, to show or hide it whole.
    static Gtk::Widget* rowOf(Gtk::Widget& widget);

    // Binds `control` to `key`, as Gio::Settings::bind binds a property to a key: the control
    // shows the key's value now and each change the user makes is written to the key at once.
    // A change made elsewhere moves the control at once where the key reads observable
    // settings, and otherwise when the control is next mapped (a pane is, each time it is
    // chosen). Moving the control to the key's value writes nothing. A switch binds to a bool,
    // a drop-down's selected position to an index, a scale's value to a number, an entry's text
    // to a string (each edit is written as typed).
    static void bind(Gtk::Switch& control, SettingKey<bool> key);
    static void bind(Gtk::DropDown& control, SettingKey<std::size_t> key);
    static void bind(Gtk::Scale& control, SettingKey<double> key);
    static void bind(Gtk::Entry& control, SettingKey<std::string> key);
};

} // namespace penvarro::settings
