/*
 * Answers requests about PDFs with poppler and cairo. An open request replaces the document held
 * by the handler, and later requests render a region, find text or select text on one of its
 * pages; handle looks the page up, lends it to the method and releases it. Composing stands apart:
 * it carries its own source documents and leaves the open one alone. The payload is read front to
 * back, so the order of the reads is the message layout. poppler reads straight from request
 * bytes, which therefore have to outlive the documents made from them.
 */
#include "decodetool/PDFPageRenderer.h"

#include "platform/ImagePixels.h"

#include <cairo-pdf.h>
#include <cairo-ps.h>
#include <cairo.h>
#include <poppler.h>

#include <cmath>
#include <string>
#include <vector>

namespace penvarro::decodetool {

using platform::decoder::MessageKind;
using platform::decoder::PayloadReader;
using platform::decoder::PayloadWriter;

namespace {

// The most a page answer holds: pages of a document, matches of a page, rectangles and bytes of
// text of a selection. The program reads no more than these.
constexpr std::uint32_t kMaximumPages = 1u << 20;
constexpr std::uint32_t kMaximumMatches = 1u << 16;
constexpr std::uint32_t kMaximumSelectionRects = 1u << 16;
constexpr std::size_t kMaximumSelectionText = std::size_t{16} << 20;
// The longest side of a rendered region, in pixels.
constexpr std::uint32_t kMaximumSide = 16384;

class PDFPageRenderer : public RequestHandler {
public:
    ~PDFPageRenderer() override {
        // This runs before the members are destroyed, so bytes_ is still there while the document
        // goes.
        if (document_) g_object_unref(document_);
    }

    bool handle(MessageKind kind, std::string payload, AnswerSink& answers) override {
        // Opening and composing come before the document check because neither needs one to be
        // open.
        if (kind == MessageKind::openPDF) return open(std::move(payload), answers);
        if (kind == MessageKind::composePDF) return compose(payload, answers);
        if (!document_) return answers.send(MessageKind::refused, "no document is open");
        PayloadReader reader(payload);
        const int count = poppler_document_get_n_pages(document_);
        const std::uint32_t index = reader.u32();
        // A negative count is taken as 0, which refuses every index. An index below the count also
        // fits the int that poppler takes.
        if (!reader.ok() || index >= static_cast<std::uint32_t>(std::max(0, count)))
            return answers.send(MessageKind::refused, "no such page");
        // The reference is owned here and released after the switch, so render, find and select
        // must not release it.
        PopplerPage* page = poppler_document_get_page(document_, static_cast<int>(index));
        if (!page) return answers.send(MessageKind::refused, "the page cannot be read");
        bool sent = false;
        switch (kind) {
        case MessageKind::renderPDFPage: sent = render(page, reader, answers); break;
        case MessageKind::findPDFText: sent = find(page, reader, answers); break;
        case MessageKind::selectPDFText: sent = select(page, reader, answers); break;
        default: sent = answers.send(MessageKind::refused, "not a request about a page"); break;
        }
        g_object_unref(page);
        return sent;
    }

private:
    bool open(std::string payload, AnswerSink& answers) {
        PayloadReader reader(payload);
        // Read before the payload is moved away below; the reader must not be used after that.
        const std::uint32_t flags = reader.u32();
        if (!reader.ok()) return answers.send(MessageKind::refused, "unreadable: a malformed request");
        // The old document still reads from bytes_, so it has to go before bytes_ is overwritten.
        // A failed open therefore leaves no document, not the previous one.
        if (document_) g_object_unref(document_);
        document_ = nullptr;
        // poppler reads from these bytes as long as the document lives: the request itself,
        // after its flags (a second copy of a large file would halve what poppler may use).
        bytes_ = std::move(payload);
        const std::size_t start = sizeof flags;
        // The wrapper neither copies nor frees the bytes, and bytes_ must not change while a
        // document made from it lives.
        GBytes* data = g_bytes_new_static(bytes_.data() + start, bytes_.size() - start);
        GError* error = nullptr;
        // A request with nothing after its flags never reaches poppler; with no error set, it is
        // answered as "unreadable: not a PDF".
        document_ = bytes_.size() == start ? nullptr : poppler_document_new_from_bytes(data, nullptr, &error);
        g_bytes_unref(data);
        if (!document_) {
            const bool encrypted = error && g_error_matches(error, POPPLER_ERROR, POPPLER_ERROR_ENCRYPTED);
            const std::string why = std::string(encrypted ? "encrypted" : "unreadable") + ": " +
                                    (error ? error->message : "not a PDF");
            g_clear_error(&error);
            return answers.send(MessageKind::refused, why);
        }
        const int count = std::max(0, poppler_document_get_n_pages(document_));
        if (static_cast<std::uint32_t>(count) > kMaximumPages)
            return answers.send(MessageKind::refused,
                                "unreadable: more than " + std::to_string(kMaximumPages) + " pages");
        PayloadWriter answer;
        answer.u32(static_cast<std::uint32_t>(count));
        for (int i = 0; i < count; ++i) {
            // A page that cannot be read still gets its entry, of zeros, so entry i stays page i.
            // With 20 bytes an entry, three pages make an answer of 4 + 60 = 64 bytes.
            double width = 0, height = 0;
            std::uint32_t drawsImages = 0;
            if (PopplerPage* page = poppler_document_get_page(document_, i)) {
                poppler_page_get_size(page, &width, &height);
                if (flags & platform::decoder::kMarkPagesWithImages) {
                    // Where images lie, which decodes none of them.
                    GList* mapping = poppler_page_get_image_mapping(page);
                    // It also stays 0 when the flag was not set, so 0 alone does not mean a page
                    // without images.
                    drawsImages = mapping != nullptr;
                    poppler_page_free_image_mapping(mapping);
                }
                g_object_unref(page);
            }
            answer.f64(width).f64(height).u32(drawsImages);
        }
        return answers.send(MessageKind::pdfOpened, answer.bytes());
    }

