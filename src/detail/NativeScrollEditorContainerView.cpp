/*
 * Keeps a GTK scrolled window and the web page inside it at the same scroll position. The web view
 * sits in a tall native document and is moved along as that document scrolls, while the matching
 * offset is pushed to the page. Native scrolls, page scroll reports, content height changes and
 * header changes all end in layoutDocument, which reads the adjustment, places editor and header,
 * and may push the offset. The last synced offset and a short guard flag stop the two sides from
 * echoing each other. In split diff mode the page scrolls itself and the native position stays at
 * 0.
 */
#include "detail/NativeScrollEditorContainerView.h"

#include "platform/Log.h"
#include "platform/MainThread.h"

#include <gtk/gtk.h>
#include <nlohmann/json.hpp>
#include <webkit/webkit.h>

#include <cmath>

namespace penvarro::detail {

namespace {

const platform::Logger& nativeScrollEditorContainerViewLog() {
    static const platform::Logger log{"com.penvarro.app", "EditorView"};
    return log;
}

// How long after the page's own scrolling moved the native view bounds-change layouts do not
// push the offset back.
constexpr std::chrono::milliseconds feedbackGuard{16};
// The pause between ticks, which gives at most about 62 steps a second (1000 / 16).
constexpr std::chrono::milliseconds autoScrollInterval{16};
// Top inset changes and auto-scroll steps below this are ignored.
constexpr double fineThreshold = 0.01;

using MeasurementAnswer = std::optional<nlohmann::json>;

// The page's answer to the measurement script, or nothing when the script failed.
void evaluateMeasurement(WebKitWebView* webView, platform::Continuation<MeasurementAnswer> continuation) {
    // The C callback can carry only a plain pointer, so the continuation moves to the heap here
    // and the callback's unique_ptr takes it back, freeing it on both the failure and the success
    // path.
    auto* held = new platform::Continuation<MeasurementAnswer>(std::move(continuation));
    webkit_web_view_evaluate_javascript(
        webView, NativeScrollEditorContainerView::documentHeaderMeasurementScript, -1, nullptr, nullptr, nullptr,
        [](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<platform::Continuation<MeasurementAnswer>> cont(
                static_cast<platform::Continuation<MeasurementAnswer>*>(data));
            GError* error = nullptr;
            // The finish call hands over a reference to the value, released below, or returns null
            // with the error set. Both ways must resume the continuation, or the coroutine waiting
            // for the measurement would never go on.
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
            if (!value) {
                nativeScrollEditorContainerViewLog().debug("Header measurement failed: {}",
                                                           error ? error->message : "no value");
                if (error) g_error_free(error);
                cont->resume(std::nullopt);
                return;
            }
            MeasurementAnswer answer;
            if (char* json = jsc_value_to_json(value, 0)) {
                // Parsing with exceptions turned off gives a discarded value for bad JSON, which
                // becomes an empty answer below. An exception must not travel through the C code
                // that called this callback.
                answer = nlohmann::json::parse(json, nullptr, false);
                g_free(json);
                if (answer->is_discarded()) answer.reset();
            }
            g_object_unref(value);
            cont->resume(std::move(answer));
        },
        held);
}

} // namespace

// Gives the editor's left edge and width, and the left edge of the first visible character in its
// first line. For the text "  abc" the search finds index 2, so the range covers just the "a" and
// leading spaces do not count. A line without visible text falls back to the left edge of the line
// itself, and a page without an editor answers null.
const char* const NativeScrollEditorContainerView::documentHeaderMeasurementScript = R"JS((() => {
  const editor = document.querySelector(".cm-editor.cm-mode-markdown") || document.querySelector(".cm-editor");
  if (!editor) return null;
  const rect = editor.getBoundingClientRect();
  const line = editor.querySelector(".cm-content .cm-line");
  let textLeading = null;
  if (line) {
    const walker = document.createTreeWalker(line, NodeFilter.SHOW_TEXT, {
      acceptNode: (node) => (node.textContent.trim() ? NodeFilter.FILTER_ACCEPT : NodeFilter.FILTER_REJECT),
    });
    const node = walker.nextNode();
    if (node) {
      const text = node.textContent;
      let index = text.search(/\S/);
      if (index < 0) index = 0;
      const range = document.createRange();
      range.setStart(node, index);
      range.setEnd(node, Math.min(index + 1, text.length));
      const first = range.getClientRects()[0];
      if (first) textLeading = first.left;
    }
    if (textLeading === null) textLeading = line.getBoundingClientRect().left;
  }
  return { x: rect.left, width: rect.width, textLeading };
})())JS";

