// The real editor page (the built "TolvEditor/") in a real web view: it reports ready with
// its sender token, takes a commit, and every edit made in it comes back so that the
// program's copy equals the page's text, across commits and line-break styles.

#include "RealPageTest.h"

#include "editor/EditorModuleCore.h"
#include "editor/WebModuleScript.h"
#include "platform/Log.h"
#include "EditorWebViewTestAccess.h"

#include <filesystem>
#include <map>
#include <optional>
#include <string>

namespace pageRoundTripTests {

using namespace penvarro;
using namespace penvarro::editor;
using namespace penvarro::test;
using json = nlohmann::json;
using namespace std::chrono_literals;

namespace {

class PageRoundTripTest : public RealPageTest {
protected:
    std::string pageText() {
        auto answer = js(*view_, "return webModules.core.getEditorText()");
        return answer && answer->is_string() ? answer->get<std::string>() : std::string("<no text>");
    }

    // The mode the page shows its text in, as the page itself holds it: "markdown" or "code".
    std::string pageMode() {
        auto answer = js(*view_, "return window.penvarroEditor.renderMode");
        return answer && answer->is_string() ? answer->get<std::string>() : std::string("<no mode>");
    }

    // Waits until the program's copy equals the page's text (the page posts asynchronously).
    void expectCopyEqualsPage() {
        std::string page;
        bool equal = runMainLoopUntil(
            [&] {
                page = pageText();
                return internals(view_).coreModule().currentContent().toUtf8() == page;
            },
            10s);
        EXPECT_TRUE(equal) << "program copy: " << internals(view_).coreModule().currentContent().toUtf8()
                           << "\npage: " << page;
        EXPECT_TRUE(view_->isChainContinuous());
    }
};

// Edits of several kinds, in the page's own editor: a multi-cursor change, text inserted by
// the program (line breaks follow the document's), deletions, and bursts typed while a post
// is in flight, which the page coalesces into later sets.
constexpr const char* kEdits = R"JS(
const view = window.penvarroEditor.view;
const tick = () => new Promise((r) => setTimeout(r, 0));
view.dispatch({ selection: { anchor: view.state.doc.line(2).from } });
view.dispatch({ changes: { from: view.state.selection.main.head, insert: "typed ü😀 " }, userEvent: "input.type" });
await tick();
webModules.core.insertText({ text: "[[Link]]", from: 0, to: 0 });
webModules.core.insertText({ text: "sel", from: null, to: null });
await tick();
const d = view.state.doc;
view.dispatch({ changes: [{ from: d.line(1).to, insert: "!" }, { from: d.length, insert: "€" }], userEvent: "input.type" });
const length = webModules.core.getEditorText().length;
webModules.core.insertText({ text: "\nend", from: length, to: length });
for (let i = 0; i < 60; i++) {
  const p = view.state.selection.main.head;
  view.dispatch({ changes: { from: p, insert: String(i % 10) }, selection: { anchor: p + 1 }, userEvent: "input.type" });
  if (i % 7 === 0) await tick();
}
view.dispatch({ changes: { from: 2, to: 6 }, userEvent: "delete" });
await tick();
view.dispatch({ changes: { from: 0, to: view.state.doc.line(2).to, insert: "👩‍👩‍👧" }, userEvent: "input.paste" });
return webModules.core.getEditorText().length;
)JS";

} // namespace

TEST_F(PageRoundTripTest, TypedEditsReachTheProgramsCopyExactly) {
    commit("# Title\nSecond line with émoji 👩‍👩‍👧\n\n```js\nlet x = 1;\n```\n", "notes.md", 3);
    EXPECT_EQ(pageMode(), "markdown");
    js(*view_, kEdits);
    expectCopyEqualsPage();
    EXPECT_GT(internals(view_).coreModule().lastAcceptedSeq(), 0);
    EXPECT_EQ(view_->currentEpoch(), 3);
}

