/*
 * Checks how an activity record turns text changes, saves and elapsed time into a summary event.
 * The fixture supplies both ends: a clock that moves only when a test sets it, and a sink that
 * keeps what the activity reports. A typical test makes an activity, remembers the start time,
 * places changes at offsets from it, calls captureSummary and reads the newest event. Other tests
 * read the running counters directly. No test waits on real time, so the expected seconds are
 * exact.
 */
#include <gtest/gtest.h>

#include <algorithm>

#include "documents/EditorTelemetryActivity.h"

namespace editorTelemetryActivityTests {

using namespace penvarro;
using namespace penvarro::documents;
using namespace std::chrono_literals;

namespace {

struct EditorTelemetryActivityTest : ::testing::Test {
    std::chrono::steady_clock::time_point now{std::chrono::hours(2)};
    std::vector<std::pair<std::string, platform::TelemetryProperties>> sent;

    // Both callbacks capture the fixture, so an activity must not outlive the test that made it.
    // The clock reads now at call time, which is why moving now later affects an activity that
    // already exists.
    std::unique_ptr<EditorTelemetryActivity> make(std::string_view content = "") {
        platform::TelemetryProperties file{{"file_kind", "prose"}, {"file_extension", "md"}};
        return std::make_unique<EditorTelemetryActivity>(
            file, content,
            [this](const std::string& event, const platform::TelemetryProperties& properties) {
                sent.emplace_back(event, properties);
            },
            [this] { return now; });
    }
    // The offset counts from start, not from the previous call: at(2000ms) followed by at(5000ms)
    // leaves the clock 5 s after start.
    void at(std::chrono::milliseconds offset, std::chrono::steady_clock::time_point start) { now = start + offset; }
    // A change between two texts, as the controller tells it: snapshots the record has not seen.
    static void change(EditorTelemetryActivity& activity, std::string oldText, std::string newText) {
        activity.recordContentChange(std::make_shared<const std::string>(std::move(oldText)),
                                     std::make_shared<const std::string>(std::move(newText)));
    }