std::shared_ptr<NativeScrollEditorContainerView> NativeScrollEditorContainerView::create(
    std::shared_ptr<editor::EditorWebView> editor) {
    // Views are configured after make_shared has finished because weak_from_this gives an empty
    // pointer inside the constructor, and the diff bar's callback needs a working one.
    auto container = std::make_shared<NativeScrollEditorContainerView>(Passkey{}, std::move(editor));
    container->configureViews();
    return container;
}

NativeScrollEditorContainerView::NativeScrollEditorContainerView(Passkey, std::shared_ptr<editor::EditorWebView> editor)
    : editor_(std::move(editor)) {
    platform::assertMainThread("NativeScrollEditorContainerView");
}

NativeScrollEditorContainerView::~NativeScrollEditorContainerView() {
    // The adjustment's handler captures a bare this, so it is disconnected before anything below
    // can move the scroll position.
    clipObserver_.disconnect();
    if (scrollSyncTask_) scrollSyncTask_->cancel();
    if (documentHeaderMeasurementTask_) documentHeaderMeasurementTask_->cancel();
    if (dragAutoScrollTask) dragAutoScrollTask->cancel();
    // These two callbacks also hold a bare this. They are cleared while the widgets still exist,
    // so that a measurement or allocation during teardown does not call into a half-destroyed
    // container.
    documentView_->heightProvider = nullptr;
    documentView_->onAllocate = nullptr;
    inlineDiffIndicatorBar_->setOnNavigate(nullptr);
    // The editor goes back to whoever holds it next; its widget must not keep this parent.
    documentView_->setHeader(nullptr);
    documentView_->setEditor(nullptr);
}

void NativeScrollEditorContainerView::configureViews() {
    overlay_.set_hexpand(true);
    overlay_.set_vexpand(true);
    overlay_.add_css_class("native-scroll-editor-container");

    scrollView_ = Gtk::make_managed<Gtk::ScrolledWindow>();
    scrollView_->set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    scrollView_->set_has_frame(false);
    scrollView_->set_hexpand(true);
    scrollView_->set_vexpand(true);

    viewport_ = Gtk::make_managed<Gtk::Viewport>(scrollView_->get_hadjustment(), scrollView_->get_vadjustment());
    // The container decides where the web view is; focusing the editor must not scroll.
    viewport_->set_scroll_to_focus(false);
    documentView_ = Gtk::make_managed<NativeScrollDocumentView>();
    viewport_->set_child(*documentView_);
    scrollView_->set_child(*viewport_);
    overlay_.set_child(*scrollView_);

    inlineDiffIndicatorBar_ = Gtk::make_managed<InlineDiffIndicatorBarView>();
    overlay_.add_overlay(*inlineDiffIndicatorBar_);
    overlay_.signal_get_child_position().connect(
        [this](Gtk::Widget* child, Gdk::Rectangle& allocation) {
            // Returning false leaves other overlay children to GTK's default placement. The
            // handler is connected ahead of the default one (the false below), so its rectangle is
            // the one used for the bar.
            if (child != inlineDiffIndicatorBar_) return false;
            auto frame = diffbar::frame(overlay_.get_width(), overlay_.get_height(), 0);
            allocation = Gdk::Rectangle(allocationLength(frame.x), allocationLength(frame.y),
                                        allocationLength(frame.width), allocationLength(frame.height));
            return true;
        },
        false);

    documentView_->heightProvider = [this] { return documentHeightForMeasure(); };
    documentView_->onAllocate = [this](int width, int height) { documentAllocated(width, height); };
    if (auto* editorWidget = editor_->widget()) documentView_->setEditor(editorWidget);
    // A starting value: wheel events go to the scrolled window until updateScrollWheelForwarding
    // chooses by mode.
    editor_->forwardsScrollWheelToParent = true;

    std::weak_ptr<NativeScrollEditorContainerView> weak = weak_from_this();
    inlineDiffIndicatorBar_->setOnNavigate([weak](double fraction) {
        if (auto self = weak.lock()) self->navigateToDiffRatio(fraction);
    });
    // Connected after the widgets are built and joined, so the range set up on the way here causes
    // no layouts.
    clipObserver_ = verticalAdjustment()->signal_value_changed().connect([this] { handleClipBoundsChanged(); });
    updateDiffIndicatorBar();
}

