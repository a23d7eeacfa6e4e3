/*
 * Tests how an OpenRequest becomes an OpenPlan, and how that plan is written to the log. Fakes
 * stand in for the registry of shown files and for the main, key and ordered windows, so a test
 * sets up a desktop, asks the planner for a plan and inspects mode, items and selected index
 * without opening anything. PlanFixture ties these together: by default no window is open, and
 * withAnchor adds a document window in front. The log tests run the same planner and compare the
 * captured lines.
 */
#include "windows/OpenPlan.h"

#include "platform/Log.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <map>
#include <string>
#include <vector>

namespace openPlanTests {

using namespace penvarro;
using namespace penvarro::windows;
using model::OpenRequest;
using model::PlannedItem;
using platform::FileURL;
using Source = OpenRequest::Source;
using Preference = OpenRequest::Preference;
using Kind = PlannedItem::Action::Kind;

namespace {

// Tests identify a window by its pointer; the name is just a label. The state pointer stays null,
// so code under test may not dereference what windowState returns.
struct FakeWindow final : state::WindowStateOwner {
    std::string name;
    explicit FakeWindow(std::string n) : name(std::move(n)) {}
    const std::shared_ptr<state::WindowState>& windowState() const override { return state; }
    std::shared_ptr<state::WindowState> state;
};

struct FakeRegistry final : state::WindowRegistryQuerying {
    // Keys are standardized paths, the form the lookup below uses; a key in another form would
    // never be found.
    std::map<std::string, std::shared_ptr<state::WindowStateOwner>> shown;
    Controllers all;
    std::shared_ptr<state::WindowStateOwner> controllerShowingURL(const FileURL& url) const override {
        auto it = shown.find(url.standardized().path());
        // Null means the file is shown nowhere, which makes it a new item in the plan.
        return it == shown.end() ? nullptr : it->second;
    }
    // Planning moves no files, so the fake ignores relocations.
    void propagateFileRelocation(const FileURL&, const FileURL&) override {}
    const Controllers& controllers() const override { return all; }
};

// Returns whatever a test put into the fields. Nothing keeps them consistent, so a test can make
// main, key and order disagree.
struct FakeWindows final : RouterWindowEnvironment {
    std::optional<Window> main;
    std::optional<Window> key;
    std::vector<Window> ordered;
    std::optional<Window> mainWindow() const override { return main; }
    std::optional<Window> keyWindow() const override { return key; }
    std::vector<Window> orderedWindows() const override { return ordered; }
};

// Gives the fixture, the requests and the expectations the same absolute path for a name, so they
// compare equal.
FileURL url(const std::string& name) {
    return FileURL::fromPath("/notes/" + name);
}

struct PlanFixture {
    FakeRegistry registry;
    FakeWindows windows;
    // Declared after the registry and windows it is built from, since members are initialised in
    // declaration order. Tests change both fakes later and expect the next plan to see it.
    OpenPlanner planner{registry, windows};
    std::shared_ptr<FakeWindow> anchor = std::make_shared<FakeWindow>("anchor");
    std::shared_ptr<FakeWindow> shownWindow = std::make_shared<FakeWindow>("shown");

