/*
 * Stores and reads the default HTML display mode, and announces changes with an object pointer
 * that modeFromNotification turns back into a mode.
 */
#include "model/HTMLDisplayMode.h"
#include <nlohmann/json.hpp>

namespace penvarro::model {

namespace {

// The addresses of these two constants identify the modes in a notification.
constexpr HTMLDisplayMode codeMode = HTMLDisplayMode::code;
constexpr HTMLDisplayMode previewMode = HTMLDisplayMode::preview;

} // namespace

const void* HTMLDisplayModeDefault::notificationObject(HTMLDisplayMode mode) {
    return mode == HTMLDisplayMode::code ? &codeMode : &previewMode;
}

std::optional<HTMLDisplayMode> HTMLDisplayModeDefault::modeFromNotification(
    const platform::Notification& notification) {
    // Compares addresses, not values: a pointer to some other variable holding code gives nullopt.
    if (notification.object == &codeMode) return HTMLDisplayMode::code;
    if (notification.object == &previewMode) return HTMLDisplayMode::preview;
    return std::nullopt;
}

void HTMLDisplayModeDefault::storeAsDefault(HTMLDisplayMode mode, platform::Defaults& defaults,
                                            platform::NotificationCenter& center) {
    // Stored before posting, so an observer that reads these defaults finds the new mode.
    defaults.set(defaultsKey, std::string(rawValue(mode)));
    center.post(didChangeNotification, notificationObject(mode));
}

HTMLDisplayMode HTMLDisplayModeDefault::read(platform::Defaults& defaults) {
    auto stored = defaults.objectForKey(defaultsKey);
    if (stored && stored->is_string() && stored->get_ref<const std::string&>() == "code") return HTMLDisplayMode::code;
    return HTMLDisplayMode::preview;
}

} // namespace penvarro::model
