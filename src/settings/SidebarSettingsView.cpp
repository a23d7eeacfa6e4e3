#include "settings/SidebarSettingsView.h"

#include "settings/SettingsForm.h"

namespace penvarro::settings {

SidebarSettingsView::SidebarSettingsView(model::SidebarSettings& settings) : settings_(settings) {
    SettingsForm::setUpPage(*this);
    auto& hidden = SettingsForm::addRow(SettingsForm::addGroup(*this), hiddenFilesTitle, &hiddenFiles_);
    SettingsForm::addCaption(hidden, hiddenFilesHelp);
    auto& unsupported = SettingsForm::addRow(SettingsForm::addGroup(*this), unsupportedFilesTitle, &unsupportedFiles_);
    SettingsForm::addCaption(unsupported, unsupportedFilesHelp);

    showSettings();
    hiddenFiles_.property_active().signal_changed().connect([this] {
        if (!updating_) settings_.setShowHiddenFiles(hiddenFiles_.get_active());
    });
    unsupportedFiles_.property_active().signal_changed().connect([this] {
        if (!updating_) settings_.setShowUnopenableFiles(unsupportedFiles_.get_active());
    });
    auto* settingsPtr = &settings_;
    loop_ = platform::ObservationLoop::make(
        [settingsPtr] {
            (void)settingsPtr->showHiddenFiles();
            (void)settingsPtr->showUnopenableFiles();
        },
        [this] { showSettings(); });
}

SidebarSettingsView::~SidebarSettingsView() {
    if (loop_) loop_->setIsActive(false);
}

void SidebarSettingsView::showSettings() {
    updating_ = true;
    hiddenFiles_.set_active(settings_.showHiddenFiles());
    unsupportedFiles_.set_active(settings_.showUnopenableFiles());
    updating_ = false;
}

} // namespace penvarro::settings