TEST_F(PageRoundTripTest, CrlfTextKeepsItsLineBreaksThroughEdits) {
    const std::string text = "line one\r\nline two \xF0\x9F\x98\x80\r\n\r\nline four\r\n";
    commit(text, "windows.txt", 4);
    EXPECT_EQ(pageText(), text);
    EXPECT_EQ(pageMode(), "code");
    js(*view_, kEdits);
    expectCopyEqualsPage();
    EXPECT_NE(pageText().find("\r\nend"), std::string::npos);
}

// A new page takes its first document into the empty state it started with, and a later one
// into a new state: either way the page holds the text alone, in its own mode and line
// breaks, with nothing to undo, and edits reach the program's copy.
TEST_F(PageRoundTripTest, EachCommittedDocumentStartsWithNothingToUndo) {
    struct Case {
        const char* text;
        const char* filename;
        std::string mode;
    };
    const Case cases[] = {
        {"# Notes\n\nA paragraph with [[Link]].\n", "notes.md", "markdown"},
        {"line one\r\nline two\r\n\r\nline four\r\n", "windows.txt", "code"},
        {"", "empty.md", "markdown"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.filename);
        view_ = makeReadyEditor();
        ASSERT_TRUE(view_->isEditorReady());
        for (std::uint64_t version : {1, 2}) {
            SCOPED_TRACE(version);
            commit(c.text, c.filename, version);
            EXPECT_EQ(pageText(), c.text);
            EXPECT_EQ(pageMode(), c.mode);
            EXPECT_EQ(js(*view_, "return document.querySelector('.cm-lineNumbers') !== null"), json(c.mode == "code"));
            EXPECT_EQ(js(*view_, "return webModules.core.getUndoState()"),
                      (json{{"canUndo", false}, {"canRedo", false}}));
            EXPECT_EQ(js(*view_, "return webModules.core.undo({ fallbackToFileUndo: false })"), json(false));
            EXPECT_EQ(pageText(), c.text);
            // An edit the next commit has to forget.
            js(*view_, "webModules.core.insertText({ text: 'x\\n', from: 0, to: 0 })");
            expectCopyEqualsPage();
            EXPECT_EQ(js(*view_, "return webModules.core.getUndoState().canUndo"), json(true));
        }
    }
}

TEST_F(PageRoundTripTest, ANewCommitStartsANewEpochAndEditsFollowIt) {
    commit("first document\n", "a.md", 10);
    js(*view_, "webModules.core.insertText({ text: 'x', from: 0, to: 0 })");
    expectCopyEqualsPage();
    commit("second document\nwith two lines\n", "b.md", 11);
    EXPECT_EQ(internals(view_).coreModule().lastAcceptedSeq(), -1);
    js(*view_, kEdits);
    expectCopyEqualsPage();
    EXPECT_EQ(view_->currentEpoch(), 11);
    EXPECT_GE(internals(view_).coreModule().lastAcceptedSeq(), 0);
}

