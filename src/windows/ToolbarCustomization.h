#pragma once

#include <string>
#include <vector>

#include "windows/ToolbarModel.h"

namespace penvarro::windows {

// One customization of a toolbar: the items the user arranges (run-time items never appear),
// what may be added, and the moves; immovable items stay where they are. Applied to the model
// as a whole. No toolkit.
class ToolbarCustomization {
public:
    explicit ToolbarCustomization(const ToolbarModel& model);

    const std::vector<std::string>& items() const { return items_; }
    // Allowed items not yet placed (spaces always), without those this desktop leaves out.
    std::vector<std::string> addableItems() const;
    bool canRemove(std::size_t index) const;
    bool canMove(std::size_t index, int offset) const;

    // Adds before More (at the end without it).
    void add(const std::string& identifier);
    void remove(std::size_t index);
    void move(std::size_t index, int offset);
    void resetToDefault();
    // Makes the arrangement the toolbar's (saved when the toolbar autosaves).
    void apply(ToolbarModel& model) const;

private:
    std::vector<std::string> items_;
};

} // namespace penvarro::windows
