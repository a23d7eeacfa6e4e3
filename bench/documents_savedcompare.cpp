// documents/SavedLengthAgain10MB: after a save, a key typed and deleted again in an edited 10 MB
// document brings the text back to the saved length, and the edited state asks whether the
// text equals the saved text. Target: no main-thread stretch over 16 ms (the compare must not
// read the whole text).

#include "documents/DocumentContentBuffer.h"

#include <benchmark/benchmark.h>

#include <memory>
#include <string>

namespace documentsSavedcompareBench {

using namespace penvarro;
using namespace penvarro::documents;

static void BM_SavedLengthAgain10MB(benchmark::State& state) {
    std::string text;
    while (text.size() < 10 * 1000 * 1000) text += "A line of prose with caf\xC3\xA9 and code { return 0; }\n";
    DocumentContentBuffer buffer;
    buffer.setSharedContent(std::make_shared<const std::string>(std::move(text)));
    (void)buffer.contentForEditing();
    const auto length = [&] { return platform::Utf16Text::utf16Length(*buffer.sharedContent()); };
    // Edits all over the text before the save (a replace-all, or text that arrived in parts):
    // every part of the edited copy is decoded, and the save writes the text made from it.
    for (std::int64_t at = 0, total = length(); at < total; at += 4096) buffer.applyChanges({{at, at + 1, "a"}}, total);
    const auto saved = buffer.sharedContent();
    const std::int64_t savedLength = length();
    bool equal = false;
    for (auto _ : state) {
        buffer.applyChanges({{100, 100, "x"}}, savedLength);
        benchmark::DoNotOptimize(buffer.contentEquals(saved));
        buffer.applyChanges({{100, 101, ""}}, savedLength + 1);
        equal = buffer.contentEquals(saved);
        benchmark::DoNotOptimize(equal);
    }
    if (!equal) state.SkipWithError("the text should equal the saved text again");
}
BENCHMARK(BM_SavedLengthAgain10MB)->Unit(benchmark::kMicrosecond);

} // namespace documentsSavedcompareBench
