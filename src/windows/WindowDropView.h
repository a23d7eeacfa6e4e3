#pragma once

#include <functional>
#include <string>
#include <vector>

#include <glibmm/refptr.h>
#include <glibmm/value.h>

#include "platform/Log.h"
#include "windows/WindowDrop.h"

namespace Gtk {
class DropTarget;
class Widget;
} // namespace Gtk

namespace penvarro::windows {

// The drop target of a document window's content: files dragged over the parts of the window
// that take no drops themselves (the editor page and the sidebar have their own; a drag over a
// part marked with platform::gtk::markTakesOwnDrops is never taken here). A drag that
// carries files is offered a copy; a drop keeps the local text and image files and hands them
// to onDrop. No highlight is drawn. Main thread.
class WindowDropView {
public:
    // Attaches the target to `widget`; it stays attached for the view's life.
    explicit WindowDropView(Gtk::Widget& widget);
    ~WindowDropView();
    WindowDropView(const WindowDropView&) = delete;
    WindowDropView& operator=(const WindowDropView&) = delete;

    // Told the accepted file URIs of a drop, in drop order.
    std::function<void(const std::vector<std::string>& uris)> onDrop;
    // How the type of a dropped file is read (tests replace it).
    DropContentTypeReader contentTypeOf = readDropContentType;

    // Whether a drag holding `value` (a GdkFileList) is offered a copy: when it names a file.
    bool offersCopy(const Glib::ValueBase& value) const;
    // The drop of `value`: true when at least one file was accepted and handed on.
    bool performDrop(const Glib::ValueBase& value);
    // The URIs of the files in a GdkFileList value, in order; empty for any other value.
    static std::vector<std::string> fileURIs(const Glib::ValueBase& value);

    Gtk::DropTarget& target() { return *target_; }

private:
    Gtk::Widget& widget_;
    Glib::RefPtr<Gtk::DropTarget> target_;
};

} // namespace penvarro::windows
