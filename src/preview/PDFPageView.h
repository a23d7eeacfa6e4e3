#pragma once

#include "preview/PDFDocument.h"
#include "preview/PDFPageLayout.h"
#include "preview/PDFSearchController.h"
#include "preview/PDFTileCache.h"

#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include <gdkmm/texture.h>
#include <gtkmm/adjustment.h>
#include <gtkmm/widget.h>

namespace penvarro::preview {

// The PDF's pages, one under the other, fitted to the width, inside a scrolled window: the
// widget is as tall as the document, but draws only the tiles of the visible band, rendered in
// the background through the document's queue (at most 512 × 512 device pixels each, the band
// plus one screen each way, kept within the tile budget). Until a tile arrives its page shows as
// blank paper, or as the tiles of an earlier scale, stretched. Night mode maps tiles through the
// night-mode table on the worker and paints the backdrop in the mapped white. Search matches
// and the selected one are drawn over the pages. It never stops a scroll event, so the window's
// capture-phase watchers see every one. A drag selects text (the text layer's glyphs, drawn over
// the pages); "clipboard.copy" (Edit ▸ Copy) puts it on the clipboard. Main thread only.
class PDFPageView : public Gtk::Widget {
public:
    PDFPageView();
    ~PDFPageView() override;

    // The vertical adjustment of the scrolled window around the view.
    void setVerticalAdjustment(const Glib::RefPtr<Gtk::Adjustment>& adjustment);
    // Shows `document` (none: nothing) at `scrollTop` once laid out; `generation` tells its
    // tiles from those of any earlier document.
    void setDocument(std::shared_ptr<PDFDocument> document, std::uint64_t generation, double scrollTop);
    void setDark(bool dark);

    // The scroll top now (0 before a layout).
    double captureScrollTop() const;
    // Scrolls to `scrollTop` (negative: the top), now or as soon as the view is laid out.
    void restoreScrollTop(double scrollTop);
    // Called with the scroll top after every scroll, layout and restore.
    std::function<void(double scrollTop)> onScrollTopChanged;

    // What the search shows.
    void setHighlightedMatches(const std::vector<PDFMatch>& matches);
    void clearSelection();
    void selectMatch(const PDFMatch& match);
    const std::optional<PDFMatch>& selectedMatch() const { return selected_; }

    // Selects the text from `anchor` to `focus` (what a drag between the two selects); the
    // rectangles and text arrive from the document's queue.
    void selectText(const PDFPagePoint& anchor, const PDFPagePoint& focus);
    void clearTextSelection();
    // The selected text (empty while none is selected or it is still being read).
    const std::string& selectedText() const { return selection_.text; }
    // True while the selection's rectangles and text are being read.
    bool isReadingSelection() const { return selectionReading_; }
    // The selection's rectangles in content coordinates.
    std::vector<PDFRect> selectionRects() const;
    // Puts the selected text on the clipboard (nothing without one).
    void copySelection();
    // The search's view of this widget (held weakly by the search controller).
    std::shared_ptr<PDFSearchView> searchView() const;

    // True for a page shown as a placeholder saying why it is not drawn (PDFDocument::pageFailure).
    bool showsPlaceholder(int page) const;

    const PDFPageLayout& layout() const { return layout_; }
    const std::shared_ptr<PDFDocument>& document() const { return document_; }
    bool isDark() const { return dark_; }
    // True when every tile of the visible band is there at the current scale and mode.
    bool isVisibleBandComplete() const { return visibleComplete_; }
    std::size_t cachedTileBytes() const { return cache_.bytes(); }
    std::size_t cachedTileCount() const { return cache_.size(); }
    std::size_t tilesInFlight() const { return inFlight_.size(); }
    // True while a kept reading place or a match to scroll to waits for the layout.
    bool isPlacePending() const { return pendingScrollTop_.has_value() || pendingMatch_.has_value(); }

protected:
    Gtk::SizeRequestMode get_request_mode_vfunc() const override;
    void measure_vfunc(Gtk::Orientation orientation, int forSize, int& minimum, int& natural, int& minimumBaseline,
                       int& naturalBaseline) const override;
    void size_allocate_vfunc(int width, int height, int baseline) override;
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override;

private:
    struct SearchAdapter;
    // The set of tiles still wanted, read by queued render jobs so they skip tiles scrolled away.
    struct WantedTiles {
        std::mutex mutex;
        std::set<PDFTileKey> keys;
        bool contains(const PDFTileKey& key) {
            std::lock_guard lock(mutex);
            return keys.count(key) != 0;
        }
    };

    void relayout(double width);
    // Device pixels per logical pixel (the display's scale).
    int deviceScale() const;
    // Device pixels per PDF point: what tiles are rendered at.
    double renderScale() const;
    std::pair<double, double> visibleBand() const;
    void valueChanged();
    void reportScrollTop();
    void applyPendingScroll();
    void scheduleTiles(double top, double height);
    // Draws the nearest tile not yet drawn as one device pixel at (x, y), under what is drawn
    // next there.
    void warmUpNextTile(const Glib::RefPtr<Gtk::Snapshot>& snapshot, double x, double y);
    // True when the tile of `key` lies in the shown band at the current scale and mode.
    bool isShown(const PDFTileKey& key) const;
    void requestTile(const PDFTileKey& key, const PDFTileSlot& slot, double renderScale, double position);
    void scrollToMatch(const PDFMatch& match);
    void readSelection();

    std::shared_ptr<PDFDocument> document_;
    std::uint64_t generation_ = 0;
    PDFPageLayout layout_;
    double topInset_ = 0;
    bool dark_ = false;
    Glib::RefPtr<Gtk::Adjustment> adjustment_;
    sigc::connection valueConnection_;
    sigc::connection pendingScrollConnection_;
    std::optional<double> pendingScrollTop_;
    std::optional<PDFMatch> pendingMatch_;

    // A rendered tile, and whether it has been drawn yet (the renderer holds its own copy of a
    // texture from the first time it draws it).
    struct Tile {
        Glib::RefPtr<Gdk::Texture> texture;
        mutable bool drawn = false;
    };
    PDFTileCache<Tile> cache_;
    std::set<PDFTileKey> inFlight_;
    std::shared_ptr<WantedTiles> wanted_ = std::make_shared<WantedTiles>();
    // Where the last tiles were scheduled, and whether the scroll was going up then.
    double lastScheduledTop_ = 0;
    bool scrollingUp_ = false;
    bool visibleComplete_ = false;
    // Whether the first frame with every shown page drawn was logged for this document.
    bool drawnLogged_ = false;

    std::vector<PDFMatch> matches_;
    std::optional<PDFMatch> selected_;
    std::shared_ptr<SearchAdapter> searchView_;

    // The text selection: where the drag started and is now, and what the text layer answered.
    struct TextSelection {
        std::vector<std::pair<int, PDFRect>> rects; // page, rectangle in page points
        std::string text;
    };
    std::optional<PDFPagePoint> selectionAnchor_;
    std::optional<PDFPagePoint> selectionFocus_;
    TextSelection selection_;
    bool selectionReading_ = false;
    bool selectionChanged_ = false;
    std::uint64_t selectionSerial_ = 0;
    std::shared_ptr<int> alive_ = std::make_shared<int>(0);
};

} // namespace penvarro::preview
