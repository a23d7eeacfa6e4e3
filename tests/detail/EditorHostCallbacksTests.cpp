/*
 * Drives an EditorWebViewHost through a scripted editor and reads what reaches the recording
 * document, container, window, commands and images. A test sends key events or listener reports as
 * the page would, while changes to inputs take effect through update(). Drops and Git pushes
 * finish later, so the tests wait with settleUntil for what must come and with settle for what
 * must not. The Git tests publish a file's state and check that its baseline reaches the page only
 * when the page is ready and shows that file.
 */
#include "DiskGate.h"
#include "EditorHostTestSupport.h"
#include "EditorWebViewHostTestAccess.h"

#include "detail/PushGitStateCall.h"
#include "model/AppShortcut.h"

namespace editorHostCallbacksTests {

using namespace penvarro;
using namespace penvarro::test::host;
using editor::EditorRenderMode;
using model::KeyModifiers;

namespace {

using EditorHostCallbacksTest = EditorHostFixture;

model::KeyEvent key(std::uint32_t keyval, std::uint32_t modifiers) {
    return model::KeyEvent{keyval, modifiers};
}

} // namespace

TEST_F(EditorHostCallbacksTest, KeyRoutingTable) {
    struct Case {
        const char* name;
        model::KeyEvent event;
        std::optional<EditorRenderMode> mode;
        // When false, the host gets no view commands, and Ctrl+R goes to the main menu in place of
        // being run.
        bool hasCommands;
        bool handled;
        std::vector<std::string> commands;
        bool toMainMenu;
    };
    const auto ctrl = KeyModifiers::ctrl;
    const auto ctrlShift = KeyModifiers::ctrl | KeyModifiers::shift;
    // A key has one of three ends: the host runs a view command, hands the key to the main menu,
    // or leaves it to the editor and returns false. The render mode can decide: Ctrl+Shift+F
    // toggles full width in Markdown but goes to the menu in code, and Alt+Z does the reverse for
    // soft wrap. Modifiers must match exactly, so Ctrl+R with Caps Lock is no shortcut.
    const Case cases[] = {
        {"reading mode", key('r', ctrl), EditorRenderMode::code, true, true, {"toggleReadingMode"}, false},
        {"larger", key('=', ctrl), std::nullopt, true, true, {"increaseFontSize"}, false},
        {"smaller", key('-', ctrl), EditorRenderMode::markdown, true, true, {"decreaseFontSize"}, false},
        {"reset size", key('0', ctrl), EditorRenderMode::code, true, true, {"resetFontSize"}, false},
        {"full width in Markdown",
         key('F', ctrlShift),
         EditorRenderMode::markdown,
         true,
         true,
         {"toggleFullWidth"},
         false},
        {"full width in code", key('F', ctrlShift), EditorRenderMode::code, true, true, {}, true},
        {"soft wrap in code",
         key('z', KeyModifiers::alt),
         EditorRenderMode::code,
         true,
         true,
         {"toggleSoftWrap"},
         false},
        {"soft wrap in Markdown", key('z', KeyModifiers::alt), EditorRenderMode::markdown, true, true, {}, true},
        {"soft wrap outside the editor", key('z', KeyModifiers::alt), std::nullopt, true, true, {}, true},
        {"save goes to the menu", key('s', ctrl), EditorRenderMode::markdown, true, true, {}, true},
        {"no application: reading mode to the menu", key('r', ctrl), EditorRenderMode::markdown, false, true, {}, true},
        {"not a shortcut", key('k', ctrl), EditorRenderMode::markdown, true, false, {}, false},
        {"navigation is the editor's own", key('[', ctrl), EditorRenderMode::markdown, true, false, {}, false},
        {"caps lock is no shortcut",
         key('r', ctrl | KeyModifiers::capsLock),
         EditorRenderMode::markdown,
         true,
         false,
         {},
         false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        editor = std::make_shared<ScriptedEditor>();
        commands->calls.clear();
        acceleratorKeys.clear();
        window->renderMode = c.mode;
        host = std::make_unique<EditorWebViewHost>([&] {
            auto s = services();
            if (!c.hasCommands) s.viewCommands = nullptr;
            return s;
        }());
        host->make(inputs);
        ASSERT_TRUE(editor->keyHandler);
        EXPECT_EQ(editor->keyHandler(c.event), c.handled);
        EXPECT_EQ(commands->calls, c.commands);
        EXPECT_EQ(acceleratorKeys.size(), c.toMainMenu ? 1u : 0u);
        // Ends the host before the next row replaces the editor it was built with.
        host.reset();
    }
}

TEST_F(EditorHostCallbacksTest, TheMainMenuAnswersForKeysTheHostLeaves) {
    make();
    ASSERT_TRUE(editor->keyHandler);
    // For a menu key the handler returns the main menu's answer, asked for at each press: changing
    // the flag between two presses changes the result without a new host.
    acceleratorAnswer = false;
    EXPECT_FALSE(editor->keyHandler(key('s', KeyModifiers::ctrl)));
    acceleratorAnswer = true;
    EXPECT_TRUE(editor->keyHandler(key('s', KeyModifiers::ctrl)));
    // A shortcut the host runs itself is handled whatever the main menu would answer.
    acceleratorAnswer = false;
    commands->calls.clear();
    EXPECT_TRUE(editor->keyHandler(key('r', KeyModifiers::ctrl)));
    EXPECT_EQ(commands->calls, std::vector<std::string>{"toggleReadingMode"});
}

TEST_F(EditorHostCallbacksTest, EditorReportsReachTheContainerWindowAndDocument) {
    makeLoaded();
    container->calls.clear();
    // The reports are shared out by kind: text goes to the document, sizes, scrolling and diff
    // markers to the container, and Escape to the window's sidebar. The container's calls are
    // compared in order, so the reports must be passed on in the order they were sent.
    editor->emit([](EditorHostListener& l) {
        const auto typed = platform::Utf16Text::fromUtf8("typed");
        l.onContentChanged({typed});
        l.onContentHeightChanged(800);
        l.onScrollPositionChanged(120);
        l.onContentScrollRequest(30);
        l.onContentRevealRequest(10, 40);
        l.onDiffIndicatorData({nlohmann::json::object(), nlohmann::json::object()});
        l.onContentCopy("copied text");
        l.onEscapeToSidebar();
    });
    EXPECT_EQ(contentChanges, std::vector<std::string>{"typed"});
    EXPECT_EQ(container->calls,
              (std::vector<std::string>{"height:800", "webScroll:120", "scrollTo:30", "reveal:10-40", "markers:2"}));
    EXPECT_EQ(copied, std::vector<std::string>{"copied text"});
    EXPECT_EQ(window->sidebarFocuses, 1);

    // The pane's newest document is the one told.
    std::vector<std::string> newer;
    std::string newerText;
    auto newerDocument = std::make_shared<RecordingDocument>(newerText, newer);
    // Only the document is replaced, the file stays the same. Reports must therefore go to the
    // document now in inputs and not to the one the host was made with.
    inputs.document = newerDocument;
    update();
    editor->emit([](EditorHostListener& l) {
        const auto more = platform::Utf16Text::fromUtf8("more");
        l.onContentChanged({more});
    });
    EXPECT_EQ(newer, std::vector<std::string>{"more"});
}

TEST_F(EditorHostCallbacksTest, DiffModeAndEditorModeChanges) {
    makeLoaded();
    container->calls.clear();
    // The order is part of the check: setNeedsLayout comes before layoutNow, and the indicator bar
    // is updated after the layout.
    editor->emit([](EditorHostListener& l) { l.onDiffModeEntered(); });
    EXPECT_EQ(container->calls, (std::vector<std::string>{"updateScrollWheelForwarding", "setNeedsLayout", "layoutNow",
                                                          "updateDiffIndicatorBar"}));
    EXPECT_EQ(window->toolbarRefreshes, 1);
    editor->emit([](EditorHostListener& l) { l.onDiffModeExited(); });
    EXPECT_EQ(window->toolbarRefreshes, 2);

    container->calls.clear();
    // Set to false so that the report of code mode below is a change; with true already there the
    // container would not be told.
    container->codeMode = false;
    editor->emit([](EditorHostListener& l) { l.onEditorModeChanged({EditorRenderMode::code, true}); });
    EXPECT_TRUE(container->codeMode);
    EXPECT_EQ(container->calls,
              (std::vector<std::string>{"codeMode:on", "updateScrollWheelForwarding", "setNeedsLayout"}));
    ASSERT_EQ(window->modeStates.size(), 1u);
    EXPECT_EQ(window->modeStates[0], (editor::EditorModeState{EditorRenderMode::code, true}));
    EXPECT_EQ(commands->calls, std::vector<std::string>{"refreshAllWindows"});
    // The same mode again only goes to the window.
    container->calls.clear();
    // Code mode is the same but the second field goes from true to false. The container hears
    // nothing, while the window records a second state.
    editor->emit([](EditorHostListener& l) { l.onEditorModeChanged({EditorRenderMode::code, false}); });
    EXPECT_TRUE(container->calls.empty());
    EXPECT_EQ(window->modeStates.size(), 2u);
}

TEST_F(EditorHostCallbacksTest, DragAutoScrollFollowsChangesOnly) {
    makeLoaded();
    container->calls.clear();
    // Reports of the same value in a row count once: true, true, false, false gives one start and
    // one stop.
    editor->emit([](EditorHostListener& l) {
        l.onDragSelectAutoScroll(true);
        l.onDragSelectAutoScroll(true);
        l.onDragSelectAutoScroll(false);
        l.onDragSelectAutoScroll(false);
    });
    EXPECT_EQ(container->calls, (std::vector<std::string>{"startDragAutoScroll", "stopDragAutoScroll"}));
}

TEST_F(EditorHostCallbacksTest, ImageGesturesRespectReadingMode) {
    makeLoaded();
    editor->emit([](EditorHostListener& l) {
        l.onImagePaste();
        l.onImageContextMenu("img/a.png", 3, 9);
    });
    EXPECT_EQ(images->pastes, 1);
    EXPECT_EQ(images->menus, std::vector<std::string>{"img/a.png:3-9"});
    // Reading mode blocks the paste but not the context menu: pastes stays at 1 while menus grows
    // to 2.
    inputs.appearance.readingMode = true;
    update();
    editor->emit([](EditorHostListener& l) {
        l.onImagePaste();
        l.onImageContextMenu("img/b.png", 1, 2);
    });
    EXPECT_EQ(images->pastes, 1) << "a paste in reading mode";
    EXPECT_EQ(images->menus.size(), 2u);
}

TEST_F(EditorHostCallbacksTest, DropsSplitWebAndFileURLsInOrder) {
    makeLoaded();
    auto one = tmp.write("one.png", "x");
    auto two = tmp.write("two.png", "y");
    tmp.write("folder/keep", "");
    // The window's own file decides whether a drop is taken; with an untitled one it would be
    // refused.
    window->file = inputs.file;
    // Of these items two are web addresses, with the scheme matched in either case, and two are
    // files, one given as a file URL and one as a plain path. The missing file, the folder and the
    // ftp and data entries end up in neither list.
    std::vector<std::string> urls = {
        "https://example.com/a.png",
        platform::FileURL(one).absoluteString(),
        "HTTP://example.com/b.png",
        two.string(),
        platform::FileURL(tmp.path() / "missing.png").absoluteString(),
        platform::FileURL(tmp.path() / "folder", true).absoluteString(),
        "ftp://example.com/c.png",
        "data:image/png;base64,AAAA",
    };
    editor->emit([&](EditorHostListener& l) { l.onURLsDropped(urls, 5, 6, nullptr); });
    ASSERT_TRUE(settleUntil([&] { return !images->drops.empty(); }));
    const auto& drop = images->drops[0];
    // 42 is the text position the scripted editor gives for the drop point; 5 and 6 are the
    // coordinates sent with the drop.
    EXPECT_EQ(drop.position, 42);
    EXPECT_EQ(drop.web, (std::vector<std::string>{"https://example.com/a.png", "HTTP://example.com/b.png"}));
    EXPECT_EQ(drop.files, (std::vector<platform::FileURL>{platform::FileURL(one), platform::FileURL(two)}));
    EXPECT_EQ(drop.document, *inputs.file.url());
    EXPECT_TRUE(logs.contains("Ignoring dropped item that is not a file"));

    // A failed position query hands the drop on without a position.
    editor->failPosition = true;
    editor->emit([&](EditorHostListener& l) { l.onURLsDropped({"https://example.com/a.png"}, 1, 1, nullptr); });
    ASSERT_TRUE(settleUntil([&] { return images->drops.size() == 2; }));
    EXPECT_FALSE(images->drops[1].position);
}

// Files without an image among them are handed on to be linked to, not stored as images; the
// keys typed after the drop wait until the links are in the text.
TEST_F(EditorHostCallbacksTest, DroppedFilesWithoutImagesAreLinked) {
    makeLoaded();
    auto text = tmp.write("todo.txt", "milk\n");
    auto notes = tmp.write("other.md", "# Other\n");
    window->file = inputs.file;
    // While this event is not set, the linking of the files does not finish, which lets the test
    // look at the state in between.
    images->linking = std::make_shared<platform::AsyncEvent>();
    auto keysWait = std::make_shared<int>(0);
    // The keys wait as long as a copy of keysWait is alive. The weak pointer shows when the last
    // copy has gone without keeping one itself.
    const std::weak_ptr<int> keysWaiting = keysWait;
    editor->emit([&](EditorHostListener& l) {
        l.onURLsDropped({platform::FileURL(text).absoluteString(), platform::FileURL(notes).absoluteString()}, 5, 6,
                        keysWait);
    });
    // The test gives up its own copy, so from here only the handling of the drop holds the keys
    // back.
    keysWait.reset();
    ASSERT_TRUE(settleUntil([&] { return !images->linkDrops.empty(); }));
    settle(50);
    EXPECT_FALSE(keysWaiting.expired()) << "the keys went on before the links were in the text";
    images->linking->set();
    EXPECT_TRUE(settleUntil([&] { return keysWaiting.expired(); }));
    EXPECT_EQ(images->linkDrops[0].position, 42);
    EXPECT_EQ(images->linkDrops[0].files,
              (std::vector<platform::FileURL>{platform::FileURL(text), platform::FileURL(notes)}));
    EXPECT_EQ(images->linkDrops[0].document, *inputs.file.url());
    EXPECT_TRUE(images->drops.empty());
}

// Whether each dropped item is a file is looked at on the background pool, the items in one
// look: while a slow disk answers, the window goes on, nothing of the drop is handed on yet and
// the keys typed after it wait; then the files are linked in the order dropped.
TEST_F(EditorHostCallbacksTest, DroppedItemsAreLookedAtOffTheMainThreadWhileTheKeysWait) {
    auto gate = std::make_shared<test::DiskGate>();
    // Opens the gate when the test ends, also by a failed ASSERT, so that no background look is
    // left held.
    const test::OpenAtScopeEnd opener{gate};
    // Takes the place of the look at the disk and is set before the host is made. The error_code
    // form does not throw: a missing path or a folder just gives false.
    droppedFileLook = [gate](const platform::FileURL& url) {
        gate->hold(url.lastPathComponent());
        std::error_code error;
        return std::filesystem::is_regular_file(url.fsPath(), error);
    };
    makeLoaded();
    auto text = tmp.write("todo.txt", "milk\n");
    auto notes = tmp.write("other.md", "# Other\n");
    tmp.write("folder/keep", "");
    window->file = inputs.file;
    images->linking = std::make_shared<platform::AsyncEvent>();
    auto keysWait = std::make_shared<int>(0);
    const std::weak_ptr<int> keysWaiting = keysWait;
    editor->emit([&](EditorHostListener& l) {
        l.onURLsDropped({platform::FileURL(notes).absoluteString(),
                         platform::FileURL(tmp.path() / "folder", true).absoluteString(), text.string()},
                        5, 6, keysWait);
    });
    keysWait.reset();

    ASSERT_TRUE(settleUntil([&] { return gate->waiting == 1; }));
    EXPECT_FALSE(gate->ranOnMainThread);
    EXPECT_EQ(gate->count("other.md"), 1);
    settle(20);
    EXPECT_TRUE(images->linkDrops.empty());
    EXPECT_FALSE(keysWaiting.expired()) << "the keys went on before the drop was looked at";

    gate->release();
    ASSERT_TRUE(settleUntil([&] { return !images->linkDrops.empty(); }));
    EXPECT_EQ(images->linkDrops[0].files,
              (std::vector<platform::FileURL>{platform::FileURL(notes), platform::FileURL(text)}));
    EXPECT_EQ(gate->count("folder"), 1);
    EXPECT_EQ(gate->count("todo.txt"), 1);
    EXPECT_TRUE(logs.contains("Ignoring dropped item that is not a file"));
    EXPECT_FALSE(keysWaiting.expired()) << "the keys went on before the links were in the text";
    images->linking->set();
    EXPECT_TRUE(settleUntil([&] { return keysWaiting.expired(); }));
    EXPECT_FALSE(gate->ranOnMainThread);
}

TEST_F(EditorHostCallbacksTest, DropsAreRefusedInReadingModeAndOnUntitledDocuments) {
    makeLoaded();
    // The window's file is untitled while inputs.file is not, so the refusal comes from the
    // window.
    window->file = model::FileItem::untitled();
    editor->emit([&](EditorHostListener& l) { l.onURLsDropped({"https://example.com/a.png"}, 1, 1, nullptr); });
    // Put back so that reading mode is the only reason left to refuse the second drop.
    window->file = inputs.file;
    inputs.appearance.readingMode = true;
    update();
    editor->emit([&](EditorHostListener& l) { l.onURLsDropped({"https://example.com/a.png"}, 1, 1, nullptr); });
    settle(100);
    EXPECT_TRUE(images->drops.empty());
}

TEST(PushGitStateCallTest, CallsForAStateSnapshot) {
    auto a = platform::FileURL::fromPath("/r/a.md");
    auto b = platform::FileURL::fromPath("/r/b.md");
    using Call = detail::PushGitStateCall;
    // The arguments are the page's readiness, the file the state belongs to, its committed text,
    // its changed flag and the file now shown. Calls are made only when the page is ready and both
    // files are the same.
    EXPECT_TRUE(Call::callsFor(false, a, "head", true, a).empty()) << "page not ready";
    EXPECT_TRUE(Call::callsFor(true, std::nullopt, std::nullopt, false, a).empty()) << "no Git state";
    EXPECT_TRUE(Call::callsFor(true, a, "head", true, b).empty()) << "another file's state";
    EXPECT_TRUE(Call::callsFor(true, a, "head", true, std::nullopt).empty()) << "untitled";
    // The baseline is set before the sync, and both carry the same text; a missing text becomes an
    // empty string in both.
    EXPECT_EQ(Call::callsFor(true, a, "head", true, a),
              (std::vector<Call>{Call::setBaseline("head"), Call::syncToGlobalState(a, true, "head")}));
    EXPECT_EQ(Call::callsFor(true, a, std::nullopt, false, a),
              (std::vector<Call>{Call::setBaseline(""), Call::syncToGlobalState(a, false, "")}))
        << "no committed text: empty baseline";
}

// Adds Git state to the host fixture. The inputs and the diff service both read gitState through
// providers, so they see the state published last. One generation counter serves all states, so a
// result is always numbered higher than the ones before it.
struct EditorHostGitTest : EditorHostFixture {
    std::shared_ptr<QuietGitData> data = std::make_shared<QuietGitData>();
    // Observed like the current-file tracker's published state.
    platform::Observable<std::shared_ptr<git::FileGitState>> gitState;
    std::uint64_t generation = 100;
    bool diffEnabled = false;
    std::shared_ptr<git::DiffService> diff;

    void SetUp() override {
        EditorHostFixture::SetUp();
        diff = std::make_shared<git::DiffService>(git::DiffService::Providers{
            [this] { return gitState.get(); },
            [] { return model::DiffViewStyle::inline_; },
            [this]() -> std::optional<platform::FileURL> {
                // The provider may be asked before a host exists or a file has loaded; then there
                // is no current file.
                if (!host || !session().loadState.loadedFile) return std::nullopt;
                return session().loadState.loadedFile->url();
            },
            [this] { return diffEnabled; },
            [] { return false; },
        });
        inputs.fileGitStateProvider = [this] { return gitState.get(); };
        inputs.diffService = diff;
    }
    void TearDown() override {
        if (gitState.peek()) gitState.peek()->stop();
        EditorHostFixture::TearDown();
    }
    // Takes one of two paths. For another file it stops the old state and gives the new one its
    // first result before setting gitState, so observers do not meet a state without a result. For
    // the same file it updates the object in place without setting gitState, so the host must
    // watch the state itself. The item must have a URL.
    void publish(const model::FileItem& item, std::optional<std::string> head, bool changed) {
        auto current = gitState.peek();
        if (!current || current->fileURL() != *item.url()) {
            if (current) current->stop();
            current = git::FileGitState::create(*item.url(), data);
            current->applyResult(++generation, std::move(head), changed);
            gitState.set(current);
            return;
        }
        current->applyResult(++generation, std::move(head), changed);
    }
};

TEST_F(EditorHostGitTest, TheCommitPushesBaselineAndDiffStateAndFollowsRevisions) {
    publish(inputs.file, "committed\n", true);
    makeLoaded();
    ASSERT_TRUE(settleUntil([&] { return !editor->baselines.empty() && !editor->diff->calls.empty(); }));
    EXPECT_EQ(editor->baselines, std::vector<std::string>{"committed\n"});
    // The diff service got the file's state (it sends its own baseline with it).
    EXPECT_EQ(editor->diff->calls.front(), "setBaseline:committed\n");

    // The same file again, so publish() updates the state in place; the second baseline shows that
    // the host follows its revisions.
    publish(inputs.file, "committed again\n", true);
    ASSERT_TRUE(settleUntil([&] { return editor->baselines.size() == 2; }));
    EXPECT_EQ(editor->baselines.back(), "committed again\n");
}

TEST_F(EditorHostGitTest, NothingIsPushedWhileThePageIsNotReady) {
    // Set before the host is made, so the state published next arrives while the page cannot take
    // it.
    editor->ready = false;
    make();
    publish(inputs.file, "committed\n", false);
    settle(100);
    EXPECT_TRUE(editor->baselines.empty());
    editor->becomeReady();
    ASSERT_TRUE(settleUntil([&] { return editor->baselines.size() == 1; }));
    EXPECT_EQ(editor->baselines[0], "committed\n");
}

TEST_F(EditorHostGitTest, WithoutADiffServiceOnlyTheBaselineIsSent) {
    inputs.diffService = nullptr;
    publish(inputs.file, std::nullopt, true);
    makeLoaded();
    ASSERT_TRUE(settleUntil([&] { return !editor->baselines.empty(); }));
    settle();
    EXPECT_EQ(editor->baselines, std::vector<std::string>{""}) << "no committed text: an empty baseline";
    EXPECT_TRUE(editor->diff->calls.empty());
}

TEST_F(EditorHostGitTest, AFileSwitchNeverKeepsThePreviousFilesBaseline) {
    publish(inputs.file, "a committed\n", false);
    makeLoaded();
    ASSERT_TRUE(settleUntil([&] { return editor->baselines.size() == 1; }));
    // The tracker has not caught up with b.md yet: its state is still a.md's.
    auto b = file("b.md");
    // Switching the file without a publish leaves gitState on a.md. As the URLs differ, the host
    // sends an empty baseline, so b.md is not compared with a.md's text. The baselines are in the
    // end a.md's text, an empty one and b.md's text.
    inputs.file = b;
    update();
    ASSERT_TRUE(settleUntil([&] { return editor->baselines.size() == 2; }));
    EXPECT_EQ(editor->baselines[1], "") << "a.md's baseline left against b.md's text";
    settle();
    EXPECT_EQ(editor->baselines.size(), 2u) << "the empty baseline is sent once";
    // Then b.md's own state arrives.
    publish(b, "b committed\n", false);
    ASSERT_TRUE(settleUntil([&] { return editor->baselines.size() == 3; }));
    EXPECT_EQ(editor->baselines[2], "b committed\n");
}

TEST_F(EditorHostGitTest, CompareBaselineAndSourceModeAfterALoad) {
    // The resolver supplies a baseline to compare with, which makes the host enter a diff after
    // the load; the recorded call holds its name and text.
    inputs.compareBaselineResolver = [] {
        return std::optional<detail::CompareBaseline>({"a.md", "old text", editor::DiffModeType::split});
    };
    bool sourceMode = true;
    inputs.sourceModeEnabledProvider = [&] { return sourceMode; };
    makeLoaded();
    ASSERT_TRUE(settleUntil([&] { return !editor->diffCalls.empty() && !editor->sourceModeCalls.empty(); }));
    EXPECT_EQ(editor->diffCalls, std::vector<std::string>{"enter:compare:a.md:old text"});
    EXPECT_EQ(editor->sourceModeCalls, std::vector<bool>{true});

    // Code files get no source mode; untitled documents do.
    inputs.compareBaselineResolver = nullptr;
    inputs.file = file("main.cpp");
    update();
    ASSERT_TRUE(
        settleUntil([&] { return editor->commits.back().filename == "main.cpp" && state() == State::healthy(); }));
    settle();
    EXPECT_EQ(editor->sourceModeCalls.size(), 1u);
    inputs.file = model::FileItem::untitled();
    update();
    // The count goes from 1 to 2: main.cpp added no call and the untitled document added one.
    ASSERT_TRUE(settleUntil([&] { return editor->sourceModeCalls.size() == 2; }));
}

} // namespace editorHostCallbacksTests
