/*
 * Pins down the rules that tie a save's reason to what may happen on disk. Each reason has a fixed
 * number and a fixed string; together with the answer of the version step it yields either a save
 * operation or the cause for writing nothing. A separate check says which reasons may put a
 * question to the user. The tests are pure table lookups and touch no files.
 */
#include <gtest/gtest.h>

#include "documents/SaveReason.h"

namespace saveReasonTests {

using namespace penvarro::documents;
using penvarro::platform::SaveOperation;

TEST(SaveReasonTests, RawValuesAndBytesAreFixed) {
    // The order matters: a row's index must equal the enumerator's number, so preSwitchSync in the
    // fourth row must be 3. Inserting or reordering a reason fails here.
    const std::vector<std::pair<SaveReason, std::string>> table = {
        {SaveReason::manualSave, "manual_save"},
        {SaveReason::idleAutosave, "idle_autosave"},
        {SaveReason::focusLostAutosave, "focus_lost_autosave"},
        {SaveReason::preSwitchSync, "pre_switch_sync"},
        {SaveReason::terminationSync, "termination_sync"},
        {SaveReason::saveAs, "save_as"},
        {SaveReason::autosaveInPlace, "autosave_in_place"},
        {SaveReason::autosaveElsewhere, "autosave_elsewhere"},
    };
    for (std::size_t i = 0; i < table.size(); ++i) {
        EXPECT_EQ(static_cast<int>(table[i].first), static_cast<int>(i));
        EXPECT_EQ(rawValue(table[i].first), table[i].second);
        EXPECT_EQ(penvarro::platform::fromRawValue<SaveReason>(table[i].second), table[i].first);
    }
    // Lookup is case-sensitive and gives no value for an unknown string, with no fallback reason.
    EXPECT_EQ(penvarro::platform::fromRawValue<SaveReason>("Manual_save"), std::nullopt);
    EXPECT_EQ(rawValue(SaveBeforeVersionUnavailableReason::addVersionFailed), "add_version_failed");
    EXPECT_EQ(penvarro::platform::fromRawValue<SaveBeforeVersionUnavailableReason>("cached_unsupported_volume"),
              SaveBeforeVersionUnavailableReason::cachedUnsupportedVolume);
}

// Every reason against every answer of the version step: which operation writes, or why
// nothing is written.
TEST(SaveReasonTests, ReasonByPolicyTable) {
    using R = SaveReason;
    const auto manual = VersionStoragePolicy::manualSaveRequired(
        SaveBeforeVersionUnavailableReason::cannotReadCurrentData);
    struct Row {
        SaveReason reason;
        SaveOperation whenVersionKept;
        std::optional<SaveOperation> whenNoVersion; // nullopt: manualSaveRequired
    };
    // Without a version only manualSave and saveAs still write. The switch and termination saves
    // use the plain save operation when allowed, but are refused here just like the autosaves.
    const Row rows[] = {
        {R::manualSave, SaveOperation::save, SaveOperation::save},
        {R::idleAutosave, SaveOperation::autosaveInPlace, std::nullopt},
        {R::focusLostAutosave, SaveOperation::autosaveInPlace, std::nullopt},
        {R::preSwitchSync, SaveOperation::save, std::nullopt},
        {R::terminationSync, SaveOperation::save, std::nullopt},
        {R::saveAs, SaveOperation::saveAs, SaveOperation::saveAs},
        {R::autosaveInPlace, SaveOperation::autosaveInPlace, std::nullopt},
        {R::autosaveElsewhere, SaveOperation::autosaveElsewhere, std::nullopt},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(std::string(rawValue(row.reason)));
        // A policy that is not known yet must give the same operation as one that allows
        // autosaving; only manualSaveRequired holds a save back.
        for (auto policy : {VersionStoragePolicy::unknown(), VersionStoragePolicy::autosaveAllowed()}) {
            // std::get throws if the decision holds a refusal instead of an operation, which also
            // fails the test.
            EXPECT_EQ(std::get<SaveOperation>(decideSaveAfterVersionStep(row.reason, policy)), row.whenVersionKept);
        }
        auto decision = decideSaveAfterVersionStep(row.reason, manual);
        if (row.whenNoVersion) {
            EXPECT_EQ(std::get<SaveOperation>(decision), *row.whenNoVersion);
        } else {
            // The refusal passes on the cause stored in the policy, so the caller can tell why
            // nothing was written.
            EXPECT_EQ(std::get<SaveBeforeVersionUnavailableReason>(decision),
                      SaveBeforeVersionUnavailableReason::cannotReadCurrentData);
        }
    }
}

TEST(SaveReasonTests, OnlySavesTheUserStartedMayAsk) {
    // preSwitchSync and terminationSync belong to this group although the table above refuses them
    // without a version: they may ask, while the four autosave reasons may not.
    EXPECT_TRUE(isUserInitiated(SaveReason::manualSave));
    EXPECT_TRUE(isUserInitiated(SaveReason::preSwitchSync));
    EXPECT_TRUE(isUserInitiated(SaveReason::terminationSync));
    EXPECT_TRUE(isUserInitiated(SaveReason::saveAs));
    EXPECT_FALSE(isUserInitiated(SaveReason::idleAutosave));
    EXPECT_FALSE(isUserInitiated(SaveReason::focusLostAutosave));
    EXPECT_FALSE(isUserInitiated(SaveReason::autosaveInPlace));
    EXPECT_FALSE(isUserInitiated(SaveReason::autosaveElsewhere));
}

TEST(SaveReasonTests, PolicyEqualityComparesReasons) {
    using Reason = SaveBeforeVersionUnavailableReason;
    EXPECT_EQ(VersionStoragePolicy::manualSaveRequired(Reason::addVersionFailed),
              VersionStoragePolicy::manualSaveRequired(Reason::addVersionFailed));
    // Two policies of the same kind still differ when their causes differ, so comparing the kind
    // alone would not be enough.
    EXPECT_FALSE(VersionStoragePolicy::manualSaveRequired(Reason::addVersionFailed) ==
                 VersionStoragePolicy::manualSaveRequired(Reason::cachedUnsupportedVolume));
    EXPECT_FALSE(VersionStoragePolicy::unknown() == VersionStoragePolicy::autosaveAllowed());
}

} // namespace saveReasonTests
