/*
 * Reads the image-insertion settings from the defaults store, key by key, over a Snapshot that
 * starts with its default values.
 */
#include "model/ImageSettings.h"
#include <nlohmann/json.hpp>

namespace penvarro::model {

namespace {

bool readFlag(platform::Defaults& defaults, const char* key, bool fallback) {
    auto value = defaults.objectForKey(key);
    if (!value) return fallback;
    if (value->is_boolean()) return value->get<bool>();
    // A stored 0 or 1 is a Boolean too; any other number or type is not.
    if (value->is_number_integer()) {
        auto number = value->get<std::int64_t>();
        // A stored 1 gives true and 0 false, while 2 drops through to `fallback`.
        if (number == 0 || number == 1) return number == 1;
    }
    return fallback;
}

} // namespace

ImageSettings::Snapshot ImageSettings::snapshot(platform::Defaults& defaults) {
    Snapshot snapshot;
    // A missing string becomes empty text, which matches none of the raw values, so the default
    // stays, as it does for an unknown one.
    if (auto option = fromRawValue<PLOnInsertOption>(defaults.stringForKey(plOnInsertKey).value_or("")))
        snapshot.plOnInsert = *option;
    if (auto option = fromRawValue<TLOnInsertOption>(defaults.stringForKey(tlOnInsertKey).value_or("")))
        snapshot.tlOnInsert = *option;
    // Paths are taken as they are, with no check and no placeholder expansion.
    if (auto path = defaults.stringForKey(plCustomPathKey)) snapshot.plCustomPath = *path;
    if (auto path = defaults.stringForKey(tlCustomPathKey)) snapshot.tlCustomPath = *path;
    snapshot.applyToLocal = readFlag(defaults, applyToLocalKey, true);
    snapshot.applyToOnline = readFlag(defaults, applyToOnlineKey, false);
    snapshot.useRelativePath = readFlag(defaults, useRelativePathKey, true);
    return snapshot;
}

} // namespace penvarro::model
