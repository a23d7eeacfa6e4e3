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

    showStored();
    applyToLocal_.property_active().signal_changed().connect(
        [this] { onUserChange([this] { model_.setApplyToLocal(applyToLocal_.get_active()); }); });
    applyToOnline_.property_active().signal_changed().connect(
        [this] { onUserChange([this] { model_.setApplyToOnline(applyToOnline_.get_active()); }); });
    useRelativePath_.property_active().signal_changed().connect(
        [this] { onUserChange([this] { model_.setUseRelativePath(useRelativePath_.get_active()); }); });
    htmlPreview_.property_active().signal_changed().connect(
        [this] { onUserChange([this] { model_.setOpensHTMLAsPreview(htmlPreview_.get_active()); }); });
    // The stack maps the pane each time it is chosen.
    signal_map().connect([this] { showStored(); });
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

    rule.picker->property_selected().signal_changed().connect([this, &rule] {
        onUserChange([this, &rule] {
            model_.chooseOption(rule.location, rule.picker->get_selected());
            if (auto* row = SettingsForm::rowOf(rule.customPath))
                row->set_visible(model_.showsCustomPath(rule.location));
        });
    });
    // Every edit is stored as typed.
    rule.customPath.signal_changed().connect([this, &rule] {
        onUserChange([this, &rule] { model_.setCustomPath(rule.location, rule.customPath.get_text()); });
    });
}

void EditorSettingsView::onUserChange(const std::function<void()>& write) {
    if (!updating_) write();
}

void EditorSettingsView::showStored() {
    updating_ = true;
    for (Rule* rule : {&pinned_, &temporary_}) {
        rule->picker->set_selected(static_cast<guint>(model_.selectedOption(rule->location)));
        const auto path = model_.customPath(rule->location);
        if (rule->customPath.get_text().raw() != path) rule->customPath.set_text(path);
        if (auto* row = SettingsForm::rowOf(rule->customPath)) row->set_visible(model_.showsCustomPath(rule->location));
    }
    applyToLocal_.set_active(model_.applyToLocal());
    applyToOnline_.set_active(model_.applyToOnline());
    useRelativePath_.set_active(model_.useRelativePath());
    htmlPreview_.set_active(model_.opensHTMLAsPreview());
    updating_ = false;
}

} // namespace penvarro::settings
