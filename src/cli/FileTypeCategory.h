#pragma once

#include <array>
#include <string_view>

namespace penvarro::cli {

// The kinds of files the program can be made the default application for, in the order the
// settings show them.
enum class FileTypeCategory { markdown, pdf, plainText, sourceCode, dataFiles };

// Every category, in order.
inline constexpr std::array<FileTypeCategory, 5> allFileTypeCategories = {
    FileTypeCategory::markdown, FileTypeCategory::pdf, FileTypeCategory::plainText, FileTypeCategory::sourceCode,
    FileTypeCategory::dataFiles};

// "Markdown", "PDF", "Plain Text", "Source Code", "Data Files".
std::string_view displayName(FileTypeCategory category);

} // namespace penvarro::cli
