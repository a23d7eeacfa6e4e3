// Seeded random edits made in the real editor page (the built "TolvEditor/") as editor
// transactions, checked against the program's copy after every batch: the two copies must
// never drift, whatever the edits touch (surrogate pairs, line breaks of either spelling,
// combining marks, CJK), however they are grouped (multi-range changes, large pastes, the
// page's own undo and redo, edits made while a post is in flight) and when a new version is
// committed while edits are still pending.
//
// A failure names its seed; PENVARRO_RANDOM_EDITS_SEED=<n> replays that one seed alone.

#include "RealPageTest.h"

#include "editor/EditorModuleCore.h"
#include "platform/Log.h"
#include "EditorWebViewTestAccess.h"

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

namespace pageRandomEditsTests {

using namespace penvarro;
using namespace penvarro::editor;
using namespace penvarro::test;
using json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

std::vector<std::uint32_t> seeds(std::vector<std::uint32_t> defaults) {
    if (const char* forced = std::getenv("PENVARRO_RANDOM_EDITS_SEED")) {
        return {static_cast<std::uint32_t>(std::strtoul(forced, nullptr, 10))};
    }
    return defaults;
}

// The page's side of one batch. A small seeded generator picks edits against the live
// document; positions lean towards surrogate halves, line breaks and combining marks. Between
// edits the script sometimes yields a microtask (the previous set is then posted and in flight
// while the next edits are made) or a timer turn (the post may be answered meanwhile). It
// returns once nothing is pending or in flight.
constexpr const char* kRandomEditor = R"JS(
const ed = window.penvarroEditor;
let state = seed >>> 0;
const rnd = () => {
  state = (state + 0x6d2b79f5) >>> 0;
  let t = state;
  t = Math.imul(t ^ (t >>> 15), t | 1);
  t ^= t + Math.imul(t ^ (t >>> 7), t | 61);
  return ((t ^ (t >>> 14)) >>> 0) / 4294967296;
};
const int = (n) => Math.floor(rnd() * n);
const pick = (list) => list[int(list.length)];
const pieces = ["a", "xyz", " ", "word ", "\n", "\r", "\r\n", "\ud83d\ude00", "\ud83d\udc69\u200d\ud83d\udc69\u200d\ud83d\udc67",
  "\ud834\udd1e", "\u00e9", "e\u0301", "\u0301", "\u0308", "\u6f22\u5b57", "\u4e2d\u6587\u30c6\u30ad\u30b9\u30c8",
  "\ud55c\uad6d\uc5b4", "\u20ac", "\t", "# ", "- [ ] ", "**", "`", "\ud83d", "\ude00"];
const text = (max) => {
  let out = "";
  for (let n = 1 + int(max); n > 0; n--) out += pick(pieces);
  return out;
};
const special = (c) => (c >= 0xd800 && c <= 0xdfff) || c === 10 || c === 13 || (c >= 0x300 && c <= 0x36f);
const pos = () => {
  const doc = ed.view.state.doc;
  const p = int(doc.length + 1);
  if (rnd() < 0.5) {
    const around = doc.sliceString(p, Math.min(doc.length, p + 64));
    for (let i = 0; i < around.length; i++) {
      if (special(around.charCodeAt(i))) return p + i + int(2);
    }
  }
  return p;
};
const range = (max) => {
  const a = pos();
  return [a, Math.min(ed.view.state.doc.length, a + int(max + 1))];
};
const stats = { edits: 0, whileInFlight: 0, undos: 0, multi: 0, pastes: 0 };
const edit = (spec) => {
  if (ed.reporter.inFlight.size > 0) stats.whileInFlight++;
  stats.edits++;
  ed.view.dispatch(spec);
};
const one = () => {
  const view = ed.view;
  const r = rnd();
  if (view.state.doc.length > 30000) {
    const from = int(1000);
    edit({ changes: { from, to: from + 20000 }, userEvent: "delete" });
  } else if (r < 0.25) {
    const a = pos();
    edit({ changes: { from: a, insert: text(3) }, selection: { anchor: a }, userEvent: "input.type" });
  } else if (r < 0.4) {
    const [a, b] = range(6);
    edit({ changes: { from: a, to: b }, userEvent: "delete" });
  } else if (r < 0.5) {
    const [a, b] = range(10);
    edit({ changes: { from: a, to: b, insert: text(4) }, userEvent: "input.type" });
  } else if (r < 0.62) {
    // Several changes in one transaction, in start-document positions.
    const n = 2 + int(4);
    const points = Array.from({ length: 2 * n }, () => pos()).sort((x, y) => x - y);
    const changes = [];
    for (let i = 0; i < n; i++) {
      const from = points[2 * i];
      const to = rnd() < 0.5 ? from : points[2 * i + 1];
      if (changes.length && changes[changes.length - 1].to > from) continue;
      changes.push({ from, to, insert: rnd() < 0.3 ? "" : text(2) });
    }
    stats.multi++;
    edit({ changes, userEvent: "input.type" });
  } else if (r < 0.67) {
    // Multi-cursor typing through the editor's own selection replacement.
    const cursors = Array.from({ length: 2 + int(3) }, () => pos());
    const Selection = view.state.selection.constructor;
    const points = [...new Set(cursors)].sort((x, y) => x - y);
    view.dispatch({ selection: Selection.create(points.map((p) => Selection.cursor(p))) });
    stats.multi++;
    edit({ ...view.state.replaceSelection(text(2)), userEvent: "input.type" });
  } else if (r < 0.72) {
    let paste = "";
    const size = 2000 + int(12000);
    while (paste.length < size) paste += text(8);
    const [a, b] = range(200);
    stats.pastes++;
    edit({ changes: { from: a, to: b, insert: paste }, userEvent: "input.paste" });
  } else if (r < 0.8) {
    // Through the program's insertion call: offsets in the real text, line breaks normalised.
    const length = webModules.core.getEditorText().length;
    const from = int(length + 1);
    const to = Math.min(length, from + int(5));
    if (ed.reporter.inFlight.size > 0) stats.whileInFlight++;
    stats.edits++;
    webModules.core.insertText({ text: text(3), from, to });
  } else if (r < 0.9) {
    if (ed.reporter.inFlight.size > 0) stats.whileInFlight++;
    stats.undos++;
    for (let n = 1 + int(3); n > 0; n--) webModules.core.undo({ fallbackToFileUndo: false });
  } else {
    if (ed.reporter.inFlight.size > 0) stats.whileInFlight++;
    stats.undos++;
    for (let n = 1 + int(2); n > 0; n--) webModules.core.redo({ fallbackToFileUndo: false });
  }
};
for (let i = 0; i < count; i++) {
  one();
  const wait = rnd();
  if (wait < 0.3) await Promise.resolve();
  else if (wait < 0.45) await new Promise((r) => setTimeout(r, 0));
}
if (!settle) return stats;
await ed.reporter.idle();
const t = webModules.core.getEditorText();
return { text: window.__wellFormed(t), length: t.length, inFlight: ed.reporter.inFlight.size > 0, stats };
)JS";

