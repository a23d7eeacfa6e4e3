/*
 * Rules for renaming a row in place: what the field selects at first, and what ending the edit
 * does. commit() trims the typed text, sorts out names that need no file operation, then asks the
 * service to rename and maps its error to an outcome. Both commit() and cancel() also end the undo
 * group of a newly created folder, so an edit should finish through one of them.
 */
#include "sidebar/SidebarInlineRename.h"

#include <cerrno>

#include "filetree/FileOperationService.h"
#include "platform/Log.h"
#include "platform/UTF8.h"

namespace penvarro::sidebar {

namespace {

const platform::Logger& sidebarInlineRenameLog() {
    static const platform::Logger log{"com.penvarro.app", "Sidebar"};
    return log;
}

// Characters (not bytes) in the first `bytes` bytes of UTF-8 text.
int characters(std::string_view text, std::size_t bytes) {
    int count = 0;
    // Continuation bytes have the form 10xxxxxx and are skipped, so each character counts once, at
    // its lead byte. A `bytes` beyond the text stops at its end.
    for (std::size_t i = 0; i < bytes && i < text.size(); ++i)
        if ((static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ++count;
    return count;
}

std::string_view trimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    // For " a b\t" the first and last kept positions are 1 and 3, giving 3 bytes, "a b". The
    // result is a view into `text` and must not outlive it.
    return text.substr(first, text.find_last_not_of(blanks) - first + 1);
}

bool isRefusedName(std::string_view name) {
    return name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
           name.find('\0') != std::string_view::npos;
}

} // namespace

std::pair<int, int> SidebarInlineRename::initialSelection(std::string_view name) {
    const auto dot = name.rfind('.');
    const int whole = characters(name, name.size());
    // No extension: no dot, a leading dot only, or a trailing dot.
    if (dot == std::string_view::npos || dot == 0 || dot + 1 == name.size()) return {0, whole};
    // The last dot decides: "archive.tar.gz" gives {0, 11}. In "é.txt" the dot is at byte 2, but
    // the selection is {0, 1}, as offsets count characters.
    return {0, characters(name, dot)};
}

SidebarInlineRename::Outcome SidebarInlineRename::commit(filetree::FileOperationService* service,
                                                         const platform::FileURL& oldURL, std::string_view typed) {
    const std::string oldName = oldURL.lastPathComponent();
    // Read before the rename, while the folder still has its old URL. True implies a service,
    // which the call at the end relies on.
    const bool pendingNewFolder = service && service->pendingFolderUndoGroup == oldURL;
    Outcome outcome;
    const auto name = trimmed(typed);
    // Tested after trimming, so a field holding nothing but blanks is refused as empty, with or
    // without a service.
    if (isRefusedName(name)) {
        outcome = {Result::refused, oldName, std::nullopt};
    } else if (name == oldName || name == platform::displayName(oldName)) {
        // The field showed the name's display form: left as it was, the name stays.
        outcome = {Result::unchanged, std::nullopt, std::nullopt};
    } else if (!service) {
        outcome = {Result::failed, oldName, std::nullopt};
    } else if (auto renamed = service->renameItem(oldURL, name)) {
        outcome = {Result::renamed, std::nullopt, *renamed};
    } else if (renamed.error().code == ENOENT) {
        sidebarInlineRenameLog().info("Rename skipped: {} is gone", platform::priv(oldName));
        outcome = {Result::vanished, std::nullopt, std::nullopt};
    } else {
        // `renamed` is still in scope in the branches after its condition. EEXIST and EINVAL fail
        // like other errors but are not logged here.
        if (renamed.error().code != EEXIST && renamed.error().code != EINVAL)
            sidebarInlineRenameLog().info("Rename failed: {}", renamed.error().description());
        outcome = {Result::failed, oldName, std::nullopt};
    }
    // Runs for every outcome, refused and unchanged included; otherwise the group would stay open
    // after the edit ended.
    if (pendingNewFolder) service->endNewFolderUndoGroupAfterRename(oldURL);
    return outcome;
}

SidebarInlineRename::Outcome SidebarInlineRename::cancel(filetree::FileOperationService* service,
                                                         const platform::FileURL& oldURL) {
    // Unlike commit(), this does not check that the pending group belongs to oldURL.
    if (service) service->endNewFolderUndoGroup();
    return {Result::unchanged, oldURL.lastPathComponent(), std::nullopt};
}

} // namespace penvarro::sidebar
