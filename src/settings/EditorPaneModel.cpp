#include "settings/EditorPaneModel.h"

#include <nlohmann/json.hpp>

namespace penvarro::settings {

namespace {

using Location = EditorPaneModel::Location;

const char* storedRuleKey(Location location) {
    return location == Location::pinned ? model::ImageSettings::plOnInsertKey : model::ImageSettings::tlOnInsertKey;
}

const char* storedCustomPathKey(Location location) {
    return location == Location::pinned ? model::ImageSettings::plCustomPathKey : model::ImageSettings::tlCustomPathKey;
}

} // namespace

const std::vector<EditorPaneModel::Option>& EditorPaneModel::options(Location location) {
    // Shown exactly as written: the backticks are part of the labels.
    static const std::vector<Option> pinned = {
        {"pl-assets", "Pinned Location's `assets/` folder"},
        {"pl-attachments", "Pinned Location's `attachments/` folder"},
        {"mddir-assets", "Document's `assets/` folder"},
        {"mddir-note-assets", "`<document>.assets/` next to the document"},
        {"custom", "Custom path\u2026"},
        {"keep-original", "Don't copy (keep original location)"},
    };
    static const std::vector<Option> temporary(pinned.begin() + 2, pinned.end());
    return location == Location::pinned ? pinned : temporary;
}

std::string EditorPaneModel::customPathHelp(Location location) {
    const std::string variables = location == Location::pinned
                                      ? "${plroot}, ${mddir}, ${notename}, ${date}, ${datetime}"
                                      : "${mddir}, ${notename}, ${date}, ${datetime}";
    // The image code refuses a template that does not give an absolute folder.
    return "Directory template. Variables: " + variables +
           ". Filename is appended automatically. The result must be an absolute path.";
}

EditorPaneModel::EditorPaneModel(platform::Defaults& defaults, platform::NotificationCenter& center)
    : defaults_(defaults), center_(center) {}

std::size_t EditorPaneModel::selectedOption(Location location) const {
    const auto stored = defaults_.objectForKey(storedRuleKey(location));
    if (!stored || !stored->is_string()) return 0;
    const auto& list = options(location);
    for (std::size_t i = 0; i < list.size(); ++i) {
        if (list[i].rawValue == stored->get<std::string>()) return i;
    }
    return 0;
}

void EditorPaneModel::chooseOption(Location location, std::size_t index) {
    const auto& list = options(location);
    if (index >= list.size()) return;
    defaults_.set(storedRuleKey(location), list[index].rawValue);
}

bool EditorPaneModel::showsCustomPath(Location location) const {
    const auto stored = defaults_.objectForKey(storedRuleKey(location));
    return stored && stored->is_string() && stored->get<std::string>() == "custom";
}

std::string EditorPaneModel::customPath(Location location) const {
    // Read as the image code reads it.
    const auto snapshot = model::ImageSettings::snapshot(defaults_);
    return location == Location::pinned ? snapshot.plCustomPath : snapshot.tlCustomPath;
}

void EditorPaneModel::setCustomPath(Location location, const std::string& path) {
    defaults_.set(storedCustomPathKey(location), path);
}

bool EditorPaneModel::applyToLocal() const {
    return model::ImageSettings::snapshot(defaults_).applyToLocal;
}

void EditorPaneModel::setApplyToLocal(bool value) {
    defaults_.set(model::ImageSettings::applyToLocalKey, value);
}

bool EditorPaneModel::applyToOnline() const {
    return model::ImageSettings::snapshot(defaults_).applyToOnline;
}

void EditorPaneModel::setApplyToOnline(bool value) {
    defaults_.set(model::ImageSettings::applyToOnlineKey, value);
}

bool EditorPaneModel::useRelativePath() const {
    return model::ImageSettings::snapshot(defaults_).useRelativePath;
}

void EditorPaneModel::setUseRelativePath(bool value) {
    defaults_.set(model::ImageSettings::useRelativePathKey, value);
}

bool EditorPaneModel::opensHTMLAsPreview() const {
    return model::HTMLDisplayModeDefault::read(defaults_) != model::HTMLDisplayMode::code;
}

void EditorPaneModel::setOpensHTMLAsPreview(bool preview) {
    model::HTMLDisplayModeDefault::storeAsDefault(
        preview ? model::HTMLDisplayMode::preview : model::HTMLDisplayMode::code, defaults_, center_);
}

SettingKey<std::size_t> EditorPaneModel::optionKey(Location location) {
    return {[this, location] { return selectedOption(location); },
            [this, location](const std::size_t& index) { chooseOption(location, index); }};
}

SettingKey<std::string> EditorPaneModel::customPathKey(Location location) {
    return {[this, location] { return customPath(location); },
            [this, location](const std::string& path) { setCustomPath(location, path); }};
}

SettingKey<bool> EditorPaneModel::applyToLocalKey() {
    return {[this] { return applyToLocal(); }, [this](const bool& value) { setApplyToLocal(value); }};
}

SettingKey<bool> EditorPaneModel::applyToOnlineKey() {
    return {[this] { return applyToOnline(); }, [this](const bool& value) { setApplyToOnline(value); }};
}

SettingKey<bool> EditorPaneModel::useRelativePathKey() {
    return {[this] { return useRelativePath(); }, [this](const bool& value) { setUseRelativePath(value); }};
}

SettingKey<bool> EditorPaneModel::opensHTMLAsPreviewKey() {
    return {[this] { return opensHTMLAsPreview(); }, [this](const bool& value) { setOpensHTMLAsPreview(value); }};
}

} // namespace penvarro::settings