// Starts a stream of random edits on later timer turns and returns at once; the stream's end
// is awaited through window.__stream.
constexpr const char* kStartStream = R"JS(
const body = window.__randomEditor;
window.__stream = (async () => {
  await new Promise((r) => setTimeout(r, 0));
  return await body(seed, count, false);
})();
return true;
)JS";

class PageRandomEditsTest : public RealPageTest {
protected:
    void SetUp() override {
        RealPageTest::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // Watch the copy's own checks, next to the view's own listeners.
        hooks_ = ViewHooks::on(*view_);
        // The numbers are in the program's own error line ("Incremental sync ...") in the output.
        hooks_->contentDrift = [this] { faults_.push_back("the copy's length drifted from the page's"); };
        hooks_->chainBroken = [this] { faults_.push_back("the chain of change sets broke"); };
        // The page's text may hold lone surrogate halves (edits split pairs); the program keeps
        // each as U+FFFD, and so does this view of the page's text for the comparison.
        js(*view_, "window.__wellFormed = (t) => t.replace(/[\\ud800-\\udbff](?![\\udc00-\\udfff])|"
                   "(?<![\\ud800-\\udbff])[\\udc00-\\udfff]/g, '\\ufffd');");
        // The generator, once, as a page function the stream can call too.
        js(*view_, std::string("window.__randomEditor = async (seed, count, settle) => {\n") + kRandomEditor + "\n};");
    }
    // One batch of `count` random edits; on return the page has nothing pending or in flight,
    // so the program must already hold exactly the page's text.
    json batch(std::uint32_t seed, int count) {
        auto answer = js(*view_, "return await window.__randomEditor(seed, count, true);",
                         json{{"seed", seed}, {"count", count}});
        if (!answer || !answer->is_object()) {
            ADD_FAILURE() << "the batch gave no answer: " << (answer ? answer->dump() : std::string("none"));
            return json::object();
        }
        EXPECT_FALSE((*answer)["inFlight"].get<bool>());
        expectCopyIs(*answer);
        return (*answer)["stats"];
    }