// --- Sizes ---------------------------------------------------------------------------------------

bool NativeScrollEditorContainerView::isSplitDiffMode() const {
    return editor_->diffModeType() == editor::DiffModeType::split;
}

double NativeScrollEditorContainerView::viewportHeight() const {
    // Before the first allocation GTK reports 0; the floor of 1 gives the geometry functions a
    // positive size to work with.
    return std::max(1, viewport_->get_height());
}

double NativeScrollEditorContainerView::viewportWidth() const {
    return std::max(1, viewport_->get_width());
}

double NativeScrollEditorContainerView::headerOffset() const {
    return scroll::headerOffset(documentView_->header() != nullptr, documentHeaderHeight_);
}

scroll::Extents NativeScrollEditorContainerView::currentExtents() const {
    return scroll::extents(viewportHeight(), viewportWidth(), headerOffset(), contentHeight_);
}

double NativeScrollEditorContainerView::documentHeightForMeasure() const {
    // Runs inside GTK's measuring through heightProvider, so it computes the height afresh from
    // the current state and changes nothing.
    auto e = currentExtents();
    if (isSplitDiffMode()) return scroll::layoutSplitDocument(e).documentHeight;
    return e.documentHeight;
}

double NativeScrollEditorContainerView::nativePosition() const {
    return verticalAdjustment()->get_value();
}

void NativeScrollEditorContainerView::scrollNativelyTo(double position) {
    // NaN or infinity goes to the top, so a bad number from a caller never reaches the adjustment.
    if (!std::isfinite(position)) position = 0;
    // The range is widened first because set_value clamps to the upper end minus the page size.
    // With an old range of 1000, a viewport of 600 and a new document height of 2000, a scroll to
    // 1200 would otherwise stop at 400.
    auto e = currentExtents();
    ensureAdjustmentRange(isSplitDiffMode() ? scroll::layoutSplitDocument(e).documentHeight : e.documentHeight,
                          e.viewportHeight);
    verticalAdjustment()->set_value(position);
}

void NativeScrollEditorContainerView::ensureAdjustmentRange(double documentHeight, double viewportHeight) {
    // The viewport sets the range at its next allocation; until then a new document height must
    // already hold, or a scroll to a place beyond the old end would be cut short.
    if (viewport_->get_height() <= 0) return;
    auto adjustment = verticalAdjustment();
    // The upper end is never less than the viewport, so a short document has exactly one position,
    // 0. For a height of 2000 and a viewport of 600 the range is 0 to 2000 with a page of 600, a
    // step of 60 and a page step of 540, and the last position is 1400.
    const double upper = std::max<double>(allocationLength(documentHeight), viewportHeight);
    if (adjustment->get_upper() == upper && adjustment->get_page_size() == viewportHeight) return;
    adjustment->configure(adjustment->get_value(), 0, upper, viewportHeight * 0.1, viewportHeight * 0.9,
                          viewportHeight);
}

// --- Layout --------------------------------------------------------------------------------------

void NativeScrollEditorContainerView::documentAllocated(int, int) {
    const double width = viewportWidth();
    const double height = viewportHeight();
    // Exact comparison works because both sides are whole pixel counts stored as doubles.
    // placeDocument records the size, so a further allocation at the same size stops here and does
    // not queue another layout.
    if (width == laidOutWidth_ && height == laidOutHeight_) return;
    // A new viewport size: place the children for it now, without side effects (this runs inside
    // GTK's allocation), and run the container's full layout pass on the next turn.
    auto e = currentExtents();
    auto layout = isSplitDiffMode() ? scroll::layoutSplitDocument(e) : scroll::layoutDocument(e, nativePosition());
    placeDocument(layout, e);
    setNeedsLayout();
}

void NativeScrollEditorContainerView::setNeedsLayout() {
    // Requests made before the queued pass runs share that pass.
    if (layoutPending_) return;
    layoutPending_ = true;
    platform::detach([weak = weak_from_this()]() -> platform::Task<void> {
        auto self = weak.lock();
        if (!self) co_return;
        // Cleared before the layout, so that a request made during layoutNow queues another pass
        // and is not lost.
        self->layoutPending_ = false;
        self->layoutNow();
    });
}

