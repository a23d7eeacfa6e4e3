/*
 * Carries out link actions on real window states and checks where each one ends: in the window's
 * file, in its pending anchor or in a recorded port call. The first tests hand ready-made actions
 * to carryOutLinkAction, or call the two open functions directly. The later ones start a step
 * earlier, with a decision or a menu that has to look at the disk, and hold that disk at a gate to
 * see what the main thread does meanwhile. Queued work shows its result only after the main loop
 * has run, so the tests wait for it with runMainLoopUntil before they check.
 */
#include <gtest/gtest.h>

#include "DiskGate.h"
#include "TestSupport.h"
#include "detail/LinkActions.h"
#include "git/GitServiceRegistry.h"
#include "platform/Defaults.h"
#include "platform/NotificationCenter.h"
#include "platform/Async.h"
#include "state/WindowState.h"

#include <filesystem>

namespace linkActionsTests {

using namespace penvarro;
using editing::LinkTapAction;
using editing::LinkTapActionKind;
using editing::LinkTapContext;
using platform::FileURL;

namespace {

// A real window state on a temporary folder with a.md (current) and b.md; the router, the
// desktop and the editor are recorded.
class LinkActionsTest : public ::testing::Test {
protected:
    // Members are initialised from top to bottom and destroyed in reverse. root needs tmp, and
    // makeWindow hands out the addresses of defaults, center and registry, so the windows have to
    // stay below these three.
    test::TempDir tmp;
    // Resolved once, so that paths built on root do not differ from the real ones where the
    // temporary folder is reached through a symbolic link.
    std::filesystem::path root = std::filesystem::weakly_canonical(tmp.path());
    platform::Defaults defaults{root / "defaults.json"};
    platform::NotificationCenter center;
    git::GitServiceRegistry registry;
    std::shared_ptr<state::WindowState> window = makeWindow();
    // The window in which the fake router shows files. The fixture sets no file on it until the
    // first openRequest.
    std::shared_ptr<state::WindowState> otherWindow = makeWindow();
    FileURL a = FileURL(tmp.write("a.md", "# A\n"));
    FileURL b = FileURL(tmp.write("b.md", "# B\n\n## Part two\n"));

    std::vector<model::OpenRequest> requests;
    std::vector<std::pair<state::WindowState*, std::string>> scrolls;
    std::vector<std::string> external;
    std::vector<FileURL> revealed;
    int beeps = 0;
    std::shared_ptr<state::WindowState> showing; // what windowShowing answers
    detail::LinkActionPorts ports;

    // Runs from the initialisers of window and otherWindow, so it may use only members declared
    // above them. Each call makes a separate window on the same defaults, notification center and
    // git registry.
    std::shared_ptr<state::WindowState> makeWindow() {
        state::WindowStateContext context;
        context.defaults = &defaults;
        context.notificationCenter = &center;
        context.gitRegistry = &registry;
        context.temporaryDirectories = std::vector<std::filesystem::path>{root / "scratch-tmp"};
        return state::WindowState::create(std::move(context));
    }

    void SetUp() override {
        window->setFile(state::fileItemForURL(a));
        // The request is taken by value, so the coroutine's frame owns its copy. The body has no
        // co_await: once it runs, the request is recorded and the window is set without a pause in
        // between.
        ports.openRequest = [this](model::OpenRequest request) -> platform::Task<void> {
            requests.push_back(request);
            // The router shows the file in a window of its own.
            if (!showing) {
                // Only the first request gets here. Later ones find showing set and are just
                // recorded, which is how a test reaches the case of a file that is shown already.
                otherWindow->setFile(state::fileItemForURL(request.urls.front()));
                showing = otherWindow;
            }
            co_return;
        };
        // The URL is ignored: before the first request the answer is null, afterwards it is
        // otherWindow, whatever file is asked for.
        ports.windowShowing = [this](const FileURL&) { return showing; };
        ports.beep = [this] { ++beeps; };
        ports.openExternally = [this](const std::string& url) { external.push_back(url); };
        ports.revealInSidebar = [this](state::WindowState&, const FileURL& url) { revealed.push_back(url); };
        ports.scrollToHeading = [this](state::WindowState& w, const std::string& slug) {
            scrolls.emplace_back(&w, slug);
        };
    }

