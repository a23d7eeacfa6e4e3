/*
 * Builds the calls the program makes into the page's `webModules` object and reads the answers
 * back. A maker hands `make` a constant script, the names it uses and a JSON record;
 * `functionBody` then gives the source that unpacks the record and `argumentsJSON` the text it
 * unpacks, so values travel as data. A document's text may instead go in `text`, with a script
 * that first moves it into `args`. For a large document `contentPartEnds` gives the cuts,
 * `commitContentLoad` carries the first part and `appendContentPart` the later ones. The decoders
 * turn a missing or misshapen answer into a default.
 */
#include "editor/WebModuleScript.h"

#include "platform/UTF8.h"

#include <algorithm>
#include <cmath>

namespace penvarro::editor {

namespace {

using json = nlohmann::json;

// The names and the record's keys have to agree, because `functionBody` destructures the parsed
// record by name: a name without a key is undefined in the page. `text` stays absent unless the
// maker sets it afterwards.
WebModuleScript make(std::string script, std::vector<std::string> names, json arguments = json::object()) {
    WebModuleScript s;
    s.script = std::move(script);
    s.names = std::move(names);
    s.arguments = std::move(arguments);
    return s;
}

void putAppearance(json& record, const EditorAppearanceValues& a) {
    // The tests here ask whether a value is present, not whether it is true: an `isDark` of false
    // is still written, as false.
    if (a.isDark) record["isDark"] = *a.isDark;
    if (a.mdTheme) record["mdTheme"] = *a.mdTheme;
    if (a.codeTheme) record["codeTheme"] = *a.codeTheme;
    if (a.editorFont) record["editorFont"] = *a.editorFont;
    if (a.codeFont) record["codeFont"] = *a.codeFont;
    if (a.fontSize) record["fontSize"] = *a.fontSize;
    if (a.fullWidth) record["fullWidth"] = *a.fullWidth;
}

// A JSON number with a whole value that fits a signed 64-bit integer.
std::optional<std::int64_t> integralNumber(const json& v) {
    if (v.is_number_integer()) {
        // Tested before the signed read, which is a plain cast: an unsigned 2^63 would otherwise
        // come out negative.
        if (v.is_number_unsigned() && v.get<std::uint64_t>() > static_cast<std::uint64_t>(INT64_MAX)) {
            return std::nullopt;
        }
        return v.get<std::int64_t>();
    }
    if (v.is_number_float()) {
        const double d = v.get<double>();
        // The finite test comes first to drop NaN and the infinities. The bound lies a little
        // below 2^63 (about 9.22e18), so the cast cannot overflow. 5.0 gives 5, while 5.5 and 1e19
        // give nothing.
        if (std::isfinite(d) && std::trunc(d) == d && std::fabs(d) < 9.2e18) return static_cast<std::int64_t>(d);
    }
    return std::nullopt;
}

// A text that a string argument carries exactly: well-formed UTF-8 without U+0000.
bool givesTextBeside(std::string_view text) {
    return text.find('\0') == std::string_view::npos && platform::isValidUTF8(text);
}

// Puts the text given beside the record into it, under "text".
constexpr std::string_view kTakeText = "args.text = __text;\n";

} // namespace

WebModuleScript WebModuleScript::withRecord(std::string script, nlohmann::json arguments) {
    std::vector<std::string> names;
    // A record that is not an object gives no names, and `functionBody` then returns the script
    // without unpacking anything.
    if (arguments.is_object()) {
        // The keys are copied out before the record is moved into `make`. They come from the
        // caller, so `hasValidNames` tells whether they can stand in the function body.
        for (auto it = arguments.begin(); it != arguments.end(); ++it) names.push_back(it.key());
    }
    return make(std::move(script), std::move(names), std::move(arguments));
}

// Names, unlike values, are pasted into the script source by `functionBody`, so only plain ASCII
// identifiers pass. The reserved name is refused because `const {__args}` would clash with the
// parameter being parsed.
bool WebModuleScript::isArgumentName(std::string_view name) {
    if (name.empty() || name == argumentsParameter) return false;
    for (size_t i = 0; i < name.size(); ++i) {
        const char c = name[i];
        const bool letter = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || c == '_' || c == '$';
        const bool digit = c >= '0' && c <= '9';
        // A digit counts only after the first character: `a1` passes, `1a` does not.
        if (!(letter || (i > 0 && digit))) return false;
    }
    return true;
}

// An empty list passes. `functionBody` does not ask this itself, so names from outside are to be
// checked before the body is built.
bool WebModuleScript::hasValidNames() const {
    return std::all_of(names.begin(), names.end(), [](const std::string& n) { return isArgumentName(n); });
}

std::string WebModuleScript::functionBody() const {
    if (names.empty()) return script;
    // Destructuring goes by name, so the order of `names` does not affect which value each local
    // gets.
    std::string body = "const {";
    for (size_t i = 0; i < names.size(); ++i) {
        if (i) body += ", ";
        body += names[i];
    }
    body += "} = JSON.parse(";
    body += argumentsParameter;
    body += ");\n";
    body += script;
    return body;
}

std::string WebModuleScript::argumentsJSON() const {
    // The `replace` handler matters for text that may hold stray bytes, such as a file name: with
    // the default handler `dump` would throw on invalid UTF-8. The indent of -1 keeps the JSON on
    // one line.
    return arguments.dump(-1, ' ', false, json::error_handler_t::replace);
}

// --- webModules.core ---

WebModuleScript WebModuleScript::beginContentLoad(std::int64_t version) {
    // The braces in the script are JavaScript shorthand: `{version}` passes an object whose
    // `version` is the local that `functionBody` unpacked. Without a `return` in the script the
    // call has no answer to decode.
    return make("webModules.core.beginContentLoad({version})", {"version"}, {{"version", version}});
}

WebModuleScript WebModuleScript::commitContentLoad(std::string_view text, const std::string& filename,
                                                   std::int64_t version, const EditorAppearanceValues& appearance,
                                                   std::int64_t remaining, EditorCommitFlags flags) {
    json args = json::object();
    const bool beside = givesTextBeside(text);
    // Inside the record U+0000 survives as a JSON escape, while invalid UTF-8 is replaced when
    // `argumentsJSON` runs.
    if (!beside) args["text"] = std::string(text);
    args["filename"] = filename;
    args["version"] = version;
    // Written only when more parts follow; a document sent whole has no `remaining` key.
    if (remaining > 0) args["remaining"] = remaining;
    if (flags.readOnly) args["readOnly"] = true;
    if (flags.holdsBlockScripts) args["holdsBlockScripts"] = true;
    putAppearance(args, appearance);
    // The values sit one level down, under the single name `args`. Optional keys can then come and
    // go without a change to the name list or the script.
    json outer = json::object();
    outer["args"] = std::move(args);
    if (!beside) return make("return webModules.core.commitContentLoad(args)", {"args"}, std::move(outer));
    // `args` is a const in the function body, but that fixes only the binding, so `kTakeText` can
    // still add the `text` property to it. It has to run before the call that reads `args`.
    auto call = make(std::string(kTakeText) + "return webModules.core.commitContentLoad(args)", {"args"},
                     std::move(outer));
    // Set only here, together with the script that reads `__text`. The two must go together: in
    // the other branch the text is already in the record and the script does not look for
    // `__text`.
    call.text = text;
    return call;
}

WebModuleScript WebModuleScript::appendContentPart(std::string_view part, std::int64_t version,
                                                   std::int64_t remaining) {
    json args = json::object();
    // Decided anew for each part. Since `contentPartEnds` does not cut inside a character, the
    // parts of a well-formed text stay well-formed and can go beside the record.
    const bool beside = givesTextBeside(part);
    if (!beside) args["text"] = std::string(part);
    args["version"] = version;
    // Written even when it is 0, which says that no text follows this part; `commitContentLoad`
    // leaves a 0 out.
    args["remaining"] = remaining;
    json outer = json::object();
    outer["args"] = std::move(args);
    if (!beside) return make("return webModules.core.appendContentPart(args)", {"args"}, std::move(outer));
    auto call = make(std::string(kTakeText) + "return webModules.core.appendContentPart(args)", {"args"},
                     std::move(outer));
    call.text = part;
    return call;
}

// The ends rise strictly and the last one is `text.size()`, so part i runs from the previous end
// (0 for the first) to its own. A 5 MiB ASCII text without line breaks gives 20 parts of 256 KiB.
std::vector<std::size_t> WebModuleScript::contentPartEnds(std::string_view text) {
    // An empty text gives the single end 0, so there is still one part to commit.
    if (text.size() <= streamedContentBytes) return {text.size()};
    std::vector<std::size_t> ends;
    std::size_t start = 0;
    while (start < text.size()) {
        const std::size_t size = ends.empty() ? firstContentPartBytes : contentPartBytes;
        if (text.size() - start <= size) {
            ends.push_back(text.size());
            break;
        }
        // After the part's last line break; a part without one ends after its last whole character.
        std::size_t end = start + size;
        // The search starts at the last byte the part may hold, so a break found there fills the
        // part exactly and no part exceeds `size`. Cutting after the line feed also keeps a CR LF
        // pair together.
        const auto lineBreak = text.rfind('\n', end - 1);
        // `rfind` looks back to the beginning of the text, so a break before `start` belongs to an
        // earlier part and does not count.
        if (lineBreak != std::string_view::npos && lineBreak >= start) {
            end = lineBreak + 1;
        } else {
            while (end > start && (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80) --end;
            // The walk back stops at a byte that is not of the form 10xxxxxx, the first byte of a
            // character. If it reaches `start`, the end must be put forward again: an end equal to
            // `start` would add empty parts forever.
            if (end == start) end = start + size; // not UTF-8: any cut is as good
        }
        ends.push_back(end);
        start = end;
    }
    return ends;
}

WebModuleScript WebModuleScript::getEditorText() {
    // The `return` is what lets the page's answer reach a decoder.
    return make("return webModules.core.getEditorText()", {});
}
WebModuleScript WebModuleScript::undo(bool fallbackToFileUndo, std::int64_t fileStepTime) {
    return make("return webModules.core.undo({fallbackToFileUndo, fileStepTime})",
                {"fallbackToFileUndo", "fileStepTime"},
                {{"fallbackToFileUndo", fallbackToFileUndo}, {"fileStepTime", fileStepTime}});
}
WebModuleScript WebModuleScript::redo(bool fallbackToFileUndo, std::int64_t fileStepTime) {
    return make("return webModules.core.redo({fallbackToFileUndo, fileStepTime})",
                {"fallbackToFileUndo", "fileStepTime"},
                {{"fallbackToFileUndo", fallbackToFileUndo}, {"fileStepTime", fileStepTime}});
}
WebModuleScript WebModuleScript::getSelectionRange() {
    return make("return webModules.core.getSelectionRange()", {});
}
WebModuleScript WebModuleScript::getSelectedHTML() {
    return make("return webModules.core.getSelectedHTML()", {});
}
WebModuleScript WebModuleScript::setReadOnly(bool readOnly) {
    return make("webModules.core.setReadOnly({readOnly})", {"readOnly"}, {{"readOnly", readOnly}});
}
WebModuleScript WebModuleScript::focusEditor() {
    return make("webModules.core.focusEditor()", {});
}
WebModuleScript WebModuleScript::reloadImages() {
    return make("webModules.core.reloadImages()", {});
}
WebModuleScript WebModuleScript::selectAllContent() {
    return make("webModules.core.selectAllContent()", {});
}
WebModuleScript WebModuleScript::setNativeScrollPosition(double scrollTop) {
    // JSON has no NaN or infinity, so such a value would reach the page as null; the same holds
    // for `posAtCoords`.
    return make("webModules.core.setNativeScrollPosition({scrollTop})", {"scrollTop"}, {{"scrollTop", scrollTop}});
}
WebModuleScript WebModuleScript::setSoftWrap(bool enabled) {
    return make("webModules.core.setSoftWrap({enabled})", {"enabled"}, {{"enabled", enabled}});
}
WebModuleScript WebModuleScript::setSourceMode(bool enabled) {
    return make("webModules.core.setSourceMode({enabled})", {"enabled"}, {{"enabled", enabled}});
}
WebModuleScript WebModuleScript::setBaseline(const std::string& text) {
    // The text goes inside the record whatever its size, so it is copied and escaped, unlike the
    // text of `commitContentLoad`.
    return make("webModules.core.setBaseline({text})", {"text"}, {{"text", text}});
}
WebModuleScript WebModuleScript::insertText(const std::string& text, std::optional<std::int64_t> from,
                                            std::optional<std::int64_t> to) {
    json args = json::object();
    args["text"] = text;
    // Positions the caller does not give travel as null, not as absent keys.
    args["from"] = from ? json(*from) : json(nullptr);
    // Both arms are wrapped in `json` because an integer and `nullptr` have no common type.
    args["to"] = to ? json(*to) : json(nullptr);
    return make("webModules.core.insertText({text, from, to})", {"text", "from", "to"}, std::move(args));
}
WebModuleScript WebModuleScript::posAtCoords(double x, double y) {
    return make("return webModules.core.posAtCoords({x, y})", {"x", "y"}, {{"x", x}, {"y", y}});
}
WebModuleScript WebModuleScript::updateWikilinkFiles(const std::vector<WikilinkFileRecord>& files) {
    // Started as an array so that an empty file list reaches the page as `[]` and not as null.
    json list = json::array();
    // A braced list of pairs that each begin with a string becomes a JSON object, so each file is
    // one object with three keys.
    for (const auto& f : files) list.push_back({{"name", f.name}, {"path", f.path}, {"url", f.url}});
    json args = json::object();
    args["files"] = std::move(list);
    return make("webModules.core.updateWikilinkFiles({files})", {"files"}, std::move(args));
}
WebModuleScript WebModuleScript::scrollToHeading(const std::string& slug) {
    return make("webModules.core.scrollToHeading({slug})", {"slug"}, {{"slug", slug}});
}
WebModuleScript WebModuleScript::applyAppearance(const EditorAppearanceValues& appearance) {
    json args = json::object();
    putAppearance(args, appearance);
    json outer = json::object();
    outer["args"] = std::move(args);
    return make("webModules.core.applyAppearance(args)", {"args"}, std::move(outer));
}

// --- webModules.diff ---

WebModuleScript WebModuleScript::enterDiffMode(const std::string& originalText,
                                               const std::optional<std::string>& filename, DiffModeType mode,
                                               DiffSource source) {
    json args = json::object();
    args["originalText"] = originalText;
    // Without a file name the key is missing while `filename` stays in the name list, so the page
    // sees undefined, not null as with the positions of `insertText`.
    if (filename) args["filename"] = *filename;
    args["mode"] = std::string(rawValue(mode));
    args["source"] = std::string(rawValue(source));
    return make("webModules.diff.enterDiffMode({originalText, filename, mode, source})",
                {"originalText", "filename", "mode", "source"}, std::move(args));
}
WebModuleScript WebModuleScript::exitDiffMode() {
    return make("webModules.diff.exitDiffMode()", {});
}
WebModuleScript WebModuleScript::updateOriginalText(const std::string& originalText) {
    return make("webModules.diff.updateOriginalText({originalText})", {"originalText"},
                {{"originalText", originalText}});
}
WebModuleScript WebModuleScript::setUseCompareWorker(bool enabled) {
    return make("webModules.diff.setUseCompareWorker({enabled})", {"enabled"}, {{"enabled", enabled}});
}

// --- webModules.search ---

WebModuleScript WebModuleScript::setSearchState(bool enabled) {
    return make("webModules.search.setState({enabled})", {"enabled"}, {{"enabled", enabled}});
}
WebModuleScript WebModuleScript::updateSearchQuery(const std::string& search, bool caseSensitive, bool regexp,
                                                   bool wholeWord, const std::optional<std::string>& replace,
                                                   std::int64_t generation) {
    json options = json::object();
    options["search"] = search;
    options["caseSensitive"] = caseSensitive;
    options["regexp"] = regexp;
    options["wholeWord"] = wholeWord;
    // An empty replacement is still sent, as an empty string; only an absent one leaves the key
    // out.
    if (replace) options["replace"] = *replace;
    options["generation"] = generation;
    json outer = json::object();
    outer["options"] = std::move(options);
    return make("webModules.search.updateQuery({options})", {"options"}, std::move(outer));
}
WebModuleScript WebModuleScript::findNext() {
    return make("return webModules.search.findNext()", {});
}
WebModuleScript WebModuleScript::findPrevious() {
    return make("return webModules.search.findPrevious()", {});
}
WebModuleScript WebModuleScript::replaceNext() {
    return make("webModules.search.replaceNext()", {});
}
WebModuleScript WebModuleScript::replaceAll() {
    return make("webModules.search.replaceAll()", {});
}

// --- decoders ---

bool WebModuleScript::decodeBool(const Answer& answer) {
    if (!answer) return false;
    if (answer->is_boolean()) return answer->get<bool>();
    // A number is true only when it equals 1, so 1 and 1.0 give true, 0 and 2 give false.
    if (answer->is_number()) {
        const double d = answer->get<double>();
        return d == 1;
    }
    return false;
}

std::string WebModuleScript::decodeString(const Answer& answer) {
    // Other types are not converted. An empty result does not tell an empty string from a missing
    // answer.
    if (answer && answer->is_string()) return answer->get<std::string>();
    return {};
}

EditorSelectionRange WebModuleScript::decodeSelectionRange(const Answer& answer) {
    EditorSelectionRange range;
    if (!answer || !answer->is_object()) return range;
    // Each field is read on its own, so a bad one does not spoil the others: `{"from": 3.5, "to":
    // 7}` gives 0, 7 and the default `atLineStart`. Negative offsets pass and the order of the two
    // is not checked.
    if (auto it = answer->find("from"); it != answer->end()) range.from = integralNumber(*it).value_or(0);
    if (auto it = answer->find("to"); it != answer->end()) range.to = integralNumber(*it).value_or(0);
    // The type is tested first because `get<bool>` throws on a value that is not a boolean.
    if (auto it = answer->find("atLineStart"); it != answer->end() && it->is_boolean()) {
        range.atLineStart = it->get<bool>();
    }
    return range;
}

std::optional<std::int64_t> WebModuleScript::decodePosition(const Answer& answer) {
    if (!answer || !answer->is_object()) return std::nullopt;
    auto it = answer->find("pos");
    if (it == answer->end()) return std::nullopt;
    auto pos = integralNumber(*it);
    // A negative position means none here: `{"pos": -1}` gives nothing, `{"pos": 4.0}` gives 4.
    if (!pos || *pos < 0) return std::nullopt;
    return pos;
}

} // namespace penvarro::editor
