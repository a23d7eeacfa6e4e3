// The sidebar outline under a display (run penvarro_bench under xvfb-run; skips without one):
// scrolling 10,000 rows page by page, measured per GTK frame (from before-paint to after-paint
// on the window's frame clock), against a bare list of 10,000 labels measured the same way in
// the same run (run both with --benchmark_filter='sidebar_outline/'); expanding a folder of
// 10,000 loaded files until its first rows are mapped; one type-select key over 10,000 rows;
// and 10,000 lookups in the file icon cache with the cache's size.
#include "sidebar/FileIconCache.h"
#include "sidebar/SidebarHoverRow.h"
#include "sidebar/SidebarOutlineItem.h"
#include "sidebar/SidebarOutlineView.h"

#include "gtk_bench_support.h"

#include <benchmark/benchmark.h>
#include <gtk/gtk.h>
#include <gtkmm.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <unistd.h>
#include <vector>

namespace sidebarOutlineBench {

using namespace penvarro;
using sidebar::SidebarOutlineItem;
using sidebar::SidebarOutlineView;

namespace {

using Clock = std::chrono::steady_clock;

using bench::msSince;
using bench::spinUntil;

// What every benchmark here starts from: a window of a sidebar's size on the display, destroyed
// at the end. Without a display the benchmark is skipped and `available()` is false.
class SidebarWindow {
public:
    explicit SidebarWindow(benchmark::State& state) {
        if (!gdk_display_get_default()) {
            state.SkipWithError("no display");
            return;
        }
        window_ = std::make_unique<Gtk::Window>();
        window_->set_default_size(260, 700);
    }
    ~SidebarWindow() {
        if (window_) window_->destroy();
    }
    bool available() const { return window_ != nullptr; }
    Gtk::Window& window() { return *window_; }

    // Shows `child` (managed) in the window and runs the main loop until `ready`.
    void show(Gtk::Widget& child, const std::function<bool()>& ready) {
        window_->set_child(child);
        window_->present();
        spinUntil(ready);
    }
    // Shows an outline of `topLevel` (children from `children`) until its first row is mapped.
    SidebarOutlineView& showOutline(Glib::RefPtr<Gio::ListModel> topLevel,
                                    SidebarOutlineView::ChildrenProvider children = {}) {
        auto* outline = Gtk::make_managed<SidebarOutlineView>();
        outline->setContent(std::move(topLevel), std::move(children));
        show(*outline, [outline] { return outline->boundRow(0) && outline->boundRow(0)->get_mapped(); });
        return *outline;
    }

private:
    std::unique_ptr<Gtk::Window> window_;
};

// The frames of a window's frame clock: how many, and the longest (before-paint to after-paint).
struct FrameMeter {
    long frames = 0;
    double longestMs = 0;
    Clock::time_point start;
    GdkFrameClock* clock = nullptr;

