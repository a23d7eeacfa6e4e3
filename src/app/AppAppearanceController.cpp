#include "app/AppAppearanceController.h"

#include <gtk/gtk.h>

#include "platform/gtk/SystemAppearance.h"

namespace penvarro::app {

std::optional<bool> explicitDarkAppearance(model::AppearanceMode mode) {
    switch (mode) {
    case model::AppearanceMode::followSystem: return std::nullopt;
    case model::AppearanceMode::light: return false;
    case model::AppearanceMode::dark: return true;
    }
    return std::nullopt;
}

namespace {

bool followingDesktop = false;

// While the look follows the desktop: its dark preference as the portal gives it (which the
// toolkit does not read by itself) or a dark GTK_THEME darkens the chrome as the pages are;
// otherwise the desktop's own settings decide.
void applyDesktopPreference() {
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings || !followingDesktop) return;
    if (platform::gtk::SystemAppearance::shared().prefersDark()) {
        g_object_set(settings, "gtk-application-prefer-dark-theme", TRUE, nullptr);
    } else {
        gtk_settings_reset_property(settings, "gtk-application-prefer-dark-theme");
    }
}

} // namespace

void applyToolkitAppearance(std::optional<bool> dark) {
    GtkSettings* settings = gtk_settings_get_default();
    if (!settings) return; // no display
    followingDesktop = !dark;
    if (dark) {
        g_object_set(settings, "gtk-application-prefer-dark-theme", *dark ? TRUE : FALSE, nullptr);
        return;
    }
    // Kept for the program's life: the desktop's preference may change at any time.
    static auto* desktopLoop = new std::shared_ptr<platform::ObservationLoop>(platform::ObservationLoop::make(
        [] { (void)platform::gtk::SystemAppearance::shared().prefersDark(); }, [] { applyDesktopPreference(); }));
    (void)desktopLoop;
    applyDesktopPreference();
}

AppAppearanceController::AppAppearanceController(model::AppearanceSettings* settings, Apply apply)
    : settings_(settings), apply_(std::move(apply)) {}

AppAppearanceController::~AppAppearanceController() {
    if (appearanceModeLoop_) appearanceModeLoop_->setIsActive(false);
}

model::AppearanceSettings& AppAppearanceController::settings() const {
    return settings_ ? *settings_ : model::AppearanceSettings::shared();
}

void AppAppearanceController::start() {
    apply_(explicitDarkAppearance(settings().appearanceMode()));
    if (appearanceModeLoop_) return;
    auto* settings = &this->settings();
    auto apply = apply_;
    // The loop is owned here and stopped in the destructor, so its action never outlives us.
    appearanceModeLoop_ = platform::ObservationLoop::make(
        [settings] { (void)settings->appearanceMode(); },
        [settings, apply] { apply(explicitDarkAppearance(settings->appearanceMode())); });
}

AppearanceModeWindowBinding::AppearanceModeWindowBinding(std::function<bool()> windowAlive,
                                                         model::AppearanceSettings* settings, Apply apply)
    : windowAlive_(std::move(windowAlive)), settings_(settings ? settings : &model::AppearanceSettings::shared()),
      apply_(std::move(apply)) {
    this->apply();
    auto* s = settings_;
    auto alive = windowAlive_;
    auto applyFn = apply_;
    appearanceModeLoop_ = platform::ObservationLoop::make([s] { (void)s->appearanceMode(); },
                                                          [s, alive, applyFn] {
                                                              if (alive && alive())
                                                                  applyFn(explicitDarkAppearance(s->appearanceMode()));
                                                          });
}

AppearanceModeWindowBinding::~AppearanceModeWindowBinding() {
    if (appearanceModeLoop_) appearanceModeLoop_->setIsActive(false);
}

void AppearanceModeWindowBinding::apply() {
    if (windowAlive_ && windowAlive_()) apply_(explicitDarkAppearance(settings_->appearanceMode()));
}

} // namespace penvarro::app
