/*
 * Lays out the pane in up to three groups: preferences, default applications and the command-line
 * link. The preference controls are bound straight to stored keys. Each of the other two groups
 * exists only if its service was given, and has a row model that the buttons call. An observation
 * loop per model then runs the matching show method, which copies the model's state into widgets
 * that are already built.
 */
#include "settings/GeneralSettingsView.h"

#include "platform/Log.h"
#include "settings/SettingsForm.h"

namespace penvarro::settings {

namespace {

const platform::Logger& generalSettingsViewLog() {
    static const platform::Logger log{"com.penvarro.app", "Settings"};
    return log;
}

template <class Value>
Gtk::DropDown* makeGeneralDropDown(const GeneralPreferences::Options<Value>& options) {
    std::vector<Glib::ustring> labels;
    // Labels keep the order of the options, so a row's index in the drop-down equals its position
    // in the list that optionKey uses.
    for (const auto& [value, label] : options) labels.emplace_back(label);
    return Gtk::make_managed<Gtk::DropDown>(labels);
}

// Text with `code` spans between backticks, as markup.
Glib::ustring markupWithCode(const std::string& text) {
    Glib::ustring markup;
    bool code = false;
    std::string part;
    // Closes the current stretch of text. It is escaped before the tags go round it, so an
    // ampersand or angle bracket in the text is shown as such and cannot break the markup.
    auto flush = [&] {
        const auto escaped = Glib::Markup::escape_text(part);
        markup += code ? "<tt>" + escaped + "</tt>" : escaped;
        part.clear();
    };
    // Going byte by byte suits UTF-8: a backtick byte never occurs inside a longer character, so
    // each part holds whole characters.
    for (char c : text) {
        if (c == '`') {
            flush();
            code = !code;
        } else {
            part += c;
        }
    }
    // Adds what follows the last backtick. With "run `pv` now" the parts are "run " plain, "pv" as
    // code and " now" plain. After an unpaired backtick the rest becomes code.
    flush();
    return markup;
}

} // namespace

GeneralSettingsView::GeneralSettingsView(platform::Defaults& defaults, Services services) : preferences_(defaults) {
    SettingsForm::setUpPage(*this);
    buildPreferences();
    if (services.defaultEditor) {
        // The model must exist before its section is built, since the build method reads it at
        // once. Without the service the pointer stays null, which shown() checks.
        defaultApps_ = std::make_unique<DefaultEditorRowModel>(std::move(services.defaultEditor));
        buildDefaultApps();
    }
    if (services.commandLine) {
        commandLine_ = std::make_unique<CommandLineRowModel>(std::move(services.commandLine));
        buildCommandLine();
    }
    // The stack maps the pane each time it is chosen.
    signal_map().connect([this] { shown(); });
}

GeneralSettingsView::~GeneralSettingsView() {
    // The loops' callbacks hold this view and its models by bare pointer, so both loops are
    // switched off before any member is destroyed. A loop is null when its service was not given.
    if (statusesLoop_) statusesLoop_->setIsActive(false);
    if (installLoop_) installLoop_->setIsActive(false);
}

void GeneralSettingsView::buildPreferences() {
    auto& group = SettingsForm::addGroup(*this);
    launchBehavior_ = makeGeneralDropDown(GeneralPreferences::launchBehaviorOptions());
    documentOpenBehavior_ = makeGeneralDropDown(GeneralPreferences::documentOpenBehaviorOptions());
    SettingsForm::addRow(group, GeneralPreferences::launchBehaviorLabel, launchBehavior_);
    SettingsForm::addRow(group, GeneralPreferences::documentOpenBehaviorLabel, documentOpenBehavior_);
    SettingsForm::addRow(group, GeneralPreferences::quitAfterLastWindowClosedLabel, &quitAfterLastWindowClosed_);
    SettingsForm::bind(*launchBehavior_, preferences_.launchBehaviorKey());
    SettingsForm::bind(*documentOpenBehavior_, preferences_.documentOpenBehaviorKey());
    SettingsForm::bind(quitAfterLastWindowClosed_, preferences_.quitAfterLastWindowClosedKey());
}

void GeneralSettingsView::buildDefaultApps() {
    auto& group = SettingsForm::addGroup(*this, DefaultEditorRowModel::sectionTitle);
    SettingsForm::addWideRow(group, categories_);
    auto* trailing = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 0);
    useForAll_.set_halign(Gtk::Align::END);
    useForAll_.set_hexpand(true);
    useForAll_.signal_clicked().connect([this] { defaultApps_->useForAll(); });
    trailing->append(useForAll_);
    // The list row round the button is kept, so that hiding it takes away the whole row and not
    // just the button.
    useForAllRow_ = SettingsForm::rowOf(SettingsForm::addWideRow(group, *trailing));
    // Fills the section once directly; later changes come through the loop below.
    showStatuses();
    auto* model = defaultApps_.get();
    statusesLoop_ = platform::ObservationLoop::make([model] { (void)model->statuses(); }, [this] { showStatuses(); });
}