    void expectCopyIs(const json& page) {
        const auto& copy = internals(view_).coreModule().currentContent();
        EXPECT_EQ(copy.length(), page["length"].get<std::int64_t>()) << "UTF-16 lengths differ";
        const std::string mine = copy.toUtf8();
        const std::string theirs = page["text"].get<std::string>();
        if (mine != theirs) {
            std::size_t at = 0;
            while (at < mine.size() && at < theirs.size() && mine[at] == theirs[at]) ++at;
            std::size_t from = at < 40 ? 0 : at - 40;
            ADD_FAILURE() << "the program's copy differs from the page's text at byte " << at << "\nprogram: "
                          << json(mine.substr(from, 80)).dump(-1, ' ', false, json::error_handler_t::replace)
                          << "\npage:    "
                          << json(theirs.substr(from, 80)).dump(-1, ' ', false, json::error_handler_t::replace);
        }
        EXPECT_TRUE(faults_.empty()) << faults_.front();
        EXPECT_TRUE(view_->isChainContinuous());
    }

    json settledPage() {
        auto answer = js(*view_, "await window.penvarroEditor.reporter.idle();"
                                 "const t = webModules.core.getEditorText();"
                                 "return { text: window.__wellFormed(t), length: t.length,"
                                 " inFlight: window.penvarroEditor.reporter.inFlight.size > 0 }");
        return answer && answer->is_object() ? *answer : json{{"text", "<no text>"}, {"length", -1}};
    }

    void runBatches(const std::string& text, const std::string& filename, std::uint32_t seed, int batches,
                    int editsPerBatch) {
        SCOPED_TRACE("seed " + std::to_string(seed) + " (" + filename + ")");
        commit(text, filename, seed % 1000 + 1);
        int edits = 0, whileInFlight = 0, undos = 0, multi = 0, pastes = 0;
        for (int b = 0; b < batches && !HasFailure(); ++b) {
            SCOPED_TRACE("batch " + std::to_string(b));
            auto stats = batch(seed * 7919u + static_cast<std::uint32_t>(b), editsPerBatch);
            edits += stats.value("edits", 0);
            whileInFlight += stats.value("whileInFlight", 0);
            undos += stats.value("undos", 0);
            multi += stats.value("multi", 0);
            pastes += stats.value("pastes", 0);
        }
        if (HasFailure()) return;
        // The generator really did what it is meant to exercise.
        EXPECT_GT(whileInFlight, 0);
        EXPECT_GT(undos, 0);
        EXPECT_GT(multi, 0);
        EXPECT_GT(pastes, 0);
        EXPECT_GT(edits, batches * editsPerBatch / 2);
    }

    std::vector<std::string> faults_;
    std::shared_ptr<ViewHooks> hooks_;
};

// CRLF first: the page keeps "\r\n" as its line break; a lone "\n" is text inside a line.
const std::string kCrlfDocument = "# Title \xE2\x98\x95\r\n"
                                  "line with \xF0\x9F\x98\x80 and \xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA9"
                                  "\xE2\x80\x8D\xF0\x9F\x91\xA7\r\n"
                                  "CJK \xE6\xBC\xA2\xE5\xAD\x97\xE3\x83\x86\xE3\x82\xAD\xE3\x82\xB9\xE3\x83\x88 "
                                  "\xED\x95\x9C\xEA\xB5\xAD\xEC\x96\xB4\r\n"
                                  "combining e\xCC\x81 a\xCC\x88 o\xCC\x88\xCC\x81\r\n"
                                  "lone LF next\nafter it\r\n\r\n"
                                  "\xF0\x9D\x84\x9E\xF0\x9F\x98\x80\xF0\x9F\x98\x83 end\r\n";

// LF first: "\r" is a character of its line, so edits can land between "\r" and "\n".
const std::string kLfDocument = "first line\n"
                                "second \xF0\x9F\x98\x80\xF0\x9F\x98\x80\r\n"
                                "third e\xCC\x81\r\n"
                                "\xE4\xB8\xAD\xE6\x96\x87 \xF0\x9F\x91\xA9\xE2\x80\x8D\xF0\x9F\x91\xA7\n"
                                "- [ ] task \xF0\x9D\x84\x9E\r\n";

} // namespace

TEST_F(PageRandomEditsTest, RandomEditsInACrlfDocumentKeepBothCopiesEqual) {
    for (auto seed : seeds({11, 12, 13})) runBatches(kCrlfDocument, "windows.md", seed, 15, 30);
}

TEST_F(PageRandomEditsTest, RandomEditsInAnLfDocumentKeepBothCopiesEqual) {
    for (auto seed : seeds({21, 22, 23})) runBatches(kLfDocument, "mixed.txt", seed, 15, 30);
}