// A large document goes to the page in parts: its first part shows at once and the rest
// follows. Edits made before the last part arrives reach the program's copy, which holds the
// whole text from the commit on (what a save or the journal takes), and the page ends up with
// the whole text and the edits.
TEST_F(PageRoundTripTest, EditsWhileALargeDocumentArrivesInPartsKeepTheWholeText) {
    std::string text;
    for (int i = 0; text.size() <= WebModuleScript::streamedContentBytes + 3 * WebModuleScript::contentPartBytes; ++i) {
        text += "# Section " + std::to_string(i) +
                "\n\nSome text with *emphasis* and é 😀.\n\n```js\nlet x = " + std::to_string(i) + ";\n```\n\n";
    }
    const std::string tail = "the very last line\n";
    text += tail;
    const std::size_t firstPart = WebModuleScript::contentPartEnds(text).front();
    bool programSawPartialText = false;
    auto hooks = ViewHooks::on(*view_);
    hooks->contentChanged = [&](const platform::Utf16Text& copy) {
        const std::string now = copy.toUtf8();
        if (now.size() < tail.size() || now.compare(now.size() - tail.size(), tail.size(), tail) != 0) {
            programSawPartialText = true;
        }
    };
    commit(text, "large.md", 21);
    // The page took the first part; the rest is still on its way when these edits are made
    // (each part is sent once the page answered the one before, and this script was queued
    // before the second part was sent).
    auto typed = js(*view_, R"JS(
const editor = window.penvarroEditor;
const view = editor.view;
const tick = () => new Promise((r) => setTimeout(r, 0));
const during = editor.remaining > 0;
let typed = 0;
let refused = false;
try { webModules.core.getEditorText(); } catch (e) { refused = true; }
for (let i = 0; i < 40; i++) {
  const line = view.state.doc.line(3 + (i % 5));
  view.dispatch({ changes: { from: line.from, insert: "k" }, userEvent: "input.type" });
  // Typed at the end of what has arrived so far, just before the next part.
  if (i % 10 === 0 && editor.remaining > 0) {
    view.dispatch({ changes: { from: view.state.doc.length, insert: "E" }, userEvent: "input.type" });
    typed++;
  }
  typed++;
  await tick();
}
return { during, refused, typed, largeMode: editor.largeDocument };
)JS");
    ASSERT_TRUE(typed);
    EXPECT_EQ((*typed)["during"], json(true));
    EXPECT_EQ((*typed)["refused"], json(true));
    EXPECT_EQ((*typed)["largeMode"], json(true));
    const std::size_t keys = (*typed)["typed"].get<std::size_t>();
    // Every part arrives; the page's text and the program's copy agree.
    ASSERT_TRUE(runMainLoopUntil([&] { return js(*view_, "return window.penvarroEditor.remaining") == json(0); }, 60s));
    expectCopyEqualsPage();
    const std::string page = pageText();
    EXPECT_EQ(page.size(), text.size() + keys);
    EXPECT_EQ(page.compare(page.size() - tail.size(), tail.size(), tail), 0);
    EXPECT_GT(page.size(), firstPart);
    EXPECT_FALSE(programSawPartialText);
    // The parts are not edits: undoing takes typed text away, never text of a part.
    EXPECT_EQ(js(*view_, "return webModules.core.undo({ fallbackToFileUndo: false })"), json(true));
    expectCopyEqualsPage();
    const std::string undone = pageText();
    EXPECT_LT(undone.size(), page.size());
    EXPECT_GE(undone.size(), text.size());
    EXPECT_EQ(undone.compare(undone.size() - tail.size(), tail.size(), tail), 0);
}

// Edits that start or end between the two halves of a surrogate pair (as the editor's reading
// of typed text can produce next to an emoji sharing its first half) reach the program as whole
// characters: no lone half is sent, so nothing turns into a replacement character.
TEST_F(PageRoundTripTest, EditsInsideASurrogatePairKeepTheCharacters) {
    commit("a\xF0\x9F\x98\x80"
           "b \xF0\x9F\x98\x83\n",
           "emoji.md", 40);
    auto text = js(*view_, R"JS(
      const view = window.penvarroEditor.view;
      view.dispatch({ changes: { from: 2, to: 3, insert: "\ude03" }, userEvent: "input.type" });
      await new Promise((r) => setTimeout(r, 0));
      view.dispatch({ changes: { from: 6, insert: "\ude00\ud83d" }, userEvent: "input.type" });
      return webModules.core.getEditorText();
    )JS");
    ASSERT_TRUE(text && text->is_string());
    EXPECT_EQ(text->get<std::string>(), "a\xF0\x9F\x98\x83"
                                        "b \xF0\x9F\x98\x80\xF0\x9F\x98\x83\n");
    expectCopyEqualsPage();
}

