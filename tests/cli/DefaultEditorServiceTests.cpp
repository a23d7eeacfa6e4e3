/*
 * Tests the default-editor service against an in-memory table in place of the desktop. The fixture
 * gives each test a fake manager, a clock moved by hand and a log capture. Refreshes query the
 * manager away from the test's thread and are applied while the main loop runs, so a test waits
 * for the log line before it reads statuses. Claims run to their end under runBlocking and are
 * then read back, in order, from the fake. The generation number tells how many refreshes were
 * started, the log how many were applied.
 */
#include "cli/DefaultEditorService.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <map>
#include <mutex>
#include <set>

#include "LogLines.h"
#include "TestSupport.h"
#include "platform/Log.h"

namespace defaultEditorServiceTests {

using namespace std::chrono_literals;
using penvarro::cli::ApplicationInfo;
using penvarro::cli::DefaultApplicationManaging;
using penvarro::cli::DefaultEditorService;
using penvarro::cli::FileTypeCategory;
using penvarro::platform::LogCapture;
using penvarro::platform::runBlocking;
using CategoryStatus = DefaultEditorService::CategoryStatus;
using TypeStatus = DefaultEditorService::TypeStatus;

namespace {

// Must stay above kPenvarro, which copies it: globals in one file are initialized in the order
// they are written.
const std::string kOurs = "com.penvarro.app.desktop";
const ApplicationInfo kPenvarro{kOurs, "Penvarro"};
const ApplicationInfo kGedit{"org.gnome.gedit.desktop", "Text Editor"};
// Another build with its own id. The statuses treat it as a foreign application, while the repair
// plan counts such an id as ours.
const ApplicationInfo kNightly{"com.penvarro.app-nightly.desktop", "Penvarro Nightly"};

// The desktop's store as a table; claims are recorded and change the table like GIO would.
class FakeManager final : public DefaultApplicationManaging {
public:
    // Types are known unless a test lists them as unknown. The lock is needed because a refresh
    // asks from another thread.
    bool knowsType(const std::string& type) override {
        std::lock_guard lock(mutex);
        return !unknownTypes.contains(type);
    }
    // Can hold one PDF query halfway, so a test can let a newer refresh overtake an older one. The
    // wait gives up the mutex, which leaves the table open to the test and to other queries
    // meanwhile. The lookup comes after the wait, so a parked query answers with the table as it
    // is on release.
    std::optional<ApplicationInfo> defaultApplication(const std::string& type) override {
        std::unique_lock lock(mutex);
        if (parkNext && type == "application/pdf") {
            // Holds this one query until the test releases it.
            parkNext = false;
            // Tells the test that the query has arrived; the flag above is already cleared, so a
            // second query passes straight through.
            ++waitingAtGate;
            changed.wait(lock, [&] { return released; });
        }
        if (auto found = defaults.find(type); found != defaults.end()) return found->second;
        // Lets a test give all types without an entry of their own to one application, or to none
        // when unset.
        return fallbackDefault;
    }
    bool hasApplication(const std::string& id) override {
        std::lock_guard lock(mutex);
        return installed.contains(id);
    }
    // Records the attempt before it can fail, so takeClaims also shows failed claims. A failure
    // answers an error text and leaves the table as it was.
    std::optional<std::string> setDefaultApplication(const std::string& id, const std::string& type) override {
        std::lock_guard lock(mutex);
        claims.emplace_back(id, type);
        if (failingTypes.contains(type)) return "write failed";
        // For any other application the id doubles as the name, since the fake has no desktop
        // entries to read names from.
        defaults[type] = id == kOurs ? kPenvarro : ApplicationInfo{id, id};
        return std::nullopt;
    }
    std::optional<std::string> webBrowserRoleHandler() override { return role; }
    std::optional<std::string> fallbackBrowser() override { return fallback; }

    void setDefault(const std::string& type, const ApplicationInfo& app) {
        std::lock_guard lock(mutex);
        defaults[type] = app;
    }
    // Empties the record as it answers, so the next check sees just the claims made since this
    // one.
    std::vector<std::pair<std::string, std::string>> takeClaims() {
        std::lock_guard lock(mutex);
        return std::exchange(claims, {});
    }
    // The flag stays set, so a query that parks later would not wait at all.
    void release() {
        std::lock_guard lock(mutex);
        released = true;
        changed.notify_all();
    }

