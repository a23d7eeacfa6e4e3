/*
 * Forwards the editor host's container calls to one shared NativeScrollEditorContainerView and
 * keeps almost no state of its own. Scroll, layout, header and diff bar calls go straight through,
 * while code mode, the drag flag and the scroll callback are plain fields of the view that are
 * read or written in place. The document window is the exception: it is held weakly here and
 * handed out only while the container's widget has a root.
 */
#include "detail/NativeScrollEditorContainerHost.h"

#include <gtk/gtk.h>

namespace penvarro::detail {

NativeScrollEditorContainerHost::NativeScrollEditorContainerHost(std::shared_ptr<NativeScrollEditorContainerView> view,
                                                                 std::weak_ptr<EditorHostWindow> window)
    : view_(std::move(view)), window_(std::move(window)) {}

bool NativeScrollEditorContainerHost::isCodeMode() const {
    return view_->isCodeMode;
}
// Stores the flag and nothing more; the wheel keeps its old routing until
// updateScrollWheelForwarding runs.
void NativeScrollEditorContainerHost::setIsCodeMode(bool codeMode) {
    view_->isCodeMode = codeMode;
}
void NativeScrollEditorContainerHost::updateScrollWheelForwarding() {
    view_->updateScrollWheelForwarding();
}
// Queues a layout for a later turn, so repeated calls share one pass; layoutNow does the work
// before it returns.
void NativeScrollEditorContainerHost::setNeedsLayout() {
    view_->setNeedsLayout();
}
void NativeScrollEditorContainerHost::layoutNow() {
    view_->layoutNow();
}
void NativeScrollEditorContainerHost::updateDiffIndicatorBar() {
    view_->updateDiffIndicatorBar();
}

void NativeScrollEditorContainerHost::setDiffIndicatorMarkers(const editor::DiffIndicatorMarkers& markers) {
    view_->setDiffIndicatorMarkers(markers);
}

// The container has no top inset here: the top of the document is position 0.
void NativeScrollEditorContainerHost::scrollToTop() {
    view_->scrollNativelyTo(0);
}

void NativeScrollEditorContainerHost::layoutDocument(bool syncPageScroll) {
    view_->layoutDocument(syncPageScroll);
}

void NativeScrollEditorContainerHost::setDocumentHeader(Gtk::Widget* header, std::optional<double> maxWidth,
                                                        double height) {
    view_->setDocumentHeader(header, maxWidth, height);
}

// Replaces the previous callback. Outside split diff mode the view calls it during layoutDocument,
// before the children are placed.
void NativeScrollEditorContainerHost::setOnScrollPositionChanged(std::function<void(double)> callback) {
    view_->onScrollPositionChanged = std::move(callback);
}

void NativeScrollEditorContainerHost::handleContentHeightChanged(double height) {
    view_->handleContentHeightChanged(height);
}

void NativeScrollEditorContainerHost::handleWebScrollPositionChanged(double scrollTop) {
    view_->handleWebScrollPositionChanged(scrollTop);
}

void NativeScrollEditorContainerHost::scrollToContentOffset(double offset) {
    view_->scrollToContentOffset(offset);
}

void NativeScrollEditorContainerHost::revealContentRange(double top, double bottom) {
    view_->revealContentRange(top, bottom);
}

bool NativeScrollEditorContainerHost::dragAutoScrollActive() const {
    return view_->dragAutoScrollActive;
}
// Sets the flag without starting or stopping the loop. Ticks scroll nothing while it is false, so
// a drag needs both this and startDragAutoScroll.
void NativeScrollEditorContainerHost::setDragAutoScrollActive(bool active) {
    view_->dragAutoScrollActive = active;
}
void NativeScrollEditorContainerHost::startDragAutoScroll() {
    view_->startDragAutoScroll();
}
void NativeScrollEditorContainerHost::stopDragAutoScroll() {
    view_->stopDragAutoScroll();
}

std::shared_ptr<EditorHostWindow> NativeScrollEditorContainerHost::windowController() const {
    // Only while the container is shown in a window.
    if (!gtk_widget_get_root(view_->widget().gobj())) return nullptr;
    // Null as well when the window has already been destroyed, so callers must check the result.
    return window_.lock();
}

Gtk::Widget* NativeScrollEditorContainerHost::widget() const {
    return &view_->widget();
}

} // namespace penvarro::detail
