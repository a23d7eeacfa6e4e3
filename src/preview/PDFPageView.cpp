#include "preview/PDFPageView.h"

#include "platform/Async.h"
#include "platform/Log.h"
#include "platform/gtk/NamedMainLoopSlots.h"
#include "preview/PDFDarkModeCube.h"

#include <cairo.h>
#include <gdk/gdk.h>
#include <glibmm/main.h>
#include <graphene.h>
#include <gsk/gsk.h>
#include <gtk/gtk.h>
#include <giomm/simpleactiongroup.h>
#include <gdkmm/clipboard.h>
#include <gtkmm/gesturedrag.h>
#include <gtkmm/snapshot.h>

#include <algorithm>
#include <atomic>
#include <cmath>

namespace penvarro::preview {

namespace {

// A tile's pixels from the worker: cairo ARGB32 (premultiplied, native order), which is the
// toolkit's default memory format; or how its drawing ended.
struct RenderedTile {
    platform::DecodeOutcome outcome = platform::DecodeOutcome::unavailable;
    GBytes* bytes = nullptr;
    int width = 0;
    int height = 0;
    int stride = 0;
    ~RenderedTile() {
        if (bytes) g_bytes_unref(bytes);
    }
};

// `renderScale`: device pixels per PDF point. Drawn by the document's decoder; night mode maps
// the pixels here.
std::shared_ptr<RenderedTile> renderTile(PDFRenderSession& session, int pageIndex, const PDFTileSlot& slot,
                                         double renderScale, bool dark) {
    auto region = session.render(pageIndex, slot.x, slot.y, slot.width, slot.height, renderScale, false);
    auto tile = std::make_shared<RenderedTile>();
    tile->outcome = region.outcome;
    if (region.outcome != platform::DecodeOutcome::decoded) return tile;
    tile->width = region.width;
    tile->height = region.height;
    tile->stride = region.width * 4;
    if (dark) {
        // The decoder's pixels are cairo's: night mode maps them as a surface over them.
        cairo_surface_t* surface = cairo_image_surface_create_for_data(
            reinterpret_cast<unsigned char*>(region.pixels.data()), CAIRO_FORMAT_ARGB32, tile->width, tile->height,
            tile->stride);
        applyPDFDarkModeCube(surface);
        cairo_surface_destroy(surface);
    }
    // The bytes keep the pixels alive: no copy between the worker and the texture.
    auto* pixels = new std::string(std::move(region.pixels));
    tile->bytes = g_bytes_new_with_free_func(
        pixels->data(), pixels->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, pixels);
    return tile;
}

const platform::Logger& pDFPageViewLog() {
    static const platform::Logger log{"com.penvarro.app", "PDFView"};
    return log;
}

// Rendered tiles are kept this many screens above and below what is shown (within the budget);
// farther ones are rendered again when they come back.
constexpr double kKeptScreens = 3;

graphene_rect_t grapheneRect(double x, double y, double width, double height) {
    graphene_rect_t rect;
    graphene_rect_init(&rect, static_cast<float>(x), static_cast<float>(y), static_cast<float>(width),
                       static_cast<float>(height));
    return rect;
}

Gdk::RGBA rgba(double red, double green, double blue, double alpha) {
    Gdk::RGBA color;
    color.set_rgba(red, green, blue, alpha);
    return color;
}

} // namespace

// What the search controller reaches of the view; it outlives nothing: the view clears it.
struct PDFPageView::SearchAdapter : PDFSearchView {
    PDFPageView* view = nullptr;
    void setHighlightedMatches(const std::vector<PDFMatch>& matches) override {
        if (view) view->setHighlightedMatches(matches);
    }
    void clearSelection() override {
        if (view) view->clearSelection();
    }
    void selectMatch(const PDFMatch& match, bool) override {
        if (view) view->selectMatch(match);
    }
    std::optional<std::string> selectedText() const override {
        if (!view || view->selectedText().empty()) return std::nullopt;
        return view->selectedText();
    }
    void focus() override {
        if (view && view->get_root()) view->grab_focus();
    }
};

PDFPageView::PDFPageView() : Glib::ObjectBase("PenvarroPDFPageView") {
    set_focusable(true);
    set_hexpand(true);
    set_vexpand(true);
    set_overflow(Gtk::Overflow::HIDDEN);
    searchView_ = std::make_shared<SearchAdapter>();
    searchView_->view = this;

    // Dragging selects text; a click without a drag clears the selection. Only the primary
    // button, so the scroll and the window's own gestures are left alone.
    auto drag = Gtk::GestureDrag::create();
    drag->set_button(GDK_BUTTON_PRIMARY);
    drag->signal_drag_begin().connect([this](double x, double y) {
        grab_focus();
        selectionAnchor_ = layout_.pagePointAt(x, y);
        if (!selectionAnchor_) clearTextSelection();
    });
    drag->signal_drag_update().connect([this, weak = drag.get()](double dx, double dy) {
        double x = 0, y = 0;
        if (!selectionAnchor_ || !weak->get_start_point(x, y)) return;
        // A few pixels of jitter in a click are no drag.
        if (std::hypot(dx, dy) < 3) return;
        if (auto focus = layout_.pagePointAt(x + dx, y + dy)) selectText(*selectionAnchor_, *focus);
    });
    drag->signal_drag_end().connect([this](double dx, double dy) {
        if (std::hypot(dx, dy) < 3) clearTextSelection();
    });
    add_controller(drag);

    auto clipboard = Gio::SimpleActionGroup::create();
    clipboard->add_action("copy", [this] { copySelection(); });
    insert_action_group("clipboard", clipboard);
}

PDFPageView::~PDFPageView() {
    searchView_->view = nullptr;
    valueConnection_.disconnect();
    pendingScrollConnection_.disconnect();
    // Queued renders of this view skip their work.
    std::lock_guard lock(wanted_->mutex);
    wanted_->keys.clear();
}

std::shared_ptr<PDFSearchView> PDFPageView::searchView() const {
    return searchView_;
}

void PDFPageView::setVerticalAdjustment(const Glib::RefPtr<Gtk::Adjustment>& adjustment) {
    valueConnection_.disconnect();
    adjustment_ = adjustment;
    if (adjustment_) valueConnection_ = adjustment_->signal_value_changed().connect([this] { valueChanged(); });
}

void PDFPageView::setDocument(std::shared_ptr<PDFDocument> document, std::uint64_t generation, double scrollTop) {
    document_ = std::move(document);
    generation_ = generation;
    cache_.setGeneration(generation);
    inFlight_.clear();
    {
        std::lock_guard lock(wanted_->mutex);
        wanted_->keys.clear();
    }
    matches_.clear();
    selected_.reset();
    pendingMatch_.reset();
    drawnLogged_ = false;
    clearTextSelection();
    relayout(get_width());
    queue_resize();
    queue_draw();
    restoreScrollTop(scrollTop);
}

void PDFPageView::setDark(bool dark) {
    if (dark == dark_) return;
    dark_ = dark;
    queue_draw();
}

double PDFPageView::captureScrollTop() const {
    return adjustment_ ? PDFPageLayout::scrollTopForValue(adjustment_->get_value()) : 0;
}

void PDFPageView::restoreScrollTop(double scrollTop) {
    pendingScrollTop_ = std::max(0.0, scrollTop);
    if (get_width() > 0) {
        // Once the adjustment's range is the new document's (else after the allocation that
        // follows). Not at an idle priority: on a busy machine arriving tiles and frames would
        // keep it waiting, and a scroll made meanwhile would be undone when it came.
        pendingScrollConnection_.disconnect();
        pendingScrollConnection_ = platform::gtk::connectIdle(
            "PDFPageView pending scroll",
            [this] {
                applyPendingScroll();
                return false;
            },
            Glib::PRIORITY_DEFAULT);
    }
}

void PDFPageView::applyPendingScroll() {
    if (!adjustment_) return;
    // The scrolled window has not yet taken the new layout's height (its allocation comes with
    // the next frame, which a busy machine may bring after this idle): clamped to the old range
    // the place would be lost, so it waits for the allocation, which applies it again.
    if (pendingScrollTop_ && adjustment_->get_upper() + 0.5 < layout_.contentHeight()) return;
    if (pendingScrollTop_) {
        const double value = layout_.valueForScrollTop(*pendingScrollTop_, adjustment_->get_page_size());
        pendingScrollTop_.reset();
        adjustment_->set_value(std::min(value, std::max(0.0, adjustment_->get_upper() - adjustment_->get_page_size())));
        reportScrollTop();
    }
    if (pendingMatch_) {
        const auto match = *pendingMatch_;
        pendingMatch_.reset();
        scrollToMatch(match);
    }
}

void PDFPageView::valueChanged() {
    // A scroll made while a kept place waits, once the range is the current layout's (so not the
    // old range clamping the value), is where the reader wants to be: the kept place is dropped.
    if (pendingScrollTop_ && adjustment_->get_upper() + 0.5 >= layout_.contentHeight()) {
        pendingScrollTop_.reset();
        if (!pendingMatch_) pendingScrollConnection_.disconnect();
    }
    queue_draw();
    reportScrollTop();
}

void PDFPageView::reportScrollTop() {
    if (onScrollTopChanged) onScrollTopChanged(captureScrollTop());
}

void PDFPageView::setHighlightedMatches(const std::vector<PDFMatch>& matches) {
    matches_ = matches;
    queue_draw();
}

void PDFPageView::clearSelection() {
    selected_.reset();
    clearTextSelection();
    queue_draw();
}

void PDFPageView::selectText(const PDFPagePoint& anchor, const PDFPagePoint& focus) {
    if (selectionAnchor_ == anchor && selectionFocus_ == focus) return;
    selectionAnchor_ = anchor;
    selectionFocus_ = focus;
    selectionChanged_ = true;
    if (!selectionReading_) readSelection();
}

void PDFPageView::clearTextSelection() {
    ++selectionSerial_;
    selectionAnchor_.reset();
    selectionFocus_.reset();
    selectionChanged_ = false;
    selectionReading_ = false;
    if (selection_.rects.empty() && selection_.text.empty()) return;
    selection_ = {};
    queue_draw();
}

std::vector<PDFRect> PDFPageView::selectionRects() const {
    std::vector<PDFRect> rects;
    for (const auto& [page, points] : selection_.rects) rects.push_back(layout_.contentRect(page, points));
    return rects;
}

void PDFPageView::copySelection() {
    if (selection_.text.empty()) return;
    get_clipboard()->set_text(selection_.text);
}

// One reading at a time: the text layer answers on the document's queue, and a drag moves
// faster than that; the newest selection is read when the running reading ends.
void PDFPageView::readSelection() {
    if (!document_ || !selectionAnchor_ || !selectionFocus_) return;
    selectionChanged_ = false;
    selectionReading_ = true;
    const auto serial = selectionSerial_;
    auto spans = layout_.selectionSpans(*selectionAnchor_, *selectionFocus_);
    auto job = [spans](PDFRenderSession& session) -> TextSelection {
        TextSelection result;
        for (const auto& span : spans) {
            const auto selected = session.select(span.page, span.points.x, span.points.y,
                                                 span.points.x + span.points.width, span.points.y + span.points.height);
            if (selected.outcome != platform::DecodeOutcome::decoded) continue;
            for (const auto& box : selected.boxes)
                result.rects.emplace_back(span.page,
                                          PDFRect{double(box.x), double(box.y), double(box.width), double(box.height)});
            if (!selected.text.empty()) {
                if (!result.text.empty() && result.text.back() != '\n') result.text += '\n';
                result.text += selected.text;
            }
        }
        // A drag that ends past a line's end does not mean its line break.
        while (!result.text.empty() && result.text.back() == '\n') result.text.pop_back();
        return result;
    };
    auto document = document_;
    std::weak_ptr<int> alive = alive_;
    auto run = [this, alive, document, job, serial]() -> platform::Task<void> {
        auto pending = document->perform(job);
        auto read = co_await std::move(pending);
        if (!alive.lock() || serial != selectionSerial_ || document != document_) co_return;
        selectionReading_ = false;
        selection_ = std::move(read);
        queue_draw();
        if (selectionChanged_) readSelection();
    };
    platform::detach(std::move(run));
}

void PDFPageView::selectMatch(const PDFMatch& match) {
    selected_ = match;
    queue_draw();
    if (get_width() > 0 && layout_.pageCount() > 0 && !pendingScrollTop_) {
        scrollToMatch(match);
    } else {
        pendingMatch_ = match;
    }
}

void PDFPageView::scrollToMatch(const PDFMatch& match) {
    if (!adjustment_) return;
    const auto rect = layout_.matchRect(match);
    const double top = adjustment_->get_value();
    const double height = adjustment_->get_page_size();
    if (rect.y >= top && rect.bottom() <= top + height) return;
    // A third of the way down, so the lines before the match show too.
    const double value = std::clamp(rect.y - height / 3, 0.0, std::max(0.0, adjustment_->get_upper() - height));
    adjustment_->set_value(value);
}

void PDFPageView::relayout(double width) {
    layout_ = PDFPageLayout(document_ ? document_->pageSizes() : std::vector<PDFPageSize>{}, width, topInset_);
}

int PDFPageView::deviceScale() const {
    return std::max(1, get_scale_factor());
}

double PDFPageView::renderScale() const {
    return layout_.scale() * deviceScale();
}

std::pair<double, double> PDFPageView::visibleBand() const {
    if (adjustment_ && adjustment_->get_page_size() > 0)
        return {adjustment_->get_value(), adjustment_->get_page_size()};
    return {0, static_cast<double>(get_height())};
}

Gtk::SizeRequestMode PDFPageView::get_request_mode_vfunc() const {
    return Gtk::SizeRequestMode::HEIGHT_FOR_WIDTH;
}

void PDFPageView::measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural,
                                int& minimumBaseline, int& naturalBaseline) const {
    minimumBaseline = naturalBaseline = -1;
    if (orientation == Gtk::Orientation::HORIZONTAL) {
        minimum = 0;
        natural = 400;
        return;
    }
    const double width = forSize >= 0 ? forSize : layout_.viewportWidth();
    double height = 0;
    if (document_) {
        height = std::abs(width - layout_.viewportWidth()) < 0.5
                     ? layout_.contentHeight()
                     : PDFPageLayout(document_->pageSizes(), width, topInset_).contentHeight();
    }
    minimum = natural = static_cast<int>(std::min(std::ceil(height), 2.0e9));
}