    // Public because a test locks it to read waitingAtGate while a refresh may be writing it.
    std::mutex mutex;
    std::condition_variable changed;
    std::set<std::string> unknownTypes;
    std::map<std::string, ApplicationInfo> defaults;
    std::optional<ApplicationInfo> fallbackDefault;
    // Our program counts as installed from the start, as claims are skipped without it.
    std::set<std::string> installed{kOurs};
    std::set<std::string> failingTypes;
    std::vector<std::pair<std::string, std::string>> claims;
    // Both stay empty in these tests, so the repair run through the service has to find its
    // browser among the scheme handlers.
    std::optional<std::string> role, fallback;
    bool parkNext = false;
    bool released = false;
    int waitingAtGate = 0;
};

// Declaration order matters here: the manager and the clock must exist before the service that
// uses them, and are destroyed after it. The same holds for the capture, which must already listen
// when the first refresh is applied.
class DefaultEditorTest : public testing::Test {
protected:
    // Sees each refresh the service applies (an overtaken one is dropped, unlogged).
    LogCapture capture;
    std::shared_ptr<FakeManager> manager = std::make_shared<FakeManager>();
    // Time stands still until a test adds to this; the service reads it through the lambda below.
    std::chrono::steady_clock::time_point now = std::chrono::steady_clock::time_point(1000h);
    DefaultEditorService service{manager, [this] { return now; }};

