#include "git/VersionChipModel.h"

#include "VersionHistoryTestSupport.h"
#include "ScriptedAlertPresenter.h"

#include <gtest/gtest.h>

namespace versionChipModelTests {

using namespace penvarro;
using namespace penvarro::git;
using namespace penvarro::git::testing;
using editor::CompareSessionKind;
using test::runMainLoopUntil;
using namespace std::chrono_literals;

namespace {

// A document with two stored versions, a chip comparing it with the older one, and a record of
// every action the chip called.
struct VersionChipModelTest : ::testing::Test {
    VersionHistoryEnvironment env;
    FileURL url = env.write("notes.md", "now\n");
    std::shared_ptr<documents::ScriptedAlertPresenter> alerts = std::make_shared<documents::ScriptedAlertPresenter>();
    std::vector<std::string> calls;

    std::vector<VersionEntry> storeTwoVersions() {
        EXPECT_TRUE(env.service->storeSnapshot("first\n", url));
        env.clockNow += 1h;
        EXPECT_TRUE(env.service->storeSnapshot("second\n", url));
        env.service->invalidateCache(url);
        auto entries = env.service->versionEntries(url);
        EXPECT_EQ(entries.size(), 2u);
        return entries;
    }

    std::shared_ptr<VersionChipModel> makeChip(VersionChipModel::Inputs inputs) {
        VersionChipModel::Actions actions;
        actions.onPickVersion = [this](const VersionEntry& entry) { calls.push_back("pick " + entry.localizedDate); };
        actions.onRevert = [this] { calls.push_back("revert"); };
        actions.onRetry = [this] { calls.push_back("retry"); };
        actions.onDismiss = [this] { calls.push_back("dismiss"); };
        return VersionChipModel::create(std::move(inputs), std::move(actions), env.service, alerts,
                                        [this] { return env.clockNow; });
    }