    bool render(PopplerPage* page, PayloadReader& reader, AnswerSink& answers) {
        // Signed, as a region may begin left of the page or above it.
        const std::int32_t x = reader.i32();
        const std::int32_t y = reader.i32();
        const std::uint32_t width = reader.u32();
        const std::uint32_t height = reader.u32();
        const double scale = reader.f64();
        const bool forPrinting = reader.u32() != 0;
        // The finite check is needed besides the comparison: NaN <= 0 is false and would let a NaN
        // through. The limit on the sides also keeps the casts to int exact.
        if (!reader.ok() || width == 0 || height == 0 || width > kMaximumSide || height > kMaximumSide ||
            std::uint64_t{width} * height > static_cast<std::uint64_t>(platform::ImagePixels::maximumPixels) ||
            !std::isfinite(scale) || scale <= 0)
            return answers.send(MessageKind::refused, "a region that is not drawn");
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, static_cast<int>(width),
                                                              static_cast<int>(height));
        if (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS) {
            cairo_surface_destroy(surface);
            return answers.send(MessageKind::refused, "no surface for the region");
        }
        cairo_t* cr = cairo_create(surface);
        // A page paints only its own marks, so without this ground the rest of the region would
        // stay transparent.
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        // cairo applies the later call first, so a point is scaled and then shifted by whole
        // pixels: at scale 2 with x = 100, a point at 80 lands on 160 - 100 = 60.
        cairo_translate(cr, -x, -y);
        cairo_scale(cr, scale, scale);
        if (forPrinting) {
            poppler_page_render_for_printing(page, cr);
        } else {
            poppler_page_render(page, cr);
        }
        cairo_destroy(cr);
        // Pending drawing has to reach memory before the rows are read directly. They belong to
        // the surface, which is destroyed only after sending.
        cairo_surface_flush(surface);
        const bool sent = answers.sendPixels(width, height, cairo_image_surface_get_data(surface),
                                             static_cast<std::size_t>(cairo_image_surface_get_stride(surface)));
        cairo_surface_destroy(surface);
        return sent;
    }

    bool find(PopplerPage* page, PayloadReader& reader, AnswerSink& answers) {
        const bool caseSensitive = reader.u32() != 0;
        // A string of its own, because poppler wants a terminating zero that the payload does not
        // promise.
        const std::string query(reader.rest());
        // An empty or malformed query is answered with zero matches, not refused.
        if (!reader.ok() || query.empty()) return answers.send(MessageKind::pdfMatches, PayloadWriter().u32(0).bytes());
        GList* rectangles = poppler_page_find_text_with_options(
            page, query.c_str(), caseSensitive ? POPPLER_FIND_CASE_SENSITIVE : POPPLER_FIND_DEFAULT);
        PayloadWriter matches;
        std::uint32_t count = 0;
        for (GList* item = rectangles; item; item = item->next) {
            auto* r = static_cast<PopplerRectangle*>(item->data);
            // Beyond the limit the loop still runs on, since each remaining rectangle has to be
            // freed. The count covers only those written, so it agrees with the bytes that follow
            // it.
            if (count < kMaximumMatches) {
                matches.f64(r->x1).f64(r->y1).f64(r->x2).f64(r->y2);
                ++count;
            }
            poppler_rectangle_free(r);
        }
        g_list_free(rectangles);
        PayloadWriter answer;
        // The count goes in front but is known only after the loop, hence the separate writer for
        // the matches.
        answer.u32(count).rest(matches.bytes());
        return answers.send(MessageKind::pdfMatches, answer.bytes());
    }

