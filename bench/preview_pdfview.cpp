// The PDF page view and the image viewer in a real window (run penvarro_bench under xvfb-run;
// they skip without a display):
// - preview_pdfview/FirstPage500Pages: a 500-page PDF from the view's creation to its first page
//   drawn from rendered tiles, against preview_pdfview/BareRenderFirstPage (poppler opening the
//   same file and rendering page 1 at the same scale, no widget; run both in one invocation).
// - preview_pdfview/Scroll500Pages: scrolling the same PDF at 3,000 px/s, one step per frame,
//   reporting the longest gap between frames and the longest main-loop dispatch (wall clock and
//   main-thread CPU, with how much of it was GTK's layout and paint), and how much the resident
//   memory grew.
// - preview_image/Decode40MP: a 40-megapixel JPEG from the view's creation to the image shown,
//   reporting the longest main-loop dispatch meanwhile (the process's first showing apart).
#include "editing/FindMode.h"
#include "preview/ImageFileView.h"
#include "preview/PDFFileView.h"
#include "preview/PDFPageLayout.h"
#include "preview/PDFPageView.h"

#include <benchmark/benchmark.h>
#include <cairo-pdf.h>
#include <cairo.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gtk/gtk.h>
#include <gtkmm.h>
#include <gtkmm/init.h>
#include <poppler.h>

#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <ctime>
#include <filesystem>
#include <fstream>
#include <functional>
#include <string>

using namespace penvarro;
using namespace penvarro::preview;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWindowWidth = 1000;
constexpr int kWindowHeight = 800;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double threadCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// Resident memory now, in MB (from /proc/self/statm).
double residentMB() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return static_cast<double>(resident) * static_cast<double>(sysconf(_SC_PAGESIZE)) / (1024.0 * 1024.0);
}

bool displayReady() {
    static const bool ok = [] {
        if (!gtk_init_check()) return false;
        Gtk::init_gtkmm_internals();
        return true;
    }();
    return ok;
}

const std::filesystem::path& scratch() {
    static std::filesystem::path folder = [] {
        gchar* dir = g_dir_make_tmp("penvarro-bench-pdfview-XXXXXX", nullptr);
        std::filesystem::path root(dir);
        g_free(dir);
        static const std::string* toRemove = new std::string(root.string());
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(*toRemove, ec);
        });
        return root;
    }();
    return folder;
}

// A 500-page letter-sized PDF, 40 lines of text and a grey box per page.
std::filesystem::path fiveHundredPages() {
    auto path = scratch() / "500.pdf";
    if (std::filesystem::exists(path)) return path;
    cairo_surface_t* surface = cairo_pdf_surface_create(path.c_str(), 612, 792);
    cairo_t* cr = cairo_create(surface);
    cairo_select_font_face(cr, "serif", CAIRO_FONT_SLANT_NORMAL, CAIRO_FONT_WEIGHT_NORMAL);
    cairo_set_font_size(cr, 11);
    for (int p = 0; p < 500; ++p) {
        cairo_set_source_rgb(cr, 0.8, 0.8, 0.85);
        cairo_rectangle(cr, 54, 720, 504, 30);
        cairo_fill(cr);
        cairo_set_source_rgb(cr, 0, 0, 0);
        for (int line = 0; line < 40; ++line) {
            cairo_move_to(cr, 54, 54 + 16 * line);
            std::string text = "Line " + std::to_string(line) + " of page " + std::to_string(p + 1) +
                               ": the quick brown fox jumps over the lazy dog, again and again.";
            cairo_show_text(cr, text.c_str());
        }
        cairo_show_page(cr);
    }
    cairo_destroy(cr);
    cairo_surface_finish(surface);
    cairo_surface_destroy(surface);
    return path;
}

// A 7,300 × 5,480 JPEG (40 megapixels) with a gradient and stripes, so it does not compress to
// nothing.
std::filesystem::path fortyMegapixelJPEG() {
    auto path = scratch() / "40mp.jpg";
    if (std::filesystem::exists(path)) return path;
    const int width = 7300, height = 5480;
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    for (int y = 0; y < height; ++y) {
        guchar* row = pixels + static_cast<std::size_t>(y) * stride;
        for (int x = 0; x < width; ++x) {
            row[x * 3] = static_cast<guchar>(x * 255 / width);
            row[x * 3 + 1] = static_cast<guchar>(y * 255 / height);
            row[x * 3 + 2] = static_cast<guchar>(((x / 37) ^ (y / 29)) & 1 ? 200 : 40);
        }
    }
    gdk_pixbuf_save(pixbuf, path.c_str(), "jpeg", nullptr, "quality", "90", nullptr);
    g_object_unref(pixbuf);
    return path;
}

