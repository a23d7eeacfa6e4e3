// PDF night mode and search: mapping a full rendered page through the colour table, and
// searching a 500-page PDF through the controller against a bare poppler loop.
#include "platform/Async.h"
#include "platform/FileURL.h"
#include "preview/PDFDarkModeCube.h"
#include "preview/PDFDocument.h"
#include "preview/PDFImageScan.h"
#include "preview/PDFSearchController.h"
#include "gtk_bench_support.h"

#include <benchmark/benchmark.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <glib.h>
#include <poppler.h>

#include <chrono>
#include <ctime>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

namespace previewPdfBench {

using namespace penvarro;
using namespace penvarro::preview;

namespace {

using penvarro::bench::makeScratchFolder;

// Times four PDF jobs: recolouring one page in memory, finding a word on 500 pages with plain
// poppler calls, the same search through the controller, and scanning a file's raw bytes for
// images. The inputs come from textPDF, which draws a document with cairo once and leaves it in a
// shared folder for later callers. Every benchmark prepares its input before its timed loop. The
// two searches look for the same word in the same file and both report their matches, so their
// counts and times can be set side by side.
const std::filesystem::path& scratch() {
    // Created on the first call and kept for the process, so textPDF finds the files that earlier
    // benchmarks wrote.
    static const std::filesystem::path folder = makeScratchFolder("penvarro-bench-pdf");
    return folder;
}

// A text PDF of `pages` letter pages, 40 lines each.
std::filesystem::path textPDF(int pages) {
    auto path = scratch() / ("text-" + std::to_string(pages) + ".pdf");
    if (std::filesystem::exists(path)) return path;
    cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), 612, 792);
    cairo_t* cr = cairo_create(surface);
    cairo_select_font_face(cr, "serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 11);
    for (int p = 0; p < pages; ++p) {
        for (int line = 0; line < 40; ++line) {
            // Baselines run from 54 to 54 + 17 × 39 = 717 points, inside the 792-point page.
            cairo_move_to(cr, 54, 54 + 17 * line);
            // "needles" occurs once per line, so the 500-page file holds 500 × 40 = 20,000 of
            // them.
            std::string text = "Line " + std::to_string(line) + " of page " + std::to_string(p) +
                               ": the quick brown fox jumps over the lazy dog, searching for needles.";
            cairo_show_text(cr, text.c_str());
        }
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    // Finishing writes the rest of the PDF, so the file is complete before its path is returned.
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    return path;
}

std::string bytesOf(const std::filesystem::path& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream out;
    out << in.rdbuf();
    return out.str();
}

void BM_NightCube8MP(benchmark::State& state) {
    // The first page of a text PDF rendered at 300 dpi onto white: 2,550 × 3,300.
    const int width = 2550, height = 3300;
    cairo_surface_t* page = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
    {
        std::string bytes = bytesOf(textPDF(1));
        GBytes* data = g_bytes_new(bytes.data(), bytes.size());
        PopplerDocument* document = poppler_document_new_from_bytes(data, nullptr, nullptr);
        PopplerPage* first = poppler_document_get_page(document, 0);
        cairo_t* cr = cairo_create(page);
        // The image starts transparent and poppler does not paint the paper, so white has to go
        // down first.
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        // PDF units are 1/72 inch: 2550 / 612 and 3300 / 792 both give 300 / 72, about 4.17.
        cairo_scale(cr, width / 612.0, height / 792.0);
        poppler_page_render(first, cr);
        cairo_destroy(cr);
        g_object_unref(first);
        g_object_unref(document);
        g_bytes_unref(data);
    }
    // Pending cairo drawing must reach the pixels before they are read directly.
    cairo_surface_flush(page);
    // Counted by stride, not width, so any row padding is copied too.
    const size_t size = static_cast<size_t>(cairo_image_surface_get_stride(page)) * height;
    std::vector<unsigned char> original(cairo_image_surface_get_data(page), cairo_image_surface_get_data(page) + size);
    pdfDarkModeCubeData(); // computed once per process, not per page
    for (auto _ : state) {
        // The mapping changes the page in place, so each pass needs the original pixels back, or
        // it would map its own output. The copy is kept out of the timing.
        state.PauseTiming();
        std::memcpy(cairo_image_surface_get_data(page), original.data(), size);
        // Tells cairo that the pixels were changed behind its back.
        cairo_surface_mark_dirty(page);
        state.ResumeTiming();
        applyPDFDarkModeCube(page);
    }
    state.counters["pixels"] = static_cast<double>(width) * height;
    cairo_surface_destroy(page);
}
BENCHMARK(BM_NightCube8MP)->Name("preview_pdf/NightCube8MP")->Unit(benchmark::kMillisecond);

void BM_BareFindLoop500Pages(benchmark::State& state) {
    std::string bytes = bytesOf(textPDF(500));
    GBytes* data = g_bytes_new(bytes.data(), bytes.size());
    PopplerDocument* document = poppler_document_new_from_bytes(data, nullptr, nullptr);
    size_t found = 0;
    for (auto _ : state) {
        // Reset on each pass, so the counter shows the matches of one pass and not their sum.
        found = 0;
        const int pages = poppler_document_get_n_pages(document);
        for (int i = 0; i < pages; ++i) {
            PopplerPage* page = poppler_document_get_page(document, i);
            GList* rects = poppler_page_find_text_with_options(page, "needles", POPPLER_FIND_DEFAULT);
            found += g_list_length(rects);
            // The caller owns both the list and its rectangles.
            g_list_free_full(rects, reinterpret_cast<GDestroyNotify>(poppler_rectangle_free));
            g_object_unref(page);
        }
    }
    state.counters["matches"] = static_cast<double>(found);
    g_object_unref(document);
    g_bytes_unref(data);
}
BENCHMARK(BM_BareFindLoop500Pages)->Name("preview_pdf/BareFindLoop500Pages")->Unit(benchmark::kMillisecond);

// Through the controller: from updateSearch to its counter report, the main loop running with a
// 1 ms heartbeat whose longest gap is the longest time the main thread was busy.
void BM_Search500Pages(benchmark::State& state) {
    auto loaded = platform::runBlocking(PDFDocument::load(platform::FileURL(textPDF(500))));
    // A failed load becomes null, so one check covers both a failure and an empty result.
    auto document = loaded ? *loaded : nullptr;
    if (!document) {
        state.SkipWithError("no document");
        return;
    }
    int reportedCount = -1;
    bool reported = false;
    // The callback writes to the two locals above by reference; they are declared first so that
    // they outlive the controller.
    PDFSearchController controller([&](int count, int) {
        reportedCount = count;
        reported = true;
    });
    controller.attach(document, {});
    // The main thread's own CPU time between two beats: how long it was busy, whatever the
    // scheduler of a loaded machine adds to the wall-clock gap.
    auto threadCPU = [] {
        timespec ts{};
        clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
        return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
    };
    struct Heartbeat {
        // A plain pointer, because the timer's callback can capture nothing and reaches the clock
        // through its data argument.
        double (*cpu)();
        double lastCPU = 0;
        std::chrono::steady_clock::time_point lastWall;
        double longestBusyMs = 0;
        double longestGapMs = 0;
    } heartbeat{+threadCPU, threadCPU(), std::chrono::steady_clock::now()};
    guint timer = g_timeout_add(
        1,
        [](gpointer data) -> gboolean {
            auto* h = static_cast<Heartbeat*>(data);
            const double cpu = h->cpu();
            const auto wall = std::chrono::steady_clock::now();
            // A beat 20 ms after the last one, with 3 ms of CPU used between them, counts as 3
            // here and 20 for the gap.
            h->longestBusyMs = std::max(h->longestBusyMs, cpu - h->lastCPU);
            h->longestGapMs = std::max(h->longestGapMs,
                                       std::chrono::duration<double, std::milli>(wall - h->lastWall).count());
            h->lastCPU = cpu;
            h->lastWall = wall;
            return G_SOURCE_CONTINUE;
        },
        &heartbeat);
    for (auto _ : state) {
        // Cleared before the search starts, so a report that arrives during the call itself is not
        // lost.
        reported = false;
        // Restarts both baselines, so time spent between passes is not taken for a busy main
        // thread. The maxima carry over from pass to pass.
        heartbeat.lastCPU = threadCPU();
        heartbeat.lastWall = std::chrono::steady_clock::now();
        controller.updateSearch("needles", false);
        while (!reported) g_main_context_iteration(nullptr, TRUE);
    }
    // The timer points at the heartbeat on this stack frame and must go before the function
    // returns.
    g_source_remove(timer);
    state.counters["matches"] = reportedCount;
    state.counters["longest_main_busy_ms"] = heartbeat.longestBusyMs;
    state.counters["longest_heartbeat_gap_ms"] = heartbeat.longestGapMs;
}
BENCHMARK(BM_Search500Pages)->Name("preview_pdf/Search500Pages")->Unit(benchmark::kMillisecond);

// What opening a PDF adds to find image bombs: every image dictionary of the 500-page text PDF's
// bytes read, reported per megabyte.
void BM_ImageScan(benchmark::State& state) {
    std::ifstream in(textPDF(500), std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    const std::string bytes = text.str();
    for (auto _ : state) {
        auto found = PDFImageScan::scan(bytes);
        // Keeps the compiler from dropping a scan whose result is otherwise unused.
        benchmark::DoNotOptimize(found);
    }
    state.counters["MB"] = static_cast<double>(bytes.size()) / (1 << 20);
    // Total bytes over all passes, from which the library works out the throughput.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * static_cast<std::int64_t>(bytes.size()));
}
BENCHMARK(BM_ImageScan)->Name("preview_pdf/ImageScan500Pages")->Unit(benchmark::kMillisecond);

} // namespace

} // namespace previewPdfBench