    bool select(PopplerPage* page, PayloadReader& reader, AnswerSink& answers) {
        PopplerRectangle area{};
        area.x1 = reader.f64();
        area.y1 = reader.f64();
        area.x2 = reader.f64();
        area.y2 = reader.f64();
        if (!reader.ok()) return answers.send(MessageKind::refused, "a malformed request");
        PayloadWriter rects;
        std::uint32_t count = 0;
        // At scale 1.0 the boxes are in whole points. The text below is fetched with the same area
        // and style, so that both describe one selection.
        if (cairo_region_t* region = poppler_page_get_selected_region(page, 1.0, POPPLER_SELECTION_GLYPH, &area)) {
            const int n = cairo_region_num_rectangles(region);
            for (int i = 0; i < n && count < kMaximumSelectionRects; ++i, ++count) {
                cairo_rectangle_int_t box;
                cairo_region_get_rectangle(region, i, &box);
                rects.i32(box.x).i32(box.y).i32(box.width).i32(box.height);
            }
            cairo_region_destroy(region);
        }
        std::string text;
        if (char* selected = poppler_page_get_selected_text(page, POPPLER_SELECTION_GLYPH, &area)) {
            text = selected;
            g_free(selected);
        }
        // text[end] is the first byte dropped. If it continues a UTF-8 character, the cut moves
        // back to where that character starts and drops it whole: a three-byte character starting
        // at 16,777,215 moves the end from 16,777,216 to 16,777,215.
        if (text.size() > kMaximumSelectionText) {
            // Cut where a character begins.
            std::size_t end = kMaximumSelectionText;
            while (end > 0 && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
            text.resize(end);
        }
        PayloadWriter answer;
        // The text carries no length: it is whatever follows the count and its boxes of 16 bytes
        // each.
        answer.u32(count).rest(rects.bytes()).rest(text);
        return answers.send(MessageKind::pdfSelection, answer.bytes());
    }

    // Works in two passes over one payload: all sources are opened first, then the pages are drawn
    // in order, each naming its source by index. The first refusal stops the work, and a document
    // is sent only when it is complete.
    bool compose(const std::string& payload, AnswerSink& answers) {
        using platform::decoder::kComposeFailed;
        using platform::decoder::kComposeUnusable;
        PayloadReader reader(payload);
        const bool postScript = reader.u32() == 1;
        const std::uint32_t sourceCount = reader.u32();
        // Each source's document; they read from the request's bytes, which outlive them.
        std::vector<PopplerDocument*> sources;
        auto release = [&sources] {
            // A source that failed to open is in the list as null.
            for (auto* document : sources)
                if (document) g_object_unref(document);
        };
        std::string refusal;
        for (std::uint32_t i = 0; i < sourceCount && reader.ok() && refusal.empty(); ++i) {
            const std::uint32_t expectedPages = reader.u32();
            // The inner read takes the length, the outer one that many bytes after it.
            const auto bytes = reader.take(reader.u64());
            if (!reader.ok()) break;
            GBytes* data = g_bytes_new_static(bytes.data(), bytes.size());
            PopplerDocument* document = bytes.empty() ? nullptr
                                                      : poppler_document_new_from_bytes(data, nullptr, nullptr);
            g_bytes_unref(data);
            // Added before it is checked, so that release also covers a source that is refused
            // just below.
            sources.push_back(document);
            // An expected count of 0 skips the comparison; 12 expected and 11 found refuses the
            // whole request.
            if (!document || (expectedPages != 0 && poppler_document_get_n_pages(document) != int(expectedPages)))
                refusal = std::string(kComposeUnusable) + ": source " + std::to_string(i + 1) + " cannot be used";
        }
        // A read that fails inside the loop breaks out with no refusal set, so it is turned into
        // one here.
        if (!reader.ok()) refusal = std::string(kComposeUnusable) + ": a malformed request";
        if (!refusal.empty()) {
            release();
            return answers.send(MessageKind::refused, refusal);
        }

        std::string output;
        // It captures nothing, so it converts to the plain function pointer cairo takes; the
        // output string arrives as the closure.
        const auto append = [](void* closure, const unsigned char* data, unsigned int length) {
            static_cast<std::string*>(closure)->append(reinterpret_cast<const char*>(data), length);
            return CAIRO_STATUS_SUCCESS;
        };
        // The 1 × 1 size is only a start: each page sets its own before it is drawn.
        cairo_surface_t* surface = postScript ? cairo_ps_surface_create_for_stream(append, &output, 1, 1)
                                              : cairo_pdf_surface_create_for_stream(append, &output, 1, 1);
        cairo_t* cr = cairo_create(surface);
        const std::uint32_t pageCount = reader.u32();
        for (std::uint32_t i = 0; i < pageCount && reader.ok() && refusal.empty(); ++i) {
            const double width = reader.f64();
            const double height = reader.f64();
            const std::uint32_t source = reader.u32();
            const std::uint32_t sourcePage = reader.u32();
            double clip[4], move[2], scale[2];
            for (double& v : clip) v = reader.f64();
            for (double& v : move) v = reader.f64();
            for (double& v : scale) v = reader.f64();
            const std::uint32_t links = reader.u32();
            if (!reader.ok()) break;
            // A source index past the list gives no page and ends in the same refusal as a page
            // poppler cannot provide.
            PopplerPage* page = source < sources.size() ? poppler_document_get_page(sources[source], int(sourcePage))
                                                        : nullptr;
            double pageWidth = 0, pageHeight = 0;
            if (page) poppler_page_get_size(page, &pageWidth, &pageHeight);
            const bool usable = page && std::isfinite(pageWidth) && pageWidth > 0 && std::isfinite(pageHeight) &&
                                pageHeight > 0 && std::isfinite(width) && width >= 1 && std::isfinite(height) &&
                                height >= 1;
            // The page can exist and only its size be unusable, so it may still need releasing.
            if (!usable) {
                if (page) g_object_unref(page);
                refusal = std::string(kComposeUnusable) + ": page " + std::to_string(i + 1) + " has no usable source";
                break;
            }
            // cairo takes a new size only before anything is drawn on the page, so this stays
            // ahead of the white ground.
            if (postScript) {
                cairo_ps_surface_set_size(surface, width, height);
            } else {
                cairo_pdf_surface_set_size(surface, width, height);
            }
            // The output is always white; painting it also makes cairo keep the annotations of
            // a page that would otherwise have no drawing at all.
            cairo_set_source_rgb(cr, 1, 1, 1);
            cairo_paint(cr);
            // Without the save and restore, this page's clip, shift and scale would carry over to
            // the next page.
            cairo_save(cr);
            // Set before the shift and scale, so the clip is measured on the output page and not
            // on the source page.
            cairo_rectangle(cr, clip[0], clip[1], clip[2], clip[3]);
            cairo_clip(cr);
            // A source point is scaled first, then moved: with a move of (100, 50) and a scale of
            // 0.5, (200, 200) lands on (200, 150).
            cairo_translate(cr, move[0], move[1]);
            cairo_scale(cr, scale[0], scale[1]);
            poppler_page_render_for_printing(page, cr);
            cairo_restore(cr);
            g_object_unref(page);
            for (std::uint32_t l = 0; l < links && reader.ok(); ++l) {
                const std::string attributes(reader.take(reader.u32()));
                // For PostScript the links are read and dropped, because the next page's fields
                // begin after them.
                if (!reader.ok() || postScript) continue;
                // Nothing is drawn between begin and end, so the link's area has to come from the
                // attributes. The restore above means they are read in output page coordinates.
                cairo_tag_begin(cr, CAIRO_TAG_LINK, attributes.c_str());
                cairo_tag_end(cr, CAIRO_TAG_LINK);
            }
            cairo_show_page(cr);
            // An error stays in the cairo context once it occurs, so one check covers all the
            // drawing of the page.
            if (cairo_status(cr) != CAIRO_STATUS_SUCCESS) refusal = std::string(kComposeFailed) + ": cairo failed";
        }
        // Catches a page list that was cut short, and one that is empty, unless an earlier refusal
        // already gives the reason.
        if (refusal.empty() && (!reader.ok() || pageCount == 0))
            refusal = std::string(kComposeUnusable) + ": a malformed request";
        cairo_destroy(cr);
        // Finishing writes the rest of the document through append, so the status and the output
        // are final only after it.
        cairo_surface_finish(surface);
        if (refusal.empty() && (cairo_surface_status(surface) != CAIRO_STATUS_SUCCESS || output.empty()))
            refusal = std::string(kComposeFailed) + ": cairo failed";
        cairo_surface_destroy(surface);
        release();
        if (!refusal.empty()) return answers.send(MessageKind::refused, refusal);
        return answers.send(MessageKind::pdfComposed, output);
    }

    std::string bytes_;
    PopplerDocument* document_ = nullptr;
};

} // namespace

std::unique_ptr<RequestHandler> makePDFPageRenderer() {
    return std::make_unique<PDFPageRenderer>();
}

} // namespace penvarro::decodetool
