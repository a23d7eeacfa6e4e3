/*
 * Builds the rows of a settings form and ties controls to stored values. Each bind overload gives
 * makeBinding one function that moves its control and one that reads it, then connects the
 * control's change signal to controlChanged. Values reach the control through showStored, at
 * binding, at each mapping and on an observed change, and go back to the key through
 * controlChanged. The moving flag keeps the first path from setting off the second.
 */
#include "settings/SettingsForm.h"

#include <memory>
#include <utility>

#include "platform/ObservationLoop.h"

namespace penvarro::settings {

void SettingsForm::setUpPage(Gtk::Box& page) {
    page.set_orientation(Gtk::Orientation::VERTICAL);
    page.set_spacing(18);
    page.set_margin(20);
    // A minimum width; -1 leaves the height to the content.
    page.set_size_request(width, -1);
    page.set_halign(Gtk::Align::CENTER);
    page.set_valign(Gtk::Align::START);
}

// The widgets are managed, so their parents own them: the returned list lives as long as it stays
// in the page.
Gtk::ListBox& SettingsForm::addGroup(Gtk::Box& page, const std::string& title) {
    auto* group = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 6);
    if (!title.empty()) {
        auto* heading = Gtk::make_managed<Gtk::Label>(title);
        heading->add_css_class("heading");
        heading->set_xalign(0);
        heading->set_margin_start(4);
        group->append(*heading);
    }
    auto* frame = Gtk::make_managed<Gtk::Frame>();
    auto* list = Gtk::make_managed<Gtk::ListBox>();
    list->set_selection_mode(Gtk::SelectionMode::NONE);
    list->set_show_separators(true);
    frame->set_child(*list);
    group->append(*frame);
    page.append(*group);
    return *list;
}

namespace {

Gtk::Box& appendRow(Gtk::ListBox& group) {
    auto* row = Gtk::make_managed<Gtk::ListBoxRow>();
    row->set_activatable(false);
    // Tab goes straight to the controls.
    row->set_focusable(false);
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
    box->set_margin_top(8);
    box->set_margin_bottom(8);
    box->set_margin_start(12);
    box->set_margin_end(12);
    row->set_child(*box);
    group.append(*row);
    return *box;
}

} // namespace

Gtk::Box& SettingsForm::addRow(Gtk::ListBox& group, const std::string& label, Gtk::Widget* control) {
    auto& box = appendRow(group);
    auto* line = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
    auto* text = Gtk::make_managed<Gtk::Label>(label);
    text->set_xalign(0);
    // The label takes the spare width, which pushes the control to the trailing edge.
    text->set_hexpand(true);
    text->set_wrap(true);
    line->append(*text);
    if (control) {
        control->set_valign(Gtk::Align::CENTER);
        control->set_halign(Gtk::Align::END);
        text->set_mnemonic_widget(*control);
        line->append(*control);
    }
    box.append(*line);
    return box;
}

Gtk::Box& SettingsForm::addWideRow(Gtk::ListBox& group, Gtk::Widget& content) {
    auto& box = appendRow(group);
    box.append(content);
    return box;
}

Gtk::Label* SettingsForm::makeCaption(const std::string& text) {
    auto* caption = Gtk::make_managed<Gtk::Label>(text);
    caption->add_css_class("caption");
    caption->add_css_class("dim-label");
    caption->set_xalign(0);
    caption->set_wrap(true);
    caption->set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    // Caps the natural width, so long help text wraps instead of asking for a wider page.
    caption->set_max_width_chars(60);
    return caption;
}

Gtk::Label& SettingsForm::addCaption(Gtk::Box& row, const std::string& text) {
    auto* caption = makeCaption(text);
    row.append(*caption);
    return *caption;
}

// Climbs from the widget itself, so a row gives itself back; null when the widget is not inside a
// row yet.
Gtk::Widget* SettingsForm::rowOf(Gtk::Widget& widget) {
    for (Gtk::Widget* at = &widget; at; at = at->get_parent()) {
        if (dynamic_cast<Gtk::ListBoxRow*>(at)) return at;
    }
    return nullptr;
}

