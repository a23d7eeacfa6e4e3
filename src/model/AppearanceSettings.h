#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include "model/AppearanceChoices.h"
#include "model/FontChoices.h"
#include "model/FilePreviewAppearance.h"
#include "platform/Defaults.h"
#include "platform/Observation.h"

namespace penvarro::model {

// The user's appearance settings. Observable; main thread. Every assignment writes the whole
// record under "appearanceSettings" (also when nothing changed); assigning one of the six
// values a file preview uses also republishes the preview record.
class AppearanceSettings {
public:
    static constexpr const char* defaultsKey = "appearanceSettings";

    using FilePreviewSaver = std::function<void(const FilePreviewAppearance&)>;

    // The stored record. The last six values and the older "pdfDarkModeOn" are optional.
    struct PersistedState {
        AppearanceMode appearanceMode = AppearanceMode::followSystem;
        LightCodeTheme lightCodeTheme = LightCodeTheme::githubLight;
        DarkCodeTheme darkCodeTheme = DarkCodeTheme::githubDark;
        MdThemeChoice mdTheme = MdThemeChoice::defaultTheme;
        EditorFontPreference editorFont;
        CodeFontPreference codeFont;
        std::optional<double> editorFontSize;
        std::optional<bool> fullWidth;
        std::optional<bool> readingMode;
        std::optional<DiffViewStyle> diffViewStyle;
        std::optional<bool> autoHideToolbarInSingleTab;
        std::optional<PDFDarkModePreference> pdfDarkModePreference;
        std::optional<bool> pdfDarkModeOn;

        bool operator==(const PersistedState&) const = default;

        // The record of a fresh installation.
        static PersistedState defaults();
        // Absent optionals are left out.
        nlohmann::json toJSON() const;
        // Throws DecodingError: a missing required key, a wrong type or an unknown raw value.
        static PersistedState fromJSON(const nlohmann::json& json);
    };

    // Loads the stored record (or the defaults); writes nothing.
    explicit AppearanceSettings(FilePreviewSaver saver = defaultFilePreviewSaver(),
                                platform::Defaults& defaults = platform::Defaults::standard());

    static AppearanceSettings& shared();
    static FilePreviewSaver defaultFilePreviewSaver();

    AppearanceMode appearanceMode() const { return appearanceMode_.get(); }
    LightCodeTheme lightCodeTheme() const { return lightCodeTheme_.get(); }
    DarkCodeTheme darkCodeTheme() const { return darkCodeTheme_.get(); }
    MdThemeChoice mdTheme() const { return mdTheme_.get(); }
    EditorFontPreference editorFont() const { return editorFont_.get(); }
    CodeFontPreference codeFont() const { return codeFont_.get(); }
    double editorFontSize() const { return editorFontSize_.get(); }
    bool fullWidth() const { return fullWidth_.get(); }
    bool readingMode() const { return readingMode_.get(); }
    DiffViewStyle diffViewStyle() const { return diffViewStyle_.get(); }
    bool autoHideToolbarInSingleTab() const { return autoHideToolbarInSingleTab_.get(); }
    PDFDarkModePreference pdfDarkModePreference() const { return pdfDarkModePreference_.get(); }

    void setAppearanceMode(AppearanceMode value) { assign(appearanceMode_, value, true); }
    void setLightCodeTheme(LightCodeTheme value) { assign(lightCodeTheme_, value, true); }
    void setDarkCodeTheme(DarkCodeTheme value) { assign(darkCodeTheme_, value, true); }
    void setMdTheme(MdThemeChoice value) { assign(mdTheme_, value, true); }
    void setEditorFont(EditorFontPreference value) { assign(editorFont_, value, true); }
    void setCodeFont(CodeFontPreference value) { assign(codeFont_, value, true); }
    // Not bounded here; callers keep it within their own limits.
    void setEditorFontSize(double value) { assign(editorFontSize_, value, false); }
    void setFullWidth(bool value) { assign(fullWidth_, value, false); }
    void setReadingMode(bool value) { assign(readingMode_, value, false); }
    void setDiffViewStyle(DiffViewStyle value) { assign(diffViewStyle_, value, false); }
    void setAutoHideToolbarInSingleTab(bool value) { assign(autoHideToolbarInSingleTab_, value, false); }
    void setPdfDarkModePreference(PDFDarkModePreference value) { assign(pdfDarkModePreference_, value, false); }

    // Writes the record; then, when asked, republishes the preview record.
    void save(bool pushFilePreview);
    // Builds the preview record from the current values and hands it to the saver.
    void pushFilePreviewAppearance();
    // The code theme identifier for the editor page; isDark matters only when following the system.
    std::string codeThemeID(bool isDark) const;
    // The stored record, or the defaults when there is none or it is unreadable.
    PersistedState loadPersistedState() const;

private:
    template <typename T>
    void assign(platform::Observable<T>& property, const T& value, bool pushFilePreview) {
        property.setIfChanged(value);
        save(pushFilePreview);
    }

    FilePreviewSaver saver_;
    platform::Defaults& defaults_;
    platform::Observable<AppearanceMode> appearanceMode_;
    platform::Observable<LightCodeTheme> lightCodeTheme_;
    platform::Observable<DarkCodeTheme> darkCodeTheme_;
    platform::Observable<MdThemeChoice> mdTheme_;
    platform::Observable<EditorFontPreference> editorFont_;
    platform::Observable<CodeFontPreference> codeFont_;
    platform::Observable<double> editorFontSize_;
    platform::Observable<bool> fullWidth_;
    platform::Observable<bool> readingMode_;
    platform::Observable<DiffViewStyle> diffViewStyle_;
    platform::Observable<bool> autoHideToolbarInSingleTab_;
    platform::Observable<PDFDarkModePreference> pdfDarkModePreference_;
};

} // namespace penvarro::model
