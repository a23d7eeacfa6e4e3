// PDF export of an editor's document under a real display (run penvarro_bench under xvfb-run;
// skips without one). Uses the built editor page (<build>/TolvEditor/, or PENVARRO_RESOURCES).
// - preview_export/Export50Pages: a document of about 50 pages from the export's start to the
//   finished PDF's bytes, against preview_export/PrintOnly50Pages (the same prepared and marked
//   layout printed once by WebKit, no re-drawing or links; run both in one invocation: the
//   target is within 2x of it).
// - preview_export/Export500Pages: the same for about 500 pages.
// Each reports the pages made and the process's peak resident memory while it ran (target under
// 300 MB; the web process that prints is apart from it).
#include "editor/EditorWebView.h"
#include "preview/PDFExport.h"
#include "preview/PDFExportFlow.h"
#include "preview/PDFExportWebView.h"
#include "../tests/support/EditorWebViewTestAccess.h"

#include <benchmark/benchmark.h>
#include <glib.h>
#include <gtk/gtk.h>
#include <poppler.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <optional>
#include <string>
#include <vector>

namespace previewExportBench {

using namespace penvarro;
using namespace penvarro::preview;

namespace {

using Clock = std::chrono::steady_clock;

bool displayReady() {
    static const bool ok = [] {
        // Named as the program is: GTK lists printed files under the program's name (which the
        // export then takes out again), and does nothing for a program without one.
        if (!g_get_application_name()) g_set_prgname("penvarro");
        return gtk_init_check();
    }();
    return ok;
}

bool spinUntil(const std::function<bool()>& done, std::chrono::seconds timeout) {
    const auto deadline = Clock::now() + timeout;
    while (!done()) {
        if (Clock::now() > deadline) return false;
        g_main_context_iteration(nullptr, TRUE);
    }
    return true;
}

// The process's peak resident memory in MB (VmHWM).
double peakResidentMB() {
    std::ifstream status("/proc/self/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmHWM:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    }
    return 0;
}

// Starts the peak over from the present resident memory, so each benchmark reports its own peak
// and not an earlier one's in the same process.
void resetPeakResident() {
    std::ofstream("/proc/self/clear_refs") << "5";
}

// About `pages` export pages of Markdown: headings, wrapped paragraphs with links, lists.
std::string documentOf(int pages) {
    std::string text = "# Export benchmark\n\n";
    for (int i = 0; i < pages * 13; ++i) {
        if (i % 12 == 0) text += "## Section " + std::to_string(i / 12) + "\n\n";
        text += "Paragraph " + std::to_string(i) + " holds [a link](https://example.org/" + std::to_string(i) +
                ") and *emphasis*, and enough ordinary words to wrap onto a second and a third line in the "
                "export layout, the way notes and articles do.\n\n";
        if (i % 5 == 0) text += "- one item\n- another item\n\n";
    }
    return text;
}

// A window with a ready editor holding the document.
struct ExportBench {
    GtkWidget* window = nullptr;
    std::shared_ptr<editor::EditorWebView> view;

    bool open(const std::string& text) {
        // A cold page on a busy machine can take longer than the program's few seconds to report
        // ready, and the reload that follows would drop the document.
        editor::EditorWebViewTestAccess::readyTimeout() = std::chrono::minutes(2);
        view = editor::EditorWebView::create();
        view->loadEditorPage();
        window = gtk_window_new();
        gtk_window_set_default_size(GTK_WINDOW(window), 1000, 800);
        gtk_window_set_child(GTK_WINDOW(window), view->gtkWidget());
        gtk_window_present(GTK_WINDOW(window));
        if (!spinUntil([&] { return view->isEditorReady(); }, std::chrono::seconds(120))) return false;
        view->beginContentLoad(1);
        std::optional<bool> committed;
        view->commitContentLoad(std::make_shared<const std::string>(text), "bench.md", 1, {},
                                [&](editor::WebModuleBridge::Outcome<bool> o) { committed = o && *o; });
        return spinUntil([&] { return committed.has_value(); }, std::chrono::seconds(120)) && *committed;
    }
    ~ExportBench() {
        if (window) {
            gtk_window_set_child(GTK_WINDOW(window), nullptr);
            gtk_window_destroy(GTK_WINDOW(window));
        }
        view.reset();
    }
};

int pageCount(const std::string& bytes) {
    GBytes* data = g_bytes_new(bytes.data(), bytes.size());
    PopplerDocument* doc = poppler_document_new_from_bytes(data, nullptr, nullptr);
    g_bytes_unref(data);
    if (!doc) return -1;
    const int pages = poppler_document_get_n_pages(doc);
    g_object_unref(doc);
    return pages;
}

// The export's page calls, timed one by one (what is left of the whole is the assembly).
class TimedPage final : public PDFExportPage {
public:
    explicit TimedPage(std::unique_ptr<PDFExportPage> page) : page_(std::move(page)) {}
    double prepareMs = 0, paginateMs = 0, printMs = 0, finishMs = 0;

    platform::Task<std::optional<nlohmann::json>> prepare(double contentWidth) override {
        const auto start = Clock::now();
        auto reply = co_await page_->prepare(contentWidth);
        prepareMs += msSince(start);
        co_return reply;
    }
    platform::Task<std::vector<double>> paginate(std::vector<double> ends) override {
        const auto start = Clock::now();
        auto starts = co_await page_->paginate(std::move(ends));
        paginateMs += msSince(start);
        co_return starts;
    }
    platform::Task<double> print(std::string path, double pageHeight) override {
        const auto start = Clock::now();
        const double scale = co_await page_->print(std::move(path), pageHeight);
        printMs += msSince(start);
        co_return scale;
    }
    platform::Task<void> showSlice(PDFExportRect slice) override { co_await page_->showSlice(slice); }
    platform::Task<void> finish() override {
        const auto start = Clock::now();
        co_await page_->finish();
        finishMs += msSince(start);
    }

private:
    static double msSince(Clock::time_point start) {
        return std::chrono::duration<double, std::milli>(Clock::now() - start).count();
    }
    std::unique_ptr<PDFExportPage> page_;
};

void runExport(benchmark::State& state, int pages) {
    if (!displayReady()) return state.SkipWithError("no display (run under xvfb-run)");
    resetPeakResident();
    ExportBench bench;
    if (!bench.open(documentOf(pages))) return state.SkipWithError("the editor page did not take the document");
    int made = 0;
    TimedPage page(makeWebViewPDFExportPage(bench.view));
    const auto settle = makeWebViewPDFExportPage(bench.view);
    double totalMs = 0;
    for (auto _ : state) {
        std::string bytes;
        try {
            // Untimed: a round trip to the page, which answers once done with what the run before
            // left it (the editor laid out again), as a page is when the user asks for an export.
            platform::runBlocking(settle->finish(), std::chrono::seconds(60));
        } catch (const std::exception& e) {
            return state.SkipWithError(e.what());
        }
        const auto start = Clock::now();
        try {
            bytes = platform::runBlocking(runPDFExport(page), std::chrono::seconds(900));
        } catch (const std::exception& e) {
            return state.SkipWithError(e.what());
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - start).count();
        totalMs += seconds * 1000;
        state.SetIterationTime(seconds);
        made = pageCount(bytes);
        state.counters["pdf_mb"] = static_cast<double>(bytes.size()) / (1024.0 * 1024.0);
    }
    state.counters["pages"] = made;
    state.counters["peak_rss_mb"] = peakResidentMB();
    using benchmark::Counter;
    state.counters["prepare_ms"] = Counter(page.prepareMs, Counter::kAvgIterations);
    state.counters["paginate_ms"] = Counter(page.paginateMs, Counter::kAvgIterations);
    state.counters["print_ms"] = Counter(page.printMs, Counter::kAvgIterations);
    state.counters["finish_ms"] = Counter(page.finishMs, Counter::kAvgIterations);
    state.counters["assembly_ms"] = Counter(totalMs - page.prepareMs - page.paginateMs - page.printMs - page.finishMs,
                                            Counter::kAvgIterations);
}

void BM_Export50Pages(benchmark::State& state) {
    runExport(state, 50);
}
BENCHMARK(BM_Export50Pages)
    ->Name("preview_export/Export50Pages")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_PrintOnly50Pages(benchmark::State& state) {
    if (!displayReady()) return state.SkipWithError("no display (run under xvfb-run)");
    resetPeakResident();
    ExportBench bench;
    if (!bench.open(documentOf(50))) return state.SkipWithError("the editor page did not take the document");
    auto page = makeWebViewPDFExportPage(bench.view);
    int printed = 0;
    for (auto _ : state) {
        // Untimed: the layout prepared and marked exactly as the export does it.
        std::vector<PDFExportPageSlice> slices;
        try {
            auto reply = platform::runBlocking(page->prepare(kPDFExportContentWidth), std::chrono::seconds(300));
            const auto metrics = readPDFExportReply(reply);
            slices = makePDFExportPageSlices(metrics.lineBreaks, metrics.width, metrics.height, kPDFExportContentWidth,
                                             kPDFExportContentHeight);
            std::vector<double> ends;
            for (std::size_t i = 0; i + 1 < slices.size(); ++i) ends.push_back(slices[i].rect.maxY());
            slices = startPDFExportPagesAt(std::move(slices),
                                           platform::runBlocking(page->paginate(ends), std::chrono::seconds(300)));
        } catch (const std::exception& e) {
            return state.SkipWithError(e.what());
        }
        char* folder = g_dir_make_tmp("penvarro-bench-print-XXXXXX", nullptr);
        if (!folder) return state.SkipWithError("no temporary folder");
        const std::string path = std::string(folder) + "/printed.pdf";
        g_free(folder);

        const auto start = Clock::now();
        try {
            platform::runBlocking(page->print(path, kPDFExportContentHeight), std::chrono::seconds(900));
        } catch (const std::exception& e) {
            return state.SkipWithError(e.what());
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());

        std::ifstream in(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        printed = pageCount(bytes);
        std::error_code ignored;
        std::filesystem::remove_all(std::filesystem::path(path).parent_path(), ignored);
        platform::runBlocking(page->finish(), std::chrono::seconds(60));
        state.counters["slices"] = static_cast<double>(slices.size());
    }
    state.counters["pages"] = printed;
    state.counters["peak_rss_mb"] = peakResidentMB();
}
BENCHMARK(BM_PrintOnly50Pages)
    ->Name("preview_export/PrintOnly50Pages")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(3);

void BM_Export500Pages(benchmark::State& state) {
    runExport(state, 500);
}
BENCHMARK(BM_Export500Pages)
    ->Name("preview_export/Export500Pages")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(1);

} // namespace

} // namespace previewExportBench
