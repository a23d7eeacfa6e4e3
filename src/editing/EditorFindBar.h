#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include <giomm/menu.h>
#include <giomm/simpleactiongroup.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/checkbutton.h>
#include <gtkmm/entry.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/label.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/searchentry.h>

#include "editing/EditorFindBarModel.h"

namespace penvarro::editing {

// The window's find and replace bar: a search row (search field, options menu with recent
// searches, match counter, previous and next, Done, the Replace check button) and a replace
// row (replace field, Replace, All) below it. 32 px high, 60 with the replace row. A thin view
// over EditorFindBarModel: it forwards edits, clicks and keys and shows what the model says.
// Main thread only.
class EditorFindBar : public Gtk::Box, private EditorFindBarView {
public:
    EditorFindBar();
    ~EditorFindBar() override;

    EditorFindBarModel& model() { return model_; }

    // The widgets, for tests and for the host's focus checks.
    Gtk::SearchEntry& searchField() { return searchField_; }
    Gtk::Entry& replaceField() { return replaceField_; }
    Gtk::Label& counterLabel() { return counterLabel_; }
    Gtk::Button& replaceAllButton() { return replaceAllButton_; }
    Gtk::CheckButton& replaceToggle() { return replaceToggle_; }
    Gtk::Box& replaceRow() { return replaceRow_; }
    // True when `widget` is the bar or lies inside it.
    bool contains(const Gtk::Widget* widget) const;

private:
    // EditorFindBarView
    void showSearchText(const std::string& text) override;
    void showReplaceText(const std::string& text) override;
    void showReplaceRow(bool shown) override;
    void showReplaceControls(bool shown) override;
    void rebuildSearchMenu() override;
    void showCounterText(const std::string& text) override;
    void fadeCounterOut(std::uint64_t generation) override;
    void fadeCounterIn(const std::string& text) override;
    void focusField(FindBarField field) override;
    void selectSearchText() override;
    bool prefersReducedMotion() const override;

    void buildLayout();
    void buildActions();
    void trackComposition(Gtk::Editable& field, FindBarField which);
    bool onKeyPressed(guint keyval, guint keycode, Gdk::ModifierType state);
    // Animates the counter's opacity to `to`; `done` runs at the end (not when overtaken).
    void animateCounter(double to, double seconds, bool easeIn, std::function<void()> done);
    void stopCounterAnimation();

    EditorFindBarModel model_{*this};
    Gtk::Box searchRow_{Gtk::Orientation::HORIZONTAL, 3};
    Gtk::Box replaceRow_{Gtk::Orientation::HORIZONTAL, 4};
    Gtk::SearchEntry searchField_;
    Gtk::MenuButton optionsButton_;
    Gtk::Label counterLabel_;
    Gtk::Box navigation_{Gtk::Orientation::HORIZONTAL};
    Gtk::Button previousButton_;
    Gtk::Button nextButton_;
    Gtk::Button doneButton_{"Done"};
    Gtk::CheckButton replaceToggle_{"Replace"};
    Gtk::Entry replaceField_;
    Gtk::Button replaceButton_{"Replace"};
    Gtk::Button replaceAllButton_;
    Glib::RefPtr<Gio::Menu> searchMenu_;
    Glib::RefPtr<Gio::SimpleActionGroup> actions_;
    Glib::RefPtr<Gtk::EventControllerKey> keys_;
    // True while the bar itself sets a field's text (not a user edit).
    bool settingText_ = false;
    bool settingToggle_ = false;
    guint counterTick_ = 0;
    struct CounterAnimation;
    std::unique_ptr<CounterAnimation> counterAnimation_;
};

} // namespace penvarro::editing
