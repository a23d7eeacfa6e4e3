/*
 * Runs the settings window: a stack with one holder per pane and a switcher in the header. Whether
 * code or the switcher changes the visible child, its notification brings paneChanged, which
 * retitles the window and, once shown_ is set, stores the choice. Views are made on demand by
 * makeView, which fills a holder once. An idle check and the stack's transition signal both lead
 * to noteSettledPane, which logs the pane when it has come to rest.
 */
#include "settings/SettingsWindowController.h"

#include "model/AboutSupportInfo.h"
#include "platform/Log.h"
#include "platform/gtk/WindowShortcuts.h"
#include "settings/AboutSettingsView.h"
#include "settings/AppearanceSettingsView.h"
#include "settings/EditorSettingsView.h"
#include "settings/GeneralSettingsView.h"
#include "settings/SettingsPaneList.h"
#include "state/AppState.h"
#include "settings/SidebarSettingsView.h"

namespace penvarro::settings {

namespace {

const platform::Logger& settingsWindowControllerLog() {
    static const platform::Logger log{"com.penvarro.app", "Settings"};
    return log;
}

} // namespace

SettingsWindowController::SettingsWindowController(SettingsWindowContext context) : context_(context) {
    window_.set_resizable(false);
    window_.set_hide_on_close(true);
    // The window takes the natural size of the pane shown, at least the minimum.
    stack_.set_hhomogeneous(false);
    stack_.set_vhomogeneous(false);
    stack_.set_interpolate_size(true);
    stack_.set_size_request(minimumWidth, minimumHeight);
    // Each pane's view is made the first time the pane shows, in a holder the stack keeps: a
    // first open builds only the pane it opens on.
    for (const auto& item : settingsPaneItems()) {
        auto* holder = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 0);
        // Indexed by the enum's value, as views_ is: general is 0 and about is 4.
        holders_[static_cast<std::size_t>(item.pane)] = holder;
        auto page = stack_.add(*holder, std::string(item.identifier), std::string(item.label));
        page->set_icon_name(std::string(item.iconName));
    }
    switcher_.set_stack(stack_);
    header_.set_title_widget(switcher_);
    window_.set_titlebar(header_);
    window_.set_child(stack_);

    // The signal below reports later changes, so the present setting is applied here.
    followAnimationSetting();
    if (auto settings = Gtk::Settings::get_default()) {
        animationsChanged_ = settings->property_gtk_enable_animations().signal_changed().connect(
            [this] { followAnimationSetting(); });
    }
    stack_.property_visible_child_name().signal_changed().connect([this] { paneChanged(); });
    stack_.property_transition_running().signal_changed().connect([this] { noteSettledPane(); });
    // The stack showed its first child before the handler was connected, so the title is set by
    // this call. The window is still hidden and shown_ is false: no view is made and nothing is
    // stored.
    paneChanged();

    platform::gtk::auxiliaryWindowShortcuts(window_);
    window_.property_is_active().signal_changed().connect([this] {
        settingsWindowControllerLog().debug("Settings window {} the keyboard", window_.is_active() ? "took" : "lost");
    });
}

SettingsWindowController::~SettingsWindowController() {
    // The settings object and the main loop can outlive this window, and both callbacks hold a
    // pointer to it.
    animationsChanged_.disconnect();
    settleCheck_.disconnect();
}

platform::Defaults& SettingsWindowController::defaults() const {
    return context_.defaults ? *context_.defaults : platform::Defaults::standard();
}

void SettingsWindowController::showWindow() {
    if (!shown_) {
        // The stored pane is read once, when the window is first shown; only choices made
        // after that are stored.
        showPane(SettingsPaneList::restoredPane(defaults()));
        // Set after showPane, so the change it causes is not stored: an unknown stored identifier
        // opens General without being overwritten.
        shown_ = true;
    }
    window_.present();
}

std::string SettingsWindowController::visiblePaneIdentifier() const {
    return stack_.get_visible_child_name();
}

void SettingsWindowController::showPane(PenvarroSettingsPane pane) {
    // Made here because paneChanged skips hidden windows, and does not run at all when the pane is
    // already the visible child, as General is at first.
    makeView(pane);
    stack_.set_visible_child(std::string(settingsPaneItem(pane).identifier));
}

void SettingsWindowController::paneChanged() {
    const auto pane = SettingsPaneList::paneForIdentifier(visiblePaneIdentifier());
    if (!pane) return;
    // A pane chosen in the header's switcher is made as it shows.
    if (window_.get_visible()) makeView(*pane);
    window_.set_title(std::string(settingsPaneItem(*pane).label));
    if (shown_) SettingsPaneList::rememberPane(*pane, defaults());
    // The crossfade starts after the visible child has changed: look once it has.
    paneSettling_ = true;
    // Drops the check left by an earlier change, so at most one is waiting.
    settleCheck_.disconnect();
    settleCheck_ = Glib::signal_idle().connect([this] {
        noteSettledPane();
        return false;
    });
}

void SettingsWindowController::noteSettledPane() {
    // With a crossfade the idle check finds it running and leaves the flag for the signal at its
    // end; without one the idle check does the logging.
    if (!paneSettling_ || stack_.get_transition_running()) return;
    paneSettling_ = false;
    settingsWindowControllerLog().debug("Settings pane settled: {}", platform::pub(visiblePaneIdentifier()));
}

void SettingsWindowController::followAnimationSetting() {
    auto settings = Gtk::Settings::get_default();
    // Without a settings object, animations count as on.
    const bool animate = !settings || settings->property_gtk_enable_animations().get_value();
    stack_.set_transition_type(animate ? Gtk::StackTransitionType::CROSSFADE : Gtk::StackTransitionType::NONE);
}

Gtk::Widget* SettingsWindowController::makeView(PenvarroSettingsPane pane) {
    // A reference into the cache: assigning it below is what makes the next call return early.
    auto& view = views_[static_cast<std::size_t>(pane)];
    if (view) return view;
    switch (pane) {
    case PenvarroSettingsPane::general: {
        GeneralSettingsView::Services services;
        // Without an app state the view gets the services as they were constructed.
        if (auto* appState = context_.appState) {
            services.defaultEditor = appState->defaultEditorService();
            services.commandLine = appState->cliInstallService();
        }
        view = Gtk::make_managed<GeneralSettingsView>(defaults(), std::move(services));
        break;
    }
    case PenvarroSettingsPane::appearance: view = Gtk::make_managed<AppearanceSettingsView>(); break;
    case PenvarroSettingsPane::editor: view = Gtk::make_managed<EditorSettingsView>(defaults()); break;
    case PenvarroSettingsPane::sidebar: view = Gtk::make_managed<SidebarSettingsView>(); break;
    case PenvarroSettingsPane::about:
        view = Gtk::make_managed<AboutSettingsView>(
            AboutPaneModel(model::AboutSupportInfo::current(), context_.hasReleaseFeed));
        break;
    }
    // The holder owns the managed view from here on; views_ keeps a plain pointer.
    holders_[static_cast<std::size_t>(pane)]->append(*view);
    return view;
}

} // namespace penvarro::settings
