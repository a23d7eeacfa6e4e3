#include "app/UpdaterCoordinator.h"

#include <charconv>

#include <nlohmann/json.hpp>

#include "app/HTTPClient.h"
#include "platform/Log.h"

namespace penvarro::app {

namespace {

const platform::Logger& updaterCoordinatorLog() {
    static const platform::Logger log{"com.penvarro.app", "Updater"};
    return log;
}

constexpr std::size_t kMaximumFeedBytes = 64 * 1024;

} // namespace

std::optional<std::vector<std::int64_t>> parseVersion(std::string_view text) {
    if (!text.empty() && (text.front() == 'v' || text.front() == 'V')) text.remove_prefix(1);
    if (text.empty()) return std::nullopt;
    std::vector<std::int64_t> parts;
    while (true) {
        const auto dot = text.find('.');
        const std::string_view part = text.substr(0, dot);
        std::int64_t value = 0;
        auto [ptr, error] = std::from_chars(part.data(), part.data() + part.size(), value);
        if (part.empty() || error != std::errc() || ptr != part.data() + part.size() || value < 0) return std::nullopt;
        parts.push_back(value);
        if (dot == std::string_view::npos) break;
        text.remove_prefix(dot + 1);
    }
    return parts;
}

int compareVersions(const std::vector<std::int64_t>& a, const std::vector<std::int64_t>& b) {
    const std::size_t count = std::max(a.size(), b.size());
    for (std::size_t i = 0; i < count; ++i) {
        const std::int64_t x = i < a.size() ? a[i] : 0;
        const std::int64_t y = i < b.size() ? b[i] : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

std::optional<AvailableUpdate> parseUpdateFeed(std::string_view body) {
    const auto json = nlohmann::json::parse(body, nullptr, false);
    if (json.is_discarded() || !json.is_object()) {
        updaterCoordinatorLog().notice("Release feed ignored: not a JSON object");
        return std::nullopt;
    }
    const auto version = json.find("version");
    const auto url = json.find("url");
    if (version == json.end() || !version->is_string() || url == json.end() || !url->is_string()) {
        updaterCoordinatorLog().notice("Release feed ignored: \"version\" or \"url\" missing");
        return std::nullopt;
    }
    AvailableUpdate update{version->get<std::string>(), url->get<std::string>()};
    if (!parseVersion(update.version)) {
        updaterCoordinatorLog().notice("Release feed ignored: unreadable version {}", platform::pub(update.version));
        return std::nullopt;
    }
    if (update.url.rfind("https://", 0) != 0 || !isPermittedEndpoint(update.url)) {
        updaterCoordinatorLog().notice("Release feed ignored: the release page is not https");
        return std::nullopt;
    }
    return update;
}

UpdaterCoordinator::UpdaterCoordinator(std::weak_ptr<model::UpdaterPresenter> presenter, Options options,
                                       std::shared_ptr<UpdateAlertPresenting> alerts,
                                       std::function<void(const std::string&)> openURL)
    : presenter_(std::move(presenter)), options_(std::move(options)), alerts_(std::move(alerts)),
      openURL_(std::move(openURL)) {}

std::string UpdaterCoordinator::feedAddress(const DiagnosticsSettings& build,
                                            const std::map<std::string, std::string>& environment) {
    const auto variable = environment.find("PENVARRO_UPDATE_FEED_URL");
    return variable != environment.end() ? variable->second : build.releaseFeedURL;
}

void UpdaterCoordinator::start() {
    if (!canCheckForUpdates()) return;
    updaterCoordinatorLog().notice("Initialized — launch check requested");
    platform::detach([this]() -> platform::Task<void> { co_await checkInBackground(); });
}

platform::Task<std::optional<AvailableUpdate>> UpdaterCoordinator::fetchNewerUpdate(bool& failed) {
    failed = false;
    if (!canCheckForUpdates()) co_return std::nullopt;
    if (!isPermittedEndpoint(options_.feedURL)) {
        updaterCoordinatorLog().notice("Update check skipped: the feed address is not https");
        failed = true;
        co_return std::nullopt;
    }
    const HTTPResponse response = co_await HTTPClient::shared().send("GET", options_.feedURL, {}, {},
                                                                     kMaximumFeedBytes);
    if (!response.isSuccess()) {
        if (!response.error.empty())
            updaterCoordinatorLog().notice("Update check failed: {}", platform::pub(response.error));
        else
            updaterCoordinatorLog().notice("Update check failed: {}", platform::pub(response.status));
        failed = true;
        co_return std::nullopt;
    }
    auto update = parseUpdateFeed(response.body);
    if (!update) {
        failed = true;
        co_return std::nullopt;
    }
    const auto current = parseVersion(options_.currentVersion);
    if (current && compareVersions(*parseVersion(update->version), *current) <= 0) co_return std::nullopt;
    co_return update;
}

platform::Task<void> UpdaterCoordinator::checkInBackground() {
    bool failed = false;
    const auto update = co_await fetchNewerUpdate(failed);
    if (!update) co_return;
    updaterCoordinatorLog().notice("Gentle reminder: version {} ready", platform::pub(update->version));
    if (auto presenter = presenter_.lock()) presenter->setAvailableVersion(update->version);
    updaterCoordinatorLog().notice("Update session finished — indicator retained until install");
}

platform::Task<void> UpdaterCoordinator::checkForUpdates() {
    bool failed = false;
    const auto update = co_await fetchNewerUpdate(failed);
    if (alerts_) {
        if (update) {
            const bool open = co_await alerts_->offerUpdate(*update, options_.currentVersion);
            if (open && openURL_) openURL_(update->url);
        } else if (failed) {
            alerts_->showCheckFailed();
        } else {
            alerts_->showUpToDate(options_.currentVersion);
        }
    }
    updaterCoordinatorLog().notice("Update session finished — indicator retained until install");
}

} // namespace penvarro::app
