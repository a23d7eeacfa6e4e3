/*
 * Turns three stored settings into typed values and back, with the Defaults store as the sole
 * place they live. A getter asks the store afresh at each call, so no copy here can go stale. The
 * two choices are stored as raw-value text, the quit setting as a Boolean. For the controls,
 * memberKey pairs a getter with its setter, and optionKey adds the option list that turns a choice
 * into a position.
 */
#include "settings/GeneralPreferences.h"

#include <nlohmann/json.hpp>

#include "state/AppState.h"

namespace penvarro::settings {

const GeneralPreferences::Options<state::LaunchBehavior>& GeneralPreferences::launchBehaviorOptions() {
    // Built at the first call and kept until exit, so the reference returned stays valid. The
    // order counts: pickers work by position, and here position 1 is openNewDocument.
    static const Options<state::LaunchBehavior> options = {
        {state::LaunchBehavior::restoreWindows, "Restore Last Windows"},
        {state::LaunchBehavior::openNewDocument, "Open New Document"},
    };
    return options;
}

const GeneralPreferences::Options<state::DocumentOpenBehavior>& GeneralPreferences::documentOpenBehaviorOptions() {
    static const Options<state::DocumentOpenBehavior> options = {
        {state::DocumentOpenBehavior::newTab, "New Tab"},
        {state::DocumentOpenBehavior::newWindow, "New Window"},
    };
    return options;
}

GeneralPreferences::GeneralPreferences(platform::Defaults& defaults) : defaults_(defaults) {}

state::LaunchBehavior GeneralPreferences::launchBehavior() const {
    const auto text = defaults_.objectForKey(state::AppState::launchBehaviorKey);
    // The type is tested first because the JSON library's get throws on a mismatch. A stored
    // number therefore falls through to restoreWindows.
    if (text && text->is_string() &&
        text->get<std::string>() == model::rawValue(state::LaunchBehavior::openNewDocument))
        return state::LaunchBehavior::openNewDocument;
    return state::LaunchBehavior::restoreWindows;
}

void GeneralPreferences::setLaunchBehavior(state::LaunchBehavior value) {
    defaults_.set(state::AppState::launchBehaviorKey, std::string(model::rawValue(value)));
}

state::DocumentOpenBehavior GeneralPreferences::documentOpenBehavior() const {
    const auto text = defaults_.objectForKey(state::AppState::documentOpenBehaviorKey);
    if (text && text->is_string() &&
        text->get<std::string>() == model::rawValue(state::DocumentOpenBehavior::newWindow))
        return state::DocumentOpenBehavior::newWindow;
    return state::DocumentOpenBehavior::newTab;
}

void GeneralPreferences::setDocumentOpenBehavior(state::DocumentOpenBehavior value) {
    // The getter compares with the same rawValue text, so a written choice reads back unchanged.
    defaults_.set(state::AppState::documentOpenBehaviorKey, std::string(model::rawValue(value)));
}

bool GeneralPreferences::quitAfterLastWindowClosed() const {
    // The stored type decides, as when the last window closes.
    const auto value = defaults_.objectForKey(state::AppState::quitAfterLastWindowClosedKey);
    // Only a real Boolean counts: a stored 0 or the text "false" still reads true.
    if (value && value->is_boolean()) return value->get<bool>();
    return true;
}

void GeneralPreferences::setQuitAfterLastWindowClosed(bool value) {
    defaults_.set(state::AppState::quitAfterLastWindowClosedKey, value);
}

SettingKey<std::size_t> GeneralPreferences::launchBehaviorKey() {
    return optionKey(launchBehaviorOptions(),
                     memberKey(*this, &GeneralPreferences::launchBehavior, &GeneralPreferences::setLaunchBehavior));
}

SettingKey<std::size_t> GeneralPreferences::documentOpenBehaviorKey() {
    return optionKey(documentOpenBehaviorOptions(), memberKey(*this, &GeneralPreferences::documentOpenBehavior,
                                                              &GeneralPreferences::setDocumentOpenBehavior));
}

SettingKey<bool> GeneralPreferences::quitAfterLastWindowClosedKey() {
    return memberKey(*this, &GeneralPreferences::quitAfterLastWindowClosed,
                     &GeneralPreferences::setQuitAfterLastWindowClosed);
}

} // namespace penvarro::settings