// A new version is committed while the page keeps editing: edits made before the page hears
// the load go out under the old version, edits after its commit under the new one, and the
// program ends with the page's text each time.
TEST_F(PageRandomEditsTest, ACommitRacingWithPendingEditsLeavesBothCopiesEqual) {
    for (auto seed : seeds({31, 32})) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        std::uint64_t version = seed * 100u;
        commit(kCrlfDocument, "race.md", version);
        int roundsEditedAfterCommit = 0;
        for (int round = 0; round < 16 && !HasFailure(); ++round) {
            SCOPED_TRACE("round " + std::to_string(round));
            // Some edits already pending or in flight when the load begins.
            js(*view_, "window.__randomEditor(seed, 3, false); return true;",
               json{{"seed", seed * 131u + round}, {"count", 3}});
            js(*view_, kStartStream, json{{"seed", seed * 977u + round}, {"count", 10 + round}});
            ++version;
            const std::string next = (round % 2 ? kLfDocument : kCrlfDocument) + "round " + std::to_string(round) +
                                     "\n";
            const std::string filename = round % 3 ? "race.md" : "other" + std::to_string(round) + ".txt";
            view_->beginContentLoad(version);
            auto committed = awaitOutcome<bool>([&](auto d) {
                view_->commitContentLoad(std::make_shared<const std::string>(next), filename, version, {}, d);
            });
            ASSERT_TRUE(committed) << committed.error().message;
            ASSERT_TRUE(*committed);
            js(*view_, "return await window.__stream");
            expectCopyIs(settledPage());
            EXPECT_EQ(view_->currentEpoch(), static_cast<std::int64_t>(version));
            if (internals(view_).coreModule().lastAcceptedSeq() >= 0) ++roundsEditedAfterCommit;
        }
        // The stream really did go on editing across the commit in some rounds.
        EXPECT_GT(roundsEditedAfterCommit, 0);
    }
}

// Faults the random edits found, kept as fixed cases.
//
// Two lone surrogate halves (each U+FFFD in the program's copy) joined again by deleting what
// separates them form one character in the page: the program must get that character too.
TEST_F(PageRandomEditsTest, HalvesJoinedAgainReachTheProgramAsOneCharacter) {
    commit("a\xF0\x9F\x98\x80"
           "b\n",
           "halves.txt", 60);
    auto text = js(*view_, R"JS(
      const view = window.penvarroEditor.view;
      view.dispatch({ changes: { from: 2, insert: "xy" }, userEvent: "input.type" });
      await window.penvarroEditor.reporter.idle();
      view.dispatch({ changes: { from: 2, to: 4 }, userEvent: "delete" });
      view.dispatch({ changes: { from: 4, insert: "\ud83d" }, userEvent: "input.type" });
      await window.penvarroEditor.reporter.idle();
      view.dispatch({ changes: { from: 5, insert: "\ude03" }, userEvent: "input.type" });
      await window.penvarroEditor.reporter.idle();
      return webModules.core.getEditorText();
    )JS");
    ASSERT_TRUE(text && text->is_string());
    EXPECT_EQ(text->get<std::string>(), "a\xF0\x9F\x98\x80"
                                        "b\xF0\x9F\x98\x83\n");
    expectCopyIs(settledPage());
}

// An edit above the visible text of a long document with a special character (here a "\r"
// inside a line) in view: the character's marker must move with it, or the view update
// throws on a marker over a line break and the edit never reaches the program.
TEST_F(PageRandomEditsTest, AnEditAboveTheViewportReachesTheProgram) {
    std::string text;
    for (int i = 0; i < 3000; ++i) text += "line " + std::to_string(i) + (i % 10 == 5 ? "\r\n" : "\n");
    commit(text, "long.txt", 61);
    auto answer = js(*view_, R"JS(
      const view = window.penvarroEditor.view;
      // The viewport follows the cursor.
      view.dispatch({ selection: { anchor: view.state.doc.length }, scrollIntoView: true });
      await new Promise((r) => setTimeout(r, 50));
      const shown = view.viewport.from;
      view.dispatch({ changes: { from: 0, to: 1 }, userEvent: "delete" });
      view.dispatch({ changes: { from: 0, to: 1 }, userEvent: "delete" });
      await window.penvarroEditor.reporter.idle();
      return shown;
    )JS");
    ASSERT_TRUE(answer && answer->is_number());
    EXPECT_GT(answer->get<std::int64_t>(), 100) << "the start of the text must be out of view";
    expectCopyIs(settledPage());
}

} // namespace pageRandomEditsTests
