/*
 * Keeps the toolbar as an ordered list of identifiers and tells a view about each change by index.
 * The list starts from the stored configuration or the defaults, and later edits go through
 * insertItem and removeItem, which change the list, then notify, then save. The sync operations
 * add and remove the items that depend on the current file or on an available version. Operations
 * that must not write halfway switch autosaving off and restore its former value afterwards.
 */
#include "windows/ToolbarModel.h"

#include <algorithm>
#include <set>

#include "platform/Defaults.h"
#include <nlohmann/json.hpp>

namespace penvarro::windows {

const std::vector<std::string_view>& ToolbarModel::immovableItemIdentifiers() {
    static const std::vector<std::string_view> list{toolbar::toggleSidebar, toolbar::sidebarTrackingSeparator,
                                                    toolbar::moreMenu};
    return list;
}

const std::vector<std::string_view>& ToolbarModel::defaultItemIdentifiers() {
    static const std::vector<std::string_view> list{
        toolbar::toggleSidebar,   toolbar::sidebarTrackingSeparator,
        toolbar::flexibleSpace,   toolbar::htmlDisplayMode,
        toolbar::space,           toolbar::navigateBack,
        toolbar::navigateForward, toolbar::toggleDiff,
        toolbar::readingMode,     toolbar::newDocument,
        toolbar::moreMenu,
    };
    return list;
}

const std::vector<std::string_view>& ToolbarModel::allowedItemIdentifiers() {
    static const std::vector<std::string_view> list{
        toolbar::toggleSidebar,   toolbar::sidebarTrackingSeparator,
        toolbar::htmlDisplayMode, toolbar::navigateBack,
        toolbar::navigateForward, toolbar::newDocument,
        toolbar::insertImage,     toolbar::readingMode,
        toolbar::fullWidth,       toolbar::toggleDiff,
        toolbar::share,           toolbar::moreMenu,
        toolbar::space,           toolbar::flexibleSpace,
    };
    return list;
}

bool ToolbarModel::isImmovable(std::string_view identifier) {
    const auto& list = immovableItemIdentifiers();
    return std::find(list.begin(), list.end(), identifier) != list.end();
}

bool ToolbarModel::isAllowed(std::string_view identifier) {
    const auto& list = allowedItemIdentifiers();
    return std::find(list.begin(), list.end(), identifier) != list.end();
}

bool ToolbarModel::isRunTimeOnly(std::string_view identifier) {
    return identifier == toolbar::pdfDarkMode || identifier == toolbar::updateIndicator;
}

bool ToolbarModel::isSpace(std::string_view identifier) {
    return identifier == toolbar::space || identifier == toolbar::flexibleSpace;
}

// For example, space, readingMode, readingMode, space, pdfDarkMode becomes toggleSidebar,
// sidebarTrackingSeparator, space, readingMode, space, moreMenu.
std::vector<std::string> ToolbarModel::sanitizedConfiguration(const std::vector<std::string>& identifiers) {
    std::vector<std::string> result;
    std::set<std::string, std::less<>> seen;
    for (const auto& identifier : identifiers) {
        if (!isAllowed(identifier)) continue; // unknown and run-time-only identifiers
        // The space test comes first, so spaces never enter the set and can repeat; for the rest
        // the first occurrence wins.
        if (!isSpace(identifier) && !seen.insert(identifier).second) continue;
        result.push_back(identifier);
    }
    auto has = [&](std::string_view id) { return std::find(result.begin(), result.end(), id) != result.end(); };
    // The toggle must be put back before the separator, because the next step inserts right after
    // the toggle and relies on finding it.
    if (!has(toolbar::toggleSidebar)) result.insert(result.begin(), std::string(toolbar::toggleSidebar));
    if (!has(toolbar::sidebarTrackingSeparator)) {
        auto toggle = std::find(result.begin(), result.end(), toolbar::toggleSidebar);
        result.insert(toggle + 1, std::string(toolbar::sidebarTrackingSeparator));
    }
    if (!has(toolbar::moreMenu)) result.emplace_back(toolbar::moreMenu);
    return result;
}

std::vector<std::string> ToolbarModel::readConfiguration(const platform::Defaults& defaults) {
    // A stored list that comes back empty is still used, and cleaning turns it into just the three
    // immovable items.
    if (auto stored = defaults.stringArrayForKey(configurationKey)) return sanitizedConfiguration(*stored);
    return {defaultItemIdentifiers().begin(), defaultItemIdentifiers().end()};
}

ToolbarModel::ToolbarModel(platform::Defaults* defaults) : defaults_(defaults) {
    std::vector<std::string> identifiers = defaults_ ? readConfiguration(*defaults_)
                                                     : std::vector<std::string>(defaultItemIdentifiers().begin(),
                                                                                defaultItemIdentifiers().end());
    items_.reserve(identifiers.size() + 4);
    // Filled directly rather than through insertItem, so building the model neither notifies nor
    // writes to the store.
    for (auto& identifier : identifiers) items_.push_back(ToolbarItem{std::move(identifier), false});
}

std::vector<std::string> ToolbarModel::itemIdentifiers() const {
    std::vector<std::string> result;
    result.reserve(items_.size());
    for (const auto& item : items_) result.push_back(item.identifier);
    return result;
}

std::optional<std::size_t> ToolbarModel::indexOf(std::string_view identifier) const {
    for (std::size_t i = 0; i < items_.size(); ++i) {
        if (items_[i].identifier == identifier) return i;
    }
    return std::nullopt;
}

void ToolbarModel::insertItem(std::string_view identifier, std::size_t index) {
    index = std::min(index, items_.size());
    items_.insert(items_.begin() + static_cast<std::ptrdiff_t>(index), ToolbarItem{std::string(identifier), false});
    // The notice goes out after the list has changed, so a handler can already read the new item
    // at this index.
    if (onItemInserted) onItemInserted(index);
    saveIfAutosaving();
}

void ToolbarModel::removeItem(std::size_t index) {
    if (index >= items_.size()) return;
    items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
    // Here the index is where the item used to be; by now another item may stand there.
    if (onItemRemoved) onItemRemoved(index);
    saveIfAutosaving();
}

void ToolbarModel::setItemIdentifiers(const std::vector<std::string>& identifiers) {
    auto cleaned = sanitizedConfiguration(identifiers);
    // Removal and insertion one by one, so a view follows through the same notices.
    const bool autosaves = autosavesConfiguration_;
    // With autosaving left on, each step would write a partial list, beginning with ever shorter
    // ones. The single save at the end writes the finished one. Every item comes back unhidden, so
    // a hidden Show Diff needs its sync again.
    autosavesConfiguration_ = false;
    while (!items_.empty()) removeItem(items_.size() - 1);
    for (const auto& identifier : cleaned) insertItem(identifier, items_.size());
    autosavesConfiguration_ = autosaves;
    saveIfAutosaving();
}

void ToolbarModel::setItemHidden(std::string_view identifier, bool hidden) {
    if (auto index = indexOf(identifier)) setItemHiddenAt(*index, hidden);
}

void ToolbarModel::setItemHiddenAt(std::size_t index, bool hidden) {
    // An unchanged state sends no notice. Hiding is not part of the saved configuration, so
    // nothing is saved here either.
    if (index >= items_.size() || items_[index].isHidden == hidden) return;
    items_[index].isHidden = hidden;
    if (onItemHiddenChanged) onItemHiddenChanged(index);
}

// Keeps an item and the space behind it together. With Back at index 3, placing the group puts the
// item at 3 and the space at 4, and Back moves to 5.
void ToolbarModel::placeRunTimeGroup(std::string_view identifier, bool present) {
    auto index = indexOf(identifier);
    auto spaceFollows = [this](std::size_t i) {
        return i + 1 < items_.size() && items_[i + 1].identifier == toolbar::space;
    };
    if (!present) {
        if (!index) return;
        // The space goes first because it has the higher index; removing the item first would
        // shift it.
        if (spaceFollows(*index)) removeItem(*index + 1);
        removeItem(*index);
        return;
    }
    if (index) {
        // The item can be there without its space, for instance after customization, so the space
        // is put back.
        if (!spaceFollows(*index)) insertItem(toolbar::space, *index + 1);
        return;
    }
    std::size_t at = indexOf(toolbar::navigateBack).value_or(items_.size());
    insertItem(identifier, at);
    insertItem(toolbar::space, at + 1);
}

void ToolbarModel::syncHTMLDisplayModeItems(bool isHTML) {
    // The default list already holds this item followed by a space, so on a default toolbar a sync
    // with false takes out both.
    placeRunTimeGroup(toolbar::htmlDisplayMode, isHTML);
}

void ToolbarModel::syncPDFDarkModeItem(bool show) {
    const bool autosaves = autosavesConfiguration_;
    // Placing this group would otherwise write the configuration twice, once for the item and once
    // for its space.
    autosavesConfiguration_ = false;
    placeRunTimeGroup(toolbar::pdfDarkMode, show);
    autosavesConfiguration_ = autosaves;
}

void ToolbarModel::syncDiffItemVisibility(bool hasGitStateForCurrentFile) {
    // Hiding in place is always possible with our widgets.
    setItemHidden(toolbar::toggleDiff, !hasGitStateForCurrentFile);
}

void ToolbarModel::syncUpdateIndicatorItem(bool hasAvailableVersion) {
    auto index = indexOf(toolbar::updateIndicator);
    if (index) {
        if (!hasAvailableVersion) removeItem(*index);
        return;
    }
    if (!hasAvailableVersion) return;
    auto toggle = indexOf(toolbar::toggleSidebar);
    // With the toggle at 0 the indicator lands at 1, before the separator. The insertion does
    // trigger a save, but configurationToSave leaves the indicator out.
    insertItem(toolbar::updateIndicator, toggle ? *toggle + 1 : 0);
}

std::vector<std::string> ToolbarModel::configurationToSave() const {
    std::vector<std::string> result;
    result.reserve(items_.size());
    for (std::size_t i = 0; i < items_.size(); ++i) {
        const auto& identifier = items_[i].identifier;
        if (isRunTimeOnly(identifier)) continue;
        // Looks back in the live items, since the result has already skipped the PDF item. The
        // items pdfDarkMode, space, navigateBack are saved as just navigateBack.
        if (identifier == toolbar::space && i > 0 && items_[i - 1].identifier == toolbar::pdfDarkMode) continue;
        result.push_back(identifier);
    }
    return result;
}

void ToolbarModel::saveIfAutosaving() {
    if (!autosavesConfiguration_ || !defaults_) return;
    defaults_->set(configurationKey, nlohmann::json(configurationToSave()));
}

} // namespace penvarro::windows
