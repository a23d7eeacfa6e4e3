#include "detail/NativeScrollDocumentView.h"

#include <algorithm>
#include <cmath>

namespace penvarro::detail {

namespace {
// Beyond this GTK's float render coordinates lose whole pixels; no document gets near it.
constexpr double maxAllocation = 1 << 24;
} // namespace

int allocationLength(double value) {
    if (!std::isfinite(value)) return 0;
    return static_cast<int>(std::lround(std::clamp(value, -maxAllocation, maxAllocation)));
}

NativeScrollDocumentView::NativeScrollDocumentView() : Glib::ObjectBase("PenvarroNativeScrollDocument") {
    set_overflow(Gtk::Overflow::HIDDEN);
    set_hexpand(true);
    set_vexpand(true);
}

NativeScrollDocumentView::~NativeScrollDocumentView() {
    setHeader(nullptr);
    setEditor(nullptr);
}

namespace {

// Takes `child` out of this document only while it is still here: a newer container may have
// taken the editor over since.
void release(Gtk::Widget* child, Gtk::Widget* document) {
    if (child && child->get_parent() == document) child->unparent();
}

// A widget still shown in another container moves here (the newest container is the one on
// screen).
void adopt(Gtk::Widget& child) {
    if (child.get_parent()) child.unparent();
}

} // namespace

void NativeScrollDocumentView::setEditor(Gtk::Widget* editor) {
    if (editor == editor_) return;
    release(editor_, this);
    editor_ = editor;
    if (editor_) {
        adopt(*editor_);
        // Below the header, which is drawn over the top of the web view.
        if (header_) {
            editor_->insert_before(*this, *header_);
        } else {
            editor_->set_parent(*this);
        }
    }
    queue_allocate();
}

void NativeScrollDocumentView::setHeader(Gtk::Widget* header) {
    if (header == header_) return;
    release(header_, this);
    header_ = header;
    if (header_) {
        adopt(*header_);
        header_->set_parent(*this); // last child: drawn above the editor
    }
    queue_allocate();
}

void NativeScrollDocumentView::place(const scroll::Rect& editorFrame, const scroll::Rect& headerFrame,
                                     double documentHeight) {
    const bool heightChanged = allocationLength(documentHeight) != allocationLength(documentHeight_);
    const bool framesChanged = !(editorFrame == editorFrame_) || !(headerFrame == headerFrame_);
    editorFrame_ = editorFrame;
    headerFrame_ = headerFrame;
    documentHeight_ = documentHeight;
    if (allocating_) return;
    if (heightChanged) {
        queue_resize();
    } else if (framesChanged) {
        queue_allocate();
    }
}

Gtk::SizeRequestMode NativeScrollDocumentView::get_request_mode_vfunc() const {
    return Gtk::SizeRequestMode::CONSTANT_SIZE;
}

void NativeScrollDocumentView::measure_vfunc(Gtk::Orientation orientation, int, int& minimum, int& natural,
                                             int& minimumBaseline, int& naturalBaseline) const {
    minimumBaseline = -1;
    naturalBaseline = -1;
    if (orientation == Gtk::Orientation::HORIZONTAL) {
        // The viewport's width decides; the children are laid out for it.
        minimum = natural = 0;
        return;
    }
    const double height = heightProvider ? heightProvider() : documentHeight_;
    minimum = natural = std::max(0, allocationLength(height));
}

void NativeScrollDocumentView::size_allocate_vfunc(int width, int height, int) {
    allocating_ = true;
    if (onAllocate) onAllocate(width, height);
    allocating_ = false;
    if (editor_ && editor_->get_parent() == this) allocateChild(*editor_, editorFrame_);
    if (header_ && header_->get_parent() == this) allocateChild(*header_, headerFrame_);
}

void NativeScrollDocumentView::allocateChild(Gtk::Widget& child, const scroll::Rect& frame) {
    if (!child.get_visible()) return;
    // A child is never given less than its minimum; what does not fit is clipped.
    int minWidth = 0, natWidth = 0, minHeight = 0, natHeight = 0, ignored = 0;
    child.measure(Gtk::Orientation::HORIZONTAL, -1, minWidth, natWidth, ignored, ignored);
    child.measure(Gtk::Orientation::VERTICAL, -1, minHeight, natHeight, ignored, ignored);
    Gtk::Allocation allocation(allocationLength(frame.x), allocationLength(frame.y),
                               std::max(minWidth, allocationLength(frame.width)),
                               std::max(minHeight, allocationLength(frame.height)));
    child.size_allocate(allocation, -1);
}

} // namespace penvarro::detail