void PDFPageView::size_allocate_vfunc(int width, int height, int baseline) {
    Gtk::Widget::size_allocate_vfunc(width, height, baseline);
    if (std::abs(width - layout_.viewportWidth()) >= 0.5) relayout(width);
    if (pendingScrollTop_ || pendingMatch_)
        restoreScrollTop(pendingScrollTop_ ? *pendingScrollTop_ : captureScrollTop());
}

void PDFPageView::snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) {
    const auto [top, height] = visibleBand();
    const double width = get_width();
    const int factor = deviceScale();
    const double scale = layout_.scale();
    const int scaleKey = PDFTileKey::scaleKeyFor(renderScale());
    cache_.setFocus(layout_.documentPosition(top + height / 2), scaleKey, dark_);
    cache_.dropOutside(layout_.documentPosition(top - kKeptScreens * height),
                       layout_.documentPosition(top + (kKeptScreens + 1) * height));
    GtkSnapshot* cSnapshot = snapshot->gobj();

    const auto backdropBytes = pdfDarkModeBackdrop();
    const Gdk::RGBA backdrop = rgba(backdropBytes[0] / 255.0, backdropBytes[1] / 255.0, backdropBytes[2] / 255.0, 1);
    if (dark_) {
        auto band = grapheneRect(0, top, width, height);
        snapshot->append_color(backdrop, &band);
    }
    const Gdk::RGBA paper = dark_ ? backdrop : rgba(1, 1, 1, 1);
    const GdkRGBA shadow{0, 0, 0, dark_ ? 0.6f : 0.25f};
    const Gdk::RGBA highlight = rgba(1.0, 0.85, 0.0, 0.35);
    const Gdk::RGBA selection = rgba(1.0, 0.55, 0.0, 0.55);
    const Gdk::RGBA textSelection = rgba(0.21, 0.52, 0.89, 0.35);

    visibleComplete_ = true;
    bool warmedUp = false;
    const auto range = layout_.pagesIn(top, height);
    for (int page = range.first; page <= range.last; ++page) {
        auto rect = layout_.pageRect(page);
        // On the device pixel grid, so tiles meet without seams.
        rect.x = std::round(rect.x * factor) / factor;
        rect.y = std::round(rect.y * factor) / factor;
        auto pageBounds = grapheneRect(rect.x, rect.y, rect.width, rect.height);
        GskRoundedRect outline;
        gsk_rounded_rect_init_from_rect(&outline, &pageBounds, 0);
        gtk_snapshot_append_outset_shadow(cSnapshot, &outline, &shadow, 0, 1, 0, 4);
        if (const auto failure = document_ ? document_->pageFailure(page) : std::nullopt) {
            // Not drawn: what drawing it would take is more than a page may (or it failed).
            snapshot->append_color(dark_ ? rgba(0.25, 0.25, 0.25, 1) : rgba(0.93, 0.93, 0.93, 1), &pageBounds);
            auto text = create_pango_layout(pdfPageFailureText(*failure));
            text->set_width(static_cast<int>(std::max(1.0, rect.width - 48) * PANGO_SCALE));
            text->set_alignment(Pango::Alignment::CENTER);
            text->set_wrap(Pango::WrapMode::WORD_CHAR);
            int textWidth = 0, textHeight = 0;
            text->get_pixel_size(textWidth, textHeight);
            const double visibleTop = std::max(rect.y, top);
            const double visibleBottom = std::min(rect.y + rect.height, top + height);
            gtk_snapshot_save(cSnapshot);
            const graphene_point_t origin{static_cast<float>(rect.x + 24),
                                          static_cast<float>((visibleTop + visibleBottom - textHeight) / 2)};
            gtk_snapshot_translate(cSnapshot, &origin);
            const GdkRGBA ink{dark_ ? 0.8f : 0.35f, dark_ ? 0.8f : 0.35f, dark_ ? 0.8f : 0.35f, 1.0f};
            gtk_snapshot_append_layout(cSnapshot, text->gobj(), &ink);
            gtk_snapshot_restore(cSnapshot);
            continue;
        }
        // The page's tiles in the band, when all of them are there: they are opaque and cover the
        // page, so nothing is drawn under them (with a software renderer, painting the page twice
        // costs as much as the rest of the frame).
        std::vector<std::pair<PDFTileSlot, const Tile*>> tiles;
        bool complete = !layout_.isBlank(page);
        if (complete) {
            for (const auto& slot : layout_.tilesIn(page, factor, top, top + height)) {
                const auto* tile = cache_.find(PDFTileKey{generation_, page, scaleKey, dark_, slot.column, slot.row});
                tiles.emplace_back(slot, tile);
                if (!tile) complete = false;
            }
            complete = complete && !tiles.empty();
        }
        if (!complete) {
            snapshot->append_color(paper, &pageBounds);
            visibleComplete_ = visibleComplete_ && layout_.isBlank(page);
        }
        if (!layout_.isBlank(page)) {
            snapshot->push_clip(&pageBounds);
            // Tiles of an earlier scale or mode stand in, stretched, until their replacements come.
            cache_.forEachOfPage(page, [&](const PDFTileKey& key, const Tile& tile) {
                if (complete || key.generation != generation_ || (key.scaleKey == scaleKey && key.dark == dark_))
                    return;
                const auto& texture = tile.texture;
                tile.drawn = true;
                const double oldScale = key.scaleKey / 1024.0;
                // Logical pixels per device pixel of that tile.
                const double stretch = scale / oldScale;
                auto bounds = grapheneRect(rect.x + key.column * PDFPageLayout::kTileSide * stretch,
                                           rect.y + key.row * PDFPageLayout::kTileSide * stretch,
                                           texture->get_width() * stretch, texture->get_height() * stretch);
                snapshot->append_texture(texture, &bounds);
            });
            if (complete && !warmedUp) {
                warmedUp = true;
                warmUpNextTile(snapshot, rect.x + double(tiles.front().first.x) / factor,
                               rect.y + double(tiles.front().first.y) / factor);
            }
            for (const auto& [slot, tile] : tiles) {
                if (!tile) continue;
                auto bounds = grapheneRect(rect.x + double(slot.x) / factor, rect.y + double(slot.y) / factor,
                                           double(slot.width) / factor, double(slot.height) / factor);
                snapshot->append_texture(tile->texture, &bounds);
                tile->drawn = true;
            }
            snapshot->pop();
        }
        for (const auto& match : matches_) {
            if (match.page != page) continue;
            const auto box = layout_.matchRect(match);
            auto bounds = grapheneRect(box.x + rect.x - layout_.pageRect(page).x,
                                       box.y + rect.y - layout_.pageRect(page).y, box.width, box.height);
            snapshot->append_color(selected_ && *selected_ == match ? selection : highlight, &bounds);
        }
        for (const auto& [selectedPage, points] : selection_.rects) {
            if (selectedPage != page) continue;
            const auto box = layout_.contentRect(page, points);
            auto bounds = grapheneRect(box.x + rect.x - layout_.pageRect(page).x,
                                       box.y + rect.y - layout_.pageRect(page).y, box.width, box.height);
            snapshot->append_color(textSelection, &bounds);
        }
    }
    if (document_ && visibleComplete_ && !drawnLogged_ && layout_.pageCount() > 0) {
        drawnLogged_ = true;
        pDFPageViewLog().debug("[PDFView] Shown pages drawn");
    }
    if (document_) scheduleTiles(top, height);
}

