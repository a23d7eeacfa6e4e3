/*
 * Builds the pane in two passes: first the rows and controls are created group by group, then each
 * control is bound to a key over the settings. A dropdown is given only labels, so optionKey joins
 * the setting's value to the option list those labels came from. There are no handlers here; after
 * construction, changes travel through the bindings.
 */
#include "settings/AppearanceSettingsView.h"

#include <vector>

#include "settings/AppearancePaneModel.h"
#include "settings/SettingsForm.h"

namespace penvarro::settings {

namespace {

// Keeps only the labels, in list order. Position 2 in the dropdown therefore stands for
// options[2], which holds just as long as the binding is given the same list.
template <class Value>
Gtk::DropDown* makeDropDown(const AppearancePaneModel::Options<Value>& options) {
    std::vector<Glib::ustring> labels;
    for (const auto& [value, label] : options) labels.emplace_back(label);
    return Gtk::make_managed<Gtk::DropDown>(labels);
}

// The families the toolkit's font map has on this system.
std::vector<model::InstalledFontFamily> installedFamilies(Gtk::Widget& widget) {
    std::vector<model::InstalledFontFamily> families;
    for (const auto& family : widget.get_pango_context()->list_families())
        families.push_back({family->get_name().raw(), family->is_monospace()});
    return families;
}

} // namespace

// The settings are held by reference and must outlive the pane; the default argument is the shared
// instance.
AppearanceSettingsView::AppearanceSettingsView(model::AppearanceSettings& settings) : settings_(settings) {
    SettingsForm::setUpPage(*this);
    // The fonts are listed once, here. The same two lists label the dropdowns and later feed their
    // bindings, so the positions agree; a font installed afterwards appears only in a newly built
    // pane.
    const auto families = installedFamilies(*this);
    const auto editorFonts = AppearancePaneModel::editorFontOptions(families);
    const auto codeFonts = AppearancePaneModel::codeFontOptions(families);

    // The dropdowns are managed widgets and these member pointers do not own them, whereas the
    // text size slider and the switches are members of the pane and are passed by address.
    mode_ = makeDropDown(AppearancePaneModel::modeOptions());
    SettingsForm::addRow(SettingsForm::addGroup(*this, "Appearance Mode"), "Mode", mode_);

    auto& fonts = SettingsForm::addGroup(*this, "Fonts");
    editorFont_ = makeDropDown(editorFonts);
    codeFont_ = makeDropDown(codeFonts);
    SettingsForm::addRow(fonts, "Editor Font", editorFont_);
    SettingsForm::addRow(fonts, "Code Font", codeFont_);
    SettingsForm::addRow(fonts, "Text Size", &textSize_);

    auto& themes = SettingsForm::addGroup(*this, "Code Theme");
    lightTheme_ = makeDropDown(AppearancePaneModel::lightThemeOptions());
    darkTheme_ = makeDropDown(AppearancePaneModel::darkThemeOptions());
    SettingsForm::addRow(themes, "Light Theme", lightTheme_);
    SettingsForm::addRow(themes, "Dark Theme", darkTheme_);

    markdownTheme_ = makeDropDown(AppearancePaneModel::markdownThemeOptions());
    SettingsForm::addRow(SettingsForm::addGroup(*this, "Markdown Theme"), "Theme", markdownTheme_);

    auto& layout = SettingsForm::addGroup(*this, "Layout");
    SettingsForm::addRow(layout, "Full Width", &fullWidth_);
    SettingsForm::addRow(layout, "Auto-hide Toolbar When Scrolling (Single Tab)", &autoHideToolbar_);

    using model::AppearanceSettings;
    auto& s = settings_;
    // Binding has to follow the first pass, because the dropdown pointers are null until
    // makeDropDown has run and are dereferenced here.
    SettingsForm::bind(
        *mode_, optionKey(AppearancePaneModel::modeOptions(),
                          memberKey(s, &AppearanceSettings::appearanceMode, &AppearanceSettings::setAppearanceMode)));
    // The fonts need keys of their own instead of memberKey, because the setting holds a
    // preference object while the picker deals in family names.
    SettingsForm::bind(*editorFont_, optionKey(editorFonts, AppearancePaneModel::editorFontKey(s)));
    SettingsForm::bind(*codeFont_, optionKey(codeFonts, AppearancePaneModel::codeFontKey(s)));
    // The scale inside the slider widget is what gets bound, through the key that rounds to whole
    // points.
    SettingsForm::bind(textSize_.scale(), AppearancePaneModel::textSizeKey(s));
    SettingsForm::bind(*lightTheme_, optionKey(AppearancePaneModel::lightThemeOptions(),
                                               memberKey(s, &AppearanceSettings::lightCodeTheme,
                                                         &AppearanceSettings::setLightCodeTheme)));
    SettingsForm::bind(*darkTheme_, optionKey(AppearancePaneModel::darkThemeOptions(),
                                              memberKey(s, &AppearanceSettings::darkCodeTheme,
                                                        &AppearanceSettings::setDarkCodeTheme)));
    SettingsForm::bind(*markdownTheme_,
                       optionKey(AppearancePaneModel::markdownThemeOptions(),
                                 memberKey(s, &AppearanceSettings::mdTheme, &AppearanceSettings::setMdTheme)));
    SettingsForm::bind(fullWidth_, memberKey(s, &AppearanceSettings::fullWidth, &AppearanceSettings::setFullWidth));
    SettingsForm::bind(autoHideToolbar_, memberKey(s, &AppearanceSettings::autoHideToolbarInSingleTab,
                                                   &AppearanceSettings::setAutoHideToolbarInSingleTab));
}

} // namespace penvarro::settings
