#pragma once

#include <string>
#include <vector>

#include "model/HTMLDisplayMode.h"
#include "model/ImageSettings.h"
#include "platform/Defaults.h"
#include "platform/NotificationCenter.h"
#include "settings/SettingKey.h"

namespace penvarro::settings {

// The Editor pane's choices over the stored settings: the image rules for documents in a
// pinned and in a temporary location (with their custom path templates), where the rules
// apply, the inserted path's form, and whether HTML files open as a preview. Every choice is
// stored at once under the keys the image code and the windows read; nothing is written until
// the user chooses.
class EditorPaneModel {
public:
    // One option of an image-rule picker: its stored raw value and its label, shown as written.
    struct Option {
        std::string rawValue;
        std::string label;
        friend bool operator==(const Option&, const Option&) = default;
    };
    // Which of the two image rules.
    enum class Location { pinned, temporary };

    static constexpr const char* pinnedSectionTitle = "Images in a Pinned Location";
    static constexpr const char* temporarySectionTitle = "Images in a Temporary Location";
    static constexpr const char* onInsertLabel = "On insert";
    static constexpr const char* customPathLabel = "Custom path";
    static constexpr const char* applySectionTitle = "Apply image rules to";
    static constexpr const char* applyToLocalLabel = "Local image files (drag, paste, Insert menu)";
    static constexpr const char* applyToOnlineLabel = "Online images (HTTP URLs dragged in)";
    static constexpr const char* pathSectionTitle = "Path format";
    static constexpr const char* useRelativePathLabel = "Insert relative path when possible";
    static constexpr const char* useRelativePathNote = "When OFF, the absolute filesystem path is inserted instead.";
    static constexpr const char* htmlSectionTitle = "HTML files";
    static constexpr const char* htmlPreviewLabel = "Open HTML files in Web Preview";
    static constexpr const char* htmlPreviewNote = "When off, HTML files open as source code first.";

    // Six options for a pinned location, the last four for a temporary one.
    static const std::vector<Option>& options(Location location);
    // The help under a custom path: its variables, and that it must name an absolute folder.
    static std::string customPathHelp(Location location);

    explicit EditorPaneModel(platform::Defaults& defaults = platform::Defaults::standard(),
                             platform::NotificationCenter& center = platform::NotificationCenter::defaultCenter());

    // The option shown: the stored raw value when it is one of the picker's, else the first.
    std::size_t selectedOption(Location location) const;
    void chooseOption(Location location, std::size_t index);
    // The custom path row shows only while the stored rule is exactly "custom".
    bool showsCustomPath(Location location) const;
    // The stored template, or the default one.
    std::string customPath(Location location) const;
    // Stored as typed; the image code checks it when it uses it.
    void setCustomPath(Location location, const std::string& path);

    bool applyToLocal() const;
    void setApplyToLocal(bool value);
    bool applyToOnline() const;
    void setApplyToOnline(bool value);
    bool useRelativePath() const;
    void setUseRelativePath(bool value);

    // On unless the stored mode is exactly "code".
    bool opensHTMLAsPreview() const;
    // Stores "preview" or "code" and tells the windows once.
    void setOpensHTMLAsPreview(bool preview);

    // The choices above as keys a control binds to (SettingsForm::bind): the picker's option,
    // the custom path, the three image switches and the HTML switch.
    SettingKey<std::size_t> optionKey(Location location);
    SettingKey<std::string> customPathKey(Location location);
    SettingKey<bool> applyToLocalKey();
    SettingKey<bool> applyToOnlineKey();
    SettingKey<bool> useRelativePathKey();
    SettingKey<bool> opensHTMLAsPreviewKey();

private:
    platform::Defaults& defaults_;
    platform::NotificationCenter& center_;
};

} // namespace penvarro::settings