    // Sets only the kind, the file and the heading. Other fields, such as log, externalURL or
    // clearsPendingAnchor, keep their defaults until a test changes them on the result.
    LinkTapAction action(LinkTapActionKind kind, FileURL url = {}, std::optional<std::string> slug = std::nullopt) {
        LinkTapAction out;
        out.kind = kind;
        out.url = std::move(url);
        out.slug = std::move(slug);
        return out;
    }
};

TEST_F(LinkActionsTest, AnotherFileOpensHereWithTheHeadingWaitingForItsEditor) {
    detail::carryOutLinkAction(action(LinkTapActionKind::openInWindow, b, "part two"), window, ports);
    // The anchor is there as soon as the call returns, while the change of file is awaited below.
    // In this order the heading is already waiting when b.md appears.
    ASSERT_TRUE(window->pendingAnchor);
    EXPECT_EQ(window->pendingAnchor->url, b);
    EXPECT_EQ(window->pendingAnchor->slug, "part two");
    ASSERT_TRUE(test::runMainLoopUntil([&] { return window->file() && window->file()->url() == b; }));
    EXPECT_EQ(window->takePendingAnchor(b), "part two") << "the editor takes it once b.md shows";
    EXPECT_TRUE(requests.empty());

    // Without a heading an earlier anchor goes.
    window->pendingAnchor = state::WindowState::PendingAnchor{b, "old"};
    // This action has no slug, so the call itself drops the "old" anchor. The check follows
    // directly, without waiting for a.md to be shown.
    detail::carryOutLinkAction(action(LinkTapActionKind::openInWindow, a), window, ports);
    EXPECT_FALSE(window->pendingAnchor);
}

TEST_F(LinkActionsTest, TheShownFileScrollsAndAMarkdownLinkClearsTheAnchor) {
    window->pendingAnchor = state::WindowState::PendingAnchor{b, "stale"};
    auto scroll = action(LinkTapActionKind::scrollCurrent, a, "intro");
    // Set by hand, because the action that helper action() builds leaves the anchor alone, as the
    // second half of this test shows.
    scroll.clearsPendingAnchor = true;
    detail::carryOutLinkAction(scroll, window, ports);
    EXPECT_FALSE(window->pendingAnchor);
    ASSERT_EQ(scrolls.size(), 1u);
    // The window is compared by address, so a scroll sent to another window would fail here even
    // with the right slug.
    EXPECT_EQ(scrolls[0], std::make_pair(window.get(), std::string("intro")));

    // A wikilink to the shown file leaves the anchor alone; no heading, no scroll.
    window->pendingAnchor = state::WindowState::PendingAnchor{b, "kept"};
    detail::carryOutLinkAction(action(LinkTapActionKind::scrollCurrent, a), window, ports);
    EXPECT_TRUE(window->pendingAnchor);
    // Still the one scroll from the first half: without a slug scrollToHeading is not called at
    // all.
    EXPECT_EQ(scrolls.size(), 1u);
}

TEST_F(LinkActionsTest, ANewTabGoesThroughTheRouterAndTheHeadingWaitsInTheShownWindow) {
    detail::carryOutLinkAction(action(LinkTapActionKind::openViaRouter, b, "part two"), window, ports);
    // The anchor can be set only after the router has named a window, so waiting for it also
    // covers the request that is checked next.
    ASSERT_TRUE(test::runMainLoopUntil([&] { return otherWindow->pendingAnchor.has_value(); }));
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].urls, std::vector<FileURL>{b});
    EXPECT_EQ(requests[0].source, model::OpenRequest::Source::editorLink);
    EXPECT_EQ(requests[0].preference, model::OpenRequest::Preference::tab);
    EXPECT_EQ(otherWindow->pendingAnchor->url, b);
    EXPECT_EQ(otherWindow->pendingAnchor->slug, "part two");
    // The tapped window keeps its file, so an anchor left on it would wait for a file it was not
    // asked to show. No scroll is sent either, because the new window's editor takes the heading
    // from the anchor.
    EXPECT_FALSE(window->pendingAnchor);
    EXPECT_TRUE(scrolls.empty());

