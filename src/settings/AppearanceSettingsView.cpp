#include "settings/AppearanceSettingsView.h"

#include <cmath>
#include <optional>

#include "settings/AppearancePaneModel.h"
#include "settings/SettingsForm.h"

namespace penvarro::settings {

namespace {

template <class Value>
Gtk::DropDown* makeDropDown(const AppearancePaneModel::Options<Value>& options) {
    std::vector<Glib::ustring> labels;
    for (const auto& [value, label] : options) labels.emplace_back(label);
    return Gtk::make_managed<Gtk::DropDown>(labels);
}

template <class Value>
void select(Gtk::DropDown& dropDown, const AppearancePaneModel::Options<Value>& options, Value value) {
    for (std::size_t i = 0; i < options.size(); ++i) {
        if (options[i].first == value) {
            dropDown.set_selected(static_cast<guint>(i));
            return;
        }
    }
    dropDown.set_selected(0);
}

template <class Value>
std::optional<Value> selected(Gtk::DropDown& dropDown, const AppearancePaneModel::Options<Value>& options) {
    const auto at = dropDown.get_selected();
    if (at >= options.size()) return std::nullopt;
    return options[at].first;
}

} // namespace

AppearanceSettingsView::AppearanceSettingsView(model::AppearanceSettings& settings) : settings_(settings) {
    SettingsForm::setUpPage(*this);
    const auto editorFonts = AppearancePaneModel::editorFontOptions();
    const auto codeFonts = AppearancePaneModel::codeFontOptions(settings_.availableCodeFonts());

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

    showSettings();

    auto* s = &settings_;
    mode_->property_selected().signal_changed().connect([this, s] {
        onUserChange([this, s] {
            if (auto value = selected(*mode_, AppearancePaneModel::modeOptions())) s->setAppearanceMode(*value);
        });
    });
    editorFont_->property_selected().signal_changed().connect([this, s, editorFonts] {
        onUserChange([this, s, editorFonts] {
            if (auto value = selected(*editorFont_, editorFonts))
                s->setEditorFont(AppearancePaneModel::pickedFont(s->editorFont(), *value));
        });
    });
    codeFont_->property_selected().signal_changed().connect([this, s, codeFonts] {
        onUserChange([this, s, codeFonts] {
            if (auto value = selected(*codeFont_, codeFonts))
                s->setCodeFont(AppearancePaneModel::pickedFont(s->codeFont(), *value));
        });
    });
    textSize_.scale().signal_value_changed().connect([this, s] {
        onUserChange([this, s] {
            const double value = std::round(textSize_.scale().get_value());
            if (value != s->editorFontSize()) s->setEditorFontSize(value);
        });
    });
    lightTheme_->property_selected().signal_changed().connect([this, s] {
        onUserChange([this, s] {
            if (auto value = selected(*lightTheme_, AppearancePaneModel::lightThemeOptions()))
                s->setLightCodeTheme(*value);
        });
    });
    darkTheme_->property_selected().signal_changed().connect([this, s] {
        onUserChange([this, s] {
            if (auto value = selected(*darkTheme_, AppearancePaneModel::darkThemeOptions()))
                s->setDarkCodeTheme(*value);
        });
    });
    markdownTheme_->property_selected().signal_changed().connect([this, s] {
        onUserChange([this, s] {
            if (auto value = selected(*markdownTheme_, AppearancePaneModel::markdownThemeOptions()))
                s->setMdTheme(*value);
        });
    });
    fullWidth_.property_active().signal_changed().connect(
        [this, s] { onUserChange([this, s] { s->setFullWidth(fullWidth_.get_active()); }); });
    autoHideToolbar_.property_active().signal_changed().connect(
        [this, s] { onUserChange([this, s] { s->setAutoHideToolbarInSingleTab(autoHideToolbar_.get_active()); }); });

    loop_ = platform::ObservationLoop::make(
        [s] {
            (void)s->appearanceMode();
            (void)s->editorFont();
            (void)s->codeFont();
            (void)s->editorFontSize();
            (void)s->lightCodeTheme();
            (void)s->darkCodeTheme();
            (void)s->mdTheme();
            (void)s->fullWidth();
            (void)s->autoHideToolbarInSingleTab();
        },
        [this] { showSettings(); });
}

AppearanceSettingsView::~AppearanceSettingsView() {
    if (loop_) loop_->setIsActive(false);
}

void AppearanceSettingsView::onUserChange(const std::function<void()>& write) {
    if (!updating_) write();
}

void AppearanceSettingsView::showSettings() {
    updating_ = true;
    select(*mode_, AppearancePaneModel::modeOptions(), settings_.appearanceMode());
    select(*editorFont_, AppearancePaneModel::editorFontOptions(),
           AppearancePaneModel::shownFont(settings_.editorFont()));
    select(*codeFont_, AppearancePaneModel::codeFontOptions(settings_.availableCodeFonts()),
           AppearancePaneModel::shownFont(settings_.codeFont()));
    textSize_.scale().set_value(settings_.editorFontSize());
    select(*lightTheme_, AppearancePaneModel::lightThemeOptions(), settings_.lightCodeTheme());
    select(*darkTheme_, AppearancePaneModel::darkThemeOptions(), settings_.darkCodeTheme());
    select(*markdownTheme_, AppearancePaneModel::markdownThemeOptions(), settings_.mdTheme());
    fullWidth_.set_active(settings_.fullWidth());
    autoHideToolbar_.set_active(settings_.autoHideToolbarInSingleTab());
    updating_ = false;
}

} // namespace penvarro::settings