    VersionChipModel::Inputs inputsComparingWith(const std::vector<VersionEntry>& versions, std::size_t index) {
        VersionChipModel::Inputs inputs;
        inputs.context.fileURL = url;
        inputs.context.baseVersionID = *StoredVersionHistoryService::archivedPersistentIdentifier(
            versions[index].fileVersion);
        inputs.context.baseVersionDate = versions[index].date;
        inputs.versions = versions;
        return inputs;
    }
};

TEST_F(VersionChipModelTest, SessionStateChoosesTheFirstPartOfTheRow) {
    using Content = VersionChipModel::Content;
    const std::vector<std::pair<std::optional<CompareSessionKind>, Content>> table{
        {std::nullopt, Content::picker},
        {CompareSessionKind::idle, Content::picker},
        {CompareSessionKind::ready, Content::picker},
        {CompareSessionKind::loading, Content::progress},
        {CompareSessionKind::partial, Content::progress},
        {CompareSessionKind::timedOut, Content::timedOut},
    };
    for (const auto& [kind, content] : table) EXPECT_EQ(VersionChipModel::contentFor(kind), content);

    // Timed out: the chip offers Retry, and the exit button leaves the compare.
    auto inputs = inputsComparingWith(storeTwoVersions(), 0);
    inputs.sessionKind = CompareSessionKind::timedOut;
    auto chip = makeChip(inputs);
    EXPECT_EQ(chip->content(), Content::timedOut);
    chip->retry();
    chip->exit();
    EXPECT_EQ(calls, (std::vector<std::string>{"retry", "dismiss"}));
    inputs.sessionKind = CompareSessionKind::ready;
    chip->update(inputs);
    EXPECT_EQ(chip->content(), Content::picker);
}

TEST_F(VersionChipModelTest, PickerMarksTheComparedVersionAndPicksAnyItem) {
    const auto versions = storeTwoVersions();
    auto chip = makeChip(inputsComparingWith(versions, 1));
    const auto items = chip->menuItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_FALSE(items[0].isCurrent);
    EXPECT_TRUE(items[1].isCurrent);
    // Each item: the date relative to now, then the date itself.
    EXPECT_EQ(items[0].title, "1 hr ago — " + versions[0].localizedDate);
    EXPECT_EQ(items[1].title, "now — " + versions[1].localizedDate);
    // The label tells the compared version's date relative to now.
    env.clockNow += 2h;
    EXPECT_EQ(chip->compareLabelText(), "Compare with 2 hr ago");
    // The current item still reports a pick.
    chip->pickVersion(1);
    chip->pickVersion(7); // no such item
    EXPECT_EQ(calls, (std::vector<std::string>{"pick " + versions[1].localizedDate}));
}

// Versions saved in the same minute would read alike: those rows tell their seconds, the others
// stay as they are.
TEST_F(VersionChipModelTest, RowsThatWouldReadAlikeTellTheirSeconds) {
    env.clockNow = std::chrono::sys_days(std::chrono::year(2027) / 3 / 14) + 10h + 5min;
    EXPECT_TRUE(env.service->storeSnapshot("first\n", url));
    env.clockNow += 1h;
    for (const char* text : {"second\n", "third\n"}) {
        env.clockNow += 7s;
        EXPECT_TRUE(env.service->storeSnapshot(text, url));
    }
    env.service->invalidateCache(url);
    const auto versions = env.service->versionEntries(url);
    ASSERT_EQ(versions.size(), 3u);
    env.clockNow += 14min;
    auto chip = makeChip(inputsComparingWith(versions, 0));
    std::vector<std::string> titles;
    for (const auto& item : chip->menuItems()) titles.push_back(item.title);
    // In the store's order (the oldest first); the test runs in a C locale. The two versions of
    // 11:05 tell their seconds, the one of 10:05 reads as before.
    const auto written = [](std::chrono::system_clock::time_point date, const char* format) {
        const auto time = std::chrono::system_clock::to_time_t(date);
        std::tm local{};
        ::localtime_r(&time, &local);
        char text[64];
        return std::string(text, std::strftime(text, sizeof text, format, &local));
    };
    EXPECT_EQ(titles, (std::vector<std::string>{"1 hr ago — " + written(versions[0].date, "%b %-d, %Y %H:%M"),
                                                "14 min ago — " + written(versions[1].date, "%b %-d, %Y %H:%M:%S"),
                                                "14 min ago — " + written(versions[2].date, "%b %-d, %Y %H:%M:%S")}));
    EXPECT_NE(titles[1], titles[2]);
}

// The chip says when its relative dates next read otherwise: the label's seconds, and an item's
// minute when that comes first; at that moment the text has moved on, and not a moment before.
TEST_F(VersionChipModelTest, TheRelativeDatesSayWhenTheyMoveOn) {
    const auto versions = storeTwoVersions(); // an hour apart; the clock stands at the newer one
    env.clockNow += 8s + 300ms;
    auto chip = makeChip(inputsComparingWith(versions, 1));
    EXPECT_EQ(chip->compareLabelText(), "Compare with 8 s ago");
    EXPECT_EQ(chip->untilDatesChange(), 700ms);
    env.clockNow += 699ms;
    EXPECT_EQ(chip->compareLabelText(), "Compare with 8 s ago");
    EXPECT_EQ(chip->untilDatesChange(), 1ms);
    env.clockNow += 1ms;
    EXPECT_EQ(chip->compareLabelText(), "Compare with 9 s ago");
    EXPECT_EQ(chip->untilDatesChange(), 1s);
    // Compared with the older one, an hour back: the newer item's seconds still tick.
    chip->update(inputsComparingWith(versions, 0));
    EXPECT_EQ(chip->compareLabelText(), "Compare with 1 hr ago");
    EXPECT_EQ(chip->untilDatesChange(), 1s);
    EXPECT_EQ(chip->menuItems()[1].title, "9 s ago — " + versions[1].localizedDate);
    env.clockNow += chip->untilDatesChange();
    EXPECT_EQ(chip->menuItems()[1].title, "10 s ago — " + versions[1].localizedDate);
    // Only the older version: its hour moves on at the second hour.
    auto inputs = inputsComparingWith(versions, 0);
    inputs.versions.resize(1);
    chip->update(inputs);
    EXPECT_EQ(chip->untilDatesChange(), 1h - 10s);
    env.clockNow += 1h - 10s;
    EXPECT_EQ(chip->compareLabelText(), "Compare with 2 hr ago");
}

TEST_F(VersionChipModelTest, AVersionNoLongerStoredMarksNothing) {
    const auto versions = storeTwoVersions();
    auto inputs = inputsComparingWith(versions, 0);
    inputs.context.baseVersionID = "not a stored identifier";
    auto chip = makeChip(inputs);
    for (const auto& item : chip->menuItems()) EXPECT_FALSE(item.isCurrent);
    // An empty list still labels the picker.
    inputs.versions.clear();
    chip->update(inputs);
    EXPECT_TRUE(chip->menuItems().empty());
    EXPECT_EQ(chip->compareLabelText().rfind("Compare with ", 0), 0u);
}

TEST_F(VersionChipModelTest, RevertAsksOnlyWhenTheDocumentIsEdited) {
    auto inputs = inputsComparingWith(storeTwoVersions(), 0);
    auto chip = makeChip(inputs);
    chip->requestRevert();
    EXPECT_EQ(calls, (std::vector<std::string>{"revert"}));
    EXPECT_TRUE(alerts->alerts().empty());

    // Edited: Cancel changes nothing, the alert's Revert reverts.
    calls.clear();
    inputs.isDocumentEdited = true;
    chip->update(inputs);
    chip->requestRevert();
    EXPECT_TRUE(chip->showRevertConfirm());
    ASSERT_EQ(alerts->alerts().size(), 1u);
    EXPECT_EQ(alerts->alerts()[0].messageText, "Revert Discards Unsaved Changes");
    EXPECT_EQ(alerts->alerts()[0].buttons, (std::vector<std::string>{"Revert", "Cancel"}));
    chip->requestRevert(); // one question at a time
    EXPECT_EQ(alerts->alerts().size(), 1u);
    ASSERT_TRUE(alerts->answer(documents::alertSecondButton));
    ASSERT_TRUE(runMainLoopUntil([&] { return !chip->showRevertConfirm(); }));
    EXPECT_TRUE(calls.empty());

    chip->requestRevert();
    ASSERT_TRUE(alerts->answer(documents::alertFirstButton));
    ASSERT_TRUE(runMainLoopUntil([&] { return !calls.empty(); }));
    EXPECT_EQ(calls, (std::vector<std::string>{"revert"}));
    EXPECT_FALSE(chip->showRevertConfirm());
}

// A version whose stored text is gone: listed as unavailable, never picked, never reverted to;
// neither is a document that may not be edited.
TEST_F(VersionChipModelTest, AnUnavailableVersionOrAReadOnlyDocumentOffersNoRevert) {
    auto versions = storeTwoVersions();
    versions[0].isAvailable = false;
    auto chip = makeChip(inputsComparingWith(versions, 1));
    const auto items = chip->menuItems();
    ASSERT_EQ(items.size(), 2u);
    EXPECT_FALSE(items[0].isAvailable);
    EXPECT_EQ(items[0].title.substr(items[0].title.size() - std::string(" — unavailable").size()), " — unavailable");
    EXPECT_TRUE(items[1].isAvailable);
    chip->pickVersion(0);
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(chip->canRevert());

    // Comparing with the unavailable one (its text went after the compare began).
    chip->update(inputsComparingWith(versions, 0));
    EXPECT_FALSE(chip->canRevert());
    chip->requestRevert();
    // Comparing with a version no longer listed.
    auto gone = inputsComparingWith(versions, 1);
    gone.context.baseVersionID = "gone";
    chip->update(gone);
    EXPECT_FALSE(chip->canRevert());
    chip->requestRevert();
    // A read-only document.
    auto readOnly = inputsComparingWith(versions, 1);
    readOnly.isReadOnly = true;
    chip->update(readOnly);
    EXPECT_FALSE(chip->canRevert());
    chip->requestRevert();
    EXPECT_TRUE(calls.empty());
    EXPECT_TRUE(alerts->alerts().empty());
}

TEST_F(VersionChipModelTest, AnAnswerAfterTheChipWentCallsNothing) {
    auto inputs = inputsComparingWith(storeTwoVersions(), 0);
    inputs.isDocumentEdited = true;
    auto chip = makeChip(inputs);
    chip->requestRevert();
    chip.reset();
    ASSERT_TRUE(alerts->answer(documents::alertFirstButton));
    ASSERT_TRUE(runMainLoopUntil([&] { return alerts->openCount() == 0; }));
    test::runMainLoopFor(std::chrono::milliseconds(50));
    EXPECT_TRUE(calls.empty());
}

} // namespace

} // namespace versionChipModelTests
