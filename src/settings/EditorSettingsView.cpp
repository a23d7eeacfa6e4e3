#include "settings/EditorSettingsView.h"

#include "settings/SettingsForm.h"

namespace penvarro::settings {

EditorSettingsView::EditorSettingsView(platform::Defaults& defaults, platform::NotificationCenter& center)
    : model_(defaults, center) {
    SettingsForm::setUpPage(*this);
    buildRule(pinned_, EditorPaneModel::pinnedSectionTitle);
    buildRule(temporary_, EditorPaneModel::temporarySectionTitle);

    auto& apply = SettingsForm::addGroup(*this, EditorPaneModel::applySectionTitle);
    SettingsForm::addRow(apply, EditorPaneModel::applyToLocalLabel, &applyToLocal_);
    SettingsForm::addRow(apply, EditorPaneModel::applyToOnlineLabel, &applyToOnline_);
    auto& path = SettingsForm::addRow(SettingsForm::addGroup(*this, EditorPaneModel::pathSectionTitle),
                                      EditorPaneModel::useRelativePathLabel, &useRelativePath_);
    SettingsForm::addCaption(path, EditorPaneModel::useRelativePathNote);
    auto& html = SettingsForm::addRow(SettingsForm::addGroup(*this, EditorPaneModel::htmlSectionTitle),
                                      EditorPaneModel::htmlPreviewLabel, &htmlPreview_);
    SettingsForm::addCaption(html, EditorPaneModel::htmlPreviewNote);

    SettingsForm::bind(applyToLocal_, model_.applyToLocalKey());
    SettingsForm::bind(applyToOnline_, model_.applyToOnlineKey());
    SettingsForm::bind(useRelativePath_, model_.useRelativePathKey());
    SettingsForm::bind(htmlPreview_, model_.opensHTMLAsPreviewKey());
    // The stack maps the pane each time it is chosen; the bound controls read their keys anew.
    signal_map().connect([this] {
        for (Rule* rule : {&pinned_, &temporary_}) showCustomPathRow(*rule);
    });
}

void EditorSettingsView::buildRule(Rule& rule, const char* title) {
    auto& group = SettingsForm::addGroup(*this, title);
    std::vector<Glib::ustring> labels;
    for (const auto& option : EditorPaneModel::options(rule.location)) labels.emplace_back(option.label);
    rule.picker = Gtk::make_managed<Gtk::DropDown>(labels);
    SettingsForm::addRow(group, EditorPaneModel::onInsertLabel, rule.picker);
    rule.customPath.set_size_request(280, -1);
    auto& custom = SettingsForm::addRow(group, EditorPaneModel::customPathLabel, &rule.customPath);
    SettingsForm::addCaption(custom, EditorPaneModel::customPathHelp(rule.location));

    SettingsForm::bind(*rule.picker, model_.optionKey(rule.location));
    SettingsForm::bind(rule.customPath, model_.customPathKey(rule.location));
    // After the binding has stored the choice.
    rule.picker->property_selected().signal_changed().connect([this, &rule] { showCustomPathRow(rule); });
    showCustomPathRow(rule);
}

void EditorSettingsView::showCustomPathRow(Rule& rule) {
    if (auto* row = SettingsForm::rowOf(rule.customPath)) row->set_visible(model_.showsCustomPath(rule.location));
}

} // namespace penvarro::settings
