/*
 * Builds two switch rows, each in a group of its own with a caption, and then ties each switch to
 * a getter and setter pair of the sidebar settings.
 */
#include "settings/SidebarSettingsView.h"

#include "settings/SettingsForm.h"

namespace penvarro::settings {

// Keeps a reference to `settings`, not a copy, so that object must outlive the view.
SidebarSettingsView::SidebarSettingsView(model::SidebarSettings& settings) : settings_(settings) {
    SettingsForm::setUpPage(*this);
    auto& hidden = SettingsForm::addRow(SettingsForm::addGroup(*this), hiddenFilesTitle, &hiddenFiles_);
    SettingsForm::addCaption(hidden, hiddenFilesHelp);
    auto& unsupported = SettingsForm::addRow(SettingsForm::addGroup(*this), unsupportedFilesTitle, &unsupportedFiles_);
    SettingsForm::addCaption(unsupported, unsupportedFilesHelp);

    using model::SidebarSettings;
    SettingsForm::bind(hiddenFiles_,
                       memberKey(settings_, &SidebarSettings::showHiddenFiles, &SidebarSettings::setShowHiddenFiles));
    SettingsForm::bind(unsupportedFiles_, memberKey(settings_, &SidebarSettings::showUnopenableFiles,
                                                    &SidebarSettings::setShowUnopenableFiles));
}

} // namespace penvarro::settings