    // The file is shown already: the router brings its window forward and that editor scrolls.
    otherWindow->pendingAnchor.reset();
    // showing still holds otherWindow from the first half, so this time windowShowing has an
    // answer before the request is made. That moves the heading from the pending anchor to a
    // direct scroll.
    detail::openLinkViaRouter(b, model::OpenRequest::Preference::window, window, "setup", ports);
    ASSERT_TRUE(test::runMainLoopUntil([&] { return !scrolls.empty(); }));
    EXPECT_EQ(requests.back().preference, model::OpenRequest::Preference::window);
    EXPECT_EQ(scrolls[0], std::make_pair(otherWindow.get(), std::string("setup")));
    // A heading goes one way only. An anchor left behind after the scroll could move the editor a
    // second time.
    EXPECT_FALSE(otherWindow->pendingAnchor);
}

TEST_F(LinkActionsTest, BeepsHandsOnWebLinksAndRevealsOtherFiles) {
    auto beep = action(LinkTapActionKind::beep);
    beep.log = "link target missing: /nowhere.md";
    detail::carryOutLinkAction(beep, window, ports);
    EXPECT_EQ(beeps, 1);

    auto web = action(LinkTapActionKind::openExternally);
    web.externalURL = "https://example.org";
    detail::carryOutLinkAction(web, window, ports);
    EXPECT_EQ(external, std::vector<std::string>{"https://example.org"});

    detail::carryOutLinkAction(action(LinkTapActionKind::revealInSidebar, b), window, ports);
    EXPECT_EQ(revealed, std::vector<FileURL>{b});
    EXPECT_EQ(window->file()->url(), a) << "nothing switched";

    // "Open" on the current file only scrolls.
    detail::openLinkInCurrentWindow(a, "top", window, ports);
    // The window already shows a.md, so neither the router nor a change of file is involved.
    EXPECT_EQ(scrolls.size(), 1u);
    EXPECT_TRUE(requests.empty());
}

// What a link decision looks up, the current file a.md, with the disk behind `gate`: each look
// at a target waits until the test opens it. The index knows "b".
LinkTapContext slowDisk(const FileURL& current, const FileURL& b, const std::shared_ptr<test::DiskGate>& gate) {
    // The resolver stands for the index: "b" gives b.md, and any other name gives nothing.
    auto context = LinkTapContext::onDisk(current, [b](std::string_view target) -> std::optional<FileURL> {
        if (target == "b") return b;
        return std::nullopt;
    });
    // The capture copies the old exists before the new one is assigned, so the wrapper calls the
    // real look and not itself. The shared gate is captured by value, so it outlives the test's
    // scope for as long as a look still needs it.
    context.exists = [gate, exists = context.exists](const FileURL& url) {
        gate->hold("exists " + url.lastPathComponent());
        return exists(url);
    };
    // Has its own label, so a test can tell which of the two kinds of look reached the gate first.
    context.classify = [gate, classify = context.classify](const FileURL& url) {
        gate->hold("classify " + url.lastPathComponent());
        return classify(url);
    };
    return context;
}

