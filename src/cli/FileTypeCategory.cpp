/*
 * Turns each category into its fixed English label through one switch.
 */
#include "cli/FileTypeCategory.h"

namespace penvarro::cli {

std::string_view displayName(FileTypeCategory category) {
    switch (category) {
    case FileTypeCategory::markdown: return "Markdown";
    case FileTypeCategory::pdf: return "PDF";
    case FileTypeCategory::plainText: return "Plain Text";
    case FileTypeCategory::sourceCode: return "Source Code";
    case FileTypeCategory::dataFiles: return "Data Files";
    }
    // Reached only by a value outside the enumerators; callers then get an empty label.
    return "";
}

} // namespace penvarro::cli
