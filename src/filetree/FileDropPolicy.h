#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "platform/FileURL.h"

namespace penvarro::filetree {

// What a drop of files onto a folder does.
enum class FileDropOperation { move, copy };

// The operations a drag source offers (the sidebar maps the toolkit's drag actions onto it).
struct DragOperationMask {
    bool copy = false;
    bool move = false;

    static constexpr DragOperationMask copyAndMove() { return {true, true}; }
};

// Whether dropping `sources` onto the folder `destination` moves or copies them, or nullopt to
// refuse the drop: nothing to drop, or any source that is the destination, holds it, or already
// lies directly in it. A mask offering exactly one of copy and move decides; otherwise the
// sources move when all lie on the destination's volume and are copied when one does not.
// Paths are compared as given (links are not resolved).
std::optional<FileDropOperation> fileDropPolicy(const std::vector<platform::FileURL>& sources,
                                                const platform::FileURL& destination, DragOperationMask mask);

// The file systems dragged items lie on, looked up once for all the pointer motions of a drag
// (only the folder under the pointer changes). Items that cannot be examined are left out: they
// count as on the destination's volume.
struct SourceVolumes {
    std::vector<std::uint64_t> devices; // each once

    static SourceVolumes of(const std::vector<platform::FileURL>& sources);
};

// fileDropPolicy with the sources' volumes already looked up: only the destination is examined.
std::optional<FileDropOperation> fileDropPolicy(const std::vector<platform::FileURL>& sources,
                                                const platform::FileURL& destination, DragOperationMask mask,
                                                const SourceVolumes& volumes);

} // namespace penvarro::filetree
