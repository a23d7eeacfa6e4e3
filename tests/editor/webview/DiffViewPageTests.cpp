// The real editor page's inline diff: the lines it shows as removed are drawn as the text
// draws lines of their kind, in the text's own font and size.

#include "RealPageTest.h"

#include "editor/EditorValueTypes.h"

#include <chrono>
#include <string>
#include <vector>

namespace diffViewPageTests {

using namespace penvarro;
using namespace penvarro::editor;
using namespace penvarro::test;
using json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

// Each word is written once in the text and once in a line the text no longer has; the two
// lines are of one kind.
struct LinePair {
    const char* kind;
    const char* kept;
    const char* removed;
};

const std::vector<LinePair> kPairs = {
    {"heading", "keptheading", "goneheading"},
    {"line of a code block", "keptcode", "gonecode"},
    {"inline code", "keptinline", "goneinline"},
    {"plain line", "keptplain", "goneplain"},
};

const std::string kOriginal = "# Notes\n"
                              "\n"
                              "## keptheading here\n"
                              "## goneheading here\n"
                              "\n"
                              "Some keptplain words.\n"
                              "Some goneplain words.\n"
                              "\n"
                              "```js\n"
                              "let keptcode = 1;\n"
                              "let gonecode = 2;\n"
                              "```\n"
                              "\n"
                              "A line with `keptinline` code.\n"
                              "A line with `goneinline` code.\n";

std::string withoutRemovedLines() {
    std::string out;
    std::size_t at = 0;
    while (at < kOriginal.size()) {
        const auto end = kOriginal.find('\n', at) + 1;
        const auto line = kOriginal.substr(at, end - at);
        if (line.find("gone") == std::string::npos) out += line;
        at = end;
    }
    return out;
}

// For each word, the font family and size of the element that draws it: among the text's lines
// for a kept word, among the removed lines the diff shows for a removed one ("" when not shown).
constexpr const char* kReadFonts = R"JS(
const content = window.penvarroEditor.view.contentDOM;
const drawnIn = (selector, word) => {
  for (const line of content.querySelectorAll(selector)) {
    const walker = document.createTreeWalker(line, NodeFilter.SHOW_TEXT);
    for (let node; (node = walker.nextNode());) {
      if (!node.data.includes(word)) continue;
      const style = getComputedStyle(node.parentElement);
      return style.fontFamily + " at " + style.fontSize;
    }
  }
  return "";
};
const out = {};
for (const word of kept) out[word] = drawnIn(".cm-line", word);
for (const word of removed) out[word] = drawnIn(".cm-deletedLine", word);
return out;
)JS";

} // namespace

class DiffViewPageTest : public RealPageTest {};

TEST_F(DiffViewPageTest, ARemovedLineIsDrawnInTheFontAndSizeOfTheTextsLinesOfItsKind) {
    commit(withoutRemovedLines(), "notes.md", 1);
    view_->enterDiffMode(kOriginal, std::string("notes.md"), DiffModeType::inline_, DiffSource::git);
    ASSERT_TRUE(runMainLoopUntil([&] { return view_->diffModeType() == DiffModeType::inline_; }));

    json args = {{"kept", json::array()}, {"removed", json::array()}};
    for (const auto& pair : kPairs) {
        args["kept"].push_back(pair.kept);
        args["removed"].push_back(pair.removed);
    }
    // The page parses and styles the text in idle time: the fonts are read again until every
    // pair is drawn alike, and the last reading is what a failure shows.
    json fonts;
    const auto allAgree = [&] {
        auto answer = js(*view_, kReadFonts, args);
        if (!answer || !answer->is_object()) return false;
        fonts = *answer;
        for (const auto& pair : kPairs) {
            const auto kept = fonts.value(pair.kept, std::string());
            if (kept.empty() || kept != fonts.value(pair.removed, std::string())) return false;
        }
        return true;
    };
    runMainLoopUntil(allAgree);
    for (const auto& pair : kPairs) {
        const auto removed = fonts.value(pair.removed, std::string());
        EXPECT_FALSE(removed.empty()) << "the removed " << pair.kind << " is not shown";
        EXPECT_EQ(removed, fonts.value(pair.kept, std::string()))
            << "a removed " << pair.kind << " is drawn unlike the text's";
    }
}

} // namespace diffViewPageTests