    std::size_t appliedRefreshes() const {
        return penvarro::test::countLogLines(capture, "DefaultEditor",
                                             "[DefaultEditor] Default applications refreshed");
    }
    // Takes the count before starting the refresh, so its log line cannot be missed. The ASSERT
    // leaves this helper on failure, but not the calling test.
    void refreshAndWait() {
        auto before = appliedRefreshes();
        service.updateState(true);
        ASSERT_TRUE(penvarro::test::runMainLoopUntil([&] { return appliedRefreshes() > before; }));
    }
    // The count is the total since the fixture was built, not a number of further refreshes. It
    // suits refreshes that a claim has started itself.
    void waitForRefresh(std::size_t count) {
        ASSERT_TRUE(penvarro::test::runMainLoopUntil([&] { return appliedRefreshes() >= count; }));
    }
    // The reference points into the service's current list. Before the first applied refresh that
    // list is empty, so this throws.
    const CategoryStatus& category(FileTypeCategory c) {
        for (const auto& s : service.statuses()) {
            if (s.category == c) return s;
        }
        throw std::runtime_error("no such category");
    }
};

// A row for the counting tests, which look at the ours flag and the name; the id, extension and
// type are fillers.
TypeStatus row(std::optional<std::string> name, bool ours = false) {
    return {"t", ".t", "t", ours, std::move(name)};
}

// --- Model ---

class DefaultEditorModel : public DefaultEditorTest {};

TEST_F(DefaultEditorModel, CategoriesAndTheirRows) {
    std::vector<std::string> names;
    for (auto c : penvarro::cli::allFileTypeCategories) names.emplace_back(penvarro::cli::displayName(c));
    EXPECT_EQ(names, (std::vector<std::string>{"Markdown", "PDF", "Plain Text", "Source Code", "Data Files"}));

    // Rows come from the static entries function with the manager alone, so this test needs no
    // refresh. A row id is the type, a # and the extension, which keeps two extensions of one type
    // apart.
    auto markdown = DefaultEditorService::entries(FileTypeCategory::markdown, *manager);
    ASSERT_EQ(markdown.size(), 2u);
    EXPECT_EQ(markdown[0], (DefaultEditorService::TypeEntry{"text/markdown#md", ".md", "text/markdown"}));
    EXPECT_EQ(markdown[1].id, "text/markdown#markdown");
    EXPECT_EQ(DefaultEditorService::entries(FileTypeCategory::pdf, *manager).size(), 1u);
    auto plain = DefaultEditorService::entries(FileTypeCategory::plainText, *manager);
    ASSERT_EQ(plain.size(), 3u);
    EXPECT_EQ(plain[1].id, "text/plain#text");
    EXPECT_EQ(DefaultEditorService::entries(FileTypeCategory::sourceCode, *manager).size(), 21u);
    EXPECT_EQ(DefaultEditorService::entries(FileTypeCategory::dataFiles, *manager).size(), 6u);

    // Types the MIME database lacks leave their rows out; Markdown falls back to plain text.
    manager->unknownTypes = {"text/x-tex", "text/markdown", "text/x-lua"};
    // Of the three missing types, one costs the data files a row (6 to 5) and one the source code
    // a row (21 to 20). Markdown keeps its rows under another type.
    auto data = DefaultEditorService::entries(FileTypeCategory::dataFiles, *manager);
    ASSERT_EQ(data.size(), 5u);
    EXPECT_EQ(data.back().displayExtension, ".toml");
    EXPECT_EQ(DefaultEditorService::entries(FileTypeCategory::sourceCode, *manager).size(), 20u);
    EXPECT_EQ(DefaultEditorService::entries(FileTypeCategory::markdown, *manager)[0].id, "text/plain#md");
}

TEST_F(DefaultEditorModel, OnlyOurExactIdIsPenvarro) {
    struct Case {
        std::optional<ApplicationInfo> app;
        bool isPenvarro;
        std::optional<std::string> name;
    };
    // The ids probe near misses: another build, our id with a suffix, and an empty name, which is
    // replaced by the id without .desktop, so vim.desktop shows as vim. No default at all gives no
    // name.
    std::vector<Case> cases = {
        {kPenvarro, true, "Penvarro"},
        {kNightly, false, "Penvarro Nightly"},
        {ApplicationInfo{"com.penvarro.app.desktop.bak", "Old"}, false, "Old"},
        {ApplicationInfo{"vim.desktop", ""}, false, "vim"},
        {std::nullopt, false, std::nullopt},
    };
    for (const auto& c : cases) {
        if (c.app)
            manager->setDefault("application/pdf", *c.app);
        else
            manager->defaults.erase("application/pdf");
        // Asks the manager directly. The table keeps its entry from the previous case, which is
        // why the case without an application has to erase it.
        auto status = DefaultEditorService::statusOf({"application/pdf", ".pdf", "application/pdf"}, *manager);
        EXPECT_EQ(status.isPenvarro, c.isPenvarro) << (c.app ? c.app->id : "none");
        EXPECT_EQ(status.currentAppName, c.name);
    }
}

TEST_F(DefaultEditorModel, CountsAndDominantName) {
    // A has three rows and B two, so A wins although B comes first. The row without an application
    // and our own row do not take part.
    CategoryStatus status{FileTypeCategory::sourceCode,
                          {row("B"), row("A"), row("A"), row(std::nullopt), row("Penvarro", true), row("B"), row("A")}};
    EXPECT_EQ(status.penvarroCount(), 1);
    EXPECT_EQ(status.dominantOtherAppName(), "A");
    // A and B have two rows each, and B is met first.
    CategoryStatus tie{FileTypeCategory::sourceCode, {row("B"), row("A"), row("A"), row("B")}};
    EXPECT_EQ(tie.dominantOtherAppName(), "B") << "ties go to the first name in list order";
    CategoryStatus none{FileTypeCategory::pdf, {row(std::nullopt), row("Penvarro", true)}};
    EXPECT_EQ(none.dominantOtherAppName(), std::nullopt);
}

TEST_F(DefaultEditorModel, UnclaimedTypesOnlyAfterARefresh) {
    EXPECT_TRUE(service.statuses().empty());
    // False here means nothing is known yet, not that all types are ours.
    EXPECT_FALSE(service.hasUnclaimedTypes());
    manager->fallbackDefault = kPenvarro;
    refreshAndWait();
    ASSERT_EQ(service.statuses().size(), 5u);
    EXPECT_FALSE(service.hasUnclaimedTypes());
    // One type in other hands, among all the rows, is enough to turn the answer.
    manager->setDefault("text/x-go", kGedit);
    refreshAndWait();
    EXPECT_TRUE(service.hasUnclaimedTypes());
    EXPECT_EQ(category(FileTypeCategory::sourceCode).dominantOtherAppName(), "Text Editor");
}

TEST_F(DefaultEditorModel, RefreshIsThrottledUnlessForced) {
    // The generation rises as soon as a refresh starts, so the throttling can be checked without
    // waiting for results.
    service.updateState(false);
    EXPECT_EQ(service.refreshGeneration(), 1u);
    now += 100s;
    service.updateState(false);
    EXPECT_EQ(service.refreshGeneration(), 1u);
    service.updateState(true);
    EXPECT_EQ(service.refreshGeneration(), 2u);
    // This is 399 seconds after the first refresh but 299 after the forced one. A limit counted
    // from the first would let the next call through.
    now += 299s;
    service.updateState(false);
    EXPECT_EQ(service.refreshGeneration(), 2u) << "measured from the forced refresh";
    // Now 301 seconds after the forced refresh, which is past the limit.
    now += 2s;
    service.updateState(false);
    EXPECT_EQ(service.refreshGeneration(), 3u);
    // Lets a refresh be applied before the fixture is torn down.
    waitForRefresh(1);
}

TEST_F(DefaultEditorModel, AnOvertakenRefreshIsDropped) {
    manager->setDefault("application/pdf", kGedit);
    manager->parkNext = true;
    service.updateState(true); // parks inside its desktop query
    // The second refresh must not start before the first is parked, or it could be the one caught
    // at the gate.
    ASSERT_TRUE(penvarro::test::runMainLoopUntil([&] {
        std::lock_guard lock(manager->mutex);
        return manager->waitingAtGate == 1;
    }));
    // Changed while the first query is held, so the second refresh sees our program and finishes
    // first.
    manager->setDefault("application/pdf", kPenvarro);
    service.updateState(true);
    waitForRefresh(1);
    EXPECT_TRUE(category(FileTypeCategory::pdf).typeStatuses[0].isPenvarro);

    // The older refresh now finishes with another answer, which must not replace the newer one.
    manager->setDefault("application/pdf", kGedit);
    manager->release();
    // Nothing signals that a result was dropped, so the loop runs on for a while to give the older
    // refresh time to arrive.
    penvarro::test::runMainLoopFor(300ms);
    EXPECT_EQ(appliedRefreshes(), 1u);
    EXPECT_TRUE(category(FileTypeCategory::pdf).typeStatuses[0].isPenvarro);
}

// --- Claims ---

class DefaultAppClaims : public DefaultEditorTest {};

TEST_F(DefaultAppClaims, WithoutTheInstalledProgramNothingIsClaimedOrRefreshed) {
    manager->installed.clear();
    refreshAndWait();
    auto generation = service.refreshGeneration();
    // Hides the fixture's capture of the same name, so the count below covers the three claims and
    // not the refresh before them.
    LogCapture capture;
    runBlocking(service.claimType("text/markdown", FileTypeCategory::markdown));
    runBlocking(service.claimCategory(FileTypeCategory::pdf));
    runBlocking(service.claimAll());
    EXPECT_TRUE(manager->takeClaims().empty());
    EXPECT_EQ(service.refreshGeneration(), generation);
    // One line for each of the three calls: each checks for the installed program itself and stops
    // there.
    EXPECT_EQ(capture.lines("DefaultEditor").size(), 3u);
    EXPECT_TRUE(capture.contains("[DefaultEditor] No installed Release Penvarro; skipping default-app claim."));
}

TEST_F(DefaultAppClaims, ClaimCategoryBeforeTheFirstRefreshDoesNothing) {
    LogCapture capture;
    // The claim picks its rows from the statuses, and there are none yet. Unlike the case of a
    // missing program, this is not logged.
    runBlocking(service.claimCategory(FileTypeCategory::markdown));
    EXPECT_TRUE(manager->takeClaims().empty());
    EXPECT_EQ(service.refreshGeneration(), 0u);
    EXPECT_TRUE(capture.lines("DefaultEditor").empty());
}

TEST_F(DefaultAppClaims, ClaimTypeClaimsAgainThenCompanionsThenRefreshes) {
    manager->setDefault("text/markdown", kPenvarro);
    manager->setDefault("text/x-penvarro-markdown", kPenvarro);
    manager->setDefault("text/x-markdown", kNightly);
    runBlocking(service.claimType("text/markdown", FileTypeCategory::markdown));
    // The row's own type is claimed even though it is ours already. Companions are claimed just
    // when they are not: text/x-penvarro-markdown is skipped, text/x-markdown is not.
    EXPECT_EQ(manager->takeClaims(),
              (std::vector<std::pair<std::string, std::string>>{{kOurs, "text/markdown"}, {kOurs, "text/x-markdown"}}))
        << "the row again, and the companion another build holds";
    EXPECT_EQ(service.refreshGeneration(), 1u);
    waitForRefresh(1);
}

TEST_F(DefaultAppClaims, ClaimCategoryClaimsOnlyWhatIsNotOurs) {
    manager->fallbackDefault = kGedit;
    manager->setDefault("text/plain", kPenvarro);
    refreshAndWait();
    manager->takeClaims();
    runBlocking(service.claimCategory(FileTypeCategory::plainText));
    // Two of the three plain text rows share text/plain, which is ours already, so one claim is
    // left.
    EXPECT_EQ(manager->takeClaims(), (std::vector<std::pair<std::string, std::string>>{{kOurs, "text/x-log"}}));
    // The first refresh was the explicit one above, the second was started by the claim.
    waitForRefresh(2);
    EXPECT_EQ(category(FileTypeCategory::plainText).penvarroCount(), 3);

    // All rows ours: only companions not ours are claimed, and the statuses refresh.
    manager->setDefault("text/x-penvarro-project-data", kPenvarro);
    // Takes the types from the rows themselves, so the test holds whatever data types are listed.
    // The companion was set just before; otherwise it would be claimed.
    for (const auto& s : category(FileTypeCategory::dataFiles).typeStatuses) manager->setDefault(s.type, kPenvarro);
    refreshAndWait();
    auto generation = service.refreshGeneration();
    runBlocking(service.claimCategory(FileTypeCategory::dataFiles));
    EXPECT_TRUE(manager->takeClaims().empty());
    EXPECT_EQ(service.refreshGeneration(), generation + 1);
}

TEST_F(DefaultAppClaims, ClaimAllSkipsCategoriesThatAreAllOurs) {
    manager->fallbackDefault = kPenvarro;
    manager->setDefault("application/pdf", kGedit);
    manager->setDefault("text/x-typescript", kGedit);
    manager->setDefault("text/x-penvarro-markdown", kGedit); // companion of an all-ours category
    refreshAndWait();
    auto generation = service.refreshGeneration();
    runBlocking(service.claimAll());
    // The Markdown companion in other hands is missing here: with all Markdown rows ours, the
    // category is passed over, companions included.
    EXPECT_EQ(manager->takeClaims(), (std::vector<std::pair<std::string, std::string>>{{kOurs, "application/pdf"},
                                                                                       {kOurs, "text/x-typescript"}}));
    // Two categories had something to claim, yet there is a single refresh at the end.
    EXPECT_EQ(service.refreshGeneration(), generation + 1);

    // Everything ours: nothing claimed, still refreshed.
    manager->setDefault("text/x-penvarro-markdown", kPenvarro);
    // The next claimAll decides by the statuses, so the refresh from the first one must be applied
    // before it runs.
    waitForRefresh(2);
    runBlocking(service.claimAll());
    EXPECT_TRUE(manager->takeClaims().empty());
    EXPECT_EQ(service.refreshGeneration(), generation + 2);
}

TEST_F(DefaultAppClaims, AFailedClaimIsLoggedAndTheRestGoesOn) {
    manager->fallbackDefault = kGedit;
    // Claims for this type are recorded but answer an error, and its default stays with the other
    // editor.
    manager->failingTypes = {"text/markdown"};
    refreshAndWait();
    LogCapture capture;
    runBlocking(service.claimCategory(FileTypeCategory::markdown));
    EXPECT_TRUE(capture.contains("[DefaultEditor] Failed to claim"));
    auto claims = manager->takeClaims();
    // The failure on the first row stops neither the second row nor the companions.
    ASSERT_EQ(claims.size(), 4u); // both rows (same type), then the two companions
    EXPECT_EQ(claims[2].second, "text/x-markdown");
    // One explicit refresh and one after the claim, which a failure does not prevent.
    EXPECT_EQ(service.refreshGeneration(), 2u);
}

// The five optional ids stand in the order makeRepairPlan takes them. An empty plan means there is
// nothing to repair or nobody to give it to.
struct PlanCase {
    const char* name;
    std::optional<std::string> role, html, http, https, fallback;
    std::optional<DefaultEditorService::LegacyHTMLRepairPlan> plan;
};

TEST(DefaultAppClaimsRepair, PlanTable) {
    const std::string ours = kOurs, firefox = "firefox-esr.desktop", epiphany = "org.gnome.Epiphany.desktop";
    using Plan = DefaultEditorService::LegacyHTMLRepairPlan;
    // A plan holds the receiving browser, whether HTML goes back, and the schemes that do. The
    // browser can come from the role, a scheme handler or the fallback, but not from an id of
    // ours. An unset handler is not ours either: in the third row HTML is handed over while the
    // unset http is left out.
    std::vector<PlanCase> cases = {
        {"all ours, role held by a browser", firefox, ours, ours, ours, std::nullopt,
         Plan{firefox, true, {"http", "https"}}},
        {"https handler is the browser", std::nullopt, ours, ours, firefox, std::nullopt,
         Plan{firefox, true, {"http"}}},
        {"another build counts as ours", std::nullopt, "com.penvarro.app-nightly.desktop", std::nullopt, firefox,
         std::nullopt, Plan{firefox, true, {}}},
        {"all ours, fallback installed", std::nullopt, ours, ours, ours, epiphany,
         Plan{epiphany, true, {"http", "https"}}},
        {"all ours, nobody to give back to", ours, ours, ours, ours, std::nullopt, std::nullopt},
        {"nothing ours", firefox, firefox, firefox, firefox, std::nullopt, std::nullopt},
        {"handlers not ours stay untouched", std::nullopt, firefox, ours, firefox, std::nullopt,
         Plan{firefox, false, {"http"}}},
        {"nothing known", std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(DefaultEditorService::makeRepairPlan(c.role, c.html, c.http, c.https, c.fallback), c.plan) << c.name;
    }
}

TEST_F(DefaultAppClaims, RepairGivesBackOnlyWhatWeHold) {
    const std::string firefox = "firefox-esr.desktop";
    // The repair gives nothing to a program that is not installed, so the browser must be listed
    // here as well as being the https handler.
    manager->installed.insert(firefox);
    manager->setDefault("text/html", kPenvarro);
    manager->setDefault("x-scheme-handler/http", kPenvarro);
    manager->setDefault("x-scheme-handler/https", ApplicationInfo{firefox, "Firefox"});
    manager->setDefault("text/markdown", kPenvarro);
    LogCapture capture;
    runBlocking(service.repairLegacyHTMLDefaultHijack());
    // https already belongs to the browser, and Markdown is none of the repair's business, so
    // neither appears.
    EXPECT_EQ(manager->takeClaims(), (std::vector<std::pair<std::string, std::string>>{
                                         {firefox, "text/html"}, {firefox, "x-scheme-handler/http"}}));
    EXPECT_TRUE(capture.contains("[DefaultEditor] Repaired legacy HTML default from Penvarro to firefox-esr.desktop"));
    EXPECT_EQ(service.refreshGeneration(), 0u) << "the repair does not refresh";

    // A failing HTML call is logged; the scheme is still repaired.
    manager->setDefault("text/html", kPenvarro);
    // The first repair moved both defaults to the browser; they must be ours again for a second
    // one to have work.
    manager->setDefault("x-scheme-handler/http", kPenvarro);
    manager->failingTypes = {"text/html"};
    capture.clear();
    runBlocking(service.repairLegacyHTMLDefaultHijack());
    EXPECT_TRUE(capture.contains("[DefaultEditor] Failed to repair legacy HTML default"));
    EXPECT_TRUE(capture.contains("[DefaultEditor] Repaired legacy HTML default"));

    // A browser that is not installed gets nothing.
    manager->installed.erase(firefox);
    // Drops the claims of the second repair. HTML is still ours because its claim failed, so there
    // is something to repair and the missing browser is what stops it.
    manager->takeClaims();
    runBlocking(service.repairLegacyHTMLDefaultHijack());
    EXPECT_TRUE(manager->takeClaims().empty());
}

} // namespace

} // namespace defaultEditorServiceTests
