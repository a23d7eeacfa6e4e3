#pragma once

#include <optional>

#include "model/RawValueEnum.h"
#include "platform/Defaults.h"
#include "platform/NotificationCenter.h"

namespace penvarro::model {

// Whether an HTML file opens as source in the editor or as a rendered preview.
enum class HTMLDisplayMode { code, preview };
PENVARRO_RAW_VALUE_ENUM(HTMLDisplayMode, {HTMLDisplayMode::code, "code"}, {HTMLDisplayMode::preview, "preview"})

// The user's default mode for newly shown HTML files and its change notification.
class HTMLDisplayModeDefault {
public:
    static constexpr const char* defaultsKey = "htmlDisplayMode";
    static constexpr const char* didChangeNotification = "HTMLDisplayMode.didChange";

    // Stores the mode's raw value, then posts "HTMLDisplayMode.didChange" with the mode as
    // the notification's object (see modeFromNotification).
    static void storeAsDefault(HTMLDisplayMode mode, platform::Defaults& defaults = platform::Defaults::standard(),
                               platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter());
    // code only when the stored text is exactly "code"; preview otherwise.
    static HTMLDisplayMode read(platform::Defaults& defaults = platform::Defaults::standard());

    // The notification's object for a mode: a fixed address per mode.
    static const void* notificationObject(HTMLDisplayMode mode);
    // The mode a "HTMLDisplayMode.didChange" notification carries.
    static std::optional<HTMLDisplayMode> modeFromNotification(const platform::Notification& notification);
};

} // namespace penvarro::model
