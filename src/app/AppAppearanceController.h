#pragma once

#include <functional>
#include <memory>
#include <optional>

#include "model/AppearanceSettings.h"
#include "platform/ObservationLoop.h"

namespace penvarro::app {

// The look an appearance mode asks for: none follows the desktop, else dark or light.
std::optional<bool> explicitDarkAppearance(model::AppearanceMode mode);

// Sets the toolkit's dark preference: a value forces it, none gives the desktop's back.
// GTK keeps one such setting per display, for every window of the program.
void applyToolkitAppearance(std::optional<bool> dark);

// Keeps the application's look in step with the user's appearance mode. Main thread.
class AppAppearanceController {
public:
    using Apply = std::function<void(std::optional<bool> dark)>;

    explicit AppAppearanceController(model::AppearanceSettings* settings = nullptr,
                                     Apply apply = applyToolkitAppearance);
    ~AppAppearanceController();
    AppAppearanceController(const AppAppearanceController&) = delete;
    AppAppearanceController& operator=(const AppAppearanceController&) = delete;

    // Applies the mode now and on every later change; a second call applies again only.
    void start();

private:
    model::AppearanceSettings& settings() const;

    model::AppearanceSettings* settings_;
    Apply apply_;
    std::shared_ptr<platform::ObservationLoop> appearanceModeLoop_;
};

// The same for one auxiliary window (settings, feedback, licences). GTK has no per-window
// appearance, so a binding applies the application-wide value whenever the mode changes while
// its window lives; a binding whose window is gone does nothing.
class AppearanceModeWindowBinding {
public:
    using Apply = AppAppearanceController::Apply;

    // `windowAlive` tells whether the bound window still exists.
    AppearanceModeWindowBinding(std::function<bool()> windowAlive, model::AppearanceSettings* settings = nullptr,
                                Apply apply = applyToolkitAppearance);
    ~AppearanceModeWindowBinding();
    AppearanceModeWindowBinding(const AppearanceModeWindowBinding&) = delete;
    AppearanceModeWindowBinding& operator=(const AppearanceModeWindowBinding&) = delete;

    void apply();

private:
    std::function<bool()> windowAlive_;
    model::AppearanceSettings* settings_;
    Apply apply_;
    std::shared_ptr<platform::ObservationLoop> appearanceModeLoop_;
};

} // namespace penvarro::app
