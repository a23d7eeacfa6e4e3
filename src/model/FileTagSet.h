#pragma once

#include <array>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Result.h"

namespace penvarro::model {

// The sRGB components (0...1) of a tag label colour.
struct FileTagColor {
    double red = 0;
    double green = 0;
    double blue = 0;
    double alpha = 1;

    bool operator==(const FileTagColor&) const = default;

    // The colour of a label number 1...7; none for other numbers.
    static std::optional<FileTagColor> forLabelNumber(int labelNumber);
    // Identity on this platform: label colours are already sRGB. Kept so callers that
    // convert a colour value have one place to do it.
    static std::optional<FileTagColor> fromColor(const std::optional<FileTagColor>& color) { return color; }
};

// Why tags could not be written.
struct FileTagWriteError {
    int code = 0;        // errno; EINVAL for a name the attribute cannot carry
    std::string message; // a sentence for the user or the log

    bool operator==(const FileTagWriteError&) const = default;
};

// The tags of one file or folder. Tags live in the extended attribute "user.xdg.tags"
// (comma-separated names); the seven colour labels are tags with the label names. A set holds
// what it is given: `filetree::FileTagStore` reads and writes the attribute.
class FileTagSet {
public:
    // What a read of a file's tag attributes produced; each part absent when unreadable.
    struct ResourceValues {
        std::optional<std::vector<std::string>> tagNames;
        std::optional<int> labelNumber;
        std::optional<FileTagColor> labelColor;
    };

    FileTagSet() = default;
    FileTagSet(std::vector<std::string> names, std::optional<int> primaryLabelNumber,
               std::optional<FileTagColor> primaryColor);
    FileTagSet(const FileTagSet& other);
    FileTagSet& operator=(const FileTagSet& other);
    FileTagSet(FileTagSet&&) noexcept = default;
    FileTagSet& operator=(FileTagSet&&) noexcept = default;
    ~FileTagSet() = default;

    static const FileTagSet& empty();

    const std::vector<std::string>& names() const;
    const std::optional<int>& primaryLabelNumber() const { return primaryLabelNumber_; }
    const std::optional<FileTagColor>& primaryColor() const;

    bool isEqual(const FileTagSet& other) const { return *this == other; }
    bool operator==(const FileTagSet& other) const;

    // The parts of a file's tag state a read asks for.

    // The attribute that holds the tags.
    static constexpr std::string_view xattrName = "user.xdg.tags";
    // The label numbers in colour-row order: red, orange, yellow, green, blue, purple, grey.
    static const std::array<int, 7>& labelNumbersInMenuOrder();

    static FileTagSet fromResourceValues(const std::optional<ResourceValues>& values);

    // What the attribute's text says: its names, and the label of the first one that names a
    // colour (0 when none does). A file without the attribute reads as the empty text.
    static ResourceValues valuesOfAttribute(std::string_view text);

    // Why `name` cannot be stored as a tag, or none when it can (a write refuses it).
    static std::optional<std::string> problemWithTagName(std::string_view name);

    // The name of label 1...7 ("Gray" ... "Orange"); none for other numbers.
    static std::optional<std::string> systemLabelName(int labelNumber);
    // The label numbers whose name equals one of the tag names (case-insensitive); for each
    // tag name the first matching label in menu order counts.
    static std::set<int> labelNumbersForTagNames(const std::vector<std::string>& tagNames);

    // Splits the attribute's text into tag names (empty pieces are dropped).
    static std::vector<std::string> parseTagAttribute(std::string_view text);

private:
    // Names and colour, kept apart: every file and folder of the tree holds a set, and nearly
    // all have no tags, so an untagged set is 16 bytes and allocates nothing.
    struct Tagged {
        std::vector<std::string> names;
        std::optional<FileTagColor> primaryColor;
    };
    std::unique_ptr<Tagged> tagged_;
    std::optional<int> primaryLabelNumber_;
};

} // namespace penvarro::model