void NativeScrollEditorContainerView::layoutNow() {
    // The inset comes before the layout because a change to it may scroll, and layoutDocument must
    // read the final position.
    updateTopContentInset();
    layoutDocument(true);
    updateDiffIndicatorBar();
}

void NativeScrollEditorContainerView::updateTopContentInset() {
    // Nothing runs under the header bar here, so the wanted inset is always 0 and this never
    // changes anything; a new inset would keep the visible text where it is.
    const double wanted = 0;
    if (std::abs(topInset_ - wanted) <= fineThreshold) return;
    const double y = nativePosition();
    topInset_ = wanted;
    scrollNativelyTo(y);
}

void NativeScrollEditorContainerView::placeDocument(const scroll::DocumentLayout& layout, const scroll::Extents& e) {
    auto header = scroll::headerFrame(e.viewportWidth, documentHeaderHeight_, measuredHeader_, documentHeaderMaxWidth_);
    documentView_->place(layout.editorFrame, header, layout.documentHeight);
    // Each layout path records the size here, and documentAllocated compares against it to tell a
    // resize from a plain reallocation.
    laidOutWidth_ = viewportWidth();
    laidOutHeight_ = viewportHeight();
}

void NativeScrollEditorContainerView::layoutDocument(bool syncPageScroll) {
    // Asked on each layout, so a header set before the page was ready gets measured by a later
    // pass, and a width change is noticed. It returns at once when the measurement for this width
    // is known.
    scheduleHeaderMeasurement();
    if (isSplitDiffMode()) {
        // The page scrolls itself: the web view is one viewport high and stays at the top.
        if (std::abs(nativePosition()) > scroll::positionThreshold) scrollNativelyTo(0);
        auto e = currentExtents();
        auto layout = scroll::layoutSplitDocument(e);
        ensureAdjustmentRange(layout.documentHeight, e.viewportHeight);
        placeDocument(layout, e);
        updateDiffIndicatorBar();
        return;
    }
    auto e = currentExtents();
    const double y = nativePosition();
    if (onScrollPositionChanged) {
        // Called through a copy, so the callback may replace or clear onScrollPositionChanged
        // while it runs.
        auto report = onScrollPositionChanged;
        report(y);
    }
    auto layout = scroll::layoutDocument(e, y);
    // The range is set before placing, so the adjustment already matches the new height while
    // GTK's own allocation is still to come.
    ensureAdjustmentRange(layout.documentHeight, e.viewportHeight);
    placeDocument(layout, e);
    updateDiffIndicatorBar();
    // Callers pass false when the movement came from the page, which already shows that offset.
    if (syncPageScroll) syncPageScrollPosition(layout.editorOffset);
}

void NativeScrollEditorContainerView::updateScrollWheelForwarding() {
    // Depends on both the diff mode and the code flag, and neither change is observed here, so
    // this must be called again after either one.
    auto forwarding = scroll::wheelForwarding(isSplitDiffMode(), isCodeMode);
    editor_->forwardsScrollWheelToParent = forwarding.all;
    editor_->forwardsVerticalScrollWheelToParent = forwarding.vertical;
}

// --- Native to page ------------------------------------------------------------------------------

void NativeScrollEditorContainerView::handleClipBoundsChanged() {
    // Every change of the native position gets its own layout on the next turn; the guard is
    // read when it runs.
    platform::detach([weak = weak_from_this()]() -> platform::Task<void> {
        auto self = weak.lock();
        if (!self) co_return;
        // While the guard is set the scroll is taken as an effect of the page's own scrolling: the
        // children are placed, but the offset is not sent back to the page.
        self->layoutDocument(!self->isApplyingWebScrollToNative_);
    });
}

void NativeScrollEditorContainerView::syncPageScrollPosition(double offset) {
    // handleWebScrollPositionChanged writes the same field, so an offset the page has just
    // reported counts as synced and is not echoed.
    if (!scroll::pushNeeded(lastSyncedScrollTop_, offset)) return;
    lastSyncedScrollTop_ = offset;
    // Recorded also while the page is not ready, so the same offset is not pushed later.
    if (!editor_->isEditorReady()) return;
    // A push that has not started yet is replaced, so during a fast scroll the page gets the
    // newest offset and not a queue of old ones.
    if (scrollSyncTask_) scrollSyncTask_->cancel();
    scrollSyncTask_ = platform::detach(
        [weakEditor = std::weak_ptr<editor::EditorWebView>(editor_), offset]() -> platform::Task<void> {
            co_await platform::checkCancellation();
            auto editor = weakEditor.lock();
            if (!editor || !editor->bridge()) co_return;
            // A failed push is dropped: the next layout that moves the offset pushes again.
            editor->bridge()->setNativeScrollPosition(offset);
        });
}

