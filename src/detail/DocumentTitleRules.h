#pragma once

// The rules of the title editor shown above a new Markdown document: which name a typed title
// gives the file, how a commit renames it, which keys commit or cancel once, the title's font
// and caret colour. No GTK here, so all of it is tested headlessly.

#include <array>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/FontChoices.h"
#include "model/UUID.h"
#include "platform/FileSystemError.h"
#include "platform/FileURL.h"
#include "platform/Result.h"

namespace penvarro::detail {

// The name a typed title stands for: trimmed; each "/", ":", line break or control character
// becomes "-"; runs of spaces become one; trimmed again; empty, "." and ".." become "Untitled".
std::string cleanedTitleName(std::string_view text);

// What the field shows for a file: its name without the last extension ("" without a URL).
std::string titleForURL(const std::optional<platform::FileURL>& url);

// Renames `from` to `to` without replacing anything there (the window's file operations).
using TitleRenameFunction = std::function<platform::Result<void, platform::FileSystemError>(
    const platform::FileURL& from, const platform::FileURL& to)>;

struct TitleCommitResult {
    enum class Outcome {
        noURL,     // a document never saved: nothing happens
        unchanged, // the name cleans up to the current one: the session ends, no rename
        renamed,   // the file is at `to`
        failed,    // the rename failed: beep, old name back, the session stays open
    };
    Outcome outcome = Outcome::noURL;
    platform::FileURL from;
    platform::FileURL to;
    // What the field shows afterwards.
    std::string title;
    std::optional<platform::FileSystemError> error;
};

// How many free names a commit tries when other programs keep taking them.
inline constexpr int titleRenameAttempts = 4;

// Commits `text` as the name of `file`: the cleaned name keeps the file's extension; a name
// taken by another file becomes the first free "name N"; the move never replaces a file, and
// when one appears at the target between the check and the move the next free name is tried.
TitleCommitResult commitTitle(const std::optional<platform::FileURL>& file, std::string_view text,
                              const TitleRenameFunction& rename);

// What the title field's keys and focus do to one edit, so that an edit commits once: Return
// commits, Escape cancels, and the end of editing either of them causes commits nothing;
// leaving the field otherwise commits. A second Return or an Escape before the next main-loop
// turn does nothing.
class TitleEditKeys {
public:
    explicit TitleEditKeys(const model::UUID& initialToken) : lastEditToken_(initialToken) {}

    // Return: true when this press commits (then the caller commits, ends editing, and calls
    // settle() and the focus return one turn later).
    bool submit();
    // Escape: true when this press cancels (then the caller cancels, ends editing and calls
    // settle() one turn later).
    bool cancel();
    // One turn after a submit or cancel.
    void settle() { isSubmitting_ = false; }
    // The field gained the keyboard focus.
    void beginEditing() { suppressNextCommit_ = false; }
    // The field lost the focus: true when that commits.
    bool endEditing();
    // A new edit token: true once per token that differs from the last one (the field's first
    // token never starts an edit).
    bool takeEditToken(const model::UUID& token);

    bool isSubmitting() const { return isSubmitting_; }

private:
    model::UUID lastEditToken_;
    bool suppressNextCommit_ = false;
    bool isSubmitting_ = false;
};

// The families tried for the title, in order (none for the system font).
std::vector<std::string> titleFontFamilies(model::EditorFontChoice choice);
// The first of those families among `installed` (compared without letter case); none means
// the bold default font.
std::optional<std::string> titleFontFamily(model::EditorFontChoice choice, const std::vector<std::string>& installed);
// The family the title uses for a stored prose font: a picked family as installed (none when it
// is gone); for the default or an older named choice the rule above, and when none of its
// families is installed the family the editor draws its stack with (`drawn`), so that title and
// text match. The system choice keeps the bold default font.
std::optional<std::string> titleFontFamily(const model::EditorFontPreference& preference,
                                           const std::vector<std::string>& installed,
                                           const std::function<std::string(std::string_view cssStack)>& drawn);
inline constexpr double titleFontSize = 28;

struct TitleRGB {
    int red = 0, green = 0, blue = 0;
    friend bool operator==(const TitleRGB&, const TitleRGB&) = default;
};
// The caret: light blue on a dark appearance, dark blue otherwise.
TitleRGB titleCaretColor(bool dark);

// The field's insets around the text.
struct TitleInsets {
    static constexpr int leading = 44, trailing = 44, top = 49, bottom = 12;
};

// The waits before the focus-return attempts after a Return or Escape.
inline constexpr std::array<std::chrono::milliseconds, 3> titleFocusReturnDelays{
    std::chrono::milliseconds(0), std::chrono::milliseconds(50), std::chrono::milliseconds(150)};

} // namespace penvarro::detail