// Frames on a window's frame clock: the count, the longest wall-clock gap between two paints,
// and GTK's layout and paint time within the current main-loop dispatch.
struct FrameMeter {
    long frames = 0;
    double longestGapMs = 0;
    double layoutMs = 0;
    double paintMs = 0;
    Clock::time_point phaseStart;
    Clock::time_point lastPaint;
    bool measuringGaps = false;

    void attach(GtkWidget* widget) {
        clock_ = gtk_widget_get_frame_clock(widget);
        if (!clock_) return;
        g_signal_connect(clock_, "before-paint",
                         G_CALLBACK(+[](GdkFrameClock*, FrameMeter* m) { m->phaseStart = Clock::now(); }), this);
        g_signal_connect_after(clock_, "layout", G_CALLBACK(+[](GdkFrameClock*, FrameMeter* m) {
                                   m->layoutMs += msSince(m->phaseStart);
                                   m->phaseStart = Clock::now();
                               }),
                               this);
        g_signal_connect_after(clock_, "paint", G_CALLBACK(+[](GdkFrameClock*, FrameMeter* m) {
                                   m->paintMs += msSince(m->phaseStart);
                                   const auto now = Clock::now();
                                   if (m->measuringGaps && m->frames > 0)
                                       m->longestGapMs = std::max(
                                           m->longestGapMs,
                                           std::chrono::duration<double, std::milli>(now - m->lastPaint).count());
                                   m->lastPaint = now;
                                   ++m->frames;
                               }),
                               this);
    }
    ~FrameMeter() {
        if (clock_) g_signal_handlers_disconnect_by_data(clock_, this);
    }

private:
    GdkFrameClock* clock_ = nullptr;
};

// The longest main-loop dispatch (the time the loop does not answer input), less the time it
// waited in poll, and its main-thread CPU time.
double pollWaitMs = 0;
GPollFunc defaultPoll = nullptr;
gint timedPoll(GPollFD* fds, guint count, gint timeout) {
    const auto start = Clock::now();
    const gint result = defaultPoll(fds, count, timeout);
    pollWaitMs += msSince(start);
    return result;
}

struct Stalls {
    double wallMs = 0;
    double cpuMs = 0;
    double longestLayoutMs = 0;
    double longestPaintMs = 0;
    long over16ms = 0;
    void add(double wall, double cpu, const FrameMeter* frame) {
        if (wall > wallMs) {
            wallMs = wall;
            longestLayoutMs = frame ? frame->layoutMs : 0;
            longestPaintMs = frame ? frame->paintMs : 0;
        }
        cpuMs = std::max(cpuMs, cpu);
        if (wall > 16) ++over16ms;
    }
    void report(benchmark::State& state) const {
        state.counters["longest_stall_ms"] = wallMs;
        state.counters["longest_stall_cpu_ms"] = cpuMs;
        state.counters["longest_stall_layout_ms"] = longestLayoutMs;
        state.counters["longest_stall_paint_ms"] = longestPaintMs;
        state.counters["stalls_over_16ms"] = static_cast<double>(over16ms);
    }
};

bool spinUntil(const std::function<bool()>& done, std::chrono::seconds timeout, Stalls* stalls = nullptr,
               FrameMeter* frame = nullptr) {
    if (!defaultPoll) {
        defaultPoll = g_main_context_get_poll_func(nullptr);
        g_main_context_set_poll_func(nullptr, timedPoll);
    }
    const auto deadline = Clock::now() + timeout;
    const guint heartbeat = g_timeout_add(
        50, [](gpointer) -> gboolean { return G_SOURCE_CONTINUE; }, nullptr);
    bool met = true;
    while (!done()) {
        if (Clock::now() > deadline) {
            met = false;
            break;
        }
        if (frame) frame->layoutMs = frame->paintMs = 0;
        const double waitedBefore = pollWaitMs;
        const auto start = Clock::now();
        const double cpuStart = threadCpuMs();
        g_main_context_iteration(nullptr, TRUE);
        if (stalls) stalls->add(msSince(start) - (pollWaitMs - waitedBefore), threadCpuMs() - cpuStart, frame);
    }
    g_source_remove(heartbeat);
    return met;
}

void settle() {
    spinUntil([] { return !g_main_context_pending(nullptr); }, std::chrono::seconds(10));
}