void NativeScrollEditorContainerView::syncPageScrollPositionAfterGuard() {
    if (isSplitDiffMode()) return;
    // The web view's place below the header is the page offset it was laid out for: a frame at y
    // 1280 under a header of 80 gives 1200.
    syncPageScrollPosition(documentView_->editorFrame().y - headerOffset());
}

// --- Page to native ------------------------------------------------------------------------------

void NativeScrollEditorContainerView::handleWebScrollPositionChanged(double scrollTop) {
    // Works out where the native view must be to match the page's scrollTop and moves it there.
    auto e = currentExtents();
    const double y = nativePosition();
    auto follow = scroll::followWebScroll(e, scrollTop, y, documentView_->editorFrame(), documentHeaderHeight_);
    // Recorded even when the native view need not move, so that the next layout does not push the
    // reported offset back.
    lastSyncedScrollTop_ = follow.pageTop;
    if (std::abs(y - follow.target) <= scroll::positionThreshold) return;
    // Set before the scroll, because the adjustment signals during set_value and the layout queued
    // by that signal reads the flag on a later turn.
    isApplyingWebScrollToNative_ = true;
    scrollNativelyTo(follow.target);
    layoutDocument(false);
    platform::detach([weak = weak_from_this()]() -> platform::Task<void> {
        co_await platform::sleepFor(feedbackGuard);
        auto self = weak.lock();
        if (!self) co_return;
        self->isApplyingWebScrollToNative_ = false;
        // A native scroll inside the guard (the user scrolled on) was laid out without telling
        // the page; tell it now, or the page would show another place than the web view's frame
        // until the next scroll. After the page's own scrolling alone the offset is the one it
        // reported, and nothing is pushed.
        self->syncPageScrollPositionAfterGuard();
    });
}

void NativeScrollEditorContainerView::handleContentHeightChanged(double height) {
    auto changed = scroll::contentHeightChange(contentHeight_, height);
    if (!changed) return;
    // Stored before the extents are computed, since they and the adjustment range derive from it.
    contentHeight_ = *changed;
    auto e = currentExtents();
    // When the content shrinks, the position is pulled back before the layout reads it. At
    // position 1400 with a new maxPosition of 900, the view goes to 900.
    if (e.maxPosition < nativePosition()) scrollNativelyTo(e.maxPosition);
    layoutDocument(true);
}

void NativeScrollEditorContainerView::scrollToContentOffset(double top) {
    const double target = scroll::scrollTarget(currentExtents(), top);
    if (std::abs(nativePosition() - target) <= scroll::positionThreshold) return;
    scrollNativelyTo(target);
    // The scroll has already queued a layout for the next turn; this one places the web view and
    // queues the page push right away, so the frame does not lag behind the new position.
    layoutDocument(true);
}

void NativeScrollEditorContainerView::revealContentRange(double top, double bottom) {
    // Differs from scrollToContentOffset in its target, which also depends on the range's bottom;
    // a target at the current position leaves everything as it is.
    const double target = scroll::revealTarget(currentExtents(), top, bottom);
    if (std::abs(nativePosition() - target) <= scroll::positionThreshold) return;
    scrollNativelyTo(target);
    layoutDocument(true);
}

// --- Header --------------------------------------------------------------------------------------

void NativeScrollEditorContainerView::setDocumentHeader(Gtk::Widget* view, std::optional<double> maxWidth,
                                                        double height) {
    // Three cases follow: the same widget with new sizes keeps its measurement, no header before
    // or after clears the sizes, and a swap or removal drops the measurement, so that a new header
    // is measured afresh.
    Gtk::Widget* current = documentView_->header();
    double newHeight;
    if (view && view == current) {
        newHeight = scroll::storedHeaderHeight(height);
    } else if (!view && !current) {
        maxWidth.reset();
        newHeight = 0;
    } else {
        measuredHeader_.reset();
        measuredHeaderWidth_.reset();
        documentView_->setHeader(view);
        if (view) {
            newHeight = scroll::storedHeaderHeight(height);
        } else {
            // Without a header the running measurement has no use, and layouts no longer schedule
            // one.
            if (documentHeaderMeasurementTask_) documentHeaderMeasurementTask_->cancel();
            documentHeaderMeasurementTask_.reset();
            maxWidth.reset();
            newHeight = 0;
        }
    }
    if (maxWidth && !std::isfinite(*maxWidth)) maxWidth.reset();
    documentHeaderMaxWidth_ = maxWidth;
    // Differences within the threshold keep the old height, so tiny size changes do not shift the
    // document.
    if (std::abs(newHeight - documentHeaderHeight_) > scroll::positionThreshold) documentHeaderHeight_ = newHeight;
    layoutNow();
    scheduleHeaderMeasurement();
}

