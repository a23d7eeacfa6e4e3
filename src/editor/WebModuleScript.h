#pragma once

#include "editor/EditorValueTypes.h"

#include <nlohmann/json.hpp>

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace penvarro::editor {

// The decoded answer of getSelectionRange; offsets in UTF-16 code units.
struct EditorSelectionRange {
    std::int64_t from = 0;
    std::int64_t to = 0;
    bool atLineStart = true;
    friend bool operator==(const EditorSelectionRange&, const EditorSelectionRange&) = default;
};

// The appearance values a commit or an appearance update may carry; an absent one is left out
// of the page's record and leaves that aspect unchanged.
struct EditorAppearanceValues {
    std::optional<bool> isDark;
    std::optional<std::string> mdTheme;
    std::optional<std::string> codeTheme;
    std::optional<std::string> editorFont;
    std::optional<std::string> codeFont;
    std::optional<double> fontSize;
    std::optional<bool> fullWidth;
};

// How a committed text is to be shown, beside its text and appearance.
struct EditorCommitFlags {
    // The text takes no typing from the first moment (keys the page kept for it included).
    bool readOnly = false;
    // The scripts of its HTML blocks do not run: their frames show their HTML without them.
    bool holdsBlockScripts = false;
};

// A wikilink target as the page's completion list takes it.
struct WikilinkFileRecord {
    std::string name;
    std::string path;
    std::string url;
};

// One program-to-page call: a constant script text, the constant names of its arguments and the
// argument record. The record crosses into the page as one JSON text, `__args`; the function body
// unpacks it under the argument names before the script text, so no value ever becomes script
// source. (WebKitGTK's async function call only takes numbers, strings and dictionaries of those.)
// Wider than 40: one maker per program-to-page call and one decoder per kind of answer.
class WebModuleScript {
public:
    // The name under which the JSON text of the record reaches the page function.
    static constexpr std::string_view argumentsParameter = "__args";

    // The name under which a long text given beside the record (`text`) reaches the page function.
    static constexpr std::string_view textParameter = "__text";

    std::string script;             // the fixed script text
    std::vector<std::string> names; // the local names the script uses, in order
    nlohmann::json arguments = nlohmann::json::object();
    // A document's text that crosses as a string of its own instead of inside the record, so it
    // is neither escaped into JSON nor copied on the way; a view into the caller's text, which
    // must outlive the call. Only well-formed UTF-8 without U+0000 goes this way (a string
    // argument holds nothing else); other text goes in the record.
    std::optional<std::string_view> text;

    // A script whose argument names are the record's keys (sorted).
    static WebModuleScript withRecord(std::string script, nlohmann::json arguments);

    // True for a plain JavaScript identifier (letters, digits, "_" and "$", not starting
    // with a digit) other than the reserved parameter name.
    static bool isArgumentName(std::string_view name);
    // True when every name is an argument name.
    bool hasValidNames() const;

    // The page function body: `const {a, b} = JSON.parse(__args);` and the script text; the
    // script text alone when there are no names.
    std::string functionBody() const;
    // The record as JSON text; invalid UTF-8 in strings becomes U+FFFD.
    std::string argumentsJSON() const;

    // webModules.core
    static WebModuleScript beginContentLoad(std::int64_t version);
    // `remaining`: the UTF-16 length of the text still to come after `text` when the document
    // arrives in parts (see contentPartEnds), else 0.
    // `flags`: how the text is shown (see EditorCommitFlags).
    // Both give the text beside the record (see `text`): it must outlive the call.
    static WebModuleScript commitContentLoad(std::string_view text, const std::string& filename, std::int64_t version,
                                             const EditorAppearanceValues& appearance, std::int64_t remaining = 0,
                                             EditorCommitFlags flags = {});
    // The next part of the document committed under `version`, with `remaining` UTF-16 units to come.
    static WebModuleScript appendContentPart(std::string_view part, std::int64_t version, std::int64_t remaining);
    // A large text goes to the page in parts: a first one small enough to show at once, then
    // parts the page appends one by one while it stays responsive. The end (a byte offset) of
    // each part, cut after a line break where the part has one and never inside a character;
    // a text of at most `streamedContentBytes` is one part.
    static constexpr std::size_t streamedContentBytes = std::size_t{4} << 20;
    static constexpr std::size_t firstContentPartBytes = std::size_t{256} << 10;
    static constexpr std::size_t contentPartBytes = std::size_t{256} << 10;
    static std::vector<std::size_t> contentPartEnds(std::string_view text);
    static WebModuleScript getEditorText();
    // `fileStepTime`: when the window's step that would be taken instead took its place, in
    // milliseconds since the epoch (0: no such step); the page takes the later of the two.
    static WebModuleScript undo(bool fallbackToFileUndo, std::int64_t fileStepTime = 0);
    static WebModuleScript redo(bool fallbackToFileUndo, std::int64_t fileStepTime = 0);
    static WebModuleScript getSelectionRange();
    static WebModuleScript getSelectedHTML();
    static WebModuleScript setReadOnly(bool readOnly);
    static WebModuleScript focusEditor();
    static WebModuleScript selectAllContent();
    static WebModuleScript setNativeScrollPosition(double scrollTop);
    static WebModuleScript setSoftWrap(bool enabled);
    static WebModuleScript setSourceMode(bool enabled);
    static WebModuleScript setBaseline(const std::string& text);
    static WebModuleScript insertText(const std::string& text, std::optional<std::int64_t> from,
                                      std::optional<std::int64_t> to);
    static WebModuleScript posAtCoords(double x, double y);
    static WebModuleScript updateWikilinkFiles(const std::vector<WikilinkFileRecord>& files);
    // The document's pictures are asked for again (the folders they may come from changed).
    static WebModuleScript reloadImages();
    static WebModuleScript scrollToHeading(const std::string& slug);
    static WebModuleScript applyAppearance(const EditorAppearanceValues& appearance);
    // webModules.diff
    static WebModuleScript enterDiffMode(const std::string& originalText, const std::optional<std::string>& filename,
                                         DiffModeType mode, DiffSource source);
    static WebModuleScript exitDiffMode();
    static WebModuleScript updateOriginalText(const std::string& originalText);
    static WebModuleScript setUseCompareWorker(bool enabled);
    // webModules.search
    static WebModuleScript setSearchState(bool enabled);
    static WebModuleScript updateSearchQuery(const std::string& search, bool caseSensitive, bool regexp, bool wholeWord,
                                             const std::optional<std::string>& replace, std::int64_t generation);
    static WebModuleScript findNext();
    static WebModuleScript findPrevious();
    static WebModuleScript replaceNext();
    static WebModuleScript replaceAll();

    // Decoders of page answers (absent = the script returned nothing). None fails: a
    // missing or mis-shaped answer gives the default.
    using Answer = std::optional<nlohmann::json>;
    static bool decodeBool(const Answer& answer);
    static std::string decodeString(const Answer& answer);
    static EditorSelectionRange decodeSelectionRange(const Answer& answer);
    static std::optional<std::int64_t> decodePosition(const Answer& answer);
};

} // namespace penvarro::editor