    // Needs at least one sent event, because back() on an empty vector is undefined. Tests
    // therefore assert the size of sent before they use the last helpers.
    const platform::TelemetryProperty& last(const std::string& key) const { return sent.back().second.at(key); }
    std::int64_t lastInt(const std::string& key) const { return std::get<std::int64_t>(last(key).value()); }
    std::string lastString(const std::string& key) const { return std::get<std::string>(last(key).value()); }
    bool lastBool(const std::string& key) const { return std::get<bool>(last(key).value()); }
};

} // namespace

TEST_F(EditorTelemetryActivityTest, BurstsAreRunsOfChangesAtMostTenSecondsApart) {
    struct Row {
        std::vector<std::chrono::milliseconds> times;
        std::int64_t bursts;
    };
    // The limit belongs to the gap between neighbouring changes, not to the whole run. The first
    // row spans 12 s but has gaps of 5 s and 7 s, so it is one burst. A gap of exactly 10 s still
    // joins. The last row has gaps of 11, 1 and 18 s, which gives three bursts.
    const Row rows[] = {
        {{0ms, 5000ms, 12000ms}, 1},
        {{0ms, 10500ms}, 2},
        {{0ms, 10000ms}, 1},
        {{0ms, 11000ms, 12000ms, 30000ms}, 3},
    };
    for (const auto& row : rows) {
        auto activity = make("a");
        // The clock is not reset between rows, so each row measures from where the previous one
        // stopped.
        const auto start = now;
        std::string text = "a";
        for (auto t : row.times) {
            at(t, start);
            std::string next = text + "b";
            change(*activity, text, next);
            text = next;
        }
        EXPECT_EQ(activity->editBurstCount(), row.bursts) << row.times.size();
        EXPECT_EQ(activity->changeCount(), static_cast<std::int64_t>(row.times.size()));
    }
}

TEST_F(EditorTelemetryActivityTest, ShortPeriodWithNothingDoneSendsNothing) {
    auto activity = make("abc");
    const auto start = now;
    at(14400ms, start); // rounds to 14
    activity->captureSummary("close");
    EXPECT_TRUE(sent.empty());
}

TEST_F(EditorTelemetryActivityTest, FourteenAndAHalfSecondsRoundToFifteenAndReport) {
    auto activity = make("abc");
    const auto start = now;
    // Together with the 14.4 s case this pins the reporting limit to rounded seconds: 14.5 s
    // becomes 15 and is sent even though nothing was edited.
    at(14500ms, start);
    activity->captureSummary("close");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(sent[0].first, "editor.activity_summary");
    EXPECT_EQ(lastInt("total_seconds"), 15);
    EXPECT_EQ(lastString("total_seconds_bucket"), "15-59s");
    EXPECT_EQ(lastInt("read_seconds"), 15);
    EXPECT_EQ(lastInt("edit_active_seconds"), 0);
    EXPECT_EQ(lastInt("content_change_count"), 0);
    EXPECT_TRUE(lastBool("read_only"));
    EXPECT_EQ(lastString("reason"), "close");
    EXPECT_EQ(lastString("file_kind"), "prose");
}

TEST_F(EditorTelemetryActivityTest, SummaryFigures) {
    auto activity = make("hello");
    const auto start = now;
    at(2000ms, start);
    // The lengths run 5, 11, 9, 9, so 6 units are inserted, 2 are deleted and the final length of
    // 9 still falls in the 1-9 bucket.
    change(*activity, "hello", "hello world"); // +6
    at(4000ms, start);
    change(*activity, "hello world", "hello wor"); // -2
    at(5000ms, start);
    change(*activity, "hello wor", "jello wor"); // same length: neither
    // Saves are counted by the caller raising this public counter; the activity only reports it.
    activity->saveCount += 1;
    at(20000ms, start);
    activity->captureSummary("pre_switch_save");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(lastInt("total_seconds"), 20);
    EXPECT_EQ(lastInt("edit_active_seconds"), 4); // 2 s .. 5 s, plus one
    // Reading time is what editing leaves of the total: 20 - 4 = 16.
    EXPECT_EQ(lastInt("read_seconds"), 16);
    EXPECT_EQ(lastInt("content_change_count"), 3);
    EXPECT_EQ(lastInt("edit_burst_count"), 1);
    EXPECT_EQ(lastString("inserted_chars_bucket"), "1-9");
    EXPECT_EQ(lastString("deleted_chars_bucket"), "1-9");
    EXPECT_EQ(lastInt("save_count"), 1);
    EXPECT_EQ(lastString("content_length_bucket"), "1-9");
    EXPECT_FALSE(lastBool("read_only"));
}

TEST_F(EditorTelemetryActivityTest, EqualTextsChangeNothingNotEvenTheTimes) {
    auto activity = make("same");
    change(*activity, "same", "same");
    auto a = std::make_shared<const std::string>("same");
    auto b = std::make_shared<const std::string>("same");
    // Two separate string objects with equal text, so the comparison must go by content and not by
    // pointer.
    activity->recordContentChange(a, b);
    EXPECT_EQ(activity->changeCount(), 0);
    EXPECT_EQ(activity->editActiveSeconds(), 0);
    activity->captureSummary("close");
    EXPECT_TRUE(sent.empty());
}

TEST_F(EditorTelemetryActivityTest, ASecondSummaryStartsFromZeroButKeepsTheContentLength) {
    auto activity = make(std::string(60, 'x'));
    const auto start = now;
    change(*activity, std::string(60, 'x'), std::string(120, 'x'));
    at(1000ms, start);
    // Only 1 s has passed, far below the 15 s that an idle period needs, so it is the recorded
    // change that gets this summary sent.
    activity->captureSummary("focus_lost_autosave");
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(lastInt("content_change_count"), 1);
    EXPECT_EQ(lastString("content_length_bucket"), "100-499");
    at(21000ms, start);
    activity->captureSummary("close");
    ASSERT_EQ(sent.size(), 2u);
    // The second period starts at the first summary, not at creation: 21 s - 1 s = 20 s.
    EXPECT_EQ(lastInt("total_seconds"), 20);
    EXPECT_EQ(lastInt("content_change_count"), 0);
    EXPECT_EQ(lastInt("edit_burst_count"), 0);
    EXPECT_EQ(lastString("inserted_chars_bucket"), "0");
    EXPECT_EQ(lastInt("save_count"), 0);
    // The length must come from the 120 units after the change. The original 60 would fall outside
    // this bucket.
    EXPECT_EQ(lastString("content_length_bucket"), "100-499");
}

TEST_F(EditorTelemetryActivityTest, LengthsAreCountedInUTF16Units) {
    EXPECT_EQ(EditorTelemetryActivity::utf16Length(""), 0);
    EXPECT_EQ(EditorTelemetryActivity::utf16Length("abc"), 3);
    EXPECT_EQ(EditorTelemetryActivity::utf16Length("caf\xC3\xA9"), 4);       // é: one unit
    EXPECT_EQ(EditorTelemetryActivity::utf16Length("\xE6\xBC\xA2"), 1);      // 漢: one unit
    EXPECT_EQ(EditorTelemetryActivity::utf16Length("\xF0\x9F\x98\x80!"), 3); // 😀: two units
}

// Each pair starts from the text the previous pair ended with. The lengths run 3, 4, 6, 4, 2, 3,
// so both totals end at 4. In the last pair the texts first differ in the second byte of a
// character, so a bytewise comparison would stop mid-character. Some literals are split because a
// following b or c would be read as part of the hex escape.
TEST_F(EditorTelemetryActivityTest, SnapshotChangesCountLikeWholeTexts) {
    // The shared-snapshot path finds the same lengths as measuring both texts whole.
    const std::vector<std::pair<std::string, std::string>> changes = {
        {"abc", "abXc"},
        {"abXc", "a\xF0\x9F\x98\x80"
                 "bXc"},
        {"a\xF0\x9F\x98\x80"
         "bXc",
         "a\xF0\x9F\x98\x80"
         "c"},
        {"a\xF0\x9F\x98\x80"
         "c",
         "\xC3\xA9\xC3\xA9"},
        {"\xC3\xA9\xC3\xA9", "\xC3\xA9\xC3\xA8\xC3\xA9"},
    };
    auto shared = make("abc");
    auto previous = std::make_shared<const std::string>("abc");
    // Hands over the starting snapshot, so that the first change already begins from an object the
    // activity knows.
    shared->noteCurrentText(previous);
    std::int64_t inserted = 0;
    std::int64_t deleted = 0;
    for (const auto& [from, to] : changes) {
        auto next = std::make_shared<const std::string>(to);
        shared->recordContentChange(previous, next);
        // Passes the same object on as the next old text, unlike the change helper, which builds
        // fresh strings for both sides.
        previous = next;
        // The expected figures use only the net length difference, so a replacement counts as an
        // insertion or a deletion, never both.
        const auto delta = EditorTelemetryActivity::utf16Length(to) - EditorTelemetryActivity::utf16Length(from);
        inserted += std::max<std::int64_t>(delta, 0);
        deleted += std::max<std::int64_t>(-delta, 0);
        EXPECT_EQ(shared->currentContentLength(), EditorTelemetryActivity::utf16Length(to)) << to;
        EXPECT_EQ(shared->insertedCharacters(), inserted) << to;
        EXPECT_EQ(shared->deletedCharacters(), deleted) << to;
    }
}

} // namespace editorTelemetryActivityTests