// The renderer takes its copy of a texture the first time it draws it, on this thread (a
// software renderer spends a millisecond or more on a tile): a row of tiles coming into view
// together would make one frame pay for all of them. So each frame draws the nearest tile that
// has arrived but not yet been drawn as a single device pixel under a shown tile, which covers
// it: tiles are taken in ahead of need, one a frame.
void PDFPageView::warmUpNextTile(const Glib::RefPtr<Gtk::Snapshot>& snapshot, double x, double y) {
    const auto next = cache_.nearestCurrent(
        [this](const PDFTileKey& key, const Tile& tile) { return !tile.drawn && key.generation == generation_; });
    if (!next) return;
    const auto* tile = cache_.find(*next);
    const double pixel = 1.0 / deviceScale();
    auto bounds = grapheneRect(x, y, pixel, pixel);
    snapshot->append_texture(tile->texture, &bounds);
    tile->drawn = true;
}

bool PDFPageView::showsPlaceholder(int page) const {
    return document_ && document_->pageFailure(page).has_value();
}

bool PDFPageView::isShown(const PDFTileKey& key) const {
    if (key.generation != generation_ || key.dark != dark_ || key.scaleKey != PDFTileKey::scaleKeyFor(renderScale()) ||
        key.page < 0 || key.page >= layout_.pageCount())
        return false;
    const auto [top, height] = visibleBand();
    for (const auto& slot : layout_.tilesIn(key.page, deviceScale(), top, top + height))
        if (slot.column == key.column && slot.row == key.row) return true;
    return false;
}