bool NativeScrollEditorContainerView::isMeasuringHeader() const {
    // A cancelled task counts as not measuring even if its coroutine has yet to finish.
    return documentHeaderMeasurementTask_ && !documentHeaderMeasurementTask_->isFinished() &&
           !documentHeaderMeasurementTask_->token().isCancelled();
}

void NativeScrollEditorContainerView::scheduleHeaderMeasurement() {
    if (!documentView_->header() || !editor_->isEditorReady()) return;
    const double width = viewport_->get_width();
    // A measurement holds for one viewport width. One taken at 900 is reused while the viewport
    // stays 900 wide and taken again at 1000.
    if (measuredHeader_ && measuredHeaderWidth_ && *measuredHeaderWidth_ == width) return;
    if (documentHeaderMeasurementTask_) documentHeaderMeasurementTask_->cancel();
    documentHeaderMeasurementTask_ = platform::detach([weak = weak_from_this(), width]() -> platform::Task<void> {
        co_await platform::checkCancellation();
        WebKitWebView* webView = nullptr;
        {
            // The strong reference lives in this block alone, so waiting for the page does not
            // keep the container alive.
            auto self = weak.lock();
            if (!self || !self->documentView_->header()) co_return;
            webView = self->editor_->webView();
        }
        if (!webView) co_return;
        auto start = [webView](platform::Continuation<MeasurementAnswer> cont) {
            evaluateMeasurement(webView, std::move(cont));
        };
        MeasurementAnswer answer = co_await platform::withContinuation<MeasurementAnswer>(std::move(start));
        // The container or its header may have gone during the wait, so both are checked again
        // before anything is stored.
        auto self = weak.lock();
        if (!self || !self->documentView_->header() || !answer) co_return;
        auto measured = scroll::parseHeaderMeasurement(*answer);
        if (!measured) co_return;
        // Noted even when the values turn out the same, so this width is not measured on every
        // layout. When they differ, the queued layout finds the width already known and does not
        // start the cycle again.
        self->measuredHeaderWidth_ = width;
        if (!scroll::measurementDiffers(self->measuredHeader_, *measured)) co_return;
        self->measuredHeader_ = *measured;
        self->setNeedsLayout();
    });
}

// --- Drag-select auto-scroll ---------------------------------------------------------------------

void NativeScrollEditorContainerView::startDragAutoScroll() {
    // Ends an earlier loop first, so that two loops do not scroll at double speed.
    if (dragAutoScrollTask) dragAutoScrollTask->cancel();
    dragAutoScrollTask = platform::detach([weak = weak_from_this()]() -> platform::Task<void> {
        for (;;) {
            co_await platform::checkCancellation();
            {
                // The container is held for the tick alone and released before the sleep. It can
                // therefore be destroyed between ticks, which ends the loop at the next lock.
                auto self = weak.lock();
                if (!self) co_return;
                self->dragAutoScrollTick();
            }
            co_await platform::sleepFor(autoScrollInterval);
        }
    });
}

void NativeScrollEditorContainerView::stopDragAutoScroll() {
    if (dragAutoScrollTask) dragAutoScrollTask->cancel();
    dragAutoScrollTask.reset();
}

