// Image paste and drop on their real paths. editing_image_flows/PasteTIFF20MP converts a
// 20-megapixel TIFF (as a clipboard offers it) to PNG on a worker and stores it for a document,
// with a 1 ms heartbeat on the main loop: it reports the longest main-thread stretch (target
// under 16 ms) and the time to the stored file (target under 1 s).
// editing_image_flows/Download50MB fetches 50 MB from a SoupServer on 127.0.0.1 and stores them
// as a dropped web image; editing_image_flows/BareSoupFetch50MB makes the same transfer and
// writes it straight to a file: the floor (target within 1.3×). Run them in one invocation
// (--benchmark_filter=editing_image_flows/) so they share the machine's load.
#include "editing/ImageDownload.h"
#include "editing/ImageFlows.h"
#include "platform/Async.h"

#include <benchmark/benchmark.h>
#include <gdk/gdk.h>
#include <libsoup/soup.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>

namespace editingImageFlowsBench {

using namespace penvarro;

namespace {

using Clock = std::chrono::steady_clock;
namespace fs = std::filesystem;

// Made on the first call and reused for the rest of the process. The process id in the name keeps
// two runs at the same time out of each other's files.
fs::path scratchFolder() {
    static const fs::path dir = [] {
        auto path = fs::temp_directory_path() / ("penvarro-bench-images-" + std::to_string(::getpid()));
        fs::create_directories(path);
        return path;
    }();
    return dir;
}

// A 20-megapixel picture with some detail, as TIFF bytes.
const std::string& tiff20MP() {
    // Built once, on first use; callers fetch it before their timed loop, so the drawing and
    // encoding are not measured.
    static const std::string bytes = [] {
        const int width = 5000, height = 4000;
        std::string pixels(static_cast<std::size_t>(width) * height * 4, '\0');
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // Four bytes per pixel, row by row: x = 1, y = 2 starts at (2 × 5000 + 1) × 4 =
                // 40,004, and the whole buffer is 80,000,000 bytes. The byte order matches the
                // R8G8B8A8 format given to the texture.
                auto* p = &pixels[(static_cast<std::size_t>(y) * width + x) * 4];
                // The casts keep the low byte, so the red and green ramps repeat every 256 pixels:
                // x = 300 gives 44.
                p[0] = static_cast<char>(x);
                p[1] = static_cast<char>(y);
                p[2] = static_cast<char>(x ^ y);
                p[3] = '\xff';
            }
        // g_bytes_new_take frees its memory with g_free, so it needs a GLib allocation of its own
        // and can't take over the string's buffer.
        GBytes* data = g_bytes_new_take(g_memdup2(pixels.data(), pixels.size()), pixels.size());
        GdkTexture* texture = gdk_memory_texture_new(width, height, GDK_MEMORY_R8G8B8A8, data, width * 4);
        // The texture holds its own reference to the bytes, so this one can go at once.
        g_bytes_unref(data);
        GBytes* encoded = gdk_texture_save_to_tiff_bytes(texture);
        g_object_unref(texture);
        gsize size = 0;
        const auto* raw = static_cast<const char*>(g_bytes_get_data(encoded, &size));
        // Copied out before the unref below, because `raw` points into memory that `encoded` owns.
        std::string out(raw, size);
        g_bytes_unref(encoded);
        return out;
    }();
    return bytes;
}

// Runs the main loop until `done` with a 1 ms heartbeat; the longest gap between beats.
double spinWithHeartbeat(const std::function<bool()>& done) {
    auto last = Clock::now();
    double longest = 0;
    // The iterations below block, so without this timer a quiet wait for a worker would look like
    // one long stretch. With it the loop wakes about every millisecond, and a much larger gap
    // means that something held the main thread: a 12 ms dispatch shows as a gap of at least 12
    // ms.
    guint beat = g_timeout_add(
        1,
        [](gpointer data) -> gboolean {
            (void)data;
            return G_SOURCE_CONTINUE;
        },
        nullptr);
    while (!done()) {
        g_main_context_iteration(nullptr, TRUE);
        const auto now = Clock::now();
        longest = std::max(longest, std::chrono::duration<double, std::milli>(now - last).count());
        last = now;
    }
    g_source_remove(beat);
    return longest;
}

// Answers every request with the same body of `bytes` filler characters. The server runs on the
// main loop of the thread that creates it, so its sending shares that thread with the code being
// measured and shows in the heartbeat's gaps.
class FixedResponder {
public:
    explicit FixedResponder(std::size_t bytes) : body_(bytes, 'x') {
        server_ = soup_server_new(nullptr, nullptr);
        soup_server_add_handler(server_, nullptr, &FixedResponder::handle, this, nullptr);
        // Port 0 lets the system pick a free port, which is then read back from the server's own
        // list of addresses.
        soup_server_listen_local(server_, 0, SOUP_SERVER_LISTEN_IPV4_ONLY, nullptr);
        GSList* uris = soup_server_get_uris(server_);
        port_ = g_uri_get_port(static_cast<GUri*>(uris->data));
        g_slist_free_full(uris, reinterpret_cast<GDestroyNotify>(g_uri_unref));
    }
    ~FixedResponder() {
        // The server goes before `body_` is destroyed, since responses point into that string.
        soup_server_disconnect(server_);
        g_object_unref(server_);
    }
    std::string url() const { return "http://127.0.0.1:" + std::to_string(port_) + "/big.png"; }

private:
    static void handle(SoupServer*, SoupServerMessage* message, const char*, GHashTable*, gpointer data) {
        auto* self = static_cast<FixedResponder*>(data);
        soup_server_message_set_status(message, 200, nullptr);
        // SOUP_MEMORY_STATIC sends from `body_` without a copy, so the string must stay unchanged
        // and alive as long as the server does.
        soup_server_message_set_response(message, "image/png", SOUP_MEMORY_STATIC, self->body_.data(),
                                         self->body_.size());
    }
    std::string body_;
    SoupServer* server_ = nullptr;
    int port_ = 0;
};

// 52,428,800 bytes.
constexpr std::size_t fiftyMB = 50u * 1024u * 1024u;

void PasteTIFF20MP(benchmark::State& state) {
    const std::string& tiff = tiff20MP();
    const auto folder = scratchFolder() / "paste";
    fs::create_directories(folder);
    const platform::FileURL document(folder / "notes.md");
    double longest = 0;
    for (auto _ : state) {
        bool finished = false;
        // Lives outside the coroutine so that the check after the wait can see whether the
        // conversion gave a picture.
        std::optional<std::string> png;
        platform::detach([&]() -> platform::Task<void> {
            auto converting = editing::pastedPNG(tiff, false);
            png = co_await std::move(converting);
            editing::ImageFlowTarget target;
            target.documentURL = document;
            auto pasting = editing::handleImagePaste(png, target, model::ImageSettings::Snapshot{});
            co_await std::move(pasting);
            // Set last, after both the conversion and the store, so the measured time covers the
            // two together. The coroutine writes to this iteration's locals, which is why the loop
            // must not go on before this is set.
            finished = true;
        });
        longest = std::max(longest, spinWithHeartbeat([&] { return finished; }));
        state.PauseTiming();
        if (!png) state.SkipWithError("the TIFF did not convert");
        // Removing the stored picture, outside the timing, gives each iteration the same empty
        // start.
        fs::remove_all(folder / "assets");
        state.ResumeTiming();
    }
    state.counters["longest_main_thread_ms"] = longest;
    state.counters["tiff_MB"] = static_cast<double>(tiff.size()) / (1024.0 * 1024.0);
}

void Download50MB(benchmark::State& state) {
    FixedResponder server(fiftyMB);
    const auto folder = scratchFolder() / "download";
    fs::create_directories(folder);
    const platform::FileURL document(folder / "notes.md");
    auto downloader = editing::makeImageDownloader();
    model::ImageSettings::Snapshot settings;
    // This benchmark needs the web image stored beside the document; the check on the reference
    // below fails the run if it was not.
    settings.applyToOnline = true;
    double longest = 0;
    for (auto _ : state) {
        bool finished = false;
        std::string reference;
        platform::detach([&]() -> platform::Task<void> {
            auto making = editing::dropMarkdownForWebImage(server.url(), true, document, {}, settings, downloader);
            reference = co_await std::move(making);
            finished = true;
        });
        longest = std::max(longest, spinWithHeartbeat([&] { return finished; }));
        state.PauseTiming();
        // The returned Markdown must point into the assets folder; any other reference means the
        // image was not stored.
        if (reference.find("assets/") == std::string::npos) state.SkipWithError("not stored");
        fs::remove_all(folder / "assets");
        state.ResumeTiming();
    }
    state.counters["longest_main_thread_ms"] = longest;
}

void BareSoupFetch50MB(benchmark::State& state) {
    FixedResponder server(fiftyMB);
    const auto target = scratchFolder() / "bare.png";
    SoupSession* session = soup_session_new();
    for (auto _ : state) {
        bool finished = false;
        SoupMessage* message = soup_message_new("GET", server.url().c_str());
        // The callback is a plain C function pointer and can't capture, so it gets what it needs
        // through this struct. The struct lives on this iteration's stack, which holds because the
        // wait below lasts until the callback has run.
        struct Done {
            bool* finished;
            fs::path target;
        } done{&finished, target};
        soup_session_send_and_read_async(
            session, message, G_PRIORITY_DEFAULT, nullptr,
            [](GObject* source, GAsyncResult* result, gpointer data) {
                auto* d = static_cast<Done*>(data);
                GBytes* bytes = soup_session_send_and_read_finish(SOUP_SESSION(source), result, nullptr);
                if (bytes) {
                    gsize size = 0;
                    const auto* raw = static_cast<const char*>(g_bytes_get_data(bytes, &size));
                    // The write happens inside the callback on the main thread, so it is part of
                    // the measured time.
                    g_file_set_contents(d->target.c_str(), raw, static_cast<gssize>(size), nullptr);
                    g_bytes_unref(bytes);
                }
                *d->finished = true;
            },
            &done);
        spinWithHeartbeat([&] { return finished; });
        g_object_unref(message);
        state.PauseTiming();
        fs::remove(target);
        state.ResumeTiming();
    }
    g_object_unref(session);
}

} // namespace

// Real time, because much of the work happens off the main thread or in waiting, which the main
// thread's CPU time would leave out. The same holds for the two below.
BENCHMARK(PasteTIFF20MP)->Name("editing_image_flows/PasteTIFF20MP")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(Download50MB)->Name("editing_image_flows/Download50MB")->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BareSoupFetch50MB)
    ->Name("editing_image_flows/BareSoupFetch50MB")
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

} // namespace editingImageFlowsBench
