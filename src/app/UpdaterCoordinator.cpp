/*
 * Looks up the newest release in a JSON feed and reports it, either quietly through the presenter
 * or in a dialog. Both kinds of check go through fetchNewerUpdate, which fetches the feed,
 * validates it and compares versions; its outcome holds an update, a failure sentence, or neither
 * when there is nothing newer. Each check is a coroutine that may be suspended while the
 * coordinator is destroyed. For that reason they hold a weak pointer to alive_ and test it after
 * waiting, before they touch members again.
 */
#include "app/UpdaterCoordinator.h"

#include <algorithm>
#include <charconv>

#include <nlohmann/json.hpp>

#include "app/HTTPClient.h"
#include "app/ApplicationPrompts.h"
#include "documents/AlertPresenter.h"
#include "platform/Log.h"

namespace penvarro::app {

namespace {

const platform::Logger& updaterCoordinatorLog() {
    static const platform::Logger log{"com.penvarro.app", "Updater"};
    return log;
}

// What a check that got no usable answer tells the user.
std::string failureOf(const HTTPResponse& response) {
    // The client's own error constants are matched first, since the general case below would
    // otherwise print them as raw text. The status is reported only when there was no error at
    // all.
    if (response.error == HTTPClient::refusedAddressError) return "The update address is not a secure (https) address.";
    if (response.error == HTTPClient::refusedRedirectError)
        return "The release feed sent the check on to an address that is not secure (https).";
    if (response.error == HTTPClient::tooManyRedirectsError) return "The release feed redirected too many times.";
    if (response.error == HTTPClient::answerTooLargeError) return "The release feed's answer is larger than 64 KB.";
    if (response.error == HTTPClient::deadlinePassedError) return "The release feed did not answer in time.";
    if (!response.error.empty()) return "The release feed could not be reached: " + response.error + ".";
    return "The release feed answered with HTTP status " + std::to_string(response.status) + ".";
}

// Only the insecure page gets a sentence of its own; the other problems share one.
std::string failureOf(UpdateFeedProblem problem) {
    if (problem == UpdateFeedProblem::insecureReleasePage)
        return "The release feed names a release page that is not secure (https).";
    return "The release feed's answer could not be read.";
}

} // namespace

// Reads one number per dot-separated part, so "v1.10.2" gives 1, 10, 2. Nothing is skipped or
// guessed: "1..2" and "1." fail on an empty part, "1.2-beta" because the number ends before the
// part does, and a number too large for 64 bits on the conversion error.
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

// Parts compare as numbers from left to right, so 1.10 is newer than 1.9.5, and 1.2 equals 1.2.0.
int compareVersions(const std::vector<std::int64_t>& a, const std::vector<std::int64_t>& b) {
    const std::size_t count = std::max(a.size(), b.size());
    for (std::size_t i = 0; i < count; ++i) {
        const std::int64_t x = i < a.size() ? a[i] : 0;
        const std::int64_t y = i < b.size() ? b[i] : 0;
        if (x != y) return x < y ? -1 : 1;
    }
    return 0;
}

std::optional<AvailableUpdate> parseUpdateFeed(std::string_view body, UpdateFeedProblem* problem) {
    auto fail = [problem](UpdateFeedProblem what) -> std::optional<AvailableUpdate> {
        if (problem) *problem = what;
        return std::nullopt;
    };
    // Parsing without exceptions gives a discarded value for malformed text, which the next line
    // turns into a problem code.
    const auto json = nlohmann::json::parse(body, nullptr, false);
    if (json.is_discarded() || !json.is_object()) return fail(UpdateFeedProblem::notJSON);
    const auto version = json.find("version");
    const auto url = json.find("url");
    if (version == json.end() || !version->is_string() || url == json.end() || !url->is_string())
        return fail(UpdateFeedProblem::missingField);
    AvailableUpdate update{version->get<std::string>(), url->get<std::string>()};
    // The length needs its own limit because a version with any number of short parts would still
    // parse. Exactly 64 characters pass, 65 do not. The text is kept as the feed wrote it,
    // including a leading "v".
    const bool printable = std::all_of(update.version.begin(), update.version.end(),
                                       [](unsigned char c) { return c >= 0x20 && c < 0x7F; });
    if (update.version.size() > maximumVersionLength || !printable || !parseVersion(update.version))
        return fail(UpdateFeedProblem::unreadableVersion);
    // The page is opened in the user's browser: https only, never a loopback exception.
    if (update.url.rfind("https://", 0) != 0 || !isPermittedEndpoint(update.url))
        return fail(UpdateFeedProblem::insecureReleasePage);
    return update;
}

// --- The dialogs ---

platform::Task<bool> AlertUpdatePresenter::offerUpdate(const AvailableUpdate& update,
                                                       const std::string& currentVersion) {
    const auto alert = ApplicationPrompts::updateAvailableQuestion(update.version, currentVersion);
    const int answer = co_await alerts_->present(alert);
    // The references passed in must stay valid until the dialog is answered; checkForUpdates keeps
    // both values in its own coroutine frame for that.
    co_return answer == documents::alertFirstButton;
}

platform::Task<void> AlertUpdatePresenter::showUpToDate(const std::string& currentVersion) {
    co_await alerts_->present(ApplicationPrompts::upToDateNotice(currentVersion));
}

platform::Task<void> AlertUpdatePresenter::showCheckFailed(const std::string& reason) {
    co_await alerts_->present(ApplicationPrompts::updateCheckFailedNotice(reason));
}

// --- The checks ---

UpdaterCoordinator::UpdaterCoordinator(std::weak_ptr<model::UpdaterPresenter> presenter, Options options,
                                       std::shared_ptr<UpdateAlertPresenting> alerts,
                                       std::function<void(const std::string&)> openURL)
    : presenter_(std::move(presenter)), options_(std::move(options)), alerts_(std::move(alerts)),
      openURL_(std::move(openURL)), http_(std::make_unique<HTTPClient>(options_.requestTimeout)) {}

UpdaterCoordinator::~UpdaterCoordinator() {
    *alive_ = false;
}

// A variable that is set but empty wins too, and the empty address switches the checks off through
// canCheckForUpdates.
std::string UpdaterCoordinator::feedAddress(const DiagnosticsSettings& build,
                                            const std::map<std::string, std::string>& environment) {
    const auto variable = environment.find("PENVARRO_UPDATE_FEED_URL");
    return variable != environment.end() ? variable->second : build.releaseFeedURL;
}

// Call it once: each call with a feed starts a loop of its own.
void UpdaterCoordinator::start() {
    if (!canCheckForUpdates()) return;
    updaterCoordinatorLog().notice("Initialized — scheduled checks enabled, launch check requested");
    // The pointer expires when alive_ is destroyed with the coordinator. The loop copies the two
    // durations up front and uses `this` only after a successful test.
    std::weak_ptr<bool> alive = alive_;
    const auto delay = options_.launchCheckDelay;
    const auto interval = options_.checkInterval;
    platform::detach([this, alive, delay, interval]() -> platform::Task<void> {
        // Off the launch's path: the first check waits until the program has started.
        auto wait = delay;
        while (true) {
            co_await platform::sleepFor(wait);
            if (!alive.lock()) co_return;
            co_await checkInBackground();
            // Ends the loop at once instead of sleeping through another interval first. The
            // interval counts from the end of a check, not from its start.
            if (!alive.lock()) co_return;
            wait = interval;
        }
    });
}

platform::Task<UpdaterCoordinator::Outcome> UpdaterCoordinator::fetchNewerUpdate() {
    Outcome outcome;
    if (!canCheckForUpdates()) co_return outcome;
    std::weak_ptr<bool> alive = alive_;
    HTTPClient* http = http_.get();
    const HTTPResponse response = co_await http->send("GET", options_.feedURL, {}, {}, maximumFeedBytes,
                                                      options_.checkDeadline);
    // Destroyed during the request: the empty outcome is returned before options_ is read again.
    if (!alive.lock()) co_return outcome;
    if (!response.isSuccess()) {
        outcome.failure = failureOf(response);
        co_return outcome;
    }
    UpdateFeedProblem problem{};
    auto update = parseUpdateFeed(response.body, &problem);
    if (!update) {
        outcome.failure = failureOf(problem);
        co_return outcome;
    }
    // The feed's version can be dereferenced below because parseUpdateFeed accepts only versions
    // that parse. Running 1.2.0 with "v1.2" in the feed compares as equal, so the outcome stays
    // empty, as it does for an older release.
    const auto current = parseVersion(options_.currentVersion);
    // A build without a readable version of its own takes any release as newer.
    if (current && compareVersions(*parseVersion(update->version), *current) <= 0) co_return outcome;
    outcome.update = std::move(update);
    co_return outcome;
}

platform::Task<void> UpdaterCoordinator::checkInBackground() {
    const Outcome outcome = co_await fetchNewerUpdate();
    if (outcome.failure) {
        updaterCoordinatorLog().notice("Update check failed: {}", platform::pub(*outcome.failure));
        co_return;
    }
    // An empty outcome also comes back when the coordinator was destroyed during the request, so
    // this return must stay ahead of the use of presenter_.
    if (!outcome.update) co_return;
    updaterCoordinatorLog().notice("Gentle reminder: version {} ready", platform::pub(outcome.update->version));
    if (auto presenter = presenter_.lock()) presenter->setAvailableVersion(outcome.update->version);
    updaterCoordinatorLog().notice("Update session finished — indicator retained until install");
}

platform::Task<void> UpdaterCoordinator::checkForUpdates() {
    if (userCheckRunning_) co_return;
    // Set before the first suspension, so a second request made while this one waits for the feed
    // or its dialog returns at once.
    userCheckRunning_ = true;
    std::weak_ptr<bool> alive = alive_;
    struct Clear {
        std::weak_ptr<bool> alive;
        bool& flag;
        // Runs on each way out of the coroutine. The flag is a reference to a member, so it may be
        // written only while the coordinator lives.
        ~Clear() {
            if (alive.lock()) flag = false;
        }
    } clear{alive, userCheckRunning_};
    const Outcome outcome = co_await fetchNewerUpdate();
    if (!alive.lock() || !alerts_) co_return;
    // The dialogs may outlast the coordinator: they get their own copies.
    auto alerts = alerts_;
    const std::string current = options_.currentVersion;
    if (outcome.update) {
        updaterCoordinatorLog().notice("Offering version {} (running {})", platform::pub(outcome.update->version),
                                       platform::pub(current));
        const bool open = co_await alerts->offerUpdate(*outcome.update, current);
        // The dialog can stay open for long, so the coordinator is tested before its member
        // openURL_ is read. The address comes from the outcome held by this coroutine.
        if (open && alive.lock() && openURL_) openURL_(outcome.update->url);
    } else if (outcome.failure) {
        updaterCoordinatorLog().notice("Update check failed: {}", platform::pub(*outcome.failure));
        co_await alerts->showCheckFailed(*outcome.failure);
    } else {
        updaterCoordinatorLog().notice("Up to date: version {}", platform::pub(current));
        co_await alerts->showUpToDate(current);
    }
    if (alive.lock()) updaterCoordinatorLog().notice("Update session finished — indicator retained until install");
}

} // namespace penvarro::app
