#pragma once

#include <cstddef>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "windows/ToolbarItemValidation.h"

namespace penvarro::platform {
class Defaults;
}

namespace penvarro::windows {

// The toolkit-neutral identifiers of the toolbar's structural items.
namespace toolbar {
inline constexpr std::string_view sidebarTrackingSeparator = "com.penvarro.ToolbarItem.sidebarTrackingSeparator";
inline constexpr std::string_view space = "com.penvarro.ToolbarItem.space";
inline constexpr std::string_view flexibleSpace = "com.penvarro.ToolbarItem.flexibleSpace";
} // namespace toolbar

// One item in the toolbar: its identifier and whether it is hidden in place.
struct ToolbarItem {
    std::string identifier;
    bool isHidden = false;
    bool operator==(const ToolbarItem&) const = default;
};

// The document window's toolbar as data: the immovable, default and allowed identifiers, the
// current items, insertion and removal by index, hiding in place, and the saved configuration
// under "com.penvarro.DocumentToolbar.v4" (written after each change while autosave is on).
// The run-time items (HTML display mode group, PDF Night Mode, update indicator) are placed by
// the sync operations. Main thread; no toolkit.
class ToolbarModel {
public:
    static constexpr std::string_view configurationKey = "com.penvarro.DocumentToolbar.v4";

    // Sidebar toggle, sidebar tracking separator and More: always in the toolbar.
    static const std::vector<std::string_view>& immovableItemIdentifiers();
    // What a new toolbar shows, in order.
    static const std::vector<std::string_view>& defaultItemIdentifiers();
    // What customization may place (the palette), in order.
    static const std::vector<std::string_view>& allowedItemIdentifiers();
    static bool isImmovable(std::string_view identifier);
    static bool isAllowed(std::string_view identifier);
    // PDF Night Mode and the update indicator: only the syncs place them, never the user.
    static bool isRunTimeOnly(std::string_view identifier);
    // Spaces may appear more than once; every other item at most once.
    static bool isSpace(std::string_view identifier);

    // A configuration cleaned for use: unknown, run-time-only and repeated identifiers dropped,
    // missing immovable items put back (the sidebar pair first, More last).
    static std::vector<std::string> sanitizedConfiguration(const std::vector<std::string>& identifiers);
    // The saved configuration of `defaults`, cleaned; the default list when there is none or
    // the stored value is not a list of texts (the stored value is left alone).
    static std::vector<std::string> readConfiguration(const platform::Defaults& defaults);

    // A toolbar showing the saved configuration of `defaults` (the default list without one).
    // Without a store nothing is read or written.
    explicit ToolbarModel(platform::Defaults* defaults = nullptr);

    const std::vector<ToolbarItem>& items() const { return items_; }
    std::vector<std::string> itemIdentifiers() const;
    std::size_t count() const { return items_.size(); }
    // The index of the first item with `identifier`.
    std::optional<std::size_t> indexOf(std::string_view identifier) const;
    bool contains(std::string_view identifier) const { return indexOf(identifier).has_value(); }

    // Inserts `identifier` at `index` (at the end when past it).
    void insertItem(std::string_view identifier, std::size_t index);
    void removeItem(std::size_t index);
    // Replaces the items with a customized list (cleaned first); run-time items come back with
    // the next sync.
    void setItemIdentifiers(const std::vector<std::string>& identifiers);

    // Hiding in place: the item keeps its place and comes back where it was.
    void setItemHidden(std::string_view identifier, bool hidden);
    // The same for the item at `index` (spaces may be there more than once); past the end, nothing.
    void setItemHiddenAt(std::size_t index, bool hidden);

    // --- Run-time items ---
    // The HTML display mode group, followed by a space, exactly while an HTML file is shown:
    // put before Back (at the end without Back). Saved with the configuration.
    void syncHTMLDisplayModeItems(bool isHTML);
    // The PDF Night Mode group, by the same rule, while `show`; never written to the saved
    // configuration.
    void syncPDFDarkModeItem(bool show);
    // Show Diff is hidden while the current file has no Git state.
    void syncDiffItemVisibility(bool hasGitStateForCurrentFile);
    // The update indicator right after the sidebar toggle (first without it) while a version
    // is available.
    void syncUpdateIndicatorItem(bool hasAvailableVersion);

    // What the saved configuration would hold now: the items without the run-time-only ones
    // (and without the space placed with PDF Night Mode).
    std::vector<std::string> configurationToSave() const;

    // Told after each change so a view can follow: inserted at index, removed from index,
    // hidden state of the item at index changed.
    std::function<void(std::size_t)> onItemInserted;
    std::function<void(std::size_t)> onItemRemoved;
    std::function<void(std::size_t)> onItemHiddenChanged;

private:
    void placeRunTimeGroup(std::string_view identifier, bool present);
    void saveIfAutosaving();

    platform::Defaults* defaults_ = nullptr;
    std::vector<ToolbarItem> items_;
    bool autosavesConfiguration_ = true;
};

} // namespace penvarro::windows
