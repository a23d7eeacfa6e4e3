#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "app/DiagnosticsSettings.h"
#include "documents/AlertPresenter.h"
#include "model/UpdaterPresenter.h"
#include "platform/Async.h"

namespace penvarro::documents {
class AlertPresenter;
}

namespace penvarro::app {

class HTTPClient;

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

// Why the feed's answer was not taken; none when it holds an update.
enum class UpdateFeedProblem { notJSON, missingField, unreadableVersion, insecureReleasePage };

// The longest version text a feed may offer: it is shown in a dialog.
inline constexpr std::size_t maximumVersionLength = 64;

// The feed {"version": ..., "url": ...}: the update, or what is wrong with it (a JSON that is no
// object or lacks a field, a version that does not parse or is longer than maximumVersionLength
// or holds anything but printable ASCII, a release page that is not https).
std::optional<AvailableUpdate> parseUpdateFeed(std::string_view body, UpdateFeedProblem* problem = nullptr);

// The dialogs of a user-initiated check.
class UpdateAlertPresenting {
public:
    virtual ~UpdateAlertPresenting() = default;
    // Offers the update; true when the user chose to open its release page.
    virtual platform::Task<bool> offerUpdate(const AvailableUpdate& update, const std::string& currentVersion) = 0;
    virtual platform::Task<void> showUpToDate(const std::string& currentVersion) = 0;
    // `reason` says what went wrong, as a sentence.
    virtual platform::Task<void> showCheckFailed(const std::string& reason) = 0;
};

// The dialogs as alerts of the program's alert presenter: the version found with "Download…"
// (the release page in the browser), "up to date", or why the check failed. Installing is the
// package manager's job, and the offer says so.
class AlertUpdatePresenter final : public UpdateAlertPresenting {
public:
    explicit AlertUpdatePresenter(std::shared_ptr<documents::AlertPresenter> alerts) : alerts_(std::move(alerts)) {}

    platform::Task<bool> offerUpdate(const AvailableUpdate& update, const std::string& currentVersion) override;
    platform::Task<void> showUpToDate(const std::string& currentVersion) override;
    platform::Task<void> showCheckFailed(const std::string& reason) override;

private:
    std::shared_ptr<documents::AlertPresenter> alerts_;
};

// Notify-only update checks against the release feed (a JSON document at an https address):
// a background check 10 s after launch and then daily while the program runs publishes a newer
// version in the presenter (the toolbar's update indicator) without a dialog; a user-initiated
// check ("Check for Updates…", the indicator) shows a dialog that names the version and offers
// its release page, says the program is up to date, or says why the check failed. A failed
// background check is one log line. Nothing is ever downloaded or run. Main thread.
class UpdaterCoordinator {
public:
    struct Options {
        std::string feedURL;        // empty: no checks
        std::string currentVersion; // this build's version
        std::chrono::milliseconds launchCheckDelay{std::chrono::seconds(10)};
        std::chrono::milliseconds checkInterval{std::chrono::hours(24)};
        std::chrono::seconds requestTimeout{10};
        // How long one check may take in all, however slowly the feed answers.
        std::chrono::milliseconds checkDeadline{std::chrono::seconds(10)};
    };

    // The largest answer of the feed that is read.
    static constexpr std::size_t maximumFeedBytes = 64 * 1024;

    UpdaterCoordinator(std::weak_ptr<model::UpdaterPresenter> presenter, Options options,
                       std::shared_ptr<UpdateAlertPresenting> alerts, std::function<void(const std::string&)> openURL);
    ~UpdaterCoordinator();
    UpdaterCoordinator(const UpdaterCoordinator&) = delete;
    UpdaterCoordinator& operator=(const UpdaterCoordinator&) = delete;

    // "PENVARRO_UPDATE_FEED_URL" when set, else the build's feed address.
    static std::string feedAddress(const DiagnosticsSettings& build,
                                   const std::map<std::string, std::string>& environment);

    // Whether "Check for Updates…" is offered at all (a feed is configured).
    bool canCheckForUpdates() const { return !options_.feedURL.empty(); }

    // Schedules the background checks: the first after launchCheckDelay, then one per
    // checkInterval while the coordinator lives. Nothing without a feed.
    void start();

    // A background check: a newer version lands in the presenter's availableVersion.
    platform::Task<void> checkInBackground();
    // A user-initiated check: a dialog either way; availableVersion is left as it is. A check
    // asked for while one is showing its dialog does nothing.
    platform::Task<void> checkForUpdates();

private:
    struct Outcome {
        std::optional<AvailableUpdate> update; // a newer version
        std::optional<std::string> failure;    // why the check failed, as the dialog says it
    };
    // Fetches the feed and compares its version with this build's.
    platform::Task<Outcome> fetchNewerUpdate();

    std::weak_ptr<model::UpdaterPresenter> presenter_;
    Options options_;
    std::shared_ptr<UpdateAlertPresenting> alerts_;
    std::function<void(const std::string&)> openURL_;
    std::unique_ptr<HTTPClient> http_;
    bool userCheckRunning_ = false;
    std::shared_ptr<bool> alive_ = std::make_shared<bool>(true);
};

} // namespace penvarro::app
