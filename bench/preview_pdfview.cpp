// The PDF page view and the image viewer in a real window (run penvarro_bench under xvfb-run;
// they skip without a display):
// - preview_pdfview/FirstPage500Pages: a 500-page PDF from the view's creation to its first page
//   drawn from rendered tiles, against preview_pdfview/BareRenderFirstPage (poppler opening the
//   same file and rendering page 1 at the same scale, no widget; run both in one invocation).
// - preview_pdfview/Scroll500Pages: scrolling the same PDF at 3,000 px/s, one step per frame,
//   reporting the longest gap between frames (and the 99th percentile, and how many gaps missed a
//   frame) and the longest main-loop dispatch (wall clock and main-thread CPU, with how much of it
//   was GTK's layout and paint), the CPU time per frame (the whole process, the software
//   renderer's threads, and the main thread's longest frames), and how much the resident memory
//   grew. In the same run, and alternating with it, the bare toolkit scrolls the same pages at
//   the same speed: a scrolled window of plain pictures, each a texture of a rendered page at the
//   view's size, given its texture as it comes within a screen of what shows (so each is uploaded
//   as it first shows) and losing it farther away. Its figures are reported as bare_* and the
//   view's over them as *_ratio: what the view adds to what this display costs anyway.
// - preview_pdfview/JumpToPage500Pages: in the same window, a jump to a page far from what is
//   shown (none of its tiles rendered yet) until every shown tile is drawn: how long a page takes
//   from being asked for to being on screen (the median and the longest of the jumps).
// - preview_image/Decode40MP: a 40-megapixel JPEG from the view's creation to the image shown,
//   reporting the longest main-loop dispatch meanwhile (the process's first showing apart).
#include "editing/FindMode.h"
#include "gtk_bench_support.h"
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
#include <sstream>
#include <string>
#include <system_error>
#include <vector>

