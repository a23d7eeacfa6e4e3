/*
 * Keeps the entries of the More menu as one list and works out from a single set of inputs how
 * each is shown. The constructor lays the list out once; update() then finds entries by tag and
 * changes their titles, actions, check marks, enabling and hiding in place, so order and number
 * stay as built. The tag colour row lives outside that list and is handled last, rebuilt when
 * forced or when the file differs. Each rebuild takes a new number from rowBuilds_, which lets a
 * view tell one row from the next.
 */
#include "windows/MoreMenuModel.h"

#include <algorithm>
#include <cctype>

#include "model/FileTagSet.h"

namespace penvarro::windows {

namespace {

MoreMenuItem separator(int tag = 0) {
    MoreMenuItem item;
    item.tag = tag;
    item.isSeparator = true;
    return item;
}

// Leaving out `checked` makes a plain command. The switches pass false, which marks them as check
// items from the start, before the first update has a real state for them.
MoreMenuItem command(int tag, std::string title, std::string action, std::string symbol,
                     std::optional<model::AppShortcut> shortcut = std::nullopt,
                     std::optional<bool> checked = std::nullopt) {
    MoreMenuItem item;
    item.tag = tag;
    item.title = std::move(title);
    item.action = std::move(action);
    item.symbol = std::move(symbol);
    item.shortcut = shortcut;
    item.checked = checked;
    return item;
}

} // namespace

MoreMenuModel::MoreMenuModel() {
    using S = model::AppShortcut;
    namespace tag = moreMenuTag;
    // The order here is the order on screen. The diff separator has a tag of its own because it is
    // hidden together with the diff entries; the other separators keep tag 0 and cannot be told
    // apart by tag.
    items_ = {
        command(tag::readingMode, "Read-Only Mode", "toggleReadingMode", "book", S::readingMode, false),
        command(tag::sourceMode, "Source Mode", "toggleSourceMode", "chevron.left.forwardslash.chevron.right",
                std::nullopt, false),
        command(tag::widthOrWrap, "Full Width", "toggleFullWidth", "arrow.left.and.right", S::fullWidth, false),
        separator(tag::diffSeparator),
        command(tag::showDiff, "Show Diff", "toggleDiff", "plus.forwardslash.minus", S::toggleDiff, false),
        command(tag::diffStyle, "", "toggleDiffStyle", "", S::toggleDiffStyle),
        separator(),
        command(tag::copyPath, "Copy Path", copyPathAction, "link"),
        command(tag::copyFile, "Copy", copyFileAction, "doc.on.doc"),
        command(tag::moveToTrash, "Move to Trash", moveToTrashAction, "trash"),
        separator(),
        command(tag::showInFileManager, "Show in File Manager", showInFileManagerAction, "fileManager"),
        command(tag::revealInSidebar, "Reveal in Sidebar", revealInSidebarAction, "sidebar.leading"),
    };
}

const MoreMenuItem* MoreMenuModel::item(int tag) const {
    for (const auto& item : items_) {
        if (item.tag == tag) return &item;
    }
    return nullptr;
}

// Dereferences the lookup without a test, so it may be called only with tags the constructor put
// in the list. An entry removed there must also go from update().
MoreMenuItem& MoreMenuModel::mutableItem(int tag) {
    return const_cast<MoreMenuItem&>(*item(tag));
}

void MoreMenuModel::update(const MoreMenuInputs& in, bool forceFileTagRow, const LabelReader& readLabels) {
    namespace tag = moreMenuTag;
    const bool hasURL = in.fileURL.has_value();

    mutableItem(tag::readingMode).checked = in.readingMode && !in.forceEditable;

    auto& width = mutableItem(tag::widthOrWrap);
    const bool isCode = in.renderMode == editor::EditorRenderMode::code;
    const bool isMarkdown = in.renderMode == editor::EditorRenderMode::markdown;
    width.title = isCode ? "Soft Wrap Lines" : "Full Width";
    width.action = isCode ? "toggleSoftWrap" : "toggleFullWidth";
    width.symbol = isCode ? "arrow.turn.down.left" : "arrow.left.and.right";
    width.shortcut = isCode ? model::AppShortcut::softWrap : model::AppShortcut::fullWidth;
    // One entry serves two settings. Code shows the soft wrap state; Markdown shows full width;
    // with any other render mode, or none, the entry reads "Full Width", unchecked and disabled,
    // even if the full width setting is on.
    width.checked = isCode ? in.softWrap : isMarkdown && in.fullWidth;
    width.enabled = (isCode || isMarkdown) && in.hasEditorWebView;

    auto& source = mutableItem(tag::sourceMode);
    // In source mode the render mode can be code for a Markdown document. The second condition
    // keeps the entry enabled then, so the user can switch back.
    source.enabled = isMarkdown || in.showsMarkdownDocument;
    source.checked = in.sourceModeEnabled;

    const bool diffShown = hasURL && in.hasGitState;
    mutableItem(tag::diffSeparator).hidden = !diffShown;
    auto& diff = mutableItem(tag::showDiff);
    diff.hidden = !diffShown;
    // Without Git state the check mark and enabling keep their last values, which do not show
    // because the entry is hidden.
    if (in.hasGitState) {
        diff.checked = in.gitDiffEnabled;
        diff.enabled = hasURL && in.hasUncommittedChanges;
    }
    auto& style = mutableItem(tag::diffStyle);
    style.title = in.diffViewStyle == model::DiffViewStyle::split ? "Switch to Inline Diff"
                                                                  : "Switch to Side by Side Diff";
    style.hidden = !diffShown;

    for (int fileCommand :
         {tag::copyPath, tag::copyFile, tag::moveToTrash, tag::showInFileManager, tag::revealInSidebar})
        mutableItem(fileCommand).enabled = hasURL;

    updateFileTagRow(in.fileURL, forceFileTagRow, readLabels);
}

bool MoreMenuModel::fileTagRowIsCurrent(const std::optional<platform::FileURL>& rowURL,
                                        const std::optional<platform::FileURL>& fileURL, bool force) {
    // Two empty optionals compare equal, so having no row for no file also counts as current.
    return !force && rowURL == fileURL;
}

void MoreMenuModel::updateFileTagRow(const std::optional<platform::FileURL>& fileURL, bool force,
                                     const LabelReader& readLabels) {
    std::optional<platform::FileURL> rowURL;
    if (fileTagRow_) rowURL = fileTagRow_->url;
    if (fileTagRowIsCurrent(rowURL, fileURL, force)) return;
    // The old row goes before the early return, so a window that loses its file loses the row too.
    fileTagRow_.reset();
    if (!fileURL || !item(moreMenuTag::moveToTrash)) return;
    FileTagRow row;
    row.url = *fileURL;
    if (readLabels) row.selectedLabelNumbers = readLabels(*fileURL);
    // Incremented before use: the first row is build 1, which leaves 0 free to stand for "no row".
    row.build = ++rowBuilds_;
    fileTagRow_ = std::move(row);
}

} // namespace penvarro::windows
