#pragma once

// The tall document inside the container's scrolled window: as high as the whole page content
// (plus the header), it places the editor's web view and the header at the rectangles the
// container computed, and nothing else.

#include "detail/ScrollGeometry.h"

#include <gtkmm/widget.h>

#include <functional>

namespace penvarro::detail {

class NativeScrollDocumentView : public Gtk::Widget {
public:
    NativeScrollDocumentView();
    ~NativeScrollDocumentView() override;

    // The document's height as measured; asked at every measurement, so it follows the viewport.
    std::function<double()> heightProvider;
    // Told at the start of every allocation with the document's allocated width and height, before
    // the children are placed, so the container can lay them out for a new size first.
    std::function<void(int width, int height)> onAllocate;

    // Adds the editor's widget (drawn first) or, with null, takes it out.
    void setEditor(Gtk::Widget* editor);
    // Adds, replaces or (with null) removes the header, drawn above the editor.
    void setHeader(Gtk::Widget* header);
    Gtk::Widget* header() const { return header_; }
    Gtk::Widget* editor() const { return editor_; }

    // Where the children go. Queues an allocation when a rectangle changed, and a new
    // measurement when the document's height changed (unless called while allocating).
    void place(const scroll::Rect& editorFrame, const scroll::Rect& headerFrame, double documentHeight);
    const scroll::Rect& editorFrame() const { return editorFrame_; }
    const scroll::Rect& headerFrame() const { return headerFrame_; }

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;

private:
    static void allocateChild(Gtk::Widget& child, const scroll::Rect& frame);

    Gtk::Widget* editor_ = nullptr;
    Gtk::Widget* header_ = nullptr;
    scroll::Rect editorFrame_;
    scroll::Rect headerFrame_;
    double documentHeight_ = 0;
    bool allocating_ = false;
};

// A length for a GTK allocation: whole pixels, within what GTK can draw.
int allocationLength(double value);

} // namespace penvarro::detail