    // shown.md is registered even without withAnchor, so a file can be on show while no window
    // qualifies as anchor.
    PlanFixture() { registry.shown[url("shown.md").path()] = shownWindow; }
    // The anchor window is main, key and frontmost.
    void withAnchor() {
        // The flag is the window's visibility; a hidden window is passed over when the ordered
        // list is walked.
        windows.main = RouterWindowEnvironment::Window{anchor, true};
        windows.key = windows.main;
        windows.ordered = {*windows.main, {shownWindow, true}};
    }
    // Leaves anchorWindow unset, so the planner has to find an anchor from the windows unless a
    // test assigns one.
    OpenRequest request(std::vector<std::string> names, Source source, Preference preference) const {
        OpenRequest r;
        for (const auto& n : names) r.urls.push_back(url(n));
        r.source = source;
        r.preference = preference;
        return r;
    }
};

std::vector<Kind> kinds(const OpenPlan& plan) {
    std::vector<Kind> out;
    for (const auto& item : plan.items) out.push_back(item.action.kind);
    return out;
}

// Kept apart from the kinds so that a failing row shows which of the two lists differs.
std::vector<bool> namingFlags(const OpenPlan& plan) {
    std::vector<bool> out;
    for (const auto& item : plan.items) out.push_back(item.startsNewDocumentNamingSession);
    return out;
}

} // namespace

// Every row of the decision table, with the window each plan names.
TEST(OpenPlanTest, DecisionTable) {
    // The expected window is not a column: the loop derives it from the item's kind and the
    // source. The kinds and naming lists have one entry per planned item, which for cliActivate is
    // one item although there are no URLs.
    struct Row {
        const char* what;
        std::vector<std::string> urls;
        Source source;
        Preference preference;
        bool hasAnchor;
        std::string mode;
        std::vector<Kind> kinds;
        // The last new item is selected, or the last item when nothing is new. For a.md, b.md,
        // shown.md that is 1, not 2; for two shown files it is 1. A plan without items has 0.
        std::size_t selected;
        // True for a lone new URL from newDocument. A file already on show, a second URL or
        // another source makes it false.
        std::vector<bool> naming;
    };
    using K = Kind;
    // Read the rows in groups: no URL, one URL, several URLs. Within a group, being shown already
    // comes before the preference, and the preference before the anchor; a window preference
    // ignores an anchor even when there is one.
    const std::vector<Row> rows = {
        {"untitled keeps the preference",
         {},
         Source::newDocument,
         Preference::tab,
         true,
         "newUntitled(tab)",
         {},
         0,
         {}},
        {"cliActivate with a document window",
         {},
         Source::cliActivate,
         Preference::tab,
         true,
         "activateExistingOnly",
         {K::activateExisting},
         0,
         {false}},
        {"cliActivate without a window",
         {},
         Source::cliActivate,
         Preference::tab,
         false,
         "placeholder(window)",
         {},
         0,
         {}},
        {"empty request of another source",
         {},
         Source::fileManager,
         Preference::tab,
         true,
         "placeholder(window)",
         {},
         0,
         {}},
        {"one shown URL",
         {"shown.md"},
         Source::newDocument,
         Preference::window,
         true,
         "activateExistingOnly",
         {K::activateExisting},
         0,
         {false}},
        {"one new URL, window",
         {"a.md"},
         Source::newDocument,
         Preference::window,
         true,
         "multipleWindows",
         {K::openStandaloneWindow},
         0,
         {true}},
        {"one new URL, tab with anchor",
         {"a.md"},
         Source::newDocument,
         Preference::tab,
         true,
         "singleWindowTabs(existingAnchor)",
         {K::openAsTab},
         0,
         {true}},
        {"one new URL, replace with anchor",
         {"a.md"},
         Source::fileManager,
         Preference::replaceCurrent,
         true,
         "singleWindowReplace",
         {K::replaceAnchor},
         0,
         {false}},
        {"one new URL, tab without anchor",
         {"a.md"},
         Source::fileManager,
         Preference::tab,
         false,
         "multipleWindows",
         {K::openStandaloneWindow},
         0,
         {false}},
        {"one new URL, replace without anchor",
         {"a.md"},
         Source::newDocument,
         Preference::replaceCurrent,
         false,
         "multipleWindows",
         {K::openStandaloneWindow},
         0,
         {true}},
        {"several, all shown",
         {"shown.md", "shown.md"},
         Source::fileManager,
         Preference::tab,
         true,
         "activateExistingOnly",
         {K::activateExisting, K::activateExisting},
         1,
         {false, false}},
        {"several, some new, anchor",
         {"a.md", "shown.md", "b.md"},
         Source::newDocument,
         Preference::tab,
         true,
         "singleWindowTabs(existingAnchor)",
         {K::openAsTab, K::activateExisting, K::openAsTab},
         2,
         {false, false, false}},
        {"several, some new, no anchor",
         {"a.md", "b.md", "shown.md"},
         Source::sidebar,
         Preference::replaceCurrent,
         false,
         "singleWindowTabs(firstBecomesAnchor)",
         {K::openStandaloneWindow, K::openAsTab, K::activateExisting},
         1,
         {false, false, false}},
        {"several, window preference ignores the anchor",
         {"a.md", "b.md", "c.md"},
         Source::fileManager,
         Preference::window,
         true,
         "singleWindowTabs(firstBecomesAnchor)",
         {K::openStandaloneWindow, K::openAsTab, K::openAsTab},
         2,
         {false, false, false}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.what);
        // A fresh fixture per row, because withAnchor changes the fakes and would turn later rows
        // without an anchor into rows with one.
        PlanFixture f;
        if (row.hasAnchor) {
            f.withAnchor();
        }
        const auto plan = f.planner.plan(f.request(row.urls, row.source, row.preference));
        EXPECT_EQ(modeText(plan.mode), row.mode);
        EXPECT_EQ(kinds(plan), row.kinds);
        EXPECT_EQ(plan.selectedIndex, row.selected);
        EXPECT_EQ(namingFlags(plan), row.naming);
        for (std::size_t i = 0; i < plan.items.size(); ++i) {
            const auto& item = plan.items[i];
            if (item.action.kind == Kind::activateExisting) {
                // With cliActivate there is no URL to look up, so the window comes from the anchor
                // rule; otherwise it is the window registered for the file.
                const auto expected = row.source == Source::cliActivate ? f.anchor : f.shownWindow;
                EXPECT_EQ(item.action.window, expected) << i;
            } else {
                // New items carry no window. The anchor they go to is stored in the mode and
                // checked further down.
                EXPECT_EQ(item.action.window, nullptr) << i;
            }
            // Items keep the order of the URLs. An item beyond them, as with cliActivate, must
            // have no URL.
            if (i < row.urls.size()) {
                ASSERT_TRUE(item.url.has_value());
                EXPECT_EQ(*item.url, url(row.urls[i]));
            } else {
                EXPECT_FALSE(item.url.has_value());
            }
        }
        // The anchor window has meaning for this kind of tabs mode; with firstBecomesAnchor the
        // window does not exist yet.
        if (plan.mode.kind == OpenPlan::Mode::Kind::singleWindowTabs &&
            plan.mode.anchor.kind == OpenPlan::Anchor::Kind::existingAnchor) {
            EXPECT_EQ(plan.mode.anchor.window, f.anchor);
        }
        if (plan.mode.kind == OpenPlan::Mode::Kind::singleWindowReplace) {
            EXPECT_EQ(plan.mode.replaced, f.anchor);
        }
    }
}

// The request refers to its anchor without keeping it alive. Once the window is gone the plan is
// the same as for a request that never had one.
TEST(OpenPlanTest, AReleasedAnchorReadsAsNoAnchor) {
    PlanFixture f;
    auto request = f.request({"a.md"}, Source::sidebar, Preference::tab);
    {
        // The sole owner lives in this block, so the window is destroyed at its end while the
        // request still refers to it.
        auto closed = std::make_shared<FakeWindow>("closed");
        request.anchorWindow = closed;
    }
    EXPECT_EQ(modeText(f.planner.plan(request).mode), "multipleWindows");

    // With a document window open the anchor rule picks it instead.
    f.withAnchor();
    const auto plan = f.planner.plan(request);
    EXPECT_EQ(modeText(plan.mode), "singleWindowTabs(existingAnchor)");
    // A dead anchor does not stop the search; the planner goes on to the open windows.
    EXPECT_EQ(plan.mode.anchor.window, f.anchor);
}

// Both candidates are alive here, so the result shows which has priority: the window the request
// came from, not the one in front.
TEST(OpenPlanTest, TheRequestsLiveAnchorWinsOverTheFrontWindow) {
    PlanFixture f;
    f.withAnchor();
    auto other = std::make_shared<FakeWindow>("other");
    auto request = f.request({"a.md"}, Source::editorLink, Preference::replaceCurrent);
    request.anchorWindow = other;
    EXPECT_EQ(f.planner.plan(request).mode.replaced, other);
}

// The order is main, then key if there is no main, then the first visible document window from
// front to back. A main window without a document does not fall back to the key window: in the
// third case doc2 is key, yet doc1 is returned because it comes first in the order.
TEST(OpenPlanTest, AnchorRule) {
    auto doc1 = std::make_shared<FakeWindow>("doc1");
    auto doc2 = std::make_shared<FakeWindow>("doc2");
    using W = RouterWindowEnvironment::Window;
    // A null owner marks a window that shows no document, though it is visible and can be main or
    // key.
    const W settings{nullptr, true};
    struct Case {
        const char* what;
        std::optional<W> main;
        std::optional<W> key;
        std::vector<W> ordered;
        std::shared_ptr<FakeWindow> expected;
    };
    const std::vector<Case> cases = {
        {"main document window", W{doc1, true}, W{doc2, true}, {{doc2, true}, {doc1, true}}, doc1},
        {"no main: the key window", std::nullopt, W{doc2, true}, {{doc1, true}, {doc2, true}}, doc2},
        // A settings window is main while a document window is key: the walk decides.
        {"non-document main, document key", settings, W{doc2, true}, {settings, {doc1, true}, {doc2, true}}, doc1},
        {"hidden windows are skipped", settings, std::nullopt, {settings, {doc1, false}, {doc2, true}}, doc2},
        {"no document window", settings, settings, {settings}, nullptr},
        {"no window at all", std::nullopt, std::nullopt, {}, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // No file is registered: the anchor rule depends on the windows alone.
        FakeRegistry registry;
        FakeWindows windows;
        windows.main = c.main;
        windows.key = c.key;
        windows.ordered = c.ordered;
        OpenPlanner planner{registry, windows};
        EXPECT_EQ(planner.anchorWindowController(), c.expected);
    }
}

// Moves the shown file to the front and to the end, to prove that the selected index counts
// positions in the whole plan and not among the new items.
TEST(OpenPlanTest, ShownAndNewItemsWithAndWithoutAnAnchor) {
    PlanFixture f;
    f.withAnchor();
    auto plan = f.planner.plan(f.request({"shown.md", "a.md", "b.md"}, Source::fileManager, Preference::tab));
    EXPECT_EQ(kinds(plan), (std::vector<Kind>{Kind::activateExisting, Kind::openAsTab, Kind::openAsTab}));
    // Items 1 and 2 are new, and the later of them is selected.
    EXPECT_EQ(plan.selectedIndex, 2u);

    plan = f.planner.plan(f.request({"a.md", "shown.md"}, Source::fileManager, Preference::tab));
    EXPECT_EQ(kinds(plan), (std::vector<Kind>{Kind::openAsTab, Kind::activateExisting}));
    // The shown file comes last but is passed over; the new one at 0 is selected.
    EXPECT_EQ(plan.selectedIndex, 0u);

    PlanFixture none;
    plan = none.planner.plan(none.request({"shown.md", "a.md"}, Source::fileManager, Preference::tab));
    // The first new item gets the window, not the first item of the plan: index 0 just activates,
    // so index 1 opens the window that later tabs would join.
    EXPECT_EQ(kinds(plan), (std::vector<Kind>{Kind::activateExisting, Kind::openStandaloneWindow}));
    EXPECT_EQ(modeText(plan.mode), "singleWindowTabs(firstBecomesAnchor)");
    EXPECT_EQ(plan.selectedIndex, 1u);
}

TEST(OpenPlanTest, EdgeRequests) {
    PlanFixture f;
    f.withAnchor();
    // The same new URL twice: both are planned; execution opens the file once.
    auto plan = f.planner.plan(f.request({"a.md", "a.md"}, Source::cli, Preference::tab));
    // The planner looks at each URL by itself and does not merge duplicates, so the list stays as
    // long as the request.
    EXPECT_EQ(kinds(plan), (std::vector<Kind>{Kind::openAsTab, Kind::openAsTab}));

    // Replacing works for one file. With several, the preference falls back to tabs in the anchor
    // window, so its document is kept.
    plan = f.planner.plan(f.request({"a.md", "b.md"}, Source::fileManager, Preference::replaceCurrent));
    EXPECT_EQ(modeText(plan.mode), "singleWindowTabs(existingAnchor)");
    EXPECT_EQ(kinds(plan), (std::vector<Kind>{Kind::openAsTab, Kind::openAsTab}));

    plan = f.planner.plan(f.request({}, Source::newDocument, Preference::replaceCurrent));
    // The preference is carried over unchanged even though there is nothing to plan, so the mode
    // alone must tell how the new document opens.
    EXPECT_EQ(modeText(plan.mode), "newUntitled(replaceCurrent)");
    plan = f.planner.plan(f.request({}, Source::dockReopen, Preference::tab));
    // Without URLs this source gets a placeholder window, and the tab preference and the open
    // anchor are both ignored.
    EXPECT_EQ(modeText(plan.mode), "placeholder(window)");

    // One shown URL beats the window preference.
    plan = f.planner.plan(f.request({"shown.md"}, Source::fileManager, Preference::window));
    EXPECT_EQ(modeText(plan.mode), "activateExistingOnly");
}

// Activation looks for a window that is open now. The request's own anchor is alive, but no window
// is listed, so the first plan has nothing to activate.
TEST(OpenPlanTest, CliActivateIgnoresTheRequestsAnchor) {
    PlanFixture f;
    auto other = std::make_shared<FakeWindow>("other");
    auto request = f.request({}, Source::cliActivate, Preference::tab);
    request.anchorWindow = other;
    EXPECT_EQ(modeText(f.planner.plan(request).mode), "placeholder(window)");

    // A settings window in front: the frontmost document window is activated.
    f.windows.main = RouterWindowEnvironment::Window{nullptr, true};
    // Main has no document and key is unset, so the walk skips the front entry and reaches the
    // second.
    f.windows.ordered = {*f.windows.main, {f.shownWindow, true}};
    const auto plan = f.planner.plan(request);
    // Guards the index below, which would be out of range for an empty plan.
    ASSERT_EQ(plan.items.size(), 1u);
    EXPECT_EQ(plan.items[0].action.window, f.shownWindow);
}

namespace {

// Collects the messages of one log category and checks subsystem and level of every line on the
// way. These are EXPECT checks, because an ASSERT cannot be used in a function that returns a
// value.
std::vector<std::string> routeLines(const platform::LogCapture& capture) {
    std::vector<std::string> out;
    for (const auto& line : capture.lines("WindowRouter")) {
        EXPECT_EQ(line.subsystem, "com.penvarro");
        EXPECT_EQ(line.level, platform::LogLevel::Default);
        out.push_back(line.message);
    }
    return out;
}

// File names are private arguments; the tests read them in the clear.
struct ShowPrivate {
    // The final 1 overwrites a value that is already set.
    ShowPrivate() { setenv("PENVARRO_LOG_PRIVATE", "1", 1); }
    // Clears the variable for the tests that follow. An earlier value from outside is not
    // restored.
    ~ShowPrivate() { unsetenv("PENVARRO_LOG_PRIVATE"); }
};

} // namespace

// The header gives source, URL count, mode, item count and selected index; one line per item
// follows, with its position, file name and action. An item without a URL is printed as untitled.
TEST(DescribePlanTest, HeaderAndItemLines) {
    // Must stay in scope until the last describePlan call, since the names would otherwise be
    // logged as private.
    ShowPrivate show;
    const platform::Logger log{"com.penvarro", "WindowRouter"};
    PlanFixture f;
    // Has to come before the table: the requests are planned in the loop, with the anchor already
    // open.
    f.withAnchor();
    struct Case {
        OpenRequest request;
        std::vector<std::string> lines;
    };
    const std::vector<Case> cases = {
        {f.request({"shown.md", "a.md", "b.md"}, Source::fileManager, Preference::tab),
         {"[Route] fileManager × 3 urls → singleWindowTabs(existingAnchor), 3 items, selected=2",
          "[Route]   [0] shown.md → activateExisting", "[Route]   [1] a.md → openAsTab",
          "[Route]   [2] b.md → openAsTab"}},
        {f.request({"a.md"}, Source::sidebar, Preference::replaceCurrent),
         {"[Route] sidebar × 1 urls → singleWindowReplace, 1 items, selected=0", "[Route]   [0] a.md → replaceAnchor"}},
        {f.request({"a.md"}, Source::openPanel, Preference::window),
         {"[Route] openPanel × 1 urls → multipleWindows, 1 items, selected=0",
          "[Route]   [0] a.md → openStandaloneWindow"}},
        {f.request({}, Source::newDocument, Preference::tab),
         {"[Route] newDocument × 0 urls → newUntitled(tab), 0 items, selected=0"}},
        {f.request({}, Source::cliActivate, Preference::tab),
         {"[Route] cliActivate × 0 urls → activateExistingOnly, 1 items, selected=0",
          "[Route]   [0] untitled → activateExisting"}},
    };
    for (const auto& c : cases) {
        // A new capture per case, so that lines of earlier cases are not compared again.
        platform::LogCapture capture;
        describePlan(f.planner.plan(c.request), c.request, log);
        EXPECT_EQ(routeLines(capture), c.lines);
    }

    // No open window, so two files with a window preference start with a standalone window and the
    // second joins it as a tab.
    PlanFixture none;
    auto windowRequest = none.request({"a.md", "b.md"}, Source::dragDrop, Preference::window);
    platform::LogCapture capture;
    describePlan(none.planner.plan(windowRequest), windowRequest, log);
    EXPECT_EQ(routeLines(capture),
              (std::vector<std::string>{
                  "[Route] dragDrop × 2 urls → singleWindowTabs(firstBecomesAnchor), 2 items, selected=1",
                  "[Route]   [0] a.md → openStandaloneWindow", "[Route]   [1] b.md → openAsTab"}));

    // The capture is used again; without this the lines of the previous plan would come first in
    // the comparison.
    capture.clear();
    auto activate = none.request({}, Source::cliActivate, Preference::tab);
    describePlan(none.planner.plan(activate), activate, log);
    EXPECT_EQ(routeLines(capture),
              (std::vector<std::string>{"[Route] cliActivate × 0 urls → placeholder(window), 0 items, selected=0"}));
}

// The counterpart of the tests above: without the variable the name is masked, while source,
// counts, position and action stay readable.
TEST(DescribePlanTest, FileNamesArePrivate) {
    // The variable may be set in the environment the tests run in, which would put the name in the
    // clear and fail the comparison.
    unsetenv("PENVARRO_LOG_PRIVATE");
    PlanFixture f;
    auto request = f.request({"secret.md"}, Source::cli, Preference::window);
    platform::LogCapture capture;
    describePlan(f.planner.plan(request), request, platform::Logger{"com.penvarro", "WindowRouter"});
    EXPECT_EQ(routeLines(capture),
              (std::vector<std::string>{"[Route] cli × 1 urls → multipleWindows, 1 items, selected=0",
                                        "[Route]   [0] <private> → openStandaloneWindow"}));
}

} // namespace openPlanTests