PDFViewerModel::Ports benchPorts() {
    PDFViewerModel::Ports ports;
    ports.findMode = [] { return editing::FindMode::hidden; };
    ports.setFindMode = [](editing::FindMode) {};
    ports.reportScrollTop = [](double) {};
    return ports;
}

struct BenchWindow {
    Gtk::Window window;
    BenchWindow() {
        window.set_default_size(kWindowWidth, kWindowHeight);
        window.present();
        settle();
    }
    ~BenchWindow() {
        window.unset_child();
        window.destroy();
        settle();
    }
};

bool firstPageShown(PDFFileView& view) {
    return view.model().phase() == PDFViewerModel::Phase::showing && view.pageView().get_width() > 0 &&
           view.pageView().layout().pageCount() > 0 && view.pageView().isVisibleBandComplete() &&
           view.pageView().cachedTileCount() > 0;
}

void BM_FirstPage500Pages(benchmark::State& state) {
    if (!displayReady()) return state.SkipWithError("no display (run under xvfb-run)");
    const auto path = fiveHundredPages();
    BenchWindow bench;
    FrameMeter frames;
    frames.attach(GTK_WIDGET(bench.window.gobj()));
    double scale = 0;
    double openedMs = 0;
    for (auto _ : state) {
        const auto start = Clock::now();
        auto* view = Gtk::make_managed<PDFFileView>(platform::FileURL(path), benchPorts(), false, false);
        bench.window.set_child(*view);
        // Opened: the pages laid out, no tile yet.
        if (!spinUntil([&] { return view->model().phase() == PDFViewerModel::Phase::showing; },
                       std::chrono::seconds(60)))
            return state.SkipWithError("the document never opened");
        openedMs += msSince(start);
        if (!spinUntil([&] { return firstPageShown(*view); }, std::chrono::seconds(60)))
            return state.SkipWithError("the first page never showed");
        // The frame that draws the tiles.
        const long framesBefore = frames.frames;
        spinUntil([&] { return frames.frames > framesBefore; }, std::chrono::seconds(5));
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        scale = view->pageView().layout().scale() * std::max(1, view->pageView().get_scale_factor());
        bench.window.unset_child();
        settle();
    }
    state.counters["device_scale"] = scale;
    state.counters["opened_ms"] = benchmark::Counter(openedMs, benchmark::Counter::kAvgIterations);
}
BENCHMARK(BM_FirstPage500Pages)
    ->Name("preview_pdfview/FirstPage500Pages")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);

// The floor: what poppler itself needs to open the file and draw page 1 at the view's scale.
void BM_BareRenderFirstPage(benchmark::State& state) {
    const auto path = fiveHundredPages();
    const double scale = (kWindowWidth - 2 * PDFPageLayout::kPageGap) / 612.0;
    const int width = static_cast<int>(std::ceil(612 * scale));
    const int height = static_cast<int>(std::ceil(792 * scale));
    for (auto _ : state) {
        GError* error = nullptr;
        gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
        PopplerDocument* document = poppler_document_new_from_file(uri, nullptr, &error);
        g_free(uri);
        if (!document) {
            if (error) g_error_free(error);
            return state.SkipWithError("poppler could not open the file");
        }
        PopplerPage* page = poppler_document_get_page(document, 0);
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, width, height);
        cairo_t* cr = cairo_create(surface);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        cairo_scale(cr, scale, scale);
        poppler_page_render(page, cr);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        benchmark::DoNotOptimize(cairo_image_surface_get_data(surface));
        cairo_surface_destroy(surface);
        g_object_unref(page);
        g_object_unref(document);
    }
    state.counters["device_scale"] = scale;
}
BENCHMARK(BM_BareRenderFirstPage)->Name("preview_pdfview/BareRenderFirstPage")->Unit(benchmark::kMillisecond);

