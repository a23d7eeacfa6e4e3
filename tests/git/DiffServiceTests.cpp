#include "git/DiffService.h"
#include "git/GitStatusService.h"

#include "GitTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <functional>

namespace diffServiceTests {

using namespace penvarro;
using namespace penvarro::git;
using namespace penvarro::test::gittest;
using editor::DiffModeType;
using model::DiffViewStyle;
using penvarro::platform::FileURL;
using penvarro::platform::runBlocking;
using penvarro::test::TempDir;
namespace fs = std::filesystem;

namespace {

// Records every call as text; the diff mode is whatever the test sets.
class RecordingDiffEditing : public DiffEditing {
public:
    std::optional<DiffModeType> mode;
    bool bridge = true;
    bool failPageCalls = false;
    std::vector<std::string> calls;
    // Runs while the page enters the diff (the user acts before the page answers).
    std::function<void()> whileEntering;

    std::optional<DiffModeType> diffModeType() const override { return mode; }
    bool hasBridge() const override { return bridge; }
    void enterDiffMode(const std::string& text, const std::string& name, DiffModeType m) override {
        calls.push_back("enter " + modeName(m) + " " + name + " [" + text + "]");
    }
    void exitDiffMode() override { calls.push_back("exit"); }
    platform::Task<void> bridgeEnterDiffMode(std::string text, std::string name, DiffModeType m) override {
        calls.push_back("bridge.enter " + modeName(m) + " " + name + " [" + text + "]");
        if (failPageCalls) throw std::runtime_error("page failed");
        if (whileEntering) whileEntering();
        co_return;
    }
    platform::Task<void> updateOriginalText(std::string text) override {
        calls.push_back("bridge.updateOriginalText [" + text + "]");
        if (failPageCalls) throw std::runtime_error("page failed");
        co_return;
    }
    platform::Task<void> setBaseline(std::string text) override {
        calls.push_back("bridge.setBaseline [" + text + "]");
        co_return;
    }
    static std::string modeName(DiffModeType m) { return m == DiffModeType::split ? "split" : "inline"; }
};

struct Fixture {
    TempDir tmp;
    fs::path root = fs::weakly_canonical(tmp.path()) / "repo";
    std::optional<FileURL> current;
    bool enabled = true;
    bool comparing = false;
    DiffViewStyle style = DiffViewStyle::inline_;
    std::shared_ptr<FileGitState> state;
    std::shared_ptr<GitStatusService> service;
    std::shared_ptr<RecordingDiffEditing> editor = std::make_shared<RecordingDiffEditing>();
    DiffService diff{DiffService::Providers{
        [this] { return state; },
        [this] { return style; },
        [this] { return current; },
        [this] { return enabled; },
        [this] { return comparing; },
    }};

    FileURL a() const { return FileURL(root / "a.md"); }
    FileURL b() const { return FileURL(root / "b.md"); }