void GeneralSettingsView::showStatuses() {
    for (const auto& status : defaultApps_->statuses()) {
        DefaultEditorRow* row = nullptr;
        // Rows are matched by category and not by index, so the statuses may arrive in another
        // order without a row changing its meaning.
        for (auto* existing : rows_) {
            if (existing->category() == status.category) row = existing;
        }
        // Rows are kept per category, so an open type list stays open through a refresh.
        if (!row) {
            row = Gtk::make_managed<DefaultEditorRow>(*defaultApps_, status.category);
            categories_.append(*row);
            rows_.push_back(row);
        }
        row->update(status);
    }
    // With no categories the whole row is hidden, which avoids an empty band in the group.
    if (auto* row = SettingsForm::rowOf(categories_)) row->set_visible(!rows_.empty());
    if (useForAllRow_) useForAllRow_->set_visible(defaultApps_->showsUseForAll());
}

void GeneralSettingsView::buildCommandLine() {
    auto& group = SettingsForm::addGroup(*this, CommandLineRowModel::sectionTitle);
    auto* line = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
    auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
    texts->set_hexpand(true);
    commandLineTitle_.set_xalign(0);
    commandLineDescription_.add_css_class("caption");
    commandLineDescription_.add_css_class("dim-label");
    commandLineDescription_.set_xalign(0);
    commandLineDescription_.set_wrap(true);
    // Limits the natural width of the wrapping label, so a long description grows downwards and
    // does not widen the page.
    commandLineDescription_.set_max_width_chars(45);
    texts->append(commandLineTitle_);
    texts->append(commandLineDescription_);
    line->append(*texts);

    // The check mark and the buttons share the end of the line; showInstallState shows one or the
    // other.
    installedCheck_.set_from_icon_name("object-select-symbolic");
    installedCheck_.add_css_class("success");
    installedCheck_.set_valign(Gtk::Align::CENTER);
    line->append(installedCheck_);
    installButtons_.add_css_class("linked");
    installButtons_.set_valign(Gtk::Align::CENTER);
    install_.signal_clicked().connect([this] { commandLine_->install(); });
    installButtons_.append(install_);
    // The menu button joins the group only if the model offers the system folder; otherwise
    // Install stands alone.
    if (commandLine_->offersSystemFolder()) {
        auto* popover = Gtk::make_managed<Gtk::Popover>();
        installSystemWide_.set_has_frame(false);
        installSystemWide_.signal_clicked().connect([this, popover] {
            // The popover closes before the installation is started, so the menu is not left open
            // over its result.
            popover->popdown();
            commandLine_->installSystemWide();
        });
        popover->set_child(installSystemWide_);
        installMenu_.set_popover(*popover);
        installButtons_.append(installMenu_);
    }
    line->append(installButtons_);
    SettingsForm::addWideRow(group, *line);

    auto* icon = Gtk::make_managed<Gtk::Image>();
    icon->set_from_icon_name("dialog-error-symbolic");
    auto* text = Gtk::make_managed<Gtk::Label>(CommandLineRowModel::failureText);
    failure_.append(*icon);
    failure_.append(*text);
    failure_.add_css_class("error");
    failure_.add_css_class("caption");
    SettingsForm::addWideRow(group, failure_);

    showInstallState();
    auto* model = commandLine_.get();
    // Reads both values that showInstallState draws from, the texts and the failure flag, and
    // discards the results.
    installLoop_ = platform::ObservationLoop::make(
        [model] {
            (void)model->current();
            (void)model->showsFailure();
        },
        [this] { showInstallState(); });
}

void GeneralSettingsView::showInstallState() {
    const auto texts = commandLine_->current();
    // The label still holds the title shown last, so it is compared before being overwritten: a
    // refresh that leaves the title alone logs nothing.
    if (commandLineTitle_.get_text().raw() != texts.title)
        generalSettingsViewLog().info("[Settings] Command Line Tool shows “{}”", platform::pub(texts.title));
    commandLineTitle_.set_text(texts.title);
    commandLineDescription_.set_markup(markupWithCode(texts.description));
    installedCheck_.set_visible(texts.installed);
    installButtons_.set_visible(!texts.installed);
    // The failure row depends on its own flag and not on the installed state.
    if (auto* row = SettingsForm::rowOf(failure_)) row->set_visible(commandLine_->showsFailure());
}

void GeneralSettingsView::shown() {
    // Runs at each mapping of the pane; without the default-editor service there is nothing to
    // refresh.
    if (defaultApps_) defaultApps_->sectionShown();
}

} // namespace penvarro::settings
