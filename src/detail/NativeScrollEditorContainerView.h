#pragma once

// The widget every text file is shown in: the pooled editor inside a GTK scrolled window. The
// scrolled window's document is as tall as the whole page content (plus the header), but the
// web view is only about one viewport plus an overscan margin above and below; every layout
// moves it to where the viewport is and tells the page to scroll to the same content offset,
// so what the page draws lines up with the native scroll position. The scroll bar, keyboard
// and touchpad scrolling are GTK's own. Along the right edge it carries the inline diff bar.
//
// Linux forms: the top inset is always 0 (no content runs under the header bar) and GTK does
// not bounce, so the native position never leaves 0 ... maximum.
//
// Main thread only. Made only through create() and held by std::shared_ptr: its tasks hold it
// weakly and do nothing once it is gone.

#include "detail/InlineDiffIndicatorBarView.h"
#include "detail/NativeScrollDocumentView.h"
#include "detail/ScrollGeometry.h"
#include "editor/EditorEvents.h"
#include "editor/EditorWebView.h"
#include "platform/Async.h"

#include <gtkmm/adjustment.h>
#include <gtkmm/overlay.h>
#include <gtkmm/scrolledwindow.h>
#include <gtkmm/viewport.h>

#include <functional>
#include <memory>
#include <optional>

namespace penvarro::detail {

// Wider than 40: its host drives layout, scrolling, the header and the diff indicator bar through it, one call each.
class NativeScrollEditorContainerView : public std::enable_shared_from_this<NativeScrollEditorContainerView> {
    struct Passkey {};

public:
    static std::shared_ptr<NativeScrollEditorContainerView> create(std::shared_ptr<editor::EditorWebView> editor);
    NativeScrollEditorContainerView(Passkey, std::shared_ptr<editor::EditorWebView> editor);
    ~NativeScrollEditorContainerView();
    NativeScrollEditorContainerView(const NativeScrollEditorContainerView&) = delete;
    NativeScrollEditorContainerView& operator=(const NativeScrollEditorContainerView&) = delete;

    // The container's root widget, for the host to place.
    Gtk::Widget& widget() { return overlay_; }
    // The hosted editor; it never changes.
    const std::shared_ptr<editor::EditorWebView>& editor() const { return editor_; }
    Gtk::ScrolledWindow& scrollView() { return *scrollView_; }
    Glib::RefPtr<Gtk::Adjustment> verticalAdjustment() const { return scrollView_->get_vadjustment(); }

    // The native position Y (the vertical adjustment's value).
    double nativePosition() const;
    // Scrolls natively to `position` (limited to the document by the adjustment).
    void scrollNativelyTo(double position);

    // The file is shown as source code (set by the host; it then calls
    // updateScrollWheelForwarding and setNeedsLayout).
    bool isCodeMode = false;
    // Receives the native position on every document layout outside split diff mode.
    std::function<void(double position)> onScrollPositionChanged;

    // --- Header ---
    // Installs, replaces or (with null) removes the document header, drawn over the top of the
    // web view. The container does not own the widget: a host that wants it back keeps a
    // reference.
    void setDocumentHeader(Gtk::Widget* view, std::optional<double> maxWidth, double height);
    Gtk::Widget* documentHeaderView() const { return documentView_->header(); }
    double documentHeaderHeight() const { return documentHeaderHeight_; }
    const std::optional<scroll::HeaderMeasurement>& documentHeaderMeasurement() const { return measuredHeader_; }
    // True while a header measurement has been started and not finished or cancelled.
    bool isMeasuringHeader() const;
    // Evaluated in the editor page to find the text column: returns {x, width, textLeading} or null.
    static const char* const documentHeaderMeasurementScript;

    // --- What the page reports (page coordinates) ---
    void handleContentHeightChanged(double height);
    void handleWebScrollPositionChanged(double scrollTop);
    void scrollToContentOffset(double top);
    void revealContentRange(double top, double bottom);

