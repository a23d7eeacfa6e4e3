/*
 * Edits a private copy of the toolbar's item list, taken from the model at construction and
 * written back as a whole by apply(). Until then the model keeps its own arrangement. Additions,
 * removals and moves go through the matching check first, and a refused one leaves the list as it
 * was.
 */
#include "windows/ToolbarCustomization.h"

#include <algorithm>

#include "windows/ToolbarItemCatalog.h"

namespace penvarro::windows {

ToolbarCustomization::ToolbarCustomization(const ToolbarModel& model) {
    items_ = ToolbarModel::sanitizedConfiguration(model.configurationToSave());
}

std::vector<std::string> ToolbarCustomization::addableItems() const {
    std::vector<std::string> result;
    for (auto identifier : ToolbarModel::allowedItemIdentifiers()) {
        if (toolbarItemSpec(identifier).kind == ToolbarItemKind::none) continue;
        if (ToolbarModel::isImmovable(identifier)) continue;
        if (!ToolbarModel::isSpace(identifier) && std::find(items_.begin(), items_.end(), identifier) != items_.end())
            continue;
        result.emplace_back(identifier);
    }
    return result;
}

bool ToolbarCustomization::canRemove(std::size_t index) const {
    return index < items_.size() && !ToolbarModel::isImmovable(items_[index]);
}

bool ToolbarCustomization::canMove(std::size_t index, int offset) const {
    if (index >= items_.size() || ToolbarModel::isImmovable(items_[index])) return false;
    // Signed arithmetic lets a step before the start show as negative: index 0 with offset -1
    // gives -1 and is refused, where an unsigned value would wrap.
    auto target = static_cast<std::ptrdiff_t>(index) + offset;
    if (target < 0 || target >= static_cast<std::ptrdiff_t>(items_.size())) return false;
    // The item at the target must be movable too, because move() swaps the two and would shift it.
    return !ToolbarModel::isImmovable(items_[static_cast<std::size_t>(target)]);
}

void ToolbarCustomization::add(const std::string& identifier) {
    auto addable = addableItems();
    if (std::find(addable.begin(), addable.end(), identifier) == addable.end()) return;
    auto more = std::find(items_.begin(), items_.end(), toolbar::moreMenu);
    items_.insert(more, identifier);
}

void ToolbarCustomization::remove(std::size_t index) {
    if (canRemove(index)) items_.erase(items_.begin() + static_cast<std::ptrdiff_t>(index));
}

void ToolbarCustomization::move(std::size_t index, int offset) {
    if (!canMove(index, offset)) return;
    // An exchange, not an insertion: with offset 2 the item in between keeps its place.
    std::swap(items_[index], items_[static_cast<std::size_t>(static_cast<std::ptrdiff_t>(index) + offset)]);
}

void ToolbarCustomization::resetToDefault() {
    items_.assign(ToolbarModel::defaultItemIdentifiers().begin(), ToolbarModel::defaultItemIdentifiers().end());
}

void ToolbarCustomization::apply(ToolbarModel& model) const {
    model.setItemIdentifiers(items_);
}

} // namespace penvarro::windows
