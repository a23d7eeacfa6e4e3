#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/DiagnosticsSettings.h"
#include "model/UpdaterPresenter.h"
#include "platform/Async.h"

namespace penvarro::app {

// A release the feed announces: its display version and its release page (https).
struct AvailableUpdate {
    std::string version;
    std::string url;

    bool operator==(const AvailableUpdate&) const = default;
};

// The numeric parts of a version ("1.10.2", an optional leading "v"); none when it is not one.
std::optional<std::vector<std::int64_t>> parseVersion(std::string_view text);
// <0, 0, >0 as `a` is older, the same, newer than `b` (missing parts count as 0).
int compareVersions(const std::vector<std::int64_t>& a, const std::vector<std::int64_t>& b);

// The feed {"version": ..., "url": ...}; none (and logged) when it is not JSON, lacks a field,
// the version does not parse or the page is not https.
std::optional<AvailableUpdate> parseUpdateFeed(std::string_view body);

// The dialogs of a user-initiated check (a window-modal alert in the application).
class UpdateAlertPresenting {
public:
    virtual ~UpdateAlertPresenting() = default;
    // Offers the update; true when the user chose to open its release page.
    virtual platform::Task<bool> offerUpdate(const AvailableUpdate& update, const std::string& currentVersion) = 0;
    virtual void showUpToDate(const std::string& currentVersion) = 0;
    virtual void showCheckFailed() = 0;
};

// Notify-only update checks against the release feed: a background check publishes a newer
// version in the presenter without a dialog; a user-initiated check shows a dialog that offers
// to open the release page in the browser. Nothing is ever downloaded or run. Main thread.
class UpdaterCoordinator {
public:
    struct Options {
        std::string feedURL;        // empty: no checks
        std::string currentVersion; // this build's version
    };

    UpdaterCoordinator(std::weak_ptr<model::UpdaterPresenter> presenter, Options options,
                       std::shared_ptr<UpdateAlertPresenting> alerts, std::function<void(const std::string&)> openURL);

    // "PENVARRO_UPDATE_FEED_URL" when set, else the build's feed address.
    static std::string feedAddress(const DiagnosticsSettings& build,
                                   const std::map<std::string, std::string>& environment);

    // Whether "Check for Updates…" is offered at all (a feed is configured).
    bool canCheckForUpdates() const { return !options_.feedURL.empty(); }

    // The launch check, in the background.
    void start();

    // A background check: a newer version lands in the presenter's availableVersion.
    platform::Task<void> checkInBackground();
    // A user-initiated check: a dialog either way; availableVersion is left as it is.
    platform::Task<void> checkForUpdates();

private:
    // The feed's update when it is newer than this build; none otherwise (or on failure,
    // with `failed` set).
    platform::Task<std::optional<AvailableUpdate>> fetchNewerUpdate(bool& failed);

    std::weak_ptr<model::UpdaterPresenter> presenter_;
    Options options_;
    std::shared_ptr<UpdateAlertPresenting> alerts_;
    std::function<void(const std::string&)> openURL_;
};

} // namespace penvarro::app