// Scrolls at 3,000 px/s for `seconds`, moving the adjustment once per frame by the time since
// the previous frame, as a kinetic scroll does.
void BM_Scroll500Pages(benchmark::State& state) {
    if (!displayReady()) return state.SkipWithError("no display (run under xvfb-run)");
    const auto path = fiveHundredPages();
    const double seconds = std::getenv("PDFVIEW_SCROLL_SECONDS") ? std::atof(std::getenv("PDFVIEW_SCROLL_SECONDS")) : 8;
    BenchWindow bench;
    auto* view = Gtk::make_managed<PDFFileView>(platform::FileURL(path), benchPorts(), false, false);
    bench.window.set_child(*view);
    if (!spinUntil([&] { return firstPageShown(*view); }, std::chrono::seconds(60)))
        return state.SkipWithError("the first page never showed");
    settle();
    auto adjustment = view->scroller().get_vadjustment();
    FrameMeter frames;
    frames.attach(GTK_WIDGET(bench.window.gobj()));
    Stalls stalls;
    double residentStart = 0;
    double residentPeak = 0;
    double scrolled = 0;
    long framesInScroll = 0;
    long incompleteFrames = 0;
    for (auto _ : state) {
        adjustment->set_value(0);
        settle();
        residentStart = residentMB();
        residentPeak = residentStart;
        frames.measuringGaps = true;
        frames.frames = 0;
        const auto start = Clock::now();
        auto last = start;
        bool done = false;
        // One step per frame, from the frame clock, as kinetic scrolling moves.
        const guint tick = gtk_widget_add_tick_callback(
            GTK_WIDGET(view->pageView().gobj()),
            +[](GtkWidget*, GdkFrameClock*, gpointer data) -> gboolean {
                (*static_cast<std::function<void()>*>(data))();
                return G_SOURCE_CONTINUE;
            },
            new std::function<void()>([&] {
                const auto now = Clock::now();
                const double dt = std::chrono::duration<double>(now - last).count();
                last = now;
                if (!view->pageView().isVisibleBandComplete()) ++incompleteFrames;
                adjustment->set_value(std::min(adjustment->get_value() + 3000 * dt,
                                               adjustment->get_upper() - adjustment->get_page_size()));
                residentPeak = std::max(residentPeak, residentMB());
                if (std::chrono::duration<double>(now - start).count() >= seconds) done = true;
            }),
            [](gpointer data) { delete static_cast<std::function<void()>*>(data); });
        spinUntil([&] { return done; }, std::chrono::seconds(static_cast<long>(seconds) + 60), &stalls, &frames);
        gtk_widget_remove_tick_callback(GTK_WIDGET(view->pageView().gobj()), tick);
        frames.measuringGaps = false;
        framesInScroll += frames.frames;
        scrolled = adjustment->get_value();
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    stalls.report(state);
    state.counters["longest_frame_gap_ms"] = frames.longestGapMs;
    state.counters["frames"] = static_cast<double>(framesInScroll);
    state.counters["frames_band_incomplete"] = static_cast<double>(incompleteFrames);
    state.counters["scrolled_px"] = scrolled;
    state.counters["pages_passed"] = view->pageView().layout().documentPosition(scrolled) -
                                     view->pageView().layout().documentPosition(0);
    state.counters["rss_growth_mb"] = residentPeak - residentStart;
    state.counters["tile_cache_mb"] = static_cast<double>(view->pageView().cachedTileBytes()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_Scroll500Pages)
    ->Name("preview_pdfview/Scroll500Pages")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

void BM_Decode40MP(benchmark::State& state) {
    if (!displayReady()) return state.SkipWithError("no display (run under xvfb-run)");
    const auto path = fortyMegapixelJPEG();
    BenchWindow bench;
    FrameMeter frames;
    frames.attach(GTK_WIDGET(bench.window.gobj()));
    // The first showing of the process also pays for the renderer's first texture (its shaders):
    // reported apart.
    Stalls first;
    Stalls later;
    int iteration = 0;
    for (auto _ : state) {
        Stalls& stalls = iteration++ == 0 ? first : later;
        const auto start = Clock::now();
        auto* view = Gtk::make_managed<ImageFileView>(platform::FileURL(path));
        bench.window.set_child(*view);
        if (!spinUntil([&] { return view->model().phase() != ImageViewerModel::Phase::loading; },
                       std::chrono::seconds(120), &stalls, &frames))
            return state.SkipWithError("the image never loaded");
        if (!view->texture()) return state.SkipWithError("the image did not decode");
        // The frame that shows it.
        const long framesBefore = frames.frames;
        spinUntil([&] { return frames.frames > framesBefore; }, std::chrono::seconds(5), &stalls, &frames);
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
        state.counters["decoded_width"] = view->model().imageSize().width;
        bench.window.unset_child();
        settle();
    }
    later.report(state);
    state.counters["first_longest_stall_ms"] = first.wallMs;
    state.counters["first_longest_stall_paint_ms"] = first.longestPaintMs;
}
BENCHMARK(BM_Decode40MP)
    ->Name("preview_image/Decode40MP")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

} // namespace
