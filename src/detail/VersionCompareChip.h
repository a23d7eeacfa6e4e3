#pragma once

#include <memory>
#include <string>
#include <vector>

#include <giomm/menu.h>
#include <giomm/simpleactiongroup.h>
#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>
#include <gtkmm/menubutton.h>
#include <gtkmm/separator.h>
#include <gtkmm/snapshot.h>
#include <gtkmm/spinner.h>

#include "git/VersionChipModel.h"

namespace penvarro::detail {

// The compact control of a version compare, floated over the document: a version picker with
// "Revert", a progress row while the page computes the diff, or a timed-out row with "Retry",
// and always the exit button. A thin view of git::VersionChipModel; its owner places it and
// passes new values with update(). Main thread only.
class VersionCompareChip : public Gtk::Box {
public:
    explicit VersionCompareChip(std::shared_ptr<git::VersionChipModel> model);
    ~VersionCompareChip() override;

    // New values from the owner.
    void update(git::VersionChipModel::Inputs inputs);
    // Gives the chip the keyboard: the picker, or while progress shows, the exit button until
    // the picker is back.
    void takeFocus();
    // Offered every key on its way to the chip (by an ancestor that is on screen: GTK ends a
    // key's way at a widget not yet realized). True when the chip holds it until it is drawn.
    bool holdKey(guint keyval);
    git::VersionChipModel& model() { return *model_; }

    Gtk::Label& pickerLabel() { return pickerLabel_; }
    Gtk::Button& revertButton() { return revert_; }
    Gtk::Button& retryButton() { return retry_; }
    Gtk::Button& exitButton() { return exit_; }
    Gtk::Box& pickerPart() { return pickerPart_; }
    Gtk::Box& progressPart() { return progressPart_; }
    const Glib::RefPtr<Gio::Menu>& versionMenu() const { return menu_; }

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    void render();
    // The relative dates of the label and, with `withMenu`, of the menu's items, as they read now.
    void showDates(bool withMenu);
    // Tells the dates again when they next read otherwise, while the picker shows.
    void scheduleDatesTick();
    void stopDatesTick();
    static gboolean onDatesTick(gpointer data);
    void logPlaces();
    void replayHeldKeys();

    std::shared_ptr<git::VersionChipModel> model_;
    Gtk::Box pickerPart_{Gtk::Orientation::HORIZONTAL, 10};
    Gtk::MenuButton picker_;
    Gtk::Label pickerLabel_;
    Gtk::Separator divider_{Gtk::Orientation::VERTICAL};
    Gtk::Button revert_{git::VersionChipModel::revertTitle};
    Gtk::Box progressPart_{Gtk::Orientation::HORIZONTAL, 10};
    Gtk::Spinner spinner_;
    Gtk::Box timedOutPart_{Gtk::Orientation::HORIZONTAL, 10};
    Gtk::Button retry_{git::VersionChipModel::retryTitle};
    Gtk::Button exit_;
    Glib::RefPtr<Gio::Menu> menu_;
    Glib::RefPtr<Gio::SimpleActionGroup> actions_;
    std::size_t actionCount_ = 0;
    // The items' titles as last logged.
    std::string menuTitles_;
    // The keyboard was on the picker or Revert when progress took their place: it waits on the
    // exit button and goes back to the picker when the picker returns.
    bool focusParked_ = false;
    // The chip takes the keyboard as it starts to slide in, before it is on screen: GTK drops a
    // key at a widget not yet realized, and moves Tab by the parts' places of the last layout.
    // Tab and activation keys that come before the chip (or a part of it that shows again) is
    // drawn wait here and are replayed in order once it is, as keys typed while it appeared.
    bool drawn_ = false;
    std::vector<guint> heldKeys_;
    sigc::connection replay_;
    // The timeout that tells the relative dates again (0: none).
    guint datesTick_ = 0;
};

} // namespace penvarro::detail