// The page's reports decode in the program and land in its state and callbacks.
TEST_F(PageRoundTripTest, ALoadOfThePageFetchesEachOfItsFilesOnce) {
    platform::LogCapture served;
    view_->reloadEditor();
    ASSERT_TRUE(runMainLoopUntil([&] { return view_->isEditorReady(); }, 120s));
    std::map<std::string, int> counts;
    for (const auto& line : served.lines("ChunkLoader")) {
        if (line.message.rfind("Served ", 0) == 0) ++counts[line.message.substr(7, line.message.find(' ', 7) - 7)];
    }
    EXPECT_EQ(counts["TolvEditor/index.html"], 1);
    EXPECT_EQ(counts["TolvEditor/editor.js"], 1);
    EXPECT_EQ(counts["TolvEditor/editor.css"], 1);
    // The parts editor.js imports come once each, and no language comes before a document asks.
    for (const auto& [file, count] : counts) EXPECT_EQ(count, 1) << file;
    EXPECT_LT(counts.size(), 16u);
    // The HTML renderer is a part of its own, fetched when "Copy as HTML" (or PDF export) first
    // needs it, not with the page.
    auto isRenderer = [](const std::string& file) { return file.find("chunks/render-") != std::string::npos; };
    for (const auto& [file, count] : counts) EXPECT_FALSE(isRenderer(file)) << file;
    platform::LogCapture later;
    commit("# Title\n", "doc.md", 70);
    js(*view_, "webModules.core.selectAllContent()");
    auto html = js(*view_, "return webModules.core.getSelectedHTML()");
    ASSERT_TRUE(html && html->is_string());
    EXPECT_NE(html->get<std::string>().find("<h1"), std::string::npos);
    int rendererFetches = 0;
    for (const auto& line : later.lines("ChunkLoader")) rendererFetches += isRenderer(line.message);
    EXPECT_EQ(rendererFetches, 1);
}

// A source file's language and the languages of fenced code come from the page's own files
// when a document needs them, under the page's policy, and colour the text.
TEST_F(PageRoundTripTest, LanguagesLoadWhenADocumentNeedsThem) {
    struct Case {
        std::string text, filename, selector;
    };
    const Case cases[] = {
        {"def greet(name):\n    return f\"hi {name}\"\n", "tool.py", ".cm-content span[class]"},
        {"# Notes\n\n```rust\nfn main() { let x = 1; }\n```\n", "notes.md", ".cm-content span[class] span[class]"},
    };
    std::uint64_t version = 50;
    for (const auto& c : cases) {
        platform::LogCapture served;
        commit(c.text, c.filename, ++version);
        const std::string probe = "return document.querySelectorAll(" + json(c.selector).dump() + ").length";
        const bool coloured = runMainLoopUntil(
            [&] {
                auto n = js(*view_, probe);
                return n && n->is_number() && n->get<int>() > 0;
            },
            60s);
        EXPECT_TRUE(coloured) << c.filename;
        // The loader notes a file once it has handed it over, which may be after the page used it.
        auto chunkServed = [&] {
            for (const auto& line : served.lines("ChunkLoader")) {
                if (line.message.rfind("Served TolvEditor/chunks/", 0) == 0) return true;
            }
            return false;
        };
        EXPECT_TRUE(runMainLoopUntil(chunkServed)) << c.filename;
        EXPECT_EQ(pageText(), c.text);
    }
}

