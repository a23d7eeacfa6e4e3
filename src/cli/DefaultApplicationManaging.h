#pragma once

#include <optional>
#include <string>

namespace penvarro::cli {

// An application as the desktop names it.
struct ApplicationInfo {
    std::string id;   // the desktop-file id, "com.penvarro.app.desktop"
    std::string name; // the display name
    friend bool operator==(const ApplicationInfo&, const ApplicationInfo&) = default;
};

// Stands between the default-app service and the desktop's default-application store. Every
// operation may block (the first query reads every .desktop file), so the service calls them
// off the main thread; implementations must be safe to use from any thread.
class DefaultApplicationManaging {
public:
    virtual ~DefaultApplicationManaging() = default;

    // Whether the MIME database knows the type (an alias counts as its type).
    virtual bool knowsType(const std::string& mimeType) = 0;
    // The application that opens the type; URL schemes are "x-scheme-handler/<scheme>".
    virtual std::optional<ApplicationInfo> defaultApplication(const std::string& mimeType) = 0;
    // Whether an application with this desktop-file id is installed.
    virtual bool hasApplication(const std::string& id) = 0;
    // Makes the application the default for the type; the error text when that fails.
    virtual std::optional<std::string> setDefaultApplication(const std::string& id, const std::string& mimeType) = 0;
    // The holder of the web-browser role, where the desktop has such roles.
    virtual std::optional<std::string> webBrowserRoleHandler() { return std::nullopt; }
    // A browser to hand web content back to when no other is found, where the desktop has one.
    virtual std::optional<std::string> fallbackBrowser() { return std::nullopt; }
};

// The desktop's own store through GIO (mimeapps.list and the .desktop files).
class SystemDefaultApplicationManager final : public DefaultApplicationManaging {
public:
    bool knowsType(const std::string& mimeType) override;
    std::optional<ApplicationInfo> defaultApplication(const std::string& mimeType) override;
    bool hasApplication(const std::string& id) override;
    std::optional<std::string> setDefaultApplication(const std::string& id, const std::string& mimeType) override;
};

} // namespace penvarro::cli
