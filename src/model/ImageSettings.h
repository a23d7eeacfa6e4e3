/*
 * Defines where inserted images can go and the settings that decide it. The snapshot function
 * fills a plain Snapshot from the defaults store, so a caller works with one set of values that
 * later changes to the store do not touch.
 */
#pragma once

#include <string>

#include "model/RawValueEnum.h"
#include "platform/Defaults.h"

namespace penvarro::model {

// Where an image inserted into a document inside a pinned location goes.
enum class PLOnInsertOption { plAssets, plAttachments, mdDirAssets, mdDirNoteAssets, custom, keepOriginal };
// The strings are what the settings store holds. Changing one makes a value saved under the old
// text unknown, and the setting then reads as its default.
PENVARRO_RAW_VALUE_ENUM(PLOnInsertOption, {PLOnInsertOption::plAssets, "pl-assets"},
                        {PLOnInsertOption::plAttachments, "pl-attachments"},
                        {PLOnInsertOption::mdDirAssets, "mddir-assets"},
                        {PLOnInsertOption::mdDirNoteAssets, "mddir-note-assets"}, {PLOnInsertOption::custom, "custom"},
                        {PLOnInsertOption::keepOriginal, "keep-original"})

// The same for documents in any other location.
enum class TLOnInsertOption { mdDirAssets, mdDirNoteAssets, custom, keepOriginal };
// Shared options use the same strings as above, but pl-assets and pl-attachments are unknown here
// and leave the default in place.
PENVARRO_RAW_VALUE_ENUM(TLOnInsertOption, {TLOnInsertOption::mdDirAssets, "mddir-assets"},
                        {TLOnInsertOption::mdDirNoteAssets, "mddir-note-assets"}, {TLOnInsertOption::custom, "custom"},
                        {TLOnInsertOption::keepOriginal, "keep-original"})

// The image-insertion settings, read afresh as one snapshot on every call.
class ImageSettings {
public:
    static constexpr const char* plOnInsertKey = "editor.image.pl.onInsert";
    static constexpr const char* tlOnInsertKey = "editor.image.tl.onInsert";
    static constexpr const char* plCustomPathKey = "editor.image.pl.customPath";
    static constexpr const char* tlCustomPathKey = "editor.image.tl.customPath";
    static constexpr const char* applyToLocalKey = "editor.image.applyToLocal";
    static constexpr const char* applyToOnlineKey = "editor.image.applyToOnline";
    static constexpr const char* useRelativePathKey = "editor.image.useRelativePath";

    struct Snapshot {
        // These initializers are the fallbacks for the two options and the two paths. The flags'
        // fallbacks are also passed to readFlag in the source file, so change both together.
        PLOnInsertOption plOnInsert = PLOnInsertOption::plAssets;
        TLOnInsertOption tlOnInsert = TLOnInsertOption::mdDirAssets;
        // The ${...} parts are literal text here; a snapshot carries them unexpanded.
        std::string plCustomPath = "${plroot}/assets/";
        std::string tlCustomPath = "${mddir}/assets/";
        bool applyToLocal = true;
        bool applyToOnline = false;
        bool useRelativePath = true;

        bool operator==(const Snapshot&) const = default;
    };

    // Missing or unusable values read as the defaults above.
    static Snapshot snapshot(platform::Defaults& defaults = platform::Defaults::standard());
};

} // namespace penvarro::model