TEST_F(PageRoundTripTest, PageReportsReachTheProgram) {
    commit("# Notes\n\nSome first text.\n- [[Other note]]\n", "notes.md", 20);

    std::optional<EditorUndoDirection> fileUndo;
    std::optional<EditorModeState> mode;
    auto hooks = ViewHooks::on(*view_);
    hooks->fileUndoRequested = [&](EditorUndoDirection d) { fileUndo = d; };
    hooks->editorModeChanged = [&](EditorModeState m) { mode = m; };
    js(*view_, "return webModules.core.undo({ fallbackToFileUndo: true })");
    ASSERT_TRUE(runMainLoopUntil([&] { return fileUndo.has_value(); }, 5s));
    EXPECT_EQ(*fileUndo, EditorUndoDirection::undo);

    js(*view_, "webModules.core.insertText({ text: 'More ', from: 9, to: 9 })");
    EXPECT_TRUE(runMainLoopUntil([&] { return view_->undoState().canUndo; }, 5s));
    js(*view_, "webModules.core.selectAllContent()");
    EXPECT_TRUE(runMainLoopUntil([&] { return view_->hasTextSelection; }, 5s));

    js(*view_, "webModules.core.setSourceMode({ enabled: true }); webModules.core.setSoftWrap({ enabled: false })");
    EXPECT_TRUE(runMainLoopUntil([&] { return mode == EditorModeState{EditorRenderMode::code, false}; }, 5s));
    js(*view_, "webModules.core.setSourceMode({ enabled: false }); webModules.core.setSoftWrap({ enabled: true })");
    EXPECT_TRUE(runMainLoopUntil([&] { return mode == EditorModeState{EditorRenderMode::markdown, true}; }, 5s));

    std::optional<std::pair<std::int64_t, std::int64_t>> counter;
    hooks->searchCounterChanged = [&](std::int64_t count, std::int64_t index, std::int64_t) {
        counter.emplace(count, index);
    };
    js(*view_, "webModules.search.setState({ enabled: true });"
               "webModules.search.updateQuery({ options: { search: 'text', caseSensitive: false, regexp: false,"
               " wholeWord: false, generation: 1 } })");
    ASSERT_TRUE(runMainLoopUntil([&] { return counter && counter->first == 1; }, 5s));
    EXPECT_EQ(counter->second, 1);

    std::optional<DiffIndicatorMarkers> markers;
    hooks->diffIndicatorData = [&](const DiffIndicatorMarkers& m) { markers = m; };
    js(*view_, "webModules.core.setBaseline({ text: '# Notes\\n\\nOld text.\\n- [[Other note]]\\n' })");
    ASSERT_TRUE(runMainLoopUntil([&] { return markers.has_value(); }, 5s));
    EXPECT_EQ(markers->size(), 1u);

    view_->enterDiffMode("# Notes\n", std::string("notes.md"), DiffModeType::split, DiffSource::git);
    EXPECT_TRUE(runMainLoopUntil([&] { return view_->diffModeType() == DiffModeType::split; }, 5s));
    view_->exitDiffMode();
    EXPECT_TRUE(runMainLoopUntil([&] { return !internals(view_).isInDiffMode(); }, 5s));

    // A compare session reports its stages and ends shown exactly (with or without the worker).
    std::vector<CompareSessionKind> stages;
    hooks->compareSessionChanged = [&](CompareSessionKind k) { stages.push_back(k); };
    view_->enterDiffMode("# Notes\nolder\n", std::string("notes.md"), DiffModeType::split, DiffSource::compare);
    ASSERT_TRUE(runMainLoopUntil([&] { return !stages.empty() && stages.back() == CompareSessionKind::ready; }, 15s));
    EXPECT_EQ(stages.front(), CompareSessionKind::loading);
    EXPECT_EQ(stages.size(), 3u) << "loading, partial while the worker computes, ready";
    view_->exitDiffMode();
    EXPECT_TRUE(runMainLoopUntil([&] { return !internals(view_).isInDiffMode(); }, 5s));

    // A commit leaves the diff view and reports it.
    view_->enterDiffMode("# Notes\n", std::nullopt, DiffModeType::inline_, DiffSource::git);
    EXPECT_TRUE(runMainLoopUntil([&] { return internals(view_).isInDiffMode(); }, 5s));
    commit("other\n", "other.md", 21);
    EXPECT_TRUE(runMainLoopUntil([&] { return !internals(view_).isInDiffMode(); }, 5s));
    expectCopyEqualsPage();
}

