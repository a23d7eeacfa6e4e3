#pragma once

#include "platform/Observation.h"

typedef struct _GDBusConnection GDBusConnection;
typedef struct _GDBusProxy GDBusProxy;

namespace penvarro::platform::gtk {

// Whether the desktop asks for a dark look, as an observable value. Read from the desktop
// portal's "org.freedesktop.appearance" / "color-scheme" setting (1 = prefer dark) and followed
// through its change signal; without a portal, from GtkSettings (a dark-theme preference or a
// theme named "…-dark"). A dark theme forced through GTK_THEME ("Adwaita:dark", "…-dark")
// makes it dark whatever the portal says, from the start. Otherwise starts light and never
// blocks: the portal answers on a later turn. Main thread only.
class SystemAppearance {
public:
    // The program's one instance, following the session bus.
    static SystemAppearance& shared();

    // Follows the portal on `connection` (null: the session bus); tests pass a private bus.
    explicit SystemAppearance(GDBusConnection* connection = nullptr);
    ~SystemAppearance();
    SystemAppearance(const SystemAppearance&) = delete;
    SystemAppearance& operator=(const SystemAppearance&) = delete;

    // True when the desktop prefers dark. Observed.
    bool prefersDark() const { return prefersDark_.get(); }

    // The portal's color-scheme value: 1 prefers dark; 0 (no preference) and 2 (light) do not.
    static bool colorSchemePrefersDark(unsigned value) { return value == 1; }
    // Whether a GTK_THEME value names a dark theme or variant ("Adwaita:dark", "Foo-dark").
    static bool themeNameIsDark(const char* value);

private:
    void follow(GDBusConnection* bus);
    void applyPortalValue(void* variant);
    void useToolkitSettings();
    void readToolkitSettings();
    void setPrefersDark(bool dark);

    Observable<bool> prefersDark_{false};
    bool forcedDark_ = false; // GTK_THEME names a dark theme
    GDBusConnection* connection_ = nullptr;
    unsigned signalId_ = 0;
    void* cancellable_ = nullptr;
    unsigned long settingsHandlers_[2] = {0, 0};
};

} // namespace penvarro::platform::gtk