    // A state for `file` as the tracker would publish it: settled on `head`.
    void publishState(const FileURL& file, std::optional<std::string> head, bool changed) {
        if (!service) {
            initRepository(root);
            tmp.write("repo/a.md", "A\n");
            commitAll(root);
            service = GitStatusService::create(FileURL(root, true));
            runBlocking(service->detectRepository());
        }
        if (state) state->stop();
        state = FileGitState::create(file, service);
        state->stop(); // the test sets the values itself
        state->applyResult(1, std::move(head), changed);
    }
    void sync(const FileURL& file, bool changed, const std::string& head) {
        runBlocking(diff.syncGitDiff(editor, file, changed, head));
    }
};

} // namespace

TEST(DiffServiceTests, SyncTransitionsAsATable) {
    struct Case {
        const char* name;
        std::optional<DiffModeType> mode;
        bool enabled;
        bool changed;
        DiffViewStyle preferred;
        std::vector<std::string> expected;
    };
    const std::vector<Case> table = {
        {"off, on+changed, split",
         std::nullopt,
         true,
         true,
         DiffViewStyle::split,
         {"bridge.enter split a.md [HEAD]", "bridge.setBaseline [HEAD]"}},
        {"off, on+changed, inline",
         std::nullopt,
         true,
         true,
         DiffViewStyle::inline_,
         {"bridge.enter inline a.md [HEAD]", "bridge.setBaseline [HEAD]"}},
        {"off, unchanged", std::nullopt, true, false, DiffViewStyle::split, {"bridge.setBaseline [HEAD]"}},
        {"off, diff off", std::nullopt, false, true, DiffViewStyle::split, {"bridge.setBaseline [HEAD]"}},
        {"inline, on+changed",
         DiffModeType::inline_,
         true,
         true,
         DiffViewStyle::inline_,
         {"bridge.updateOriginalText [HEAD]", "bridge.setBaseline [HEAD]"}},
        {"inline, unchanged",
         DiffModeType::inline_,
         true,
         false,
         DiffViewStyle::inline_,
         {"exit", "bridge.setBaseline [HEAD]"}},
        {"inline, diff off",
         DiffModeType::inline_,
         false,
         true,
         DiffViewStyle::inline_,
         {"exit", "bridge.setBaseline [HEAD]"}},
        {"split, on+changed",
         DiffModeType::split,
         true,
         true,
         DiffViewStyle::inline_,
         {"bridge.updateOriginalText [HEAD]", "bridge.setBaseline [HEAD]"}},
        {"split, unchanged",
         DiffModeType::split,
         true,
         false,
         DiffViewStyle::split,
         {"exit", "bridge.setBaseline [HEAD]"}},
        {"split, diff off",
         DiffModeType::split,
         false,
         false,
         DiffViewStyle::split,
         {"exit", "bridge.setBaseline [HEAD]"}},
    };
    for (const auto& c : table) {
        Fixture f;
        f.current = f.a();
        f.editor->mode = c.mode;
        f.enabled = c.enabled;
        f.style = c.preferred;
        f.sync(f.a(), c.changed, "HEAD");
        EXPECT_EQ(f.editor->calls, c.expected) << c.name;
    }
}

TEST(DiffServiceTests, ValuesOfAFileThatIsNoLongerCurrentDoNothing) {
    Fixture f;
    f.current = f.b();
    f.sync(f.a(), true, "HEAD");
    f.editor->mode = DiffModeType::split;
    f.sync(f.a(), false, "HEAD");
    f.current.reset();
    f.sync(f.a(), true, "HEAD");
    EXPECT_TRUE(f.editor->calls.empty());
    // Nor does an editor without its bridge (the page is loading).
    f.current = f.a();
    f.editor->bridge = false;
    f.sync(f.a(), true, "HEAD");
    EXPECT_TRUE(f.editor->calls.empty());
}

TEST(DiffServiceTests, AFileSwitchInDiffModeSendsTheNewBaseFirst) {
    for (auto mode : {DiffModeType::inline_, DiffModeType::split}) {
        Fixture f;
        f.current = f.a();
        f.editor->mode = std::nullopt;
        f.sync(f.a(), true, "A head");
        f.editor->mode = mode; // the page reported the diff
        f.editor->calls.clear();
        f.current = f.b();
        f.sync(f.b(), true, "B head");
        ASSERT_FALSE(f.editor->calls.empty());
        EXPECT_EQ(f.editor->calls.front(), "bridge.updateOriginalText [B head]");
        EXPECT_EQ(f.editor->calls.back(), "bridge.setBaseline [B head]");
        // A switch to an unchanged file leaves the diff instead.
        f.editor->calls.clear();
        f.current = f.a();
        f.sync(f.a(), false, "A head");
        EXPECT_EQ(f.editor->calls, (std::vector<std::string>{"exit", "bridge.setBaseline [A head]"}));
    }
}

// Show Diff pressed twice quickly: the second sync runs before the page reported the first one's
// diff, so it has nothing to end; the diff the first one then made is ended all the same.
TEST(DiffServiceTests, TheSwitchTurnedOffWhileThePageEntersTheDiffEndsIt) {
    Fixture f;
    f.current = f.a();
    f.editor->whileEntering = [&] {
        f.enabled = false;
        f.sync(f.a(), true, "HEAD"); // the page has not reported a diff yet: nothing to end
    };
    f.sync(f.a(), true, "HEAD");
    EXPECT_EQ(f.editor->calls, (std::vector<std::string>{"bridge.enter inline a.md [HEAD]", "bridge.setBaseline [HEAD]",
                                                         "exit", "bridge.setBaseline [HEAD]"}));
    // Still on when the page answers: the diff stays.
    Fixture g;
    g.current = g.a();
    g.editor->whileEntering = [&] { g.enabled = true; };
    g.sync(g.a(), true, "HEAD");
    EXPECT_EQ(g.editor->calls,
              (std::vector<std::string>{"bridge.enter inline a.md [HEAD]", "bridge.setBaseline [HEAD]"}));
}

TEST(DiffServiceTests, AFailedPageCallEndsTheSync) {
    Fixture f;
    f.current = f.a();
    f.editor->failPageCalls = true;
    f.sync(f.a(), true, "HEAD");
    EXPECT_EQ(f.editor->calls, std::vector<std::string>{"bridge.enter inline a.md [HEAD]"});
}

TEST(DiffServiceTests, SetDiffStyleUsesTheFilesOwnCommittedText) {
    Fixture f;
    f.current = f.a();
    f.publishState(f.a(), "A committed\n", true);
    // Not in diff mode, or already in that style: nothing.
    runBlocking(f.diff.setDiffStyle(f.editor, f.a(), DiffModeType::split));
    f.editor->mode = DiffModeType::split;
    runBlocking(f.diff.setDiffStyle(f.editor, f.a(), DiffModeType::split));
    EXPECT_TRUE(f.editor->calls.empty());
    // In the other style: re-entered with the tracker's committed text of this file.
    runBlocking(f.diff.setDiffStyle(f.editor, f.a(), DiffModeType::inline_));
    EXPECT_EQ(f.editor->calls, std::vector<std::string>{"enter inline a.md [A committed\n]"});
}

TEST(DiffServiceTests, SetDiffStyleEntersNothingForAnotherFilesState) {
    Fixture f;
    f.publishState(f.a(), "A committed\n", true);
    f.editor->mode = DiffModeType::inline_;
    // The tracker still describes a.md while the window already shows b.md.
    f.current = f.b();
    runBlocking(f.diff.setDiffStyle(f.editor, f.b(), DiffModeType::split));
    // A request for a file the window no longer shows.
    runBlocking(f.diff.setDiffStyle(f.editor, f.a(), DiffModeType::split));
    EXPECT_TRUE(f.editor->calls.empty());
    // A new file has no committed text: the whole file shows as added.
    f.publishState(f.b(), std::nullopt, true);
    runBlocking(f.diff.setDiffStyle(f.editor, f.b(), DiffModeType::split));
    EXPECT_EQ(f.editor->calls, std::vector<std::string>{"enter split b.md []"});
}

TEST(DiffServiceTests, StyleMapping) {
    EXPECT_EQ(DiffService::modeFor(DiffViewStyle::split), DiffModeType::split);
    EXPECT_EQ(DiffService::modeFor(DiffViewStyle::inline_), DiffModeType::inline_);
}

} // namespace diffServiceTests
