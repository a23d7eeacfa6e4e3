#pragma once

#include <functional>
#include <optional>
#include <string>

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include "platform/FileURL.h"

typedef struct _GAppInfo GAppInfo;
typedef struct _GCancellable GCancellable;

namespace penvarro::detail {

// What the pane shows for a file the program does not open itself: the file's icon, name and
// kind, and two ways out: open it with an application the user chooses, or show it in the file
// manager. Keeps no state and reports nothing back.
class UnopenableFileView : public Gtk::Box {
public:
    explicit UnopenableFileView(platform::FileURL url);
    ~UnopenableFileView() override;

    const platform::FileURL& url() const { return url_; }

    // The kind line, over the file's content type once read (none: the query failed): the
    // type's description when the type is known, else the upper-cased extension and " File"
    // ("QQQ File"), else "File".
    static std::string fileKindDescription(const platform::FileURL& url, const std::optional<std::string>& contentType);

    // Asks for an application (the system's chooser for the file's type) and opens the file
    // with the one chosen; cancelling changes nothing.
    static void chooseApplication(Gtk::Widget& parent, const platform::FileURL& url);
    // Opens only this file in `app`. A failure is logged; false then.
    static bool launchWithApplication(GAppInfo* app, const platform::FileURL& url);

    // Parts, for tests.
    const Gtk::Label& nameLabel() const { return name_; }
    const Gtk::Label& kindLabel() const { return kind_; }

private:
    void loadInfo();

    platform::FileURL url_;
    Gtk::Image icon_;
    Gtk::Label name_;
    Gtk::Label kind_;
    Gtk::Button chooseButton_;
    Gtk::Button showButton_;
    GCancellable* cancellable_ = nullptr;
};

} // namespace penvarro::detail