namespace previewPdfviewBench {

using namespace penvarro;
using namespace penvarro::preview;

namespace {

using Clock = std::chrono::steady_clock;

constexpr int kWindowWidth = 1000;
constexpr int kWindowHeight = 800;

double msSince(Clock::time_point start) {
    return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
}

double msBetween(Clock::time_point from, Clock::time_point to) {
    return std::chrono::duration<double, std::milli>(to - from).count();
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
    // Every gap measured, in order.
    std::vector<double> gaps;
    // The main thread's CPU time in each measured frame's layout and paint.
    std::vector<double> frameCpu;
    double frameCpuStart = 0;

    void attach(GtkWidget* widget) {
        clock_ = gtk_widget_get_frame_clock(widget);
        if (!clock_) return;
        g_signal_connect(clock_, "before-paint", G_CALLBACK(+[](GdkFrameClock*, FrameMeter* m) {
                             m->phaseStart = Clock::now();
                             m->frameCpuStart = threadCpuMs();
                         }),
                         this);
        g_signal_connect_after(clock_, "layout", G_CALLBACK(+[](GdkFrameClock*, FrameMeter* m) {
                                   m->layoutMs += msSince(m->phaseStart);
                                   m->phaseStart = Clock::now();
                               }),
                               this);
        g_signal_connect_after(clock_, "paint", G_CALLBACK(+[](GdkFrameClock*, FrameMeter* m) {
                                   m->paintMs += msSince(m->phaseStart);
                                   const auto now = Clock::now();
                                   if (m->measuringGaps && m->frames > 0) {
                                       const double gap = msBetween(m->lastPaint, now);
                                       m->longestGapMs = std::max(m->longestGapMs, gap);
                                       m->gaps.push_back(gap);
                                       m->frameCpu.push_back(threadCpuMs() - m->frameCpuStart);
                                   }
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
        // The view finds its band complete while it draws a frame, and the frame is painted in the
        // same dispatch: once it says so, the first page is on screen.
        if (!spinUntil([&] { return firstPageShown(*view); }, std::chrono::seconds(60)))
            return state.SkipWithError("the first page never showed");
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

// CPU time of the software renderer's threads so far (Mesa's llvmpipe rasterises on threads of
// the process; 0 with a GPU), in ms.
double rasteriserCpuMs() {
    double ticks = 0;
    std::error_code ec;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", ec)) {
        std::ifstream stat(task.path() / "stat");
        std::string line;
        std::getline(stat, line);
        const auto open = line.find('('), close = line.rfind(')');
        if (open == std::string::npos || close == std::string::npos) continue;
        if (line.compare(open + 1, 8, "llvmpipe") != 0) continue;
        // After the name: state, then 10 fields, then utime and stime (fields 14 and 15).
        std::istringstream rest(line.substr(close + 2));
        std::string field;
        for (int i = 0; i < 11; ++i) rest >> field;
        long user = 0, system = 0;
        rest >> user >> system;
        ticks += static_cast<double>(user + system);
    }
    return ticks * 1000.0 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

double processCpuMs() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return ts.tv_sec * 1e3 + ts.tv_nsec / 1e6;
}

// What one scroll measured.
struct ScrollFigures {
    // CPU time per frame of the whole process and of the software renderer's threads.
    double cpuMsPerFrame = 0;
    double rasteriserMsPerFrame = 0;
    long frames = 0;
    // The gaps between frames while it scrolled, and each frame's main-thread CPU time.
    std::vector<double> gaps;
    std::vector<double> frameCpu;
    Stalls stalls;
    long incompleteFrames = 0;
    double scrolled = 0;
    double residentGrowthMB = 0;
};

// The `fraction` quantile of `values` (0 without any).
double quantile(std::vector<double> values, double fraction) {
    if (values.empty()) return 0;
    std::sort(values.begin(), values.end());
    const auto index = static_cast<std::size_t>(std::ceil(fraction * static_cast<double>(values.size()))) - 1;
    return values[std::min(index, values.size() - 1)];
}

// Gaps that missed at least one frame at 60 Hz.
long missedFrames(const std::vector<double>& gaps) {
    return static_cast<long>(std::count_if(gaps.begin(), gaps.end(), [](double gap) { return gap > 25; }));
}

// Scrolls `adjustment` from the top at 3,000 px/s for `seconds`, moving it once per frame of
// `ticking`'s frame clock by the time since the previous frame, as a kinetic scroll does;
// `afterStep` runs after each step.
ScrollFigures scrollAt3000(Gtk::Window& window, GtkWidget* ticking, const Glib::RefPtr<Gtk::Adjustment>& adjustment,
                           double seconds, const std::function<void()>& afterStep) {
    ScrollFigures figures;
    adjustment->set_value(0);
    afterStep();
    settle();
    FrameMeter frames;
    frames.attach(GTK_WIDGET(window.gobj()));
    const double residentStart = residentMB();
    double residentPeak = residentStart;
    frames.measuringGaps = true;
    const double cpuStart = processCpuMs();
    const double rasteriserStart = rasteriserCpuMs();
    const auto start = Clock::now();
    auto last = start;
    bool done = false;
    std::function<void()> step = [&] {
        const auto now = Clock::now();
        const double dt = std::chrono::duration<double>(now - last).count();
        last = now;
        adjustment->set_value(
            std::min(adjustment->get_value() + 3000 * dt, adjustment->get_upper() - adjustment->get_page_size()));
        afterStep();
        residentPeak = std::max(residentPeak, residentMB());
        if (std::chrono::duration<double>(now - start).count() >= seconds) done = true;
    };
    const guint tick = gtk_widget_add_tick_callback(
        ticking,
        +[](GtkWidget*, GdkFrameClock*, gpointer data) -> gboolean {
            (*static_cast<std::function<void()>*>(data))();
            return G_SOURCE_CONTINUE;
        },
        &step, nullptr);
    spinUntil([&] { return done; }, std::chrono::seconds(static_cast<long>(seconds) + 60), &figures.stalls, &frames);
    gtk_widget_remove_tick_callback(ticking, tick);
    frames.measuringGaps = false;
    figures.frames = frames.frames;
    if (figures.frames > 0) {
        figures.cpuMsPerFrame = (processCpuMs() - cpuStart) / static_cast<double>(figures.frames);
        figures.rasteriserMsPerFrame = (rasteriserCpuMs() - rasteriserStart) / static_cast<double>(figures.frames);
    }
    figures.gaps = std::move(frames.gaps);
    figures.frameCpu = std::move(frames.frameCpu);
    figures.scrolled = adjustment->get_value();
    figures.residentGrowthMB = residentPeak - residentStart;
    return figures;
}

// The bare toolkit doing the same: a scrolled window of plain pictures laid out as the view
// lays out the pages, each given a texture of a rendered page (new, so uploaded as it first
// shows) while it lies within a screen of what shows, and losing it farther away.
struct BarePages {
    Gtk::Window window;
    Gtk::ScrolledWindow scroller;
    Gtk::Box column{Gtk::Orientation::VERTICAL, static_cast<int>(PDFPageLayout::kPageGap)};
    std::vector<Gtk::Picture*> pictures;
    std::vector<bool> textured;
    PDFPageLayout layout;
    GBytes* pixels = nullptr;
    int pixelWidth = 0;
    int pixelHeight = 0;
    int stride = 0;

    explicit BarePages(const std::filesystem::path& path) {
        window.set_default_size(kWindowWidth, kWindowHeight);
        scroller.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
        scroller.set_child(column);
        column.set_margin_top(static_cast<int>(PDFPageLayout::kPageGap));
        column.set_margin_bottom(static_cast<int>(PDFPageLayout::kPageGap));
        window.set_child(scroller);
        layout = PDFPageLayout(std::vector<PDFPageSize>(500, PDFPageSize{612, 792}), kWindowWidth, 0);
        const auto& rect = layout.pageRect(0);
        for (int i = 0; i < layout.pageCount(); ++i) {
            auto* picture = Gtk::make_managed<Gtk::Picture>();
            picture->set_size_request(static_cast<int>(std::round(rect.width)),
                                      static_cast<int>(std::round(rect.height)));
            picture->set_halign(Gtk::Align::CENTER);
            picture->set_can_shrink(true);
            column.append(*picture);
            pictures.push_back(picture);
        }
        textured.assign(pictures.size(), false);
        renderPage(path);
    }
    ~BarePages() {
        window.unset_child();
        window.destroy();
        settle();
        if (pixels) g_bytes_unref(pixels);
    }

    // Page 1 at the pictures' size, the pixels every picture's texture is made from.
    void renderPage(const std::filesystem::path& path) {
        const int factor = std::max(1, window.get_scale_factor());
        pixelWidth = PDFPageLayout::devicePixels(layout.pageRect(0).width, factor);
        pixelHeight = PDFPageLayout::devicePixels(layout.pageRect(0).height, factor);
        cairo_surface_t* surface = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, pixelWidth, pixelHeight);
        cairo_t* cr = cairo_create(surface);
        cairo_set_source_rgb(cr, 1, 1, 1);
        cairo_paint(cr);
        gchar* uri = g_filename_to_uri(path.c_str(), nullptr, nullptr);
        if (PopplerDocument* document = poppler_document_new_from_file(uri, nullptr, nullptr)) {
            if (PopplerPage* page = poppler_document_get_page(document, 0)) {
                cairo_scale(cr, layout.scale() * factor, layout.scale() * factor);
                poppler_page_render(page, cr);
                g_object_unref(page);
            }
            g_object_unref(document);
        }
        g_free(uri);
        cairo_destroy(cr);
        cairo_surface_flush(surface);
        stride = cairo_image_surface_get_stride(surface);
        pixels = g_bytes_new_with_free_func(cairo_image_surface_get_data(surface),
                                            static_cast<gsize>(stride) * static_cast<gsize>(pixelHeight),
                                            reinterpret_cast<GDestroyNotify>(cairo_surface_destroy), surface);
    }

    // Textures for the pictures within a screen of what shows, none for the others.
    void update() {
        auto adjustment = scroller.get_vadjustment();
        const double top = adjustment->get_value();
        const double height = adjustment->get_page_size() > 0 ? adjustment->get_page_size() : kWindowHeight;
        const auto near = layout.pagesIn(top - height, 3 * height);
        for (std::size_t i = 0; i < pictures.size(); ++i) {
            const bool wanted = static_cast<int>(i) >= near.first && static_cast<int>(i) <= near.last;
            if (wanted == textured[i]) continue;
            textured[i] = wanted;
            if (wanted) {
                GdkTexture* texture = gdk_memory_texture_new(pixelWidth, pixelHeight, GDK_MEMORY_DEFAULT, pixels,
                                                             static_cast<gsize>(stride));
                gtk_picture_set_paintable(pictures[i]->gobj(), GDK_PAINTABLE(texture));
                g_object_unref(texture);
            } else {
                gtk_picture_set_paintable(pictures[i]->gobj(), nullptr);
            }
        }
    }
};

// Scrolls the 500-page PDF at 3,000 px/s, one step per frame, and, alternating with it in the
// same run, the bare toolkit's pictures of the same pages.
void BM_Scroll500Pages(benchmark::State& state) {
    if (!displayReady()) return state.SkipWithError("no display (run under xvfb-run)");
    const auto path = fiveHundredPages();
    const double seconds = std::getenv("PDFVIEW_SCROLL_SECONDS") ? std::atof(std::getenv("PDFVIEW_SCROLL_SECONDS")) : 8;
    BarePages bare(path);
    BenchWindow bench;
    auto* view = Gtk::make_managed<PDFFileView>(platform::FileURL(path), benchPorts(), false, false);
    bench.window.set_child(*view);
    if (!spinUntil([&] { return firstPageShown(*view); }, std::chrono::seconds(60)))
        return state.SkipWithError("the first page never showed");
    settle();
    auto& pageView = view->pageView();
    std::vector<double> gaps;
    std::vector<double> bareGaps;
    std::vector<double> frameCpu;
    std::vector<double> bareFrameCpu;
    Stalls stalls;
    Stalls bareStalls;
    long frames = 0;
    long bareFrames = 0;
    double cpu = 0, bareCpu = 0, rasteriser = 0, bareRasteriser = 0;
    long incompleteFrames = 0;
    double residentGrowth = 0;
    double scrolled = 0;
    for (auto _ : state) {
        // The bare toolkit first, with the view's window out of the way, then the view.
        bench.window.hide();
        bare.window.present();
        if (!penvarro::bench::waitForFirstFrame(bare.window)) return state.SkipWithError("the pictures never showed");
        auto bareFigures = scrollAt3000(bare.window, GTK_WIDGET(bare.scroller.gobj()), bare.scroller.get_vadjustment(),
                                        seconds, [&] { bare.update(); });
        bare.window.hide();
        bench.window.present();
        if (!penvarro::bench::waitForFirstFrame(bench.window))
            return state.SkipWithError("the view never showed again");
        auto figures = scrollAt3000(bench.window, GTK_WIDGET(pageView.gobj()), view->scroller().get_vadjustment(),
                                    seconds, [&] {
                                        if (!pageView.isVisibleBandComplete()) ++incompleteFrames;
                                    });
        state.SetIterationTime(seconds);
        gaps.insert(gaps.end(), figures.gaps.begin(), figures.gaps.end());
        bareGaps.insert(bareGaps.end(), bareFigures.gaps.begin(), bareFigures.gaps.end());
        frameCpu.insert(frameCpu.end(), figures.frameCpu.begin(), figures.frameCpu.end());
        bareFrameCpu.insert(bareFrameCpu.end(), bareFigures.frameCpu.begin(), bareFigures.frameCpu.end());
        for (auto* total : {&stalls, &bareStalls}) {
            const auto& one = total == &stalls ? figures.stalls : bareFigures.stalls;
            if (one.wallMs > total->wallMs) {
                total->wallMs = one.wallMs;
                total->longestLayoutMs = one.longestLayoutMs;
                total->longestPaintMs = one.longestPaintMs;
            }
            total->cpuMs = std::max(total->cpuMs, one.cpuMs);
            total->over16ms += one.over16ms;
        }
        frames += figures.frames;
        bareFrames += bareFigures.frames;
        cpu += figures.cpuMsPerFrame * static_cast<double>(figures.frames);
        bareCpu += bareFigures.cpuMsPerFrame * static_cast<double>(bareFigures.frames);
        rasteriser += figures.rasteriserMsPerFrame * static_cast<double>(figures.frames);
        bareRasteriser += bareFigures.rasteriserMsPerFrame * static_cast<double>(bareFigures.frames);
        residentGrowth = std::max(residentGrowth, figures.residentGrowthMB);
        scrolled = figures.scrolled;
    }
    stalls.report(state);
    const double longest = gaps.empty() ? 0 : *std::max_element(gaps.begin(), gaps.end());
    const double bareLongest = bareGaps.empty() ? 0 : *std::max_element(bareGaps.begin(), bareGaps.end());
    const double p99 = quantile(gaps, 0.99);
    const double bareP99 = quantile(bareGaps, 0.99);
    state.counters["longest_frame_gap_ms"] = longest;
    state.counters["frame_gap_p99_ms"] = p99;
    state.counters["frame_gap_p50_ms"] = quantile(gaps, 0.5);
    state.counters["missed_frames"] = static_cast<double>(missedFrames(gaps));
    state.counters["frames"] = static_cast<double>(frames);
    state.counters["bare_longest_frame_gap_ms"] = bareLongest;
    state.counters["bare_frame_gap_p99_ms"] = bareP99;
    state.counters["bare_missed_frames"] = static_cast<double>(missedFrames(bareGaps));
    state.counters["bare_frames"] = static_cast<double>(bareFrames);
    state.counters["bare_longest_stall_ms"] = bareStalls.wallMs;
    state.counters["longest_frame_gap_ratio"] = bareLongest > 0 ? longest / bareLongest : 0;
    state.counters["frame_gap_p99_ratio"] = bareP99 > 0 ? p99 / bareP99 : 0;
    const auto perFrame = [](double total, long count) { return count > 0 ? total / static_cast<double>(count) : 0; };
    state.counters["cpu_ms_per_frame"] = perFrame(cpu, frames);
    state.counters["frame_main_cpu_p99_ms"] = quantile(frameCpu, 0.99);
    state.counters["frame_main_cpu_max_ms"] = quantile(frameCpu, 1);
    state.counters["bare_frame_main_cpu_p99_ms"] = quantile(bareFrameCpu, 0.99);
    state.counters["bare_frame_main_cpu_max_ms"] = quantile(bareFrameCpu, 1);
    state.counters["bare_cpu_ms_per_frame"] = perFrame(bareCpu, bareFrames);
    state.counters["rasteriser_ms_per_frame"] = perFrame(rasteriser, frames);
    state.counters["bare_rasteriser_ms_per_frame"] = perFrame(bareRasteriser, bareFrames);
    state.counters["frames_band_incomplete"] = static_cast<double>(incompleteFrames);
    state.counters["scrolled_px"] = scrolled;
    state.counters["pages_passed"] = pageView.layout().documentPosition(scrolled) -
                                     pageView.layout().documentPosition(0);
    state.counters["rss_growth_mb"] = residentGrowth;
    state.counters["tile_cache_mb"] = static_cast<double>(pageView.cachedTileBytes()) / (1024.0 * 1024.0);
}
BENCHMARK(BM_Scroll500Pages)
    ->Name("preview_pdfview/Scroll500Pages")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);

void BM_JumpToPage500Pages(benchmark::State& state) {
    if (!displayReady()) return state.SkipWithError("no display (run under xvfb-run)");
    const auto path = fiveHundredPages();
    BenchWindow bench;
    auto* view = Gtk::make_managed<PDFFileView>(platform::FileURL(path), benchPorts(), false, false);
    bench.window.set_child(*view);
    if (!spinUntil([&] { return firstPageShown(*view); }, std::chrono::seconds(60)))
        return state.SkipWithError("the first page never showed");
    settle();
    auto& pageView = view->pageView();
    auto adjustment = view->scroller().get_vadjustment();
    std::vector<double> jumps;
    int page = 0;
    for (auto _ : state) {
        // Far from the last page and from every page shown before (the tiles kept reach three
        // screens away).
        page = (page + 97) % 500;
        GdkFrameClock* clock = gtk_widget_get_frame_clock(GTK_WIDGET(pageView.gobj()));
        const gint64 frameBefore = clock ? gdk_frame_clock_get_frame_counter(clock) : 0;
        const auto start = Clock::now();
        adjustment->set_value(pageView.layout().pageRect(page).y);
        // Complete in a frame drawn after the jump: the page is on screen.
        if (!spinUntil(
                [&] {
                    return pageView.isVisibleBandComplete() &&
                           (!clock || gdk_frame_clock_get_frame_counter(clock) > frameBefore + 1);
                },
                std::chrono::seconds(60)))
            return state.SkipWithError("the page never showed");
        const double ms = msSince(start);
        jumps.push_back(ms);
        state.SetIterationTime(ms / 1000);
    }
    state.counters["jump_p50_ms"] = quantile(jumps, 0.5);
    state.counters["jump_max_ms"] = quantile(jumps, 1);
}
BENCHMARK(BM_JumpToPage500Pages)
    ->Name("preview_pdfview/JumpToPage500Pages")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(20);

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
        if (view->model().phase() != ImageViewerModel::Phase::showing)
            return state.SkipWithError("the image did not decode");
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

} // namespace previewPdfviewBench
