#pragma once
// Plain value types that the editor page and the rest of the program exchange. The raw values of the
// string enumerations are the exact words that travel on the bridge in both directions: matching is
// exact and case-sensitive, and an unknown word yields no value.

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "platform/RawValueEnum.h"

namespace penvarro::editor {

// How a tapped link or wikilink is to be opened.
enum class LinkOpenDisposition { current, newTab };
// Direction of a file-level undo request from the page.
enum class EditorUndoDirection { undo, redo };
// Whether the page renders the text as Markdown or as source code.
enum class EditorRenderMode { markdown, code };
// Layout of the page's diff view. `inline` is a C++ keyword, hence the trailing underscore; the raw
// value is still "inline".
enum class DiffModeType { inline_, split };
// Where a diff baseline came from: the committed text of the file, or an earlier version.
enum class DiffSource { git, compare };
// State of a compare session as the page reports it.
enum class CompareSessionKind { idle, loading, partial, ready, timedOut };
// What one step of the page's own undo history did: typing (and every other edit in the text),
// or a replacement made from the find bar (of one match, or of all).
enum class EditorEditKind { typing, replace, replaceAll };

PENVARRO_RAW_VALUES(LinkOpenDisposition, {LinkOpenDisposition::current, "current"},
                    {LinkOpenDisposition::newTab, "newTab"})
PENVARRO_RAW_VALUES(EditorUndoDirection, {EditorUndoDirection::undo, "undo"}, {EditorUndoDirection::redo, "redo"})
PENVARRO_RAW_VALUES(EditorRenderMode, {EditorRenderMode::markdown, "markdown"}, {EditorRenderMode::code, "code"})
PENVARRO_RAW_VALUES(DiffModeType, {DiffModeType::inline_, "inline"}, {DiffModeType::split, "split"})
PENVARRO_RAW_VALUES(DiffSource, {DiffSource::git, "git"}, {DiffSource::compare, "compare"})
PENVARRO_RAW_VALUES(CompareSessionKind, {CompareSessionKind::idle, "idle"}, {CompareSessionKind::loading, "loading"},
                    {CompareSessionKind::partial, "partial"}, {CompareSessionKind::ready, "ready"},
                    {CompareSessionKind::timedOut, "timedOut"})
PENVARRO_RAW_VALUES(EditorEditKind, {EditorEditKind::typing, "typing"}, {EditorEditKind::replace, "replace"},
                    {EditorEditKind::replaceAll, "replaceAll"})

// The word that stands for a value on the bridge, and the case whose raw value is exactly a
// text (or nothing).
using platform::fromRawValue;
using platform::rawValue;

// The link under a right-click in the page: a Markdown link (its URL text as written) or a wikilink
// (its target text).
class EditorLinkContextMenuTarget {
public:
    enum class Kind { markdown, wikilink };

    static EditorLinkContextMenuTarget markdown(std::string url) {
        return EditorLinkContextMenuTarget(Kind::markdown, std::move(url));
    }
    static EditorLinkContextMenuTarget wikilink(std::string target) {
        return EditorLinkContextMenuTarget(Kind::wikilink, std::move(target));
    }

    Kind kind() const { return kind_; }
    // The case's text: the URL of a Markdown link or the target of a wikilink.
    const std::string& value() const { return value_; }
    const std::string* url() const { return kind_ == Kind::markdown ? &value_ : nullptr; }
    const std::string* target() const { return kind_ == Kind::wikilink ? &value_ : nullptr; }

private:
    EditorLinkContextMenuTarget(Kind kind, std::string value) : kind_(kind), value_(std::move(value)) {}
    Kind kind_;
    std::string value_;
};

struct EditorUndoState {
    bool canUndo = false;
    bool canRedo = false;
    // When the page's step that undo (redo) would take took its place there (made or redone;
    // undone), in milliseconds since the epoch; 0 when the page did not say.
    std::int64_t undoTime = 0;
    std::int64_t redoTime = 0;
    // What those steps did.
    EditorEditKind undoKind = EditorEditKind::typing;
    EditorEditKind redoKind = EditorEditKind::typing;
    friend bool operator==(const EditorUndoState&, const EditorUndoState&) = default;
};

struct EditorModeState {
    EditorRenderMode mode = EditorRenderMode::markdown;
    bool softWrap = false;
    friend bool operator==(const EditorModeState&, const EditorModeState&) = default;
};

// A rectangle in the page's coordinates (the hovered link's box).
struct EditorRect {
    double x = 0;
    double y = 0;
    double width = 0;
    double height = 0;
    friend bool operator==(const EditorRect&, const EditorRect&) = default;
};

} // namespace penvarro::editor

// Hashing feeds the raw-value text, so a case hashes like its word.
#define PENVARRO_EDITOR_RAW_VALUE_HASH(E)                                                                              \
    template <>                                                                                                        \
    struct std::hash<penvarro::editor::E> {                                                                            \
        std::size_t operator()(penvarro::editor::E value) const noexcept {                                             \
            return std::hash<std::string_view>{}(penvarro::editor::rawValue(value));                                   \
        }                                                                                                              \
    };
PENVARRO_EDITOR_RAW_VALUE_HASH(LinkOpenDisposition)
PENVARRO_EDITOR_RAW_VALUE_HASH(EditorUndoDirection)
PENVARRO_EDITOR_RAW_VALUE_HASH(EditorRenderMode)
PENVARRO_EDITOR_RAW_VALUE_HASH(DiffModeType)
PENVARRO_EDITOR_RAW_VALUE_HASH(DiffSource)
PENVARRO_EDITOR_RAW_VALUE_HASH(CompareSessionKind)
#undef PENVARRO_EDITOR_RAW_VALUE_HASH
