/*
 * These tests check the scripts that the program sends to the editor page and the reading of the
 * page's answers. Each operation gives a fixed script text, a list of argument names and a JSON
 * record; functionBody joins the names and the script, while the values travel apart from them.
 * Large document text can travel beside the record as a string of its own, and contentPartEnds
 * says where to cut it. The decoders go the other way and turn a missing or malformed answer into
 * a default. No page is loaded: the tests compare strings and JSON values.
 */
#include "editor/WebModuleScript.h"

#include <gtest/gtest.h>

namespace webModuleBridgeTests {

using namespace penvarro::editor;
using json = nlohmann::json;

TEST(WebModuleScript, BodyUnpacksTheRecordBeforeTheFixedScript) {
    auto s = WebModuleScript::beginContentLoad(42);
    // The first line unpacks the record by name, so the script below it can use version as a plain
    // variable. The value 42 appears only in the record, never in the body.
    EXPECT_EQ(s.functionBody(), "const {version} = JSON.parse(__args);\nwebModules.core.beginContentLoad({version})");
    EXPECT_EQ(json::parse(s.argumentsJSON()), json({{"version", 42}}));
    // Without arguments the script is the whole body.
    EXPECT_EQ(WebModuleScript::getEditorText().functionBody(), "return webModules.core.getEditorText()");
}

TEST(WebModuleScript, ValuesNeverBecomeScriptText) {
    // The string tries to close a quoted argument, a call, a template literal and a script
    // element. The word alert serves as the marker: it must turn up in the record and not in the
    // body.
    const std::string hostile = "\"); alert(1); (\"`${x}`</script>\\u2028";
    // commitContentLoad receives the string twice because its text may travel outside the record;
    // the filename is what keeps the marker in the JSON.
    for (const auto& s :
         {WebModuleScript::setBaseline(hostile), WebModuleScript::scrollToHeading(hostile),
          WebModuleScript::insertText(hostile, 1, 2), WebModuleScript::commitContentLoad(hostile, hostile, 1, {})}) {
        EXPECT_EQ(s.functionBody().find("alert"), std::string::npos) << s.script;
        EXPECT_NE(s.argumentsJSON().find("alert"), std::string::npos);
    }
}

// Names, unlike values, are written into the body's first line, so a name that is not an
// identifier would change the code itself. The one with a brace in it would close the unpacking
// pattern and begin a statement of its own.
TEST(WebModuleScript, ArgumentNamesMustBeIdentifiers) {
    EXPECT_TRUE(WebModuleScript::isArgumentName("fallbackToFileUndo"));
    EXPECT_TRUE(WebModuleScript::isArgumentName("_a$1"));
    EXPECT_FALSE(WebModuleScript::isArgumentName("1a"));
    EXPECT_FALSE(WebModuleScript::isArgumentName("a-b"));
    EXPECT_FALSE(WebModuleScript::isArgumentName("a}=x;({b"));
    EXPECT_FALSE(WebModuleScript::isArgumentName(""));
    // A valid identifier, but the unpacking line reads the record from this very name and cannot
    // declare it as well.
    EXPECT_FALSE(WebModuleScript::isArgumentName("__args"));
    // withRecord builds the script even with a bad name; hasValidNames is what reports it.
    EXPECT_FALSE(WebModuleScript::withRecord("return 1", {{"bad name", 1}}).hasValidNames());
    EXPECT_TRUE(WebModuleScript::withRecord("return a", {{"a", 1}}).hasValidNames());
}

TEST(WebModuleScript, InvalidUTF8IsReplacedNotThrown) {
    // By default the JSON library throws when it writes a string that is not UTF-8. Here each of
    // the two bad bytes has to become one U+FFFD instead, with the valid letters before them kept.
    auto s = WebModuleScript::setBaseline(std::string("ok\xff\xfe", 4));
    EXPECT_EQ(json::parse(s.argumentsJSON())["text"], "ok\xEF\xBF\xBD\xEF\xBF\xBD");
}

TEST(WebModuleScript, ArgumentRecordsOfTheOperations) {
    struct Case {
        WebModuleScript script;
        std::string text;
        std::vector<std::string> names;
        json args;
        // Empty optional means that no text travels beside the record, which differs from an empty
        // text that does.
        std::optional<std::string> besideText = std::nullopt;
    };
    EditorAppearanceValues all{true, "md", "code", "serif", "mono", 15.5, false};
    // Only the size is set, so the record must hold that one key. Unset values are left out, not
    // sent as null, and thus cannot be taken for a choice.
    EditorAppearanceValues onlySize;
    onlySize.fontSize = 17;
    // Absent values are not treated alike. insertText sends a missing from or to as null, whereas
    // a missing replacement or diff filename leaves its key out. A remaining count of 0 is dropped
    // by commitContentLoad but sent by appendContentPart. Scripts that begin with return are those
    // that hand the page's result back.
    const Case cases[] = {
        {WebModuleScript::insertText("x", std::nullopt, std::nullopt),
         "webModules.core.insertText({text, from, to})",
         {"text", "from", "to"},
         {{"text", "x"}, {"from", nullptr}, {"to", nullptr}}},
        {WebModuleScript::insertText("x", 3, 5),
         "webModules.core.insertText({text, from, to})",
         {"text", "from", "to"},
         {{"text", "x"}, {"from", 3}, {"to", 5}}},
        {WebModuleScript::updateSearchQuery("a", true, false, true, std::nullopt, 9),
         "webModules.search.updateQuery({options})",
         {"options"},
         {{"options",
           {{"search", "a"}, {"caseSensitive", true}, {"regexp", false}, {"wholeWord", true}, {"generation", 9}}}}},
        {WebModuleScript::updateSearchQuery("a", false, true, false, "b", 1),
         "webModules.search.updateQuery({options})",
         {"options"},
         {{"options",
           {{"search", "a"},
            {"caseSensitive", false},
            {"regexp", true},
            {"wholeWord", false},
            {"replace", "b"},
            {"generation", 1}}}}},
        {WebModuleScript::applyAppearance(onlySize),
         "webModules.core.applyAppearance(args)",
         {"args"},
         {{"args", {{"fontSize", 17.0}}}}},
        // A document's text crosses beside the record when a string argument can hold it exactly.
        {WebModuleScript::commitContentLoad("t", "a.md", 8, {}),
         "args.text = __text;\nreturn webModules.core.commitContentLoad(args)",
         {"args"},
         {{"args", {{"filename", "a.md"}, {"version", 8}}}},
         "t"},
        {WebModuleScript::commitContentLoad("t", "a.md", 8, {}, 400000),
         "args.text = __text;\nreturn webModules.core.commitContentLoad(args)",
         {"args"},
         {{"args", {{"filename", "a.md"}, {"version", 8}, {"remaining", 400000}}}},
         "t"},
        // A text that opens read-only, with the scripts of its HTML blocks held off.
        {WebModuleScript::commitContentLoad("t", "a.md", 8, {}, 0, {.readOnly = true, .holdsBlockScripts = true}),
         "args.text = __text;\nreturn webModules.core.commitContentLoad(args)",
         {"args"},
         {{"args", {{"filename", "a.md"}, {"version", 8}, {"readOnly", true}, {"holdsBlockScripts", true}}}},
         "t"},
        {WebModuleScript::appendContentPart("more\n", 8, 0),
         "args.text = __text;\nreturn webModules.core.appendContentPart(args)",
         {"args"},
         {{"args", {{"version", 8}, {"remaining", 0}}}},
         "more\n"},
        // Else in the record: a U+0000, or bytes that are not UTF-8 (made U+FFFD there).
        {WebModuleScript::appendContentPart(std::string_view("a\0b", 3), 8, 0),
         "return webModules.core.appendContentPart(args)",
         {"args"},
         {{"args", {{"text", std::string("a\0b", 3)}, {"version", 8}, {"remaining", 0}}}}},
        {WebModuleScript::commitContentLoad("a\xFF", "a.md", 8, {}),
         "return webModules.core.commitContentLoad(args)",
         {"args"},
         {{"args", {{"text", "a\xEF\xBF\xBD"}, {"filename", "a.md"}, {"version", 8}}}}},
        {WebModuleScript::commitContentLoad("", "a.md", 8, all),
         "args.text = __text;\nreturn webModules.core.commitContentLoad(args)",
         {"args"},
         {{"args",
           {{"filename", "a.md"},
            {"version", 8},
            {"isDark", true},
            {"mdTheme", "md"},
            {"codeTheme", "code"},
            {"editorFont", "serif"},
            {"codeFont", "mono"},
            {"fontSize", 15.5},
            {"fullWidth", false}}}},
         ""},
        {WebModuleScript::enterDiffMode("base", std::string("a.md"), DiffModeType::split, DiffSource::compare),
         "webModules.diff.enterDiffMode({originalText, filename, mode, source})",
         {"originalText", "filename", "mode", "source"},
         {{"originalText", "base"}, {"filename", "a.md"}, {"mode", "split"}, {"source", "compare"}}},
        {WebModuleScript::enterDiffMode("base", std::nullopt, DiffModeType::inline_, DiffSource::git),
         "webModules.diff.enterDiffMode({originalText, filename, mode, source})",
         {"originalText", "filename", "mode", "source"},
         {{"originalText", "base"}, {"mode", "inline"}, {"source", "git"}}},
        {WebModuleScript::updateWikilinkFiles({{"A", "/p/A.md", "file:///p/A.md"}}),
         "webModules.core.updateWikilinkFiles({files})",
         {"files"},
         {{"files", json::array({{{"name", "A"}, {"path", "/p/A.md"}, {"url", "file:///p/A.md"}}})}}},
        {WebModuleScript::undo(true, 1'797'343'387'123),
         "return webModules.core.undo({fallbackToFileUndo, fileStepTime})",
         {"fallbackToFileUndo", "fileStepTime"},
         {{"fallbackToFileUndo", true}, {"fileStepTime", 1'797'343'387'123}}},
        {WebModuleScript::redo(false),
         "return webModules.core.redo({fallbackToFileUndo, fileStepTime})",
         {"fallbackToFileUndo", "fileStepTime"},
         {{"fallbackToFileUndo", false}, {"fileStepTime", 0}}},
        {WebModuleScript::setReadOnly(true),
         "webModules.core.setReadOnly({readOnly})",
         {"readOnly"},
         {{"readOnly", true}}},
        {WebModuleScript::posAtCoords(1.5, 2),
         "return webModules.core.posAtCoords({x, y})",
         {"x", "y"},
         {{"x", 1.5}, {"y", 2.0}}},
        {WebModuleScript::setSearchState(true),
         "webModules.search.setState({enabled})",
         {"enabled"},
         {{"enabled", true}}},
        {WebModuleScript::exitDiffMode(), "webModules.diff.exitDiffMode()", {}, json::object()},
        {WebModuleScript::reloadImages(), "webModules.core.reloadImages()", {}, json::object()},
        {WebModuleScript::replaceAll(), "webModules.search.replaceAll()", {}, json::object()},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(c.script.script, c.text);
        // The names are compared as a list, so their order counts too; it is the order in which
        // the script texts above list them.
        EXPECT_EQ(c.script.names, c.names) << c.text;
        // Comparing parsed JSON ignores the order of keys and the spelling of numbers, so 17 and
        // 17.0 are equal.
        EXPECT_EQ(json::parse(c.script.argumentsJSON()), c.args) << c.text;
        EXPECT_TRUE(c.script.hasValidNames()) << c.text;
        // The held text is turned into an optional string so that absent and empty stay distinct
        // in the comparison, as the case with an empty document needs.
        EXPECT_EQ(c.script.text ? std::optional<std::string>(*c.script.text) : std::nullopt, c.besideText) << c.text;
    }
}

TEST(WebModuleScript, Decoders) {
    using A = WebModuleScript::Answer;
    // Boolean
    EXPECT_TRUE(WebModuleScript::decodeBool(A(json(true))));
    // The number 1 counts as true, but other numbers do not: 2 is false, and so is the string
    // "true". A decoder that took anything non-zero or non-empty would fail below.
    EXPECT_TRUE(WebModuleScript::decodeBool(A(json(1))));
    EXPECT_FALSE(WebModuleScript::decodeBool(A(json(0))));
    EXPECT_FALSE(WebModuleScript::decodeBool(A(json(2))));
    EXPECT_FALSE(WebModuleScript::decodeBool(A(json("true"))));
    EXPECT_FALSE(WebModuleScript::decodeBool(A(json(nullptr))));
    EXPECT_FALSE(WebModuleScript::decodeBool(std::nullopt));
    // String
    EXPECT_EQ(WebModuleScript::decodeString(A(json("x"))), "x");
    // A value of the wrong type gives the same empty string as no answer, so a caller cannot tell
    // these apart from a page that returned an empty text.
    EXPECT_EQ(WebModuleScript::decodeString(A(json(3))), "");
    EXPECT_EQ(WebModuleScript::decodeString(std::nullopt), "");
    // Selection range
    EXPECT_EQ(WebModuleScript::decodeSelectionRange(A(json({{"from", 3}, {"to", 8}}))),
              (EditorSelectionRange{3, 8, true}));
    // With no usable answer the range is empty at 0 and counts as being at a line start.
    EXPECT_EQ(WebModuleScript::decodeSelectionRange(A(json("x"))), (EditorSelectionRange{0, 0, true}));
    // Each field falls back by itself: 2.5 is not a whole number and gives 0, while 4.0 is whole
    // and gives 4, and the flag is still read.
    EXPECT_EQ(WebModuleScript::decodeSelectionRange(A(json({{"from", 2.5}, {"to", 4.0}, {"atLineStart", false}}))),
              (EditorSelectionRange{0, 4, false}));
    EXPECT_EQ(WebModuleScript::decodeSelectionRange(std::nullopt), (EditorSelectionRange{0, 0, true}));
    // Position
    EXPECT_EQ(WebModuleScript::decodePosition(A(json({{"pos", 0}}))), std::optional<std::int64_t>(0));
    EXPECT_EQ(WebModuleScript::decodePosition(A(json({{"pos", 12.0}}))), std::optional<std::int64_t>(12));
    EXPECT_EQ(WebModuleScript::decodePosition(A(json({{"pos", -1}}))), std::nullopt);
    EXPECT_EQ(WebModuleScript::decodePosition(A(json({{"pos", 2.5}}))), std::nullopt);
    EXPECT_EQ(WebModuleScript::decodePosition(A(json::object())), std::nullopt);
    EXPECT_EQ(WebModuleScript::decodePosition(A(json(nullptr))), std::nullopt);
}

// A large text goes to the page in parts cut after line breaks, or between characters where a
// part has no line break; the parts make up the text exactly.
TEST(WebModuleScriptTest, LargeTextsAreCutIntoPartsAtLineBreaks) {
    const std::size_t first = WebModuleScript::firstContentPartBytes;
    const std::size_t part = WebModuleScript::contentPartBytes;
    // One byte over the limit is the smallest size that is cut into parts. The loops below stop at
    // the first line or group that reaches it, so both texts are only slightly larger.
    const std::size_t large = WebModuleScript::streamedContentBytes + 1;
    std::string lines;
    while (lines.size() < large) lines += "a line of text, é and \xF0\x9F\x98\x80\n";
    // Each repeat is seven bytes, made of a two-byte character, a four-byte one and a single x.
    // Without line breaks, a size limit can easily fall inside a character, which is the case to
    // be tested.
    std::string oneLine;
    while (oneLine.size() < large) oneLine += "\xC3\xA9\xF0\x9F\x98\x80x";
    struct Case {
        std::string name;
        std::string text;
        bool atLineBreaks;
    };
    for (const Case& c :
         {Case{"small", "short\ntext", true}, Case{"lines", lines, true}, Case{"one line", oneLine, false}}) {
        // The result holds the offset at which each part ends, in rising order; a part starts
        // where the one before it ended. The last offset is therefore the size of the text.
        auto ends = WebModuleScript::contentPartEnds(c.text);
        // Has to stop the test, since back() on an empty vector is undefined.
        ASSERT_FALSE(ends.empty()) << c.name;
        EXPECT_EQ(ends.back(), c.text.size()) << c.name;
        // Up to the limit the text stays whole, as a single part, and the checks of the cuts below
        // do not apply.
        if (c.text.size() <= WebModuleScript::streamedContentBytes) {
            EXPECT_EQ(ends.size(), 1u) << c.name;
            continue;
        }
        EXPECT_GT(ends.size(), 2u) << c.name;
        EXPECT_LE(ends[0], first) << c.name;
        std::size_t start = 0;
        for (std::size_t i = 0; i < ends.size(); ++i) {
            // Each end must lie beyond the one before it. An empty part would bring the sender no
            // further, and a lower end would also make the subtraction below wrap around, as the
            // offsets are unsigned.
            ASSERT_GT(ends[i], start) << c.name << " part " << i;
            // The first part has a limit of its own, separate from the one for the parts that
            // follow.
            EXPECT_LE(ends[i] - start, i == 0 ? first : part) << c.name << " part " << i;
            // The end of the text is not a cut and is left out. At a real cut, the next byte must
            // not be a UTF-8 continuation byte, whose top two bits are 10: between the C3 and A9
            // of é, A9 masked with C0 gives 80 and the check fails.
            if (ends[i] < c.text.size()) {
                // Never inside a character; after a line break where there are some.
                EXPECT_NE(static_cast<unsigned char>(c.text[ends[i]]) & 0xC0, 0x80u) << c.name << " part " << i;
                if (c.atLineBreaks) {
                    EXPECT_EQ(c.text[ends[i] - 1], '\n') << c.name << " part " << i;
                }
            }
            // Carrying the end over as the next start leaves no gap or overlap. Together with the
            // last end being the size, this shows that the parts make up the whole text.
            start = ends[i];
        }
    }
}

} // namespace webModuleBridgeTests
