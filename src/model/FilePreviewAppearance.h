#pragma once

#include <string>

#include <nlohmann/json_fwd.hpp>

#include "model/RawValueEnum.h"
#include "platform/Defaults.h"

namespace penvarro::model {

// The six appearance values a file preview needs, published for the preview program in the
// shared suite "group.com.penvarro" (and in the standard store) under "quickLookAppearance".
struct FilePreviewAppearance {
    enum class ColorScheme { system, light, dark };

    static constexpr const char* defaultsKey = "quickLookAppearance";
    static constexpr const char* suiteName = "group.com.penvarro";

    ColorScheme colorScheme = ColorScheme::system;
    std::string mdTheme;
    std::string lightCodeTheme;
    std::string darkCodeTheme;
    std::string editorFont;
    std::string codeFont;

    bool operator==(const FilePreviewAppearance&) const = default;

    // The record for the default appearance settings (what a reader assumes without one).
    static FilePreviewAppearance defaults();

    // One object with all six keys as strings.
    nlohmann::json toJSON() const;
    // All six keys required; an unknown colour scheme fails. Throws DecodingError.
    static FilePreviewAppearance fromJSON(const nlohmann::json& json);
    std::string encode() const;

    // Writes the record to the standard store and to the shared suite, identical bytes.
    static void save(const FilePreviewAppearance& record);
    // The same with explicit stores; a null suite writes only the standard copy.
    static void save(const FilePreviewAppearance& record, platform::Defaults& standard, platform::Defaults* suite);
    // Reads the record from a store; none when absent or unreadable.
    static std::optional<FilePreviewAppearance> load(platform::Defaults& store);
};

PENVARRO_RAW_VALUES(FilePreviewAppearance::ColorScheme, {FilePreviewAppearance::ColorScheme::system, "system"},
                    {FilePreviewAppearance::ColorScheme::light, "light"},
                    {FilePreviewAppearance::ColorScheme::dark, "dark"})

} // namespace penvarro::model
