/*
 * Tests the back and forward history menus and the button state that tells a click from a long
 * press. The menu tests build a NavigationHistory whose file check is a lambda, so no files are
 * needed on disk. The button tests pass in a hand-moved clock as scheduler and a recorder as
 * callbacks; a press starts a timer, and either the timer fires and asks for the menu or the
 * release comes first and may run the action.
 */
#include "windows/LongPressButtonState.h"
#include "windows/ToolbarHistoryMenu.h"

#include <gtest/gtest.h>

#include <map>
#include <set>

namespace toolbarHistoryTests {

using namespace penvarro::windows;
using namespace std::chrono_literals;
using penvarro::model::NavigationHistory;
using penvarro::platform::FileURL;

namespace {

FileURL file(int n) {
    return FileURL::fromPath("/notes/file" + std::to_string(n) + ".md");
}

// A history of `count` files with the last one current; `gone` have been deleted.
std::unique_ptr<NavigationHistory> historyOf(int count, std::set<int> gone = {}) {
    // The set holds the numbers that the check reports as missing. The lambda shares ownership of
    // it, because the history keeps using the check after this function returns.
    auto existing = std::make_shared<std::set<int>>(std::move(gone));
    auto history = std::make_unique<NavigationHistory>([existing](const FileURL& url) {
        for (int n : *existing) {
            if (url == file(n)) return false;
        }
        return true;
    });
    for (int n = 0; n < count; ++n) history->recordVisit(file(n));
    return history;
}

std::vector<FileURL> urls(const std::vector<HistoryMenuEntry>& entries) {
    std::vector<FileURL> out;
    for (const auto& e : entries) out.push_back(e.url);
    return out;
}

} // namespace

TEST(ToolbarHistoryTests, TwelveEarlierFilesListTheTenNearestFirst) {
    auto history = historyOf(13); // 12 earlier files, then the current one
    auto entries = makeHistoryMenuEntries(*history, HistoryDirection::back);
    // Files 0 to 11 lie behind the current file 12. The limit of ten keeps 11 down to 2 and drops
    // the two oldest, 1 and 0.
    ASSERT_EQ(entries.size(), 10u);
    for (int i = 0; i < 10; ++i) EXPECT_EQ(entries[static_cast<std::size_t>(i)].url, file(11 - i));
    EXPECT_EQ(entries.front().title, "file11.md");
    EXPECT_TRUE(makeHistoryMenuEntries(*history, HistoryDirection::forward).empty());
}

TEST(ToolbarHistoryTests, DeletedFilesAreLeftOut) {
    auto history = historyOf(5, {2});
    // File 2 was visited like the others, so it is skipped when the menu is built. It leaves no
    // gap: 3 is followed by 1.
    EXPECT_EQ(urls(makeHistoryMenuEntries(*history, HistoryDirection::back)), (std::vector{file(3), file(1), file(0)}));
}

TEST(ToolbarHistoryTests, EmptyHistoryGivesNoMenu) {
    NavigationHistory empty([](const FileURL&) { return true; });
    EXPECT_TRUE(makeHistoryMenuEntries(empty, HistoryDirection::back).empty());
    EXPECT_TRUE(makeHistoryMenuEntries(empty, HistoryDirection::forward).empty());
}

TEST(ToolbarHistoryTests, ChosenEntryMovesWithoutRewritingTheHistory) {
    auto history = historyOf(5);
    auto before = history->entries();
    // Choosing file 1 moves the current index from 4 to 1 and keeps the later entries, unlike a
    // new visit. A URL that is not in the history gives an empty result.
    auto target = chooseHistoryMenuEntry(*history, file(1));
    ASSERT_TRUE(target);
    EXPECT_EQ(*target, file(1));
    EXPECT_EQ(history->currentIndex(), 1);
    EXPECT_EQ(history->entries(), before);
    // Forward now lists what lies ahead, nearest first.
    EXPECT_EQ(urls(makeHistoryMenuEntries(*history, HistoryDirection::forward)),
              (std::vector{file(2), file(3), file(4)}));
    EXPECT_FALSE(chooseHistoryMenuEntry(*history, FileURL::fromPath("/elsewhere.md")));
}

// --- Long press, with a clock the test moves ---

namespace {

// Stands in for a real timer. It must outlive the buttons that use it, because the scheduler and
// the cancel functions capture this; the tests therefore declare the clock before the button.
class ManualClock {
public:
    LongPressButtonState::Scheduler scheduler() {
        return [this](std::chrono::milliseconds delay, std::function<void()> fire) {
            int id = next_++;
            timers_[id] = {now_ + delay, std::move(fire)};
            // Erasing by id makes a late cancel harmless: once the timer has fired, its id is no
            // longer in the map.
            return [this, id] { timers_.erase(id); };
        };
    }
    void advance(std::chrono::milliseconds by) {
        now_ += by;
        for (auto it = timers_.begin(); it != timers_.end();) {
            // A timer due exactly now fires, so 300ms counts as a full hold. The callback is moved
            // out and its entry erased before the call, so pending() no longer counts it while it
            // runs. Timers fire in order of id, not of due time.
            if (it->second.first <= now_) {
                auto fire = std::move(it->second.second);
                it = timers_.erase(it);
                fire();
            } else {
                ++it;
            }
        }
    }
    std::size_t pending() const { return timers_.size(); }

private:
    std::chrono::milliseconds now_{0};
    int next_ = 0;
    std::map<int, std::pair<std::chrono::milliseconds, std::function<void()>>> timers_;
};

struct Recorder {
    int actions = 0;
    int menus = 0;
    // The menu callback returns this to say whether there was a menu to show. The call is counted
    // in both cases.
    bool hasMenu = true;
    std::vector<bool> highlights;
    LongPressButtonState::Callbacks callbacks() {
        return {[this] {
                    ++menus;
                    return hasMenu;
                },
                [this] { ++actions; }, [this](bool on) { highlights.push_back(on); }};
    }
};

} // namespace

TEST(ToolbarHistoryTests, LongPressCases) {
    struct Case {
        const char* name;
        bool enabled;
        std::chrono::milliseconds held;
        bool releasedInside;
        bool hasMenu;
        int actions;
        int menus;
    };
    // The limit lies between 299ms, still a click, and 300ms, a long press. Without history the
    // long press still asks for the menu once, and its release does not fall back to the action.
    const Case cases[] = {
        {"ClickInside", true, 100ms, true, true, 1, 0},
        {"ClickJustUnderTheDelay", true, 299ms, true, true, 1, 0},
        {"ReleasedOutside", true, 100ms, false, true, 0, 0},
        {"HeldShowsTheMenu", true, 300ms, true, true, 0, 1},
        {"HeldWithoutHistory", true, 300ms, true, false, 0, 1},
        {"HeldAndReleasedOutside", true, 500ms, false, true, 0, 1},
        {"Disabled", false, 100ms, true, true, 0, 0},
        {"DisabledHeld", false, 500ms, true, true, 0, 0},
    };
    for (const auto& c : cases) {
        ManualClock clock;
        Recorder recorder;
        recorder.hasMenu = c.hasMenu;
        LongPressButtonState button(clock.scheduler(), recorder.callbacks());
        button.setEnabled(c.enabled);
        button.press();
        // Checked before the release, which would otherwise hide a highlight or timer that the
        // disabled button had wrongly started.
        if (!c.enabled) {
            EXPECT_FALSE(button.isHighlighted()) << c.name;
            EXPECT_EQ(clock.pending(), 0u) << c.name;
        }
        clock.advance(c.held);
        button.release(c.releasedInside);
        EXPECT_EQ(recorder.actions, c.actions) << c.name;
        EXPECT_EQ(recorder.menus, c.menus) << c.name;
        EXPECT_FALSE(button.isHighlighted()) << c.name;
        EXPECT_EQ(clock.pending(), 0u) << c.name;
    }
}

TEST(ToolbarHistoryTests, ANewPressStartsOverAfterALongOne) {
    ManualClock clock;
    Recorder recorder;
    LongPressButtonState button(clock.scheduler(), recorder.callbacks());
    button.press();
    EXPECT_TRUE(button.isHighlighted());
    clock.advance(300ms);
    EXPECT_TRUE(button.didShowMenu());
    EXPECT_FALSE(button.isHighlighted());
    button.release(true);
    button.press();
    EXPECT_FALSE(button.didShowMenu());
    clock.advance(50ms);
    button.release(true);
    // The one action comes from the second press, released after 50ms, and the one menu from the
    // first.
    EXPECT_EQ(recorder.actions, 1);
    EXPECT_EQ(recorder.menus, 1);
}

TEST(ToolbarHistoryTests, TimerAfterTheButtonIsGoneDoesNothing) {
    ManualClock clock;
    Recorder recorder;
    auto button = std::make_unique<LongPressButtonState>(clock.scheduler(), recorder.callbacks());
    button->press();
    button.reset(); // cancels its timer
    clock.advance(1s);
    // The menu count is the telling check, since pending() is zero after a timer has fired as well
    // as after a cancel.
    EXPECT_EQ(recorder.menus, 0);
    EXPECT_EQ(clock.pending(), 0u);
}

} // namespace toolbarHistoryTests