    // --- Drag-select auto-scroll ---
    // Set by the host from the page's reports; cleared when the primary button is released.
    bool dragAutoScrollActive = false;
    std::optional<platform::DetachedTask> dragAutoScrollTask;
    void startDragAutoScroll();
    // Cancels and clears the loop.
    void stopDragAutoScroll();
    // Where the pointer is in the container (y down from its top) and whether its primary button
    // is down; nothing when it cannot be told. Replaceable for tests.
    struct PointerState {
        double x = 0;
        double y = 0;
        bool primaryButtonDown = false;
    };
    std::function<std::optional<PointerState>()> pointerStateProvider;
    // One step of the loop.
    void dragAutoScrollTick();

    // --- Layout ---
    void updateScrollWheelForwarding();
    // Places the web view and the header for the current position; with `syncPageScroll` the
    // page is told the new editor offset.
    void layoutDocument(bool syncPageScroll);
    // Runs the container's layout pass on the next turn (once however often asked).
    void setNeedsLayout();
    // Runs the container's layout pass now.
    void layoutNow();

    // --- Diff bar ---
    void setDiffIndicatorMarkers(const editor::DiffIndicatorMarkers& records);
    void updateDiffIndicatorBar();
    void navigateToDiffRatio(double fraction);
    InlineDiffIndicatorBarView& inlineDiffIndicatorBar() { return *inlineDiffIndicatorBar_; }

    // --- State, for the host and tests ---
    double contentHeight() const { return contentHeight_; }
    double lastSyncedScrollTop() const { return lastSyncedScrollTop_; }
    bool isApplyingWebScrollToNative() const { return isApplyingWebScrollToNative_; }
    const scroll::Rect& editorFrame() const { return documentView_->editorFrame(); }
    const scroll::Rect& documentHeaderFrame() const { return documentView_->headerFrame(); }
    // The sizes the next layout works from.
    scroll::Extents currentExtents() const;

private:
    void configureViews();
    bool isSplitDiffMode() const;
    double viewportHeight() const;
    double viewportWidth() const;
    double headerOffset() const;
    double documentHeightForMeasure() const;
    void placeDocument(const scroll::DocumentLayout& layout, const scroll::Extents& e);
    void ensureAdjustmentRange(double documentHeight, double viewportHeight);
    void documentAllocated(int width, int height);
    void handleClipBoundsChanged();
    void updateTopContentInset();
    void scheduleHeaderMeasurement();
    void syncPageScrollPosition(double offset);
    void syncPageScrollPositionAfterGuard();
    std::optional<PointerState> currentPointerState() const;

    std::shared_ptr<editor::EditorWebView> editor_;
    Gtk::Overlay overlay_;
    Gtk::ScrolledWindow* scrollView_ = nullptr;
    Gtk::Viewport* viewport_ = nullptr;
    NativeScrollDocumentView* documentView_ = nullptr;
    InlineDiffIndicatorBarView* inlineDiffIndicatorBar_ = nullptr;
    sigc::connection clipObserver_;

    std::optional<double> documentHeaderMaxWidth_;
    double documentHeaderHeight_ = 0;
    std::optional<scroll::HeaderMeasurement> measuredHeader_;
    std::optional<double> measuredHeaderWidth_;
    std::optional<platform::DetachedTask> documentHeaderMeasurementTask_;
    std::optional<platform::DetachedTask> scrollSyncTask_;
    // The height of what covers the top of the content (always 0 here).
    double topInset_ = 0;
    double contentHeight_ = 1;
    // -1 so that the first push (offset 0) is sent.
    double lastSyncedScrollTop_ = -1;
    bool isApplyingWebScrollToNative_ = false;
    bool layoutPending_ = false;
    // The viewport size the document was last laid out for.
    double laidOutWidth_ = -1;
    double laidOutHeight_ = -1;
};

} // namespace penvarro::detail