void PDFPageView::scheduleTiles(double top, double height) {
    const int factor = deviceScale();
    const double render = renderScale();
    const int scaleKey = PDFTileKey::scaleKeyFor(render);
    std::set<PDFTileKey> wanted;
    std::size_t wantedBytes = 0;
    // What shows first, then one screen ahead in the direction of the last scroll (down at first)
    // and one behind, as far as the budget goes.
    if (std::abs(top - lastScheduledTop_) >= 1) scrollingUp_ = top < lastScheduledTop_;
    lastScheduledTop_ = top;
    const std::pair<double, double> below{top + height, top + 2 * height};
    const std::pair<double, double> above{top - height, top};
    const std::pair<double, double> bands[] = {
        {top, top + height}, scrollingUp_ ? above : below, scrollingUp_ ? below : above};
    for (const auto& [from, to] : bands) {
        const auto range = layout_.pagesIn(from, to - from);
        for (int page = range.first; page <= range.last; ++page) {
            if (layout_.isBlank(page) || showsPlaceholder(page)) continue;
            const auto& rect = layout_.pageRect(page);
            for (const auto& slot : layout_.tilesIn(page, factor, from, to)) {
                const PDFTileKey key{generation_, page, scaleKey, dark_, slot.column, slot.row};
                const std::size_t bytes = std::size_t(slot.width) * std::size_t(slot.height) * 4;
                if (wantedBytes + bytes > cache_.budget()) break;
                if (!wanted.insert(key).second) continue;
                wantedBytes += bytes;
                if (cache_.contains(key) || inFlight_.count(key)) continue;
                requestTile(key, slot, render,
                            layout_.documentPosition(rect.y + (slot.y + slot.height / 2.0) / factor));
            }
        }
    }
    std::lock_guard lock(wanted_->mutex);
    wanted_->keys = std::move(wanted);
    // Keys requested just now are in the new set; older requests outside it are skipped.
}

