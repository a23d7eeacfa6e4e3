/*
 * Lists the file types the program can open, finds which application is the desktop default for
 * each, and makes the installed release build the default on request. Status flows from fixed row
 * tables, filtered through the MIME database, into per-category rows that a background refresh
 * publishes in `statuses_`. The claim coroutines first check that the release application is
 * installed; those for a category or for everything then take their types from the last published
 * rows, and each ends with a forced refresh. Calls to the application store may block, so they run
 * in background closures that hold the shared manager. A separate repair hands HTML and web links
 * back to a browser when one of our own identifiers holds them.
 */
#include "cli/DefaultEditorService.h"

#include <algorithm>
#include <unordered_map>

#include "platform/MainThread.h"

namespace penvarro::cli {

using platform::priv;
using platform::pub;

namespace {

const platform::Logger& defaultEditorServiceLog() {
    static const platform::Logger log{"com.penvarro.app", "DefaultEditor"};
    return log;
}

// Counts from the start of the last refresh, not its end. An unforced call 299 s later returns at
// once; one at exactly 300 s refreshes again.
constexpr auto kRefreshInterval = std::chrono::seconds(300);

// How a row's type is obtained: always there (a type every desktop has, or one our MIME
// package declares), or only when the MIME database knows it.
enum class Origin { always, known };

// One table row before the MIME database is asked. `type` serves as both the row's id and its MIME
// type, so a type may appear only once per table; rows that share a type are built by hand in
// `entries`.
struct RowSpec {
    const char* type;
    const char* extension;
    Origin origin;
};

// Built on the first call and shared afterwards. The language runs this initialisation once even
// when several background threads arrive together.
const std::vector<RowSpec>& sourceCodeRows() {
    static const std::vector<RowSpec> rows = {
        {"text/x-swift", ".swift", Origin::always}, // ours where the system lacks it
        {"text/x-csrc", ".c", Origin::always},
        {"text/x-chdr", ".h", Origin::always},
        {"text/x-c++src", ".cpp", Origin::always},
        {"text/x-objcsrc", ".m", Origin::always},
        {"text/x-objc++src", ".mm", Origin::always},
        {"text/x-python", ".py", Origin::always},
        {"application/x-ruby", ".rb", Origin::always},
        {"application/x-perl", ".pl", Origin::always},
        {"application/x-shellscript", ".sh", Origin::always},
        {"text/x-java", ".java", Origin::known},
        {"application/javascript", ".js", Origin::known},
        {"application/x-php", ".php", Origin::known},
        {"text/x-lua", ".lua", Origin::known},
        {"text/x-astro", ".astro", Origin::always}, // ours
        {"text/x-go", ".go", Origin::known},
        {"text/rust", ".rs", Origin::known},
        {"application/sql", ".sql", Origin::known},
        {"text/x-kotlin", ".kt", Origin::known},
        {"text/x-typescript", ".ts", Origin::always}, // ours
        {"text/x-r", ".r", Origin::always},           // ours
    };
    return rows;
}

const std::vector<RowSpec>& dataFileRows() {
    static const std::vector<RowSpec> rows = {
        {"application/json", ".json", Origin::always}, {"application/x-yaml", ".yaml", Origin::always},
        {"application/xml", ".xml", Origin::always},   {"text/css", ".css", Origin::known},
        {"application/toml", ".toml", Origin::known},  {"text/x-tex", ".tex", Origin::known},
    };
    return rows;
}

void appendRows(std::vector<DefaultEditorService::TypeEntry>& entries, const std::vector<RowSpec>& rows,
                DefaultApplicationManaging& manager) {
    for (const auto& row : rows) {
        // The order of the test matters for cost: `knowsType` may block and is asked only for
        // `known` rows, while `always` rows go in without a query.
        if (row.origin == Origin::known && !manager.knowsType(row.type)) continue;
        entries.push_back({row.type, row.extension, row.type});
    }
}

} // namespace

// --- Category status ---

int DefaultEditorService::CategoryStatus::penvarroCount() const {
    return static_cast<int>(
        std::count_if(typeStatuses.begin(), typeStatuses.end(), [](const TypeStatus& s) { return s.isPenvarro; }));
}

// Names the application that holds most of the rows we don't. Rows without a default application
// or without a usable name don't count, and nullopt means no such name was found.
std::optional<std::string> DefaultEditorService::CategoryStatus::dominantOtherAppName() const {
    // A vector rather than a map, because ties are settled by order of first appearance.
    std::vector<std::pair<std::string, int>> counts; // in order of first appearance
    for (const auto& status : typeStatuses) {
        if (status.isPenvarro || !status.currentAppName) continue;
        auto found = std::find_if(counts.begin(), counts.end(),
                                  [&](const auto& entry) { return entry.first == *status.currentAppName; });
        if (found == counts.end()) {
            counts.emplace_back(*status.currentAppName, 1);
        } else {
            ++found->second;
        }
    }
    if (counts.empty()) return std::nullopt;
    auto best = counts.begin();
    for (auto it = counts.begin(); it != counts.end(); ++it) {
        // Strictly greater, so the earlier name keeps a tie: rows named A, B, B, A give two each,
        // and A is returned.
        if (it->second > best->second) best = it;
    }
    return best->first;
}

// --- Lists ---

std::vector<DefaultEditorService::TypeEntry> DefaultEditorService::entries(FileTypeCategory category,
                                                                           DefaultApplicationManaging& manager) {
    std::vector<TypeEntry> result;
    switch (category) {
    case FileTypeCategory::markdown: {
        // Without a Markdown type in the database both rows fall back to plain text, so their
        // status, and a claim on them, then concerns text/plain itself.
        std::string markdown = manager.knowsType("text/markdown") ? "text/markdown" : "text/plain";
        // The suffix after "#" keeps ids distinct where two extensions share one MIME type. Only
        // the third field, the bare type, goes to the application store.
        result.push_back({markdown + "#md", ".md", markdown});
        result.push_back({markdown + "#markdown", ".markdown", markdown});
        break;
    }
    case FileTypeCategory::pdf: result.push_back({"application/pdf", ".pdf", "application/pdf"}); break;
    case FileTypeCategory::plainText:
        result.push_back({"text/plain#txt", ".txt", "text/plain"});
        result.push_back({"text/plain#text", ".text", "text/plain"});
        result.push_back({"text/x-log", ".log", "text/x-log"}); // ours where the system lacks it
        break;
    case FileTypeCategory::sourceCode: appendRows(result, sourceCodeRows(), manager); break;
    case FileTypeCategory::dataFiles: appendRows(result, dataFileRows(), manager); break;
    }
    return result;
}

// Extra types that are claimed together with a category but never shown as rows, so they affect
// neither the counts nor `hasUnclaimedTypes`. Types of our own are added without asking the
// database; foreign ones only when it knows them.
std::vector<std::string> DefaultEditorService::companionTypes(FileTypeCategory category,
                                                              DefaultApplicationManaging& manager) {
    std::vector<std::string> result;
    auto ifKnown = [&](const char* type) {
        if (manager.knowsType(type)) result.emplace_back(type);
    };
    switch (category) {
    case FileTypeCategory::markdown:
        ifKnown("text/x-markdown");
        result.emplace_back("text/x-penvarro-markdown");
        break;
    case FileTypeCategory::pdf:
    case FileTypeCategory::plainText: break;
    case FileTypeCategory::sourceCode:
        // A .py file is either of the two Python types, depending on its first line.
        ifKnown("text/x-python3");
        result.emplace_back("text/x-penvarro-source-code");
        break;
    case FileTypeCategory::dataFiles: result.emplace_back("text/x-penvarro-project-data"); break;
    }
    return result;
}

DefaultEditorService::TypeStatus DefaultEditorService::statusOf(const TypeEntry& entry,
                                                                DefaultApplicationManaging& manager) {
    TypeStatus status{entry.id, entry.displayExtension, entry.type, false, std::nullopt};
    if (auto app = manager.defaultApplication(entry.type)) {
        // An exact match with the release id, narrower than `isOwnIdentifier`: another application
        // under our prefix counts as not ours here and appears under its own name.
        status.isPenvarro = app->id == releaseApplicationID;
        // A desktop file without a name is named by its id, without ".desktop".
        std::string name = app->name;
        if (name.empty()) {
            name = app->id;
            // ".desktop" is 8 characters long, so "org.example.Edit.desktop" (24) is cut to
            // "org.example.Edit" (16). An id that is nothing but the suffix stays whole, which
            // avoids an empty name.
            if (name.size() > 8 && name.ends_with(".desktop")) name.resize(name.size() - 8);
        }
        if (!name.empty()) status.currentAppName = name;
    }
    return status;
}

// Works only from the manager it is given and touches no service state, which lets `updateState`
// run it off the main thread. It asks for a default application once per row, so it may take a
// while.
std::vector<DefaultEditorService::CategoryStatus> DefaultEditorService::currentStatuses(
    DefaultApplicationManaging& manager) {
    std::vector<CategoryStatus> result;
    for (auto category : allFileTypeCategories) {
        CategoryStatus categoryStatus{category, {}};
        for (const auto& entry : entries(category, manager))
            categoryStatus.typeStatuses.push_back(statusOf(entry, manager));
        result.push_back(std::move(categoryStatus));
    }
    return result;
}

// The dot in the prefix is essential: "com.penvarro.beta" is ours, "com.penvarrox" is not.
bool DefaultEditorService::isOwnIdentifier(std::string_view id) {
    return id == releaseApplicationID || id == "com.penvarro" || id.starts_with("com.penvarro.");
}

// --- Refresh ---

DefaultEditorService::DefaultEditorService(std::shared_ptr<DefaultApplicationManaging> manager, Clock clock)
    : manager_(std::move(manager)), clock_(std::move(clock)) {}

DefaultEditorService::~DefaultEditorService() = default;

// A row with no default application at all counts as unclaimed too. An empty status list gives
// false.
bool DefaultEditorService::hasUnclaimedTypes() const {
    for (const auto& category : statuses()) {
        for (const auto& status : category.typeStatuses) {
            if (!status.isPenvarro) return true;
        }
    }
    return false;
}

// Starts a refresh and returns before it has finished; readers see the old rows until the result
// is set. `force` skips the interval, which the claim methods need to show their own changes.
void DefaultEditorService::updateState(bool force) {
    platform::assertMainThread("DefaultEditorService::updateState");
    auto now = clock_();
    if (!force && lastRefreshAt_ && now - *lastRefreshAt_ < kRefreshInterval) return;
    // Set before the work starts, so further unforced calls don't launch a second query while the
    // first is running.
    lastRefreshAt_ = now;
    // Numbers each refresh so that only the latest may publish. If 4 is still running when 5
    // starts, 4 finds the counter at 5 and drops its older result, whichever ends first.
    std::uint64_t generation = ++refreshGeneration_;
    std::weak_ptr<int> alive = alive_;
    // A copy of the shared pointer keeps the manager alive for the background work even if the
    // service is destroyed meanwhile.
    auto manager = manager_;
    platform::detach([this, alive, manager, generation]() -> platform::Task<void> {
        // Building the lists reads the MIME database too, so all of it runs in the background.
        // Named locals: GCC 12 destroys a temporary lambda inside a co_await expression twice.
        auto work = [manager] { return currentStatuses(*manager); };
        auto building = platform::runInBackground(std::move(work));
        auto result = co_await std::move(building);
        // The order of the two tests matters: `refreshGeneration_` belongs to the service, so it
        // may be read only once `alive` shows that the service still exists.
        if (alive.expired() || generation != refreshGeneration_) co_return; // overtaken or gone
        statuses_.set(std::move(result));
        defaultEditorServiceLog().debug("[DefaultEditor] Default applications refreshed ({})", generation);
    });
}

// Returns a pointer into the published list, or null when the category isn't there. The next
// `statuses_.set` may invalidate it, so callers copy what they need before they next suspend.
const DefaultEditorService::CategoryStatus* DefaultEditorService::statusOfCategory(FileTypeCategory category) const {
    for (const auto& status : statuses_.peek()) {
        if (status.category == category) return &status;
    }
    return nullptr;
}

// --- Claims ---

platform::Task<bool> DefaultEditorService::releaseInstalled() {
    auto manager = manager_;
    auto work = [manager] { return manager->hasApplication(std::string(releaseApplicationID)); };
    auto asking = platform::runInBackground(std::move(work));
    co_return co_await std::move(asking);
}

// Takes the type by value, since the coroutine may outlive the caller's string. A failure is
// logged and not passed on, so a caller working through a list carries on with the next type.
platform::Task<void> DefaultEditorService::claim(std::string type) {
    auto manager = manager_;
    auto work = [manager, type] { return manager->setDefaultApplication(std::string(releaseApplicationID), type); };
    auto claiming = platform::runInBackground(std::move(work));
    auto error = co_await std::move(claiming);
    if (error) defaultEditorServiceLog().notice("[DefaultEditor] Failed to claim {}: {}", priv(type), priv(*error));
}

// Checks for the release application itself, so it does nothing without one even when called on
// its own.
platform::Task<void> DefaultEditorService::claimCompanionTypes(FileTypeCategory category) {
    bool installed = co_await releaseInstalled();
    if (!installed) co_return;
    auto manager = manager_;
    auto listWork = [manager, category] { return companionTypes(category, *manager); };
    auto listing = platform::runInBackground(std::move(listWork));
    auto types = co_await std::move(listing);
    for (const auto& type : types) {
        auto work = [manager, type] { return manager->defaultApplication(type); };
        auto asking = platform::runInBackground(std::move(work));
        auto handler = co_await std::move(asking);
        // Companion types have no status rows, so the current holder is asked for here and types
        // already ours are left alone.
        if (handler && handler->id == releaseApplicationID) continue;
        co_await claim(type);
    }
}

platform::Task<void> DefaultEditorService::claimType(std::string type, FileTypeCategory category) {
    bool installed = co_await releaseInstalled();
    if (!installed) {
        defaultEditorServiceLog().notice("[DefaultEditor] No installed Release Penvarro; skipping default-app claim.");
        co_return;
    }
    co_await claim(type);
    co_await claimCompanionTypes(category);
    // Forced, because the interval could otherwise keep the rows from before the claim on show for
    // up to five minutes. It runs after failed claims too, so the rows reflect what the desktop
    // really holds.
    updateState(true);
}

platform::Task<void> DefaultEditorService::claimCategory(FileTypeCategory category) {
    bool installed = co_await releaseInstalled();
    if (!installed) {
        defaultEditorServiceLog().notice("[DefaultEditor] No installed Release Penvarro; skipping default-app claim.");
        co_return;
    }
    const CategoryStatus* status = statusOfCategory(category);
    if (!status) co_return; // no refresh has finished yet
    // The types are copied out before the first claim suspends, because a refresh finishing in
    // between may replace the list `status` points into.
    std::vector<std::string> unclaimed;
    for (const auto& row : status->typeStatuses) {
        if (!row.isPenvarro) unclaimed.push_back(row.type);
    }
    for (const auto& type : unclaimed) co_await claim(type);
    co_await claimCompanionTypes(category);
    updateState(true);
}

platform::Task<void> DefaultEditorService::claimAll() {
    bool installed = co_await releaseInstalled();
    if (!installed) {
        defaultEditorServiceLog().notice("[DefaultEditor] No installed Release Penvarro; skipping default-app claim.");
        co_return;
    }
    // Categories are collected first, as a loop over the published list must not span a
    // suspension. One whose rows are all ours is left out (one PDF row, one held: 1 < 1 is false),
    // and its companion types are then not claimed either.
    std::vector<FileTypeCategory> categories;
    for (const auto& status : statuses_.peek()) {
        if (status.penvarroCount() < static_cast<int>(status.typeStatuses.size()))
            categories.push_back(status.category);
    }
    for (auto category : categories) {
        // Earlier claims may have let a refresh replace the list meanwhile: look again.
        const CategoryStatus* status = statusOfCategory(category);
        if (!status) continue;
        std::vector<std::string> unclaimed;
        for (const auto& row : status->typeStatuses) {
            if (!row.isPenvarro) unclaimed.push_back(row.type);
        }
        for (const auto& type : unclaimed) co_await claim(type);
        co_await claimCompanionTypes(category);
    }
    updateState(true);
}

// --- Legacy repair ---

std::optional<DefaultEditorService::LegacyHTMLRepairPlan> DefaultEditorService::makeRepairPlan(
    const std::optional<std::string>& roleHandler, const std::optional<std::string>& htmlHandler,
    const std::optional<std::string>& httpHandler, const std::optional<std::string>& httpsHandler,
    const std::optional<std::string>& installedFallback) {
    // An empty id counts as absent, so it can never be picked as the browser.
    auto foreign = [](const std::optional<std::string>& id) { return id && !id->empty() && !isOwnIdentifier(*id); };
    auto own = [](const std::optional<std::string>& id) { return id && isOwnIdentifier(*id); };
    // The browser comes from the role first, then the https handler, then the fallback. The http
    // handler is never a source; it only decides whether http needs repair.
    std::optional<std::string> browser;
    if (foreign(roleHandler)) {
        browser = roleHandler;
    } else if (foreign(httpsHandler)) {
        browser = httpsHandler;
    } else if (foreign(installedFallback)) {
        browser = installedFallback;
    }
    LegacyHTMLRepairPlan plan;
    plan.repairsHTML = own(htmlHandler);
    if (own(httpHandler)) plan.urlSchemes.emplace_back("http");
    if (own(httpsHandler)) plan.urlSchemes.emplace_back("https");
    // A plan needs both something of ours to hand back and a foreign browser to take it. With no
    // role, HTML and http ours and https held by "web.desktop", the plan gives HTML and http to
    // "web.desktop" and leaves https alone.
    if (!plan.repairsHTML && plan.urlSchemes.empty()) return std::nullopt;
    if (!browser) return std::nullopt;
    plan.browserBundleIdentifier = *browser;
    return plan;
}

platform::Task<void> DefaultEditorService::repairLegacyHTMLDefaultHijack() {
    auto manager = manager_;
    auto log = defaultEditorServiceLog();
    // All queries and changes run in one background closure that uses copies of the manager and
    // the logger, not the service itself.
    auto work = [manager, log] {
        auto idOf = [&](const char* type) -> std::optional<std::string> {
            auto app = manager->defaultApplication(type);
            return app ? std::optional<std::string>(app->id) : std::nullopt;
        };
        auto role = manager->webBrowserRoleHandler();
        auto html = idOf("text/html");
        auto http = idOf("x-scheme-handler/http");
        auto https = idOf("x-scheme-handler/https");
        std::optional<std::string> fallback = manager->fallbackBrowser();
        // An uninstalled fallback is dropped before planning, so it can't be chosen.
        if (fallback && !manager->hasApplication(*fallback)) fallback.reset();
        auto plan = makeRepairPlan(role, html, http, https, fallback);
        // The role or https handler may name an application that is no longer installed, so the
        // chosen browser is checked before anything is changed.
        if (!plan || !manager->hasApplication(plan->browserBundleIdentifier)) return;
        bool repaired = false;
        if (plan->repairsHTML) {
            if (auto error = manager->setDefaultApplication(plan->browserBundleIdentifier, "text/html")) {
                log.notice("[DefaultEditor] Failed to repair legacy HTML default: {}", priv(*error));
            } else {
                repaired = true;
            }
        }
        // Each scheme is set on its own: a failure for HTML or http is logged and doesn't stop the
        // rest.
        for (const auto& scheme : plan->urlSchemes) {
            if (auto error = manager->setDefaultApplication(plan->browserBundleIdentifier,
                                                            "x-scheme-handler/" + scheme)) {
                log.notice("[DefaultEditor] Failed to repair legacy {} default: {}", priv(scheme), priv(*error));
            } else {
                repaired = true;
            }
        }
        // One success is enough for this message, so it can follow failure notices from the same
        // run.
        if (repaired) {
            log.notice("[DefaultEditor] Repaired legacy HTML default from Penvarro to {}",
                       pub(plan->browserBundleIdentifier));
        }
    };
    auto repairing = platform::runInBackground(std::move(work));
    co_await std::move(repairing);
}

} // namespace penvarro::cli
