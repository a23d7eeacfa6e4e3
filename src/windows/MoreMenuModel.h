#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "editing/FileTagPick.h"
#include "editor/EditorValueTypes.h"
#include "model/AppShortcut.h"
#include "model/AppearanceChoices.h"
#include "platform/FileURL.h"
#include "platform/Result.h"

namespace penvarro::windows {

// The tags the More menu's items are found by.
namespace moreMenuTag {
inline constexpr int readingMode = 1;
inline constexpr int widthOrWrap = 2; // "Full Width", or "Soft Wrap Lines" for code
inline constexpr int copyPath = 4;
inline constexpr int copyFile = 5;
inline constexpr int moveToTrash = 7;
inline constexpr int showInFileManager = 9;
inline constexpr int showDiff = 10;
inline constexpr int diffStyle = 11;
inline constexpr int diffSeparator = 12;
inline constexpr int revealInSidebar = 13;
inline constexpr int tagRow = 14;
inline constexpr int sourceMode = 15;
} // namespace moreMenuTag

// One entry of the More menu.
struct MoreMenuItem {
    int tag = 0; // 0 for plain separators
    bool isSeparator = false;
    std::string title;
    std::string action;                         // the command it sends ("" for separators)
    std::string symbol;                         // symbol name of its image ("" for none)
    std::optional<model::AppShortcut> shortcut; // shown beside the title
    bool enabled = true;
    std::optional<bool> checked; // none: not a check item
    bool hidden = false;
    bool operator==(const MoreMenuItem&) const = default;
};

// What an update of the menu reads, taken at one moment.
struct MoreMenuInputs {
    std::optional<platform::FileURL> fileURL; // none without a file or for an untitled one
    bool readingMode = false;                 // appearance setting
    bool forceEditable = false;               // window state
    std::optional<editor::EditorRenderMode> renderMode;
    bool hasEditorWebView = false; // the document controller has an editor now
    bool fullWidth = false;        // appearance setting
    bool softWrap = false;         // the editor's reported soft wrap
    bool sourceModeEnabled = false;
    bool showsMarkdownDocument = false; // also while source mode shows it as code
    bool hasGitState = false;
    bool hasUncommittedChanges = false;
    bool gitDiffEnabled = false;
    model::DiffViewStyle diffViewStyle = model::DiffViewStyle::split;
};

// The tag colour row: the file it was built for and the colour labels shown as chosen.
struct FileTagRow {
    platform::FileURL url;
    std::set<int> selectedLabelNumbers;
    std::uint64_t build = 0; // a new number each time the row is built
};

// The toolbar's More menu as data: per-file commands and view switches for the window's current
// file, brought up to date before every opening (tag row rebuilt) and at every toolbar refresh
// (tag row kept for the same file). Main thread; no toolkit.
class MoreMenuModel {
public:
    static constexpr const char* identifier = "com.penvarro.moreMenu";
    // The window's own commands (the others are the application's).
    static constexpr const char* copyPathAction = "moreMenuCopyPath";
    static constexpr const char* copyFileAction = "moreMenuCopyFile";
    static constexpr const char* moveToTrashAction = "moreMenuMoveToTrash";
    static constexpr const char* showInFileManagerAction = "moreMenuShowInFileManager";
    static constexpr const char* revealInSidebarAction = "moreMenuRevealInSidebar";

    // Reads the colour labels a file carries.
    using LabelReader = std::function<std::set<int>(const platform::FileURL&)>;

    MoreMenuModel();

    // The items in menu order (the tag row is not among them: see fileTagRow).
    const std::vector<MoreMenuItem>& items() const { return items_; }
    const MoreMenuItem* item(int tag) const;
    // The tag row, placed right after "Move to Trash"; none without a file.
    const std::optional<FileTagRow>& fileTagRow() const { return fileTagRow_; }

    // Brings titles, states, enabling and visibility up to date; rebuilds the tag row when
    // `forceFileTagRow` or when the file changed.
    void update(const MoreMenuInputs& inputs, bool forceFileTagRow, const LabelReader& readLabels);

    // Whether an existing row for `rowURL` still serves `fileURL`: only unforced for the same file.
    static bool fileTagRowIsCurrent(const std::optional<platform::FileURL>& rowURL,
                                    const std::optional<platform::FileURL>& fileURL, bool force);

private:
    MoreMenuItem& mutableItem(int tag);
    void updateFileTagRow(const std::optional<platform::FileURL>& fileURL, bool force, const LabelReader& readLabels);

    std::vector<MoreMenuItem> items_;
    std::optional<FileTagRow> fileTagRow_;
    std::uint64_t rowBuilds_ = 0;
};

using editing::commonFileTagLabelNumbers;
using editing::FileTagPickError;
using editing::handleFileTagColorPick;

} // namespace penvarro::windows