// The answers the program decodes: selection range, Copy as HTML, positions and the PDF hooks.
TEST_F(PageRoundTripTest, PageAnswersHaveTheShapesTheProgramDecodes) {
    const std::string text = "# Title\r\n\r\nA [link](https://example.org) and <b>html</b>.\r\n"; // ASCII only
    commit(text, "doc.md", 30);
    js(*view_, "webModules.core.selectAllContent()");
    auto range = js(*view_, "return webModules.core.getSelectionRange()");
    ASSERT_TRUE(range && range->is_object());
    EXPECT_EQ((*range)["from"], 0);
    EXPECT_EQ((*range)["to"], text.size()); // UTF-16 units of the CRLF text, both breaks counted
    EXPECT_EQ((*range)["atLineStart"], true);

    auto html = js(*view_, "return webModules.core.getSelectedHTML()");
    ASSERT_TRUE(html && html->is_string());
    EXPECT_NE(html->get<std::string>().find("<h1"), std::string::npos);
    EXPECT_NE(html->get<std::string>().find("&lt;b&gt;html&lt;/b&gt;"), std::string::npos);

    // Under the page's real security policy: the editor's injected styles apply and the
    // live preview is drawn.
    // (The preview draws as the page finds time: wait for it, not for a fixed moment.)
    std::optional<json> styled;
    runMainLoopUntil([&] {
        styled = js(*view_, "return [getComputedStyle(document.querySelector('.cm-editor')).display,"
                            " document.querySelectorAll('.cm-md-h1').length,"
                            " document.querySelectorAll('.cm-md-link[data-url]').length]");
        return styled == json::array({"flex", 1, 1});
    });
    EXPECT_EQ(styled, json::array({"flex", 1, 1}));

    auto pos = js(*view_, "return webModules.core.posAtCoords({ x: 5, y: 5 })");
    ASSERT_TRUE(pos && pos->is_object());
    EXPECT_TRUE((*pos)["pos"].is_number_integer());

    auto layout = js(*view_,
                     "if (!window.penvarroPDFExport?.prepare) {\n"
                     "  throw new Error(\"penvarroPDFExport.prepare is unavailable\");\n"
                     "}\n"
                     "return await window.penvarroPDFExport.prepare(options);",
                     json{{"options", {{"contentWidth", 800}}}});
    ASSERT_TRUE(layout && layout->is_object());
    EXPECT_EQ((*layout)["width"], 800);
    EXPECT_GT((*layout)["height"].get<double>(), 0);
    EXPECT_FALSE((*layout)["lineBreaks"].empty());
    ASSERT_EQ((*layout)["links"].size(), 1u);
    EXPECT_EQ((*layout)["links"][0]["url"], "https://example.org");
    auto finished = js(*view_, "if (window.penvarroPDFExport?.finish) {\n"
                               "  await window.penvarroPDFExport.finish();\n"
                               "}\n"
                               "return true;");
    EXPECT_EQ(finished, json(true));
    EXPECT_EQ(js(*view_, "return document.querySelectorAll('.pdf-export').length"), json(0));
}

// Text typed through the editing surface (the browser's own input path, not the editor's
// API) in a shown window: the program's copy follows, in LF and CRLF documents.
TEST_F(PageRoundTripTest, TextTypedIntoTheEditingSurfaceReachesTheProgram) {
    GtkWidget* window = gtk_window_new();
    gtk_window_set_child(GTK_WINDOW(window), view_->gtkWidget());
    gtk_window_set_default_size(GTK_WINDOW(window), 800, 600);
    gtk_window_present(GTK_WINDOW(window));
    runMainLoopUntil([] { return false; }, 500ms);
    gtk_widget_grab_focus(view_->gtkWidget());

    const char* typing = R"JS(
      const view = window.penvarroEditor.view;
      const settle = () => new Promise((r) => setTimeout(r, 50));
      view.focus();
      view.dispatch({ selection: { anchor: view.state.doc.line(1).to } });
      for (const piece of [" typed", " ü€😀", " more"]) {
        document.execCommand("insertText", false, piece);
        await settle();
      }
      document.execCommand("insertParagraph");
      await settle();
      document.execCommand("insertText", false, "new line");
      await settle();
      document.execCommand("delete");
      await settle();
      return webModules.core.getEditorText();
    )JS";

    commit("first line\nsecond line\n", "typed.md", 50);
    auto typed = js(*view_, typing);
    ASSERT_TRUE(typed && typed->is_string());
    EXPECT_NE(typed->get<std::string>().find("first line typed ü€😀 more"), std::string::npos) << typed->dump();
    EXPECT_NE(typed->get<std::string>().find("\nnew lin"), std::string::npos) << typed->dump();
    expectCopyEqualsPage();

    commit("first line\r\nsecond line\r\n", "typed.txt", 51);
    typed = js(*view_, typing);
    ASSERT_TRUE(typed && typed->is_string());
    EXPECT_NE(typed->get<std::string>().find("first line typed ü€😀 more\r\nnew lin"), std::string::npos)
        << typed->dump();
    expectCopyEqualsPage();

    gtk_window_set_child(GTK_WINDOW(window), nullptr);
    gtk_window_destroy(GTK_WINDOW(window));
}

} // namespace pageRoundTripTests
