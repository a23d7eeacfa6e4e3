#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "filetree/FileDropPolicy.h"
#include "platform/FileURL.h"

namespace penvarro::sidebar {

// The clipboard type of a dragged pin row: the pin's position (0 = first) as decimal text.
inline constexpr const char* pinnedLocationRowType = "com.penvarro.sidebar.pinnedLocationRow";

// Where over the root outline a drag is, as the outline resolves the pointer.
struct RootDropTarget {
    enum class Kind {
        topLevel,               // below the rows
        pinnedLocationsSection, // the "Pinned Locations" header, or between two pins
        browseSection,          // the "Current Location" header
        pinRow,                 // onto a pin
        fileRow,                // onto a file or folder of the current location
    };
    Kind kind = Kind::topLevel;
    // Between pins: the position a dragged pin goes to (0 = before the first); −1 = onto the row.
    std::int64_t childIndex = -1;
    // The folder a drop onto the row goes into: a pin's folder, a file row's folder.
    std::optional<platform::FileURL> folder;
};

// What is dragged, as read from the drag.
struct RootDragInfo {
    // The drag started in this same outline.
    bool fromThisOutline = false;
    // The pin-row text, when the drag offers the pin-row type (its files are then ignored).
    std::optional<std::string> pinRowPayload;
    // The dropped files.
    std::vector<platform::FileURL> urls;
    filetree::DragOperationMask sourceMask = filetree::DragOperationMask::copyAndMove();
    // Set by prepareRootDrag: `urls` are then each once and standardized, and the file systems
    // they lie on are known, so that a decision examines only the folder under the pointer.
    std::optional<filetree::SourceVolumes> volumes;
};

// Reads a drag's files once for all of its pointer motions: each once, standardized, with the
// file systems they lie on. A drop decides afresh from an unprepared drag.
void prepareRootDrag(RootDragInfo& drag);

// What a drop there does, and what the pointer shows while over it.
struct RootDropDecision {
    enum class Action {
        none,      // refused
        movePin,   // LocationStore::movePin(pinFrom, pinTo)
        pinOrOpen, // folders are pinned, files opened
        fileDrop,  // files moved or copied into `destination`
    };
    enum class Shown { none, move, copy };

    Action action = Action::none;
    Shown shown = Shown::none;
    std::int64_t pinFrom = 0;
    std::int64_t pinTo = 0;
    std::optional<platform::FileURL> destination;
    filetree::FileDropOperation operation = filetree::FileDropOperation::move;
    // The dropped files, each once, in their first order.
    std::vector<platform::FileURL> urls;

    bool accepted() const { return action != Action::none; }
};

// Reads a pin-row payload: an optional sign followed by decimal digits and nothing else.
std::optional<std::int64_t> parsePinRowPayload(const std::string& text);

// The one rule for validating and performing a drop on the root outline, given `pinCount` pins
// and the current location's folder (none when no current location is shown). Pin rows dragged
// in this outline reorder the pins between two of them; files go into a pin's folder or the
// current location by the drop policy; anything from elsewhere dropped on "Pinned Locations" or
// below the rows is pinned (folders) or opened (files). A pin payload that is not a number or
// names no pin, and a drag with no files, change nothing.
RootDropDecision decideRootDrop(const RootDropTarget& target, const RootDragInfo& drag, std::size_t pinCount,
                                const std::optional<platform::FileURL>& currentLocation);

} // namespace penvarro::sidebar