std::optional<NativeScrollEditorContainerView::PointerState> NativeScrollEditorContainerView::currentPointerState()
    const {
    // On Wayland the pointer can be read only while it is over one of the program's windows.
    GtkWidget* container = GTK_WIDGET(const_cast<Gtk::Overlay&>(overlay_).gobj());
    // Each empty result on the way counts as a released button in dragAutoScrollTick, so a
    // container outside a window ends an active drag.
    GtkNative* native = gtk_widget_get_native(container);
    if (!native) return std::nullopt;
    GdkSurface* surface = gtk_native_get_surface(native);
    GdkSeat* seat = gdk_display_get_default_seat(gtk_widget_get_display(container));
    GdkDevice* pointer = seat ? gdk_seat_get_pointer(seat) : nullptr;
    if (!surface || !pointer) return std::nullopt;
    double sx = 0, sy = 0;
    GdkModifierType mask{};
    // Outside the surface the position is still given on X11, and the buttons always are.
    (void)gdk_surface_get_device_position(surface, pointer, &sx, &sy, &mask);
    double tx = 0, ty = 0;
    // The device position is relative to the surface, whose origin may lie outside the native
    // widget. With a transform of 26 a surface x of 50 becomes 24, which is then converted to the
    // container's coordinates.
    gtk_native_get_surface_transform(native, &tx, &ty);
    graphene_point_t in = GRAPHENE_POINT_INIT(static_cast<float>(sx - tx), static_cast<float>(sy - ty));
    graphene_point_t out;
    if (!gtk_widget_compute_point(GTK_WIDGET(native), container, &in, &out)) return std::nullopt;
    return PointerState{out.x, out.y, (mask & GDK_BUTTON1_MASK) != 0};
}

void NativeScrollEditorContainerView::dragAutoScrollTick() {
    // A set pointerStateProvider replaces the real device entirely.
    auto pointer = pointerStateProvider ? pointerStateProvider() : currentPointerState();
    if (!pointer || !pointer->primaryButtonDown) {
        // Releasing the button ends the loop only once the drag was active; before that the loop
        // keeps polling.
        if (dragAutoScrollActive) {
            dragAutoScrollActive = false;
            // Cancels the task this tick runs in; the loop ends at its next cancellation check.
            stopDragAutoScroll();
        }
        return;
    }
    if (!dragAutoScrollActive || !overlay_.get_root()) return;
    // The native document does not scroll in this mode, so a switch to it during a drag ends the
    // scrolling.
    if (isSplitDiffMode()) {
        dragAutoScrollActive = false;
        stopDragAutoScroll();
        return;
    }
    const double step = scroll::autoScrollStep(pointer->y, overlay_.get_height());
    if (step == 0) return;
    auto e = currentExtents();
    const double y = nativePosition();
    const double target = e.clamp(y + step);
    // At the end of the document the clamp gives back the current position, so holding the pointer
    // there causes no further layouts.
    if (std::abs(target - y) <= fineThreshold) return;
    scrollNativelyTo(target);
    layoutDocument(true);
}

// --- Diff bar ------------------------------------------------------------------------------------

void NativeScrollEditorContainerView::setDiffIndicatorMarkers(const editor::DiffIndicatorMarkers& records) {
    auto markers = parseDiffIndicatorMarkers(records);
    // The text is built only when debug logging is on, and before the markers are moved into the
    // bar. Two markers give "Diff bar shows 2 marker(s): added, modified"; none leaves the list
    // out.
    if (nativeScrollEditorContainerViewLog().enabled(platform::LogLevel::Debug)) {
        // What each mark stands for, so a reader of the log sees a whole file marked added.
        std::string kinds;
        for (const auto& marker : markers) {
            kinds += kinds.empty() ? ": " : ", ";
            kinds += marker.color == DiffIndicatorColor::added()      ? "added"
                     : marker.color == DiffIndicatorColor::modified() ? "modified"
                                                                      : "deleted";
        }
        nativeScrollEditorContainerViewLog().debug("Diff bar shows {} marker(s){}", markers.size(), kinds);
    }
    inlineDiffIndicatorBar_->setMarkers(std::move(markers));
    updateDiffIndicatorBar();
}

void NativeScrollEditorContainerView::updateDiffIndicatorBar() {
    // Uses the same frame calculation as the overlay's placement handler, so the bar draws for the
    // height it is allocated.
    auto frame = diffbar::frame(overlay_.get_width(), overlay_.get_height(), 0);
    inlineDiffIndicatorBar_->update(isSplitDiffMode(), frame.height);
}

void NativeScrollEditorContainerView::navigateToDiffRatio(double fraction) {
    // A click is dropped in modes where the bar does not navigate; otherwise the fraction is
    // turned into a native position for the current extents.
    if (!DiffIndicatorBarModel::navigatesIn(editor_->diffModeType())) return;
    scrollNativelyTo(diffbar::navigationTarget(currentExtents(), fraction));
    layoutDocument(true);
}

} // namespace penvarro::detail