// Runs each kind of decision against a held disk, then two links at once to check their order.
TEST_F(LinkActionsTest, ALinkIsLookedUpOnTheDiskInTheBackgroundAndThenFollowed) {
    int keysWaiting = 0;
    // Hands out a token that counts as waiting for as long as a copy of it lives. With one token
    // keysWaiting is 1, and it falls to 0 when the last copy goes, on whichever path the follow
    // ends.
    ports.holdKeys = [&keysWaiting]() -> std::shared_ptr<void> {
        ++keysWaiting;
        return std::shared_ptr<void>(new int(0), [&keysWaiting](void* token) {
            // The pointer has to be cast back, because deleting through void* is undefined.
            delete static_cast<int*>(token);
            --keysWaiting;
        });
    };
    // One queue for all follows in this test. The order check at the end depends on it.
    ports.follows = std::make_shared<platform::SerialQueue>();
    const auto current = editor::LinkOpenDisposition::current;
    struct Case {
        const char* name;
        detail::LinkDecision decide;
        const char* look; // what the decision looks at on the disk
        std::function<bool(state::WindowState& shown)> followed;
    };
    // In the first case "b.md#Part" must leave the slug "part", so the heading is lowercased on
    // the way. The file is compared before the anchor is taken, and && stops there until b.md is
    // shown. The wikilink case starts with classify where the Markdown cases start with exists.
    const std::vector<Case> cases{
        {"a Markdown link opens here",
         [=](const LinkTapContext& c) { return editing::decideLinkTap("b.md#Part", current, c); }, "exists b.md",
         [&](state::WindowState& w) { return w.file()->url() == b && w.takePendingAnchor(b) == "part"; }},
        {"a missing target beeps",
         [=](const LinkTapContext& c) { return editing::decideLinkTap("gone.md", current, c); }, "exists gone.md",
         [&](state::WindowState&) { return beeps == 1; }},
        {"a wikilink opens here", [=](const LinkTapContext& c) { return editing::decideWikilinkTap("b", current, c); },
         "classify b.md", [&](state::WindowState& w) { return w.file()->url() == b; }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A new window for each case, since the case before it may have changed the file or left
        // an anchor.
        auto tapped = makeWindow();
        tapped->setFile(state::fileItemForURL(a));
        beeps = 0;
        auto gate = std::make_shared<test::DiskGate>();
        // Made before the look starts: a failing ASSERT leaves the test at once, and a thread
        // still held at the gate has to be let through on that path too.
        const test::OpenAtScopeEnd opener{gate};
        auto context = slowDisk(a, b, gate).withWikilinkResolved("b");
        detail::followLink(c.decide, context, tapped, ports);

        // The look waits for the disk on a thread of its own; the window goes on, its keys wait.
        ASSERT_TRUE(test::runMainLoopUntil([&] { return gate->waiting == 1; }));
        EXPECT_FALSE(gate->ranOnMainThread);
        // Counted while the gate is shut, so this is the look the decision began with, not one
        // that came later.
        EXPECT_EQ(gate->count(c.look), 1);
        EXPECT_EQ(keysWaiting, 1);
        // Nothing may happen before the answer: the old file stays, and no beep sounds for a
        // target that might still exist.
        EXPECT_EQ(tapped->file()->url(), a);
        EXPECT_EQ(beeps, 0);

        gate->release();
        // followed is asked only when the keys are free again, so the token must be let go after
        // the action, or at least not be kept beyond it.
        EXPECT_TRUE(test::runMainLoopUntil([&] { return keysWaiting == 0 && c.followed(*tapped); }));
        EXPECT_FALSE(gate->ranOnMainThread);
    }

    // Links are followed one after another, in the order tapped.
    std::vector<std::string> carried;
    // Replaces the counting beep for the rest of the test, so that beeps and opened files land in
    // one list and their order can be compared.
    ports.beep = [&carried] { carried.push_back("beep"); };
    // A copy of the fixture's version, taken before the port is replaced; the new one records the
    // name and passes the request on to it.
    auto openRequest = ports.openRequest;
    ports.openRequest = [&carried, openRequest](model::OpenRequest request) -> platform::Task<void> {
        carried.push_back("open " + request.urls.front().lastPathComponent());
        return openRequest(request);
    };
    auto gate = std::make_shared<test::DiskGate>();
    const test::OpenAtScopeEnd opener{gate};
    const auto newTab = editor::LinkOpenDisposition::newTab;
    // The missing file is tapped first and b.md second. Both share one gate, so both answers
    // become possible at the same moment and only the queue keeps them in order.
    detail::followLink([=](const LinkTapContext& c) { return editing::decideLinkTap("gone.md", current, c); },
                       slowDisk(a, b, gate), window, ports);
    detail::followLink([=](const LinkTapContext& c) { return editing::decideLinkTap("b.md", newTab, c); },
                       slowDisk(a, b, gate), window, ports);
    // One waiting look is enough to go on, as the second link may or may not have reached the gate
    // by then.
    ASSERT_TRUE(test::runMainLoopUntil([&] { return gate->waiting >= 1; }));
    gate->release();
    ASSERT_TRUE(test::runMainLoopUntil([&] { return carried.size() == 2 && keysWaiting == 0; }));
    EXPECT_EQ(carried, (std::vector<std::string>{"beep", "open b.md"}));
}

// The menu counterpart of the test above: the same gate and key token, but the result is a
// callback with rows instead of an action.
TEST_F(LinkActionsTest, ARightClickedLinksMenuIsLookedUpOnTheDiskInTheBackground) {
    int keysWaiting = 0;
    ports.holdKeys = [&keysWaiting]() -> std::shared_ptr<void> {
        ++keysWaiting;
        return std::shared_ptr<void>(new int(0), [&keysWaiting](void* token) {
            delete static_cast<int*>(token);
            --keysWaiting;
        });
    };
    ports.follows = std::make_shared<platform::SerialQueue>();
    using Target = editor::EditorLinkContextMenuTarget;
    using editing::LinkMenuCommand;
    // The rows are compared as a list, so their order counts as well. A missing target keeps
    // copyLink alone, since there is nothing to open.
    const std::vector<LinkMenuCommand> opens{LinkMenuCommand::open, LinkMenuCommand::openInNewTab,
                                             LinkMenuCommand::openInNewWindow, LinkMenuCommand::copyLink};
    struct Case {
        const char* name;
        Target target;
        const char* look; // what the menu looks at on the disk first
        std::vector<LinkMenuCommand> rows;
        // Left empty where no file is expected; the menu's file is then not compared.
        std::optional<FileURL> file;
    };
    const std::vector<Case> cases{
        {"a Markdown link to a file", Target::markdown("b.md#Part"), "exists b.md", opens, b},
        {"a Markdown link to a missing file",
         Target::markdown("gone.md"),
         "exists gone.md",
         {LinkMenuCommand::copyLink},
         std::nullopt},
        {"a wikilink", Target::wikilink("b"), "exists b.md", opens, b},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto gate = std::make_shared<test::DiskGate>();
        const test::OpenAtScopeEnd opener{gate};
        std::vector<editing::LinkMenu> shown;
        // A pointer that can be null, so it is tested before it is read.
        const auto* wikilink = c.target.target();
        auto context = slowDisk(a, b, gate).withWikilinkResolved(wikilink ? *wikilink : std::string());
        // The check inside the callback is the only point where the order shows: the token must
        // still be held while the menu is handed over. After the wait below it is gone in either
        // case.
        detail::lookUpLinkMenu(c.target, context, window, ports, [&shown, &keysWaiting](const editing::LinkMenu& menu) {
            EXPECT_EQ(keysWaiting, 1) << "the keys go on after the menu";
            shown.push_back(menu);
        });

        // The look waits for the disk on a thread of its own; the window goes on, its keys wait.
        ASSERT_TRUE(test::runMainLoopUntil([&] { return gate->waiting == 1; }));
        EXPECT_FALSE(gate->ranOnMainThread);
        EXPECT_EQ(gate->count(c.look), 1);
        EXPECT_EQ(keysWaiting, 1);
        EXPECT_TRUE(shown.empty());

        gate->release();
        ASSERT_TRUE(test::runMainLoopUntil([&] { return keysWaiting == 0 && !shown.empty(); }));
        EXPECT_FALSE(gate->ranOnMainThread);
        // Exactly one call: a second menu for the same click would fail here.
        ASSERT_EQ(shown.size(), 1u);
        std::vector<LinkMenuCommand> rows;
        for (const auto& row : shown[0].rows) rows.push_back(row.command);
        EXPECT_EQ(rows, c.rows);
        if (c.file) {
            EXPECT_EQ(shown[0].file, *c.file);
        }
        // Holds for the missing file too, because the text comes from the link and not from what
        // the disk says.
        EXPECT_EQ(shown[0].copiedText, c.target.value());
    }

    // A window gone before the disk answered shows no menu.
    auto gate = std::make_shared<test::DiskGate>();
    const test::OpenAtScopeEnd opener{gate};
    // The test holds its own reference, so that it can drop it while the look is under way.
    auto closing = makeWindow();
    closing->setFile(state::fileItemForURL(a));
    bool shown = false;
    detail::lookUpLinkMenu(Target::markdown("b.md"), slowDisk(a, b, gate), closing, ports,
                           [&shown](const editing::LinkMenu&) { shown = true; });
    ASSERT_TRUE(test::runMainLoopUntil([&] { return gate->waiting == 1; }));
    // Has to come before release. The other way round, the answer could arrive while the window
    // still exists and the menu would rightly appear.
    closing.reset();
    gate->release();
    // With no menu to wait for, the returned token is the sign that the lookup has ended. It also
    // shows that the keys are freed when the window is gone.
    ASSERT_TRUE(test::runMainLoopUntil([&] { return keysWaiting == 0; }));
    EXPECT_FALSE(shown);
}

} // namespace

} // namespace linkActionsTests
