/*
 * Keeps two Boolean filters in observable fields and mirrors both in a single JSON record in the
 * defaults store. Construction loads the record; each setter updates its field and then writes the
 * whole record again. Reading is all or nothing as to types: one value of a wrong type discards
 * the other as well.
 */
#include "model/SidebarSettings.h"

#include <nlohmann/json.hpp>

#include "platform/MainThread.h"

namespace penvarro::model {

SidebarSettings::SidebarSettings(platform::Defaults& defaults) : defaults_(defaults) {
    load();
}

SidebarSettings& SidebarSettings::shared() {
    // Allocated once and never deleted, so references to it stay valid even while other static
    // objects are destroyed at exit.
    static SidebarSettings* settings = new SidebarSettings();
    return *settings;
}

void SidebarSettings::setShowHiddenFiles(bool value) {
    // The field must change before save(), which builds the record from the fields and not from
    // the argument.
    showHiddenFiles_.setIfChanged(value);
    save();
}

void SidebarSettings::setShowUnopenableFiles(bool value) {
    showUnopenableFiles_.setIfChanged(value);
    save();
}

void SidebarSettings::save() {
    platform::assertMainThread("SidebarSettings::save");
    nlohmann::json record{{"showHiddenFiles", showHiddenFiles_.peek()},
                          {"showUnopenableFiles", showUnopenableFiles_.peek()}};
    auto text = record.dump();
    defaults_.set(defaultsKey, platform::Defaults::Bytes(text.begin(), text.end()));
}

void SidebarSettings::load() {
    bool showHidden = true;
    bool showUnopenable = true;
    if (auto data = defaults_.dataForKey(defaultsKey)) {
        // Malformed text yields a discarded value instead of an exception; it is no object, so the
        // check below rejects it.
        auto record = nlohmann::json::parse(data->begin(), data->end(), nullptr, false);
        // A record that is not an object of optional Booleans is unreadable as a whole.
        auto readable = [&] {
            if (!record.is_object()) return false;
            for (const char* key : {"showHiddenFiles", "showUnopenableFiles"}) {
                auto found = record.find(key);
                if (found != record.end() && !found->is_null() && !found->is_boolean()) return false;
            }
            return true;
        };
        // This check has to come before the reads, since get<bool>() throws on another type. A
        // record with `false` for the first key and 1 for the second leaves both filters true.
        if (readable()) {
            auto read = [&](const char* key) {
                auto found = record.find(key);
                return found == record.end() || found->is_null() ? true : found->get<bool>();
            };
            showHidden = read("showHiddenFiles");
            showUnopenable = read("showUnopenableFiles");
        }
    }
    // Runs without a usable record too, so a repeated load() puts both fields back to true once
    // the record is gone.
    showHiddenFiles_.setIfChanged(showHidden);
    showUnopenableFiles_.setIfChanged(showUnopenable);
}

} // namespace penvarro::model
