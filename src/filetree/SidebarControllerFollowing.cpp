// Which folder the tree shows and which file it highlights: following the window's current
// file and the sidebar's navigation requests.

#include "filetree/SidebarController.h"

#include <algorithm>

#include "platform/TemporaryDirectory.h"

namespace penvarro::filetree {

using model::PinnedLocation;
using platform::FileURL;

namespace {

FileURL folderURL(const PinnedLocation& pin) {
    return FileURL(pin.lastKnownPath, true);
}

// Two optional URLs name the same place (both none counts as the same).
bool sameURL(const std::optional<FileURL>& a, const std::optional<FileURL>& b) {
    if (a.has_value() != b.has_value()) return false;
    return !a || a->path() == b->path();
}

// The character after the prefix decides. With folder "/a/b", the path "/a/b/c" has '/' at index 4
// and matches, while "/a/bc" has 'c' there and does not. "/" needs its own case because it already
// ends in the separator.
bool sameFolder(const std::string& path, const std::string& folder) {
    if (path == folder) return true;
    if (folder == "/") return path.starts_with("/");
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

// Empty parts are skipped, so "/a//b/" gives "a" and "b". The views point into `path`, which must
// outlive the result.
std::vector<std::string_view> components(const std::string& path) {
    std::vector<std::string_view> result;
    std::string_view rest(path);
    while (!rest.empty()) {
        auto slash = rest.find('/');
        auto part = rest.substr(0, slash);
        if (!part.empty()) result.push_back(part);
        if (slash == std::string_view::npos) break;
        rest.remove_prefix(slash + 1);
    }
    return result;
}

} // namespace

bool SidebarController::isTemporary(const FileURL& folder) const {
    if (dependencies_.temporaryDirectories)
        return platform::isInTemporaryDirectory(folder.fsPath(), *dependencies_.temporaryDirectories);
    return platform::isInTemporaryDirectory(folder.fsPath());
}

void SidebarController::postReveal(const FileURL& file, std::optional<FileURL> navigationRoot) {
    setPendingReveal(RevealRequest{file, model::UUID::random(), std::move(navigationRoot)});
}

void SidebarController::followCurrentFile(const std::optional<model::FileItem>& file,
                                          const std::vector<PinnedLocation>& pins) {
    // Without a file the tree is cleared only when it was following and no pin is selected; a
    // folder browsed by hand or a selected pin stays on show.
    if (!file || !file->url()) {
        if (navigationSource == NavigationSource::manualBrowse) return;
        if (!selectedPin_) clearTree();
        return;
    }
    const FileURL& url = *file->url();
    const FileURL folder = url.deletingLastPathComponent();
    // Files in temporary folders (previews, attachments) never move or mark the tree.
    if (isTemporary(folder)) return;
    const NodePtr& shown = tree_.peekFileTreeRoot();
    // Tested before the manualBrowse check, so a file inside the shown tree is still revealed
    // while the user browses by hand.
    if (shown && isWithinFolder(url, shown->url())) {
        postReveal(url, std::nullopt);
        return;
    }
    if (navigationSource == NavigationSource::manualBrowse) return;

    auto pin = pinnedLocationContaining(url, pins);
    // With hidden files off, a pin at /p would not list /p/.x/a. Dropping the pin roots the tree
    // at /p/.x, where the file itself has no hidden part below the root.
    if (pin && !dependencies_.settings->showHiddenFiles() && isHiddenBelowFolder(url, folderURL(*pin)))
        pin.reset(); // a hidden file is shown in a tree of its own folder instead
    const std::optional<FileURL> shownRoot = shown ? std::optional<FileURL>(shown->url()) : std::nullopt;

    if (pin) {
        const FileURL pinFolder = folderURL(*pin);
        if (sameURL(shownRoot, pinFolder) && selectedPin_ && selectedPin_->id == pin->id) {
            postReveal(url, std::nullopt);
            return;
        }
        // The selection is set before rooting because the load compares its pin with selectedPin_
        // before it installs a tree.
        setSelectedPin(*pin);
        setTreeRoot(pinFolder, *pin);
        postReveal(url, pinFolder);
        return;
    }
    if (sameURL(shownRoot, folder) && !selectedPin_) {
        postReveal(url, std::nullopt);
        return;
    }
    setSelectedPin(std::nullopt);
    setTreeRoot(folder, std::nullopt);
    postReveal(url, std::nullopt);
}

void SidebarController::resumeAutoFollow(const std::optional<FileURL>& currentFile,
                                         const std::vector<PinnedLocation>& pins) {
    navigationSource = NavigationSource::autoFollow;
    if (!currentFile) {
        clearTree();
        return;
    }
    // A file inside a pin leaves the sidebar without a tree and without a selected pin; only a
    // file outside the pins gets a tree of its own folder.
    if (pinnedLocationContaining(*currentFile, pins)) {
        clearTree();
        return;
    }
    setSelectedPin(std::nullopt);
    setTreeRoot(currentFile->deletingLastPathComponent(), std::nullopt);
}

// Does nothing when both the pin and the shown folder already match, which avoids a reload. A pin
// with the same id but a new path still roots again, since the folders differ. Passing no pin
// clears the tree.
void SidebarController::selectPin(const std::optional<PinnedLocation>& pin) {
    const bool samePin = selectedPin_.has_value() == pin.has_value() && (!pin || selectedPin_->id == pin->id);
    const std::optional<FileURL> folder = pin ? std::optional<FileURL>(folderURL(*pin)) : std::nullopt;
    const NodePtr& shown = tree_.peekFileTreeRoot();
    const std::optional<FileURL> shownRoot = shown ? std::optional<FileURL>(shown->url()) : std::nullopt;
    if (samePin && sameURL(shownRoot, folder)) return;
    navigationSource = NavigationSource::autoFollow;
    setSelectedPin(pin);
    setTreeRoot(folder, pin);
}

void SidebarController::syncPinnedLocations(const std::vector<PinnedLocation>& pins) {
    if (!selectedPin_) return;
    auto listed = std::find_if(pins.begin(), pins.end(),
                               [&](const PinnedLocation& pin) { return pin.id == selectedPin_->id; });
    if (listed == pins.end()) {
        // Only the selection goes; the tree stays rooted where it was.
        setSelectedPin(std::nullopt);
        return;
    }
    // Same id, so stored without a notification; the window now knows its new name and path.
    setSelectedPin(*listed);
}

// A pin is selected only when its path equals the folder's: showing /a/b with a pin at /a selects
// none. The first match in the list wins, and navigationSource is left as it is.
void SidebarController::showFolder(const FileURL& folder, const std::vector<PinnedLocation>& pins) {
    std::optional<PinnedLocation> match;
    for (const auto& pin : pins) {
        if (folderURL(pin).path() == folder.path()) {
            match = pin;
            break;
        }
    }
    setSelectedPin(match);
    setTreeRoot(folder, match);
}

void SidebarController::showEnclosingFolder(const std::vector<PinnedLocation>& pins) {
    if (!tree_.peekFileTreeRoot()) return;
    const FileURL rootURL = tree_.peekFileTreeRoot()->url();
    const FileURL parent = rootURL.deletingLastPathComponent();
    // When the parent has the same path as the root there is nothing further up to show.
    if (parent.path() == rootURL.path()) return;
    showFolder(parent, pins);
}

std::optional<PinnedLocation> SidebarController::pinnedLocationContaining(const FileURL& url,
                                                                          const std::vector<PinnedLocation>& pins) {
    const std::string& target = url.path();
    const PinnedLocation* kept = nullptr;
    std::size_t keptLength = 0;
    for (const auto& pin : pins) {
        // An unset path is skipped before a URL is made of it, so such a pin can never match.
        if (pin.lastKnownPath.empty()) continue;
        const FileURL candidate = folderURL(pin);
        const std::string& path = candidate.path();
        if (path.empty() || !sameFolder(target, path)) continue;
        // For /a/b/c with pins /a and /a/b, the kept length goes from 2 to 4 and /a/b wins. The
        // strict comparison is what leaves the earlier pin in place on a tie.
        if (!kept || path.size() > keptLength) {
            kept = &pin;
            keptLength = path.size();
        }
    }
    if (!kept) return std::nullopt;
    return *kept;
}

bool isWithinFolder(const FileURL& url, const FileURL& folder) {
    return folder.contains(url);
}

bool isHiddenBelowFolder(const FileURL& url, const FileURL& folder) {
    const auto file = components(url.path());
    const auto base = components(folder.path());
    if (base.size() >= file.size()) return false;
    if (!std::equal(base.begin(), base.end(), file.begin())) return false;
    for (auto part = file.begin() + static_cast<std::ptrdiff_t>(base.size()); part != file.end(); ++part) {
        // "." and ".." are path steps, not hidden names.
        if (part->starts_with('.') && *part != "." && *part != "..") return true;
    }
    return false;
}

} // namespace penvarro::filetree