namespace {

// One control tied to one key. The state lives as long as the control's handlers hold it.
template <class Value>
struct Binding {
    SettingKey<Value> key;
    // Moves the control to a value, and reads the control.
    std::function<void(const Value&)> show;
    std::function<Value()> shown;
    // True while showStored moves the control, whose change signal then reaches controlChanged and
    // must not be written back.
    bool moving = false;
    // Follows what reading the key reads, where that can be observed.
    std::shared_ptr<platform::ObservationLoop> follow;

    void showStored() {
        moving = true;
        show(key.read());
        moving = false;
    }
    // An optionKey reads 0 for a stored value it does not list: showStored selects position 0,
    // this writes nothing, and the stored value stays until the user picks another option.
    void controlChanged() {
        if (!moving) key.write(shown());
    }
};

// The handlers connected to the control keep the binding alive. The two functions hold the control
// by plain reference, which suits them because the binding goes with those handlers.
template <class Value>
std::shared_ptr<Binding<Value>> makeBinding(Gtk::Widget& control, SettingKey<Value> key,
                                            std::function<void(const Value&)> show, std::function<Value()> shown) {
    auto binding = std::make_shared<Binding<Value>>();
    binding->key = std::move(key);
    binding->show = std::move(show);
    binding->shown = std::move(shown);
    binding->showStored();
    control.signal_map().connect([binding] { binding->showStored(); });
    // The loop is the binding's own, so it stops when the control goes; it holds the binding
    // weakly for that.
    std::weak_ptr<Binding<Value>> weak = binding;
    // The value is dropped: the read is made for what it touches. The function is copied in, since
    // holding the binding itself would close a cycle through follow.
    binding->follow = platform::ObservationLoop::make([read = binding->key.read] { (void)read(); },
                                                      [weak] {
                                                          if (auto live = weak.lock()) live->showStored();
                                                      });
    return binding;
}

} // namespace

void SettingsForm::bind(Gtk::Switch& control, SettingKey<bool> key) {
    auto binding = makeBinding<bool>(
        control, std::move(key), [&control](const bool& value) { control.set_active(value); },
        [&control] { return control.get_active(); });
    // This notification comes for the user's toggles and for showStored's alike; controlChanged
    // tells them apart.
    control.property_active().signal_changed().connect([binding] { binding->controlChanged(); });
}

// With nothing selected GTK reports position 4294967295. An optionKey over three options ignores
// it, as it is not below 3, and stores nothing.
void SettingsForm::bind(Gtk::DropDown& control, SettingKey<std::size_t> key) {
    auto binding = makeBinding<std::size_t>(
        control, std::move(key),
        [&control](const std::size_t& index) { control.set_selected(static_cast<guint>(index)); },
        [&control] { return std::size_t{control.get_selected()}; });
    control.property_selected().signal_changed().connect([binding] { binding->controlChanged(); });
}

// GTK keeps the value within the scale's range: a stored 25 on a scale from 10 to 20 shows as 20,
// and 25 stays stored until the user moves the scale.
void SettingsForm::bind(Gtk::Scale& control, SettingKey<double> key) {
    auto binding = makeBinding<double>(
        control, std::move(key), [&control](const double& value) { control.set_value(value); },
        [&control] { return control.get_value(); });
    control.signal_value_changed().connect([binding] { binding->controlChanged(); });
}

void SettingsForm::bind(Gtk::Entry& control, SettingKey<std::string> key) {
    auto binding = makeBinding<std::string>(
        control, std::move(key),
        // Setting the same text again would move the cursor and count as an edit.
        [&control](const std::string& text) {
            // Each typed character is written to the key, and an observed key then calls back here
            // with the same text; the comparison leaves the cursor where the user is typing.
            if (control.get_text().raw() != text) control.set_text(text);
        },
        [&control] { return control.get_text().raw(); });
    // The text's notification, not "changed": replacing the text is one change, not a deletion
    // and an insertion.
    control.property_text().signal_changed().connect([binding] { binding->controlChanged(); });
}

} // namespace penvarro::settings