    void attach(Gtk::Widget& widget) {
        clock = gtk_widget_get_frame_clock(widget.gobj());
        g_signal_connect(clock, "before-paint",
                         G_CALLBACK(+[](GdkFrameClock*, FrameMeter* m) { m->start = Clock::now(); }), this);
        g_signal_connect_after(clock, "after-paint", G_CALLBACK(+[](GdkFrameClock*, FrameMeter* m) {
                                   m->longestMs = std::max(m->longestMs, msSince(m->start));
                                   ++m->frames;
                               }),
                               this);
    }
    ~FrameMeter() {
        if (clock) g_signal_handlers_disconnect_by_data(clock, this);
    }
};

Glib::RefPtr<SidebarOutlineItem> fileItem(const std::string& folder, int i) {
    sidebar::SidebarItemCellConfiguration c;
    const std::string name = "note-" + std::to_string(i) + ".md";
    c.id = model::SidebarOutlineItemID::fileNode(platform::FileURL(folder + "/" + name));
    c.title = name;
    c.icon = sidebar::SidebarItemCellConfiguration::Icon{folder + "/" + name, false};
    c.url = platform::FileURL(folder + "/" + name);
    if (i % 7 == 0) c.gitStatus = git::GitFileStatus::modified;
    if (i % 11 == 0) c.fileTags = model::FileTagSet({"Red", "Work"}, std::nullopt, std::nullopt);
    return SidebarOutlineItem::create(std::move(c));
}

Glib::RefPtr<Gio::ListStore<SidebarOutlineItem>> files(const std::string& folder, int count) {
    auto store = Gio::ListStore<SidebarOutlineItem>::create();
    std::vector<Glib::RefPtr<SidebarOutlineItem>> items;
    for (int i = 0; i < count; ++i) items.push_back(fileItem(folder, i));
    store->splice(0, 0, items);
    return store;
}

// Scrolls `scrolled` page by page to the end and reports the longest frame.
void scrollPages(benchmark::State& state, Gtk::Window& window, Gtk::ScrolledWindow& scrolled) {
    FrameMeter meter;
    meter.attach(window);
    for (auto _ : state) {
        auto adjustment = scrolled.get_vadjustment();
        adjustment->set_value(0);
        const auto start = Clock::now();
        while (adjustment->get_value() + adjustment->get_page_size() < adjustment->get_upper()) {
            const long before = meter.frames;
            adjustment->set_value(adjustment->get_value() + adjustment->get_page_size());
            spinUntil([&] { return meter.frames > before; });
        }
        state.SetIterationTime(std::chrono::duration<double>(Clock::now() - start).count());
    }
    state.counters["longest_frame_ms"] = meter.longestMs;
    state.counters["frames"] = static_cast<double>(meter.frames);
}

void BM_Scroll10kRows(benchmark::State& state) {
    SidebarWindow window(state);
    if (!window.available()) return;
    auto& outline = window.showOutline(files("/nonexistent/bench", 10000));
    // The list has measured its rows once the adjustment spans more than a page.
    spinUntil([&] { return outline.get_vadjustment()->get_upper() > outline.get_vadjustment()->get_page_size(); });
    scrollPages(state, window.window(), outline);
}

void BM_Scroll10kRowsBare(benchmark::State& state) {
    SidebarWindow window(state);
    if (!window.available()) return;
    std::vector<Glib::ustring> names;
    for (int i = 0; i < 10000; ++i) names.push_back("note-" + std::to_string(i) + ".md");
    auto strings = Gtk::StringList::create(names);
    auto factory = Gtk::SignalListItemFactory::create();
    factory->signal_setup().connect(
        [](const Glib::RefPtr<Gtk::ListItem>& item) { item->set_child(*Gtk::make_managed<Gtk::Label>()); });
    factory->signal_bind().connect([](const Glib::RefPtr<Gtk::ListItem>& item) {
        auto* label = dynamic_cast<Gtk::Label*>(item->get_child());
        auto string = std::dynamic_pointer_cast<Gtk::StringObject>(item->get_item());
        if (label && string) label->set_text(string->get_string());
    });
    auto* list = Gtk::make_managed<Gtk::ListView>(Gtk::MultiSelection::create(strings), factory);
    auto* scrolled = Gtk::make_managed<Gtk::ScrolledWindow>();
    scrolled->set_child(*list);
    window.show(*scrolled, [&] { return list->get_mapped() && scrolled->get_vadjustment()->get_upper() > 0; });
    scrollPages(state, window.window(), *scrolled);
}

void BM_Expand10kChildren(benchmark::State& state) {
    SidebarWindow window(state);
    if (!window.available()) return;
    auto* outline = Gtk::make_managed<SidebarOutlineView>();
    window.show(*outline, [outline] { return outline->get_mapped(); });
    double longest = 0;
    for (auto _ : state) {
        sidebar::SidebarItemCellConfiguration c;
        c.id = model::SidebarOutlineItemID::fileNode(platform::FileURL("/nonexistent/bench/folder"));
        c.title = "folder";
        auto folder = SidebarOutlineItem::create(std::move(c));
        auto top = Gio::ListStore<SidebarOutlineItem>::create();
        top->append(folder);
        auto children = files("/nonexistent/bench/folder", 10000);
        outline->setContent(top, [&](const Glib::RefPtr<SidebarOutlineItem>& i) -> Glib::RefPtr<Gio::ListModel> {
            if (i == folder) return children;
            return {};
        });
        spinUntil([&] { return outline->boundRow(0) && outline->boundRow(0)->get_mapped(); });
        const auto start = Clock::now();
        outline->rowAt(0)->set_expanded(true);
        spinUntil([&] { return outline->boundRow(1) && outline->boundRow(1)->get_mapped(); });
        const double ms = msSince(start);
        longest = std::max(longest, ms);
        state.SetIterationTime(ms / 1000);
    }
    state.counters["longest_ms"] = longest;
}

void BM_TypeSelect10k(benchmark::State& state) {
    SidebarWindow window(state);
    if (!window.available()) return;
    auto& outline = window.showOutline(files("/nonexistent/bench", 10000));
    // Each key starts a new prefix (the clock moves two seconds per key) that no row matches,
    // so every key walks all 10,000 rows.
    auto now = Clock::now();
    outline.clock = [&] { return now; };
    double longest = 0;
    for (auto _ : state) {
        now += std::chrono::seconds(2);
        outline.selection()->unselect_all();
        const auto start = Clock::now();
        outline.handleKey({'z', model::KeyModifiers::none});
        longest = std::max(longest, msSince(start));
    }
    state.counters["longest_ms"] = longest;
}

void BM_IconLookup10k(benchmark::State& state) {
    SidebarWindow window(state);
    if (!window.available()) return;
    char pattern[] = "/tmp/penvarro-icons-XXXXXX";
    const std::string folder = mkdtemp(pattern);
    const char* extensions[] = {".md", ".txt", ".png", ".pdf", ".json", ".cpp"};
    std::vector<std::string> paths;
    for (int i = 0; i < 10000; ++i) {
        paths.push_back(folder + "/file-" + std::to_string(i) + extensions[i % 6]);
        std::ofstream(paths.back()) << "x";
    }
    sidebar::FileIconCache cache;
    for (const auto& p : paths) cache.icon(p, false);
    spinUntil([&] { return cache.entryCount() == paths.size(); }, std::chrono::seconds(120));
    for (auto _ : state) {
        for (const auto& p : paths) benchmark::DoNotOptimize(cache.icon(p, false));
    }
    state.counters["cache_bytes"] = static_cast<double>(cache.byteSize());
    state.counters["entries"] = static_cast<double>(cache.entryCount());
    std::filesystem::remove_all(folder);
}

} // namespace

BENCHMARK(BM_Scroll10kRows)
    ->Name("sidebar_outline/Scroll10kRows")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(BM_Scroll10kRowsBare)
    ->Name("sidebar_outline/Scroll10kRowsBare")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(2);
BENCHMARK(BM_Expand10kChildren)
    ->Name("sidebar_outline/Expand10kChildren")
    ->UseManualTime()
    ->Unit(benchmark::kMillisecond)
    ->Iterations(5);
BENCHMARK(BM_TypeSelect10k)->Name("sidebar_outline/TypeSelect10k")->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_IconLookup10k)->Name("sidebar_icons/Lookup10k")->Unit(benchmark::kMillisecond);

} // namespace sidebarOutlineBench
