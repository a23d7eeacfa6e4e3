/*
 * Turns the text of a file's tag attribute into a list of names and a primary colour label.
 * valuesOfAttribute splits the text and finds the label, and fromResourceValues packs the result
 * into a FileTagSet. Label numbers tie the parts together: they index labelNames and select the
 * colour in forLabelNumber, so both must keep the same numbering.
 */
#include "model/FileTagSet.h"
#include "platform/UTF8.h"

#include <glib.h>

namespace penvarro::model {

namespace {

// The index is the label number. Slot 0 is empty because 0 means no label.
constexpr std::array<std::string_view, 8> labelNames{"", "Gray", "Green", "Purple", "Blue", "Yellow", "Red", "Orange"};

// The text must be valid UTF-8, which labelNumbersForTagNames checks before it calls this.
std::string caseFolded(std::string_view text) {
    gchar* folded = g_utf8_casefold(text.data(), static_cast<gssize>(text.size()));
    std::string result = folded ? folded : std::string(text);
    g_free(folded);
    return result;
}

} // namespace

std::optional<FileTagColor> FileTagColor::forLabelNumber(int labelNumber) {
    switch (labelNumber) {
    case 1: return FileTagColor{0.557, 0.557, 0.576, 1.0};
    case 2: return FileTagColor{0.204, 0.780, 0.349, 1.0};
    case 3: return FileTagColor{0.686, 0.322, 0.871, 1.0};
    case 4: return FileTagColor{0.000, 0.478, 1.000, 1.0};
    case 5: return FileTagColor{1.000, 0.800, 0.000, 1.0};
    case 6: return FileTagColor{1.000, 0.231, 0.188, 1.0};
    case 7: return FileTagColor{1.000, 0.584, 0.000, 1.0};
    default: return std::nullopt;
    }
}

FileTagSet::FileTagSet(std::vector<std::string> names, std::optional<int> primaryLabelNumber,
                       std::optional<FileTagColor> primaryColor)
    : primaryLabelNumber_(primaryLabelNumber) {
    // A label number alone allocates nothing, so a file read with no tags and label 0 keeps
    // `tagged_` null.
    if (!names.empty() || primaryColor) tagged_ = std::make_unique<Tagged>(Tagged{std::move(names), primaryColor});
}

// Each set owns its Tagged block alone, so a copy duplicates the block and later changes to one
// set cannot reach the other.
FileTagSet::FileTagSet(const FileTagSet& other)
    : tagged_(other.tagged_ ? std::make_unique<Tagged>(*other.tagged_) : nullptr),
      primaryLabelNumber_(other.primaryLabelNumber_) {}

FileTagSet& FileTagSet::operator=(const FileTagSet& other) {
    if (this != &other) {
        tagged_ = other.tagged_ ? std::make_unique<Tagged>(*other.tagged_) : nullptr;
        primaryLabelNumber_ = other.primaryLabelNumber_;
    }
    return *this;
}

const std::vector<std::string>& FileTagSet::names() const {
    // The accessor returns a reference, so an untagged set needs an object that outlives the call;
    // all such sets share this one.
    static const std::vector<std::string> none;
    return tagged_ ? tagged_->names : none;
}

const std::optional<FileTagColor>& FileTagSet::primaryColor() const {
    static const std::optional<FileTagColor> none;
    return tagged_ ? tagged_->primaryColor : none;
}

bool FileTagSet::operator==(const FileTagSet& other) const {
    // Comparing through the accessors makes a null block equal to one with no names and no colour.
    // An absent label number and 0 still differ, so a set read from an empty attribute is not
    // equal to empty().
    return primaryLabelNumber_ == other.primaryLabelNumber_ && names() == other.names() &&
           primaryColor() == other.primaryColor();
}

const FileTagSet& FileTagSet::empty() {
    static const FileTagSet value;
    return value;
}

const std::array<int, 7>& FileTagSet::labelNumbersInMenuOrder() {
    static const std::array<int, 7> order{6, 7, 5, 2, 4, 3, 1};
    return order;
}

FileTagSet FileTagSet::fromResourceValues(const std::optional<ResourceValues>& values) {
    if (!values) return empty();
    return FileTagSet(values->tagNames.value_or(std::vector<std::string>{}), values->labelNumber,
                      FileTagColor::fromColor(values->labelColor));
}

std::vector<std::string> FileTagSet::parseTagAttribute(std::string_view text) {
    std::vector<std::string> names;
    std::size_t start = 0;
    // After a trailing comma `start` equals the size, which substr accepts and which yields one
    // last empty piece. "Red,,work," gives "Red" and "work". Spaces are kept, so "a, b" gives "a"
    // and " b".
    while (start <= text.size()) {
        auto comma = text.find(',', start);
        auto piece = text.substr(start, comma == std::string_view::npos ? std::string_view::npos : comma - start);
        // The attribute may end in a zero byte when written by C tools.
        while (!piece.empty() && piece.back() == '\0') piece.remove_suffix(1);
        if (!piece.empty()) names.emplace_back(piece);
        if (comma == std::string_view::npos) break;
        start = comma + 1;
    }
    return names;
}

FileTagSet::ResourceValues FileTagSet::valuesOfAttribute(std::string_view text) {
    ResourceValues values;
    values.tagNames = parseTagAttribute(text);
    // The label of a file is its first tag that names a colour (in any case); 0 when none does.
    int label = 0;
    for (const auto& name : *values.tagNames) {
        // Names are looked up one at a time to keep the order of the attribute. For
        // "work,Red,Gray" this finds 6 (Red); a lookup of the whole list would return a set sorted
        // by number, which starts with 1 (Gray).
        auto numbers = labelNumbersForTagNames({name});
        if (!numbers.empty()) {
            label = *numbers.begin();
            break;
        }
    }
    values.labelNumber = label;
    values.labelColor = FileTagColor::forLabelNumber(label);
    return values;
}

// The refusals match what parseTagAttribute does to its text: it splits at commas, drops empty
// pieces and strips zero bytes at the end of a piece, so such names would not come back as
// written.
std::optional<std::string> FileTagSet::problemWithTagName(std::string_view name) {
    if (name.empty()) return std::string("A tag name cannot be empty.");
    if (name.find(',') != std::string_view::npos) return std::string("A tag name cannot contain a comma.");
    if (name.find_first_of("\r\n") != std::string_view::npos)
        return std::string("A tag name cannot contain a line break.");
    if (name.find('\0') != std::string_view::npos) return std::string("A tag name cannot contain a zero byte.");
    return std::nullopt;
}

std::optional<std::string> FileTagSet::systemLabelName(int labelNumber) {
    // The range is checked before the cast, since a negative number would turn into a huge index.
    if (labelNumber < 1 || labelNumber >= static_cast<int>(labelNames.size())) return std::nullopt;
    auto name = labelNames[static_cast<std::size_t>(labelNumber)];
    if (name.empty()) return std::nullopt;
    return std::string(name);
}

std::set<int> FileTagSet::labelNumbersForTagNames(const std::vector<std::string>& tagNames) {
    std::set<int> result;
    for (const auto& tagName : tagNames) {
        // Tag names come from files and may hold any bytes; text that is not UTF-8 names no
        // label (and must not reach the case folding, which reads UTF-8 sequences whole).
        if (!platform::isUTF8Text(tagName)) continue;
        auto folded = caseFolded(tagName);
        for (int number : labelNumbersInMenuOrder()) {
            auto labelName = systemLabelName(number);
            if (!labelName || labelName->empty()) continue;
            // Both sides are folded, so "red" and "RED" match label 6, and the set holds that
            // number once.
            if (caseFolded(*labelName) == folded) {
                result.insert(number);
                break;
            }
        }
    }
    return result;
}

} // namespace penvarro::model