void PDFPageView::requestTile(const PDFTileKey& key, const PDFTileSlot& slot, double renderScale, double position) {
    inFlight_.insert(key);
    {
        std::lock_guard lock(wanted_->mutex);
        wanted_->keys.insert(key);
    }
    auto wanted = wanted_;
    auto skipped = std::make_shared<std::atomic<bool>>(false);
    auto job = [wanted, skipped, key, slot, renderScale](PDFRenderSession& session) -> std::shared_ptr<RenderedTile> {
        // Scrolled away (or the view went) while the job waited: nothing to render.
        if (!wanted->contains(key)) {
            skipped->store(true);
            return nullptr;
        }
        return renderTile(session, key.page, slot, renderScale, key.dark);
    };
    auto document = document_;
    std::weak_ptr<int> alive = alive_;
    auto run = [this, alive, document, job, skipped, key, position]() -> platform::Task<void> {
        auto pending = document->perform(job);
        auto rendered = co_await std::move(pending);
        if (!alive.lock()) co_return;
        inFlight_.erase(key);
        // A tile of an earlier document or reload never shows.
        if (key.generation != generation_) co_return;
        if (!rendered) {
            // Skipped because the band had moved away when the job ran, but the band may have come
            // back since: while it was in flight it was not asked for again, so a frame that still
            // lacks it asks now.
            if (skipped->load() && (!visibleComplete_ || isShown(key))) queue_draw();
            co_return;
        }
        if (rendered->outcome != platform::DecodeOutcome::decoded) {
            // The page shows why from now on, and is not asked for again; the decoder that ended
            // is started afresh for the other pages.
            document->notePageFailure(key.page, rendered->outcome);
            {
                // Its other tiles waiting in the queue are not drawn either.
                std::lock_guard lock(wanted_->mutex);
                std::erase_if(wanted_->keys, [&](const PDFTileKey& other) { return other.page == key.page; });
            }
            queue_draw();
            co_return;
        }
        GdkTexture* texture = gdk_memory_texture_new(rendered->width, rendered->height, GDK_MEMORY_DEFAULT,
                                                     rendered->bytes, static_cast<gsize>(rendered->stride));
        auto wrapped = Glib::wrap(texture);
        const std::size_t bytes = static_cast<std::size_t>(rendered->stride) *
                                  static_cast<std::size_t>(rendered->height);
        // A tile that arrives out of sight waits for the next frame (the scroll that brings it
        // into view draws one): redrawing the window for it would only paint what is there. While
        // the last frame lacked tiles, every arrival draws again, so the band is asked for anew
        // even when it moved or was re-laid out since these tiles were asked for.
        if (cache_.insert(key, Tile{std::move(wrapped)}, bytes, position) && (!visibleComplete_ || isShown(key)))
            queue_draw();
    };
    platform::detach(std::move(run));
}

} // namespace penvarro::preview
