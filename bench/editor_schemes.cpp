// The editor's URL schemes: page answers, nonce rewriting, image cache hits and image reads.
#include "editor/EditorChunkLoader.h"
#include "editor/EditorImageLoader.h"
#include "editor/EditorImageResolver.h"

#include <benchmark/benchmark.h>
#include <glib.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>

namespace editorSchemesBench {

using namespace penvarro::editor;

namespace {

// A scratch folder with a page folder (index.html, a 1 MB script) and a 1 MB image.
const std::filesystem::path& benchFolder() {
    // The lambda runs once, on the first call, and all the benchmarks here then share the same
    // folder.
    static std::filesystem::path folder = [] {
        gchar* dir = g_dir_make_tmp("penvarro-bench-XXXXXX", nullptr);
        std::filesystem::path root(dir);
        g_free(dir);
        std::filesystem::create_directories(root / "TolvEditor");
        std::string page = "<!doctype html><html><head><meta charset=\"utf-8\">";
        for (int i = 0; i < 4; ++i) page += "<script>window.x" + std::to_string(i) + " = 1;</script>";
        page += "<script type=\"module\" src=\"main.js\"></script><link rel=\"stylesheet\" href=\"app.css\">";
        page += "</head><body>" + std::string(4000, ' ') + "</body></html>";
        std::ofstream(root / "TolvEditor/index.html") << page;
        // Exactly 1,048,576 bytes, the figure the script benchmark reports as bytes processed per
        // iteration.
        std::ofstream(root / "TolvEditor/main.js") << std::string(1 << 20, 'x');
        // The document lies beside image.png, so the relative path image.png can be found from it.
        std::ofstream(root / "doc.md") << "![](image.png)";
        std::ofstream(root / "image.png") << std::string(1 << 20, 'p');
        // A separate copy is needed because `folder` is not yet initialised here. Its destructor
        // is registered after the handler below and so runs before it.
        static const std::string* toRemove = new std::string(root.string()); // outlives static destructors
        // atexit takes a plain function pointer, so the lambda can capture nothing and reaches the
        // path through the static pointer. The error_code form of remove_all reports failure
        // without throwing, which at exit would end the program abruptly.
        std::atexit([] {
            std::error_code ec;
            std::filesystem::remove_all(*toRemove, ec);
        });
        return root;
    }();
    return folder;
}

// The program's loader, over the bench's folder: it takes its folder from PENVARRO_RESOURCES
// as it is made, and the variable is put back at once for the other benchmarks.
EditorChunkLoader benchLoader() {
    const char* previous = std::getenv("PENVARRO_RESOURCES");
    // Copied before setenv, which may invalidate the pointer from getenv. The optional also keeps
    // a variable that was unset apart from one that was set but empty, so each is put back as it
    // was.
    const std::optional<std::string> saved = previous ? std::optional<std::string>(previous) : std::nullopt;
    setenv("PENVARRO_RESOURCES", benchFolder().c_str(), 1);
    EditorChunkLoader loader;
    if (saved)
        setenv("PENVARRO_RESOURCES", saved->c_str(), 1);
    else
        unsetenv("PENVARRO_RESOURCES");
    return loader;
}

void BM_ChunkLoaderServeIndexHtml(benchmark::State& state) {
    // Made outside the loop, so neither the scratch folder nor the loader's setup is timed.
    EditorChunkLoader loader = benchLoader();
    for (auto _ : state) {
        auto r = loader.serveResource("chunk-loader://editor/index.html");
        benchmark::DoNotOptimize(r);
    }
}
BENCHMARK(BM_ChunkLoaderServeIndexHtml);

void BM_ChunkLoaderServe1MBScript(benchmark::State& state) {
    EditorChunkLoader loader = benchLoader();
    for (auto _ : state) {
        auto r = loader.serveResource("chunk-loader://editor/main.js");
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(state.iterations() * (1 << 20));
}
BENCHMARK(BM_ChunkLoaderServe1MBScript);

// Each line is 53 bytes with one script tag, so the loop ends at 3,865 lines, 204,845 bytes, and
// as many tags to rewrite. The rate uses that real size, not the nominal 200 KB.
void BM_AddScriptNonces200KB(benchmark::State& state) {
    std::string html;
    while (html.size() < 200 * 1024) html += "<div class=\"x\">text</div><script>var a = 1;</script>\n";
    for (auto _ : state) {
        auto out = EditorChunkLoader::addScriptNonces(html, "abcdefghijklmnopqrstuv==");
        benchmark::DoNotOptimize(out);
    }
    state.SetBytesProcessed(state.iterations() * static_cast<int64_t>(html.size()));
}
BENCHMARK(BM_AddScriptNonces200KB);

void BM_ImageLoaderCacheHit1MB(benchmark::State& state) {
    EditorImageLoader loader;
    loader.setCurrentDocumentURL(penvarro::platform::FileURL(benchFolder() / "doc.md"));
    // The EditorImageResolver is a temporary that is gone after this line, so what resolver()
    // returns has to work without it.
    loader.setResolver(EditorImageResolver().resolver());
    bool answered = false;
    // This first request fills the cache. Its answer may come through the main context, so the
    // loop after it runs that context, blocking between events, until the callback has fired.
    loader.start("image-loader://v1/img?path=image.png", [&](SchemeResponse) { answered = true; });
    while (!answered) g_main_context_iteration(nullptr, TRUE);
    for (auto _ : state) {
        SchemeResponse response;
        // Counts on a cached image being answered before start returns: the main context is not
        // run here, and `response` is captured by reference and lives for this iteration only.
        loader.start("image-loader://v1/img?path=image.png", [&](SchemeResponse r) { response = std::move(r); });
        benchmark::DoNotOptimize(response);
    }
}
BENCHMARK(BM_ImageLoaderCacheHit1MB);

// Calls the resolver directly, with no loader and so no cache between, which gives the cost of the
// read alone.
void BM_ImageResolverRead1MB(benchmark::State& state) {
    EditorImageResolver resolver;
    penvarro::platform::FileURL doc(benchFolder() / "doc.md");
    for (auto _ : state) {
        auto r = resolver.loadEditorImage(doc, "image.png");
        benchmark::DoNotOptimize(r);
    }
    state.SetBytesProcessed(state.iterations() * (1 << 20));
}
BENCHMARK(BM_ImageResolverRead1MB);

void BM_ImageLoaderMissThroughBackgroundRead1MB(benchmark::State& state) {
    EditorImageLoader loader;
    loader.setCurrentDocumentURL(penvarro::platform::FileURL(benchFolder() / "doc.md"));
    loader.setResolver(EditorImageResolver().resolver());
    for (auto _ : state) {
        // Without this the second iteration would find the image in the cache. The clearing is
        // part of the measured time.
        loader.clearCache();
        // A fresh flag for each request. The wait below ends only once the callback has set it, so
        // the captured reference is still valid when it is used.
        bool answered = false;
        loader.start("image-loader://v1/img?path=image.png", [&](SchemeResponse) { answered = true; });
        while (!answered) g_main_context_iteration(nullptr, TRUE);
    }
}
BENCHMARK(BM_ImageLoaderMissThroughBackgroundRead1MB);

} // namespace

} // namespace editorSchemesBench
