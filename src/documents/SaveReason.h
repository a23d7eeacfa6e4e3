#pragma once

#include <cstdint>
#include <optional>
#include <string_view>
#include <variant>

#include "documents/VersionStoragePolicy.h"
#include "platform/DocumentFramework.h"
#include "platform/RawValueEnum.h"

namespace penvarro::documents {

// Why a document is being saved. The byte value is the case's position and stays fixed:
// telemetry and the quit save use the same values.
enum class SaveReason : std::uint8_t {
    manualSave = 0,
    idleAutosave = 1,
    focusLostAutosave = 2,
    preSwitchSync = 3,
    terminationSync = 4,
    saveAs = 5,
    autosaveInPlace = 6,
    autosaveElsewhere = 7,
};

// "manual_save", "idle_autosave", ... (the telemetry "save_intent").
PENVARRO_RAW_VALUES(SaveReason, {SaveReason::manualSave, "manual_save"}, {SaveReason::idleAutosave, "idle_autosave"},
                    {SaveReason::focusLostAutosave, "focus_lost_autosave"},
                    {SaveReason::preSwitchSync, "pre_switch_sync"}, {SaveReason::terminationSync, "termination_sync"},
                    {SaveReason::saveAs, "save_as"}, {SaveReason::autosaveInPlace, "autosave_in_place"},
                    {SaveReason::autosaveElsewhere, "autosave_elsewhere"})
using platform::rawValue;

// The save operation a reason writes with when a version of the previous content was kept.
platform::SaveOperation saveOperationFor(SaveReason reason);

// True for the saves the user started (Save, Save As, switching files, closing, quitting):
// only these may put a question in front of the user. Idle and focus-loss autosaves and the
// framework's automatic saves never prompt.
bool isUserInitiated(SaveReason reason);

// "save", "save_as", "save_to", "autosave_elsewhere", "autosave_in_place".
std::string_view saveOperationText(platform::SaveOperation operation);

// What the save routine does after the version step answered `policy` for `reason`: write
// with an operation, or stop with manualSaveRequired and the reason no version was kept.
using SaveStepDecision = std::variant<platform::SaveOperation, SaveBeforeVersionUnavailableReason>;
SaveStepDecision decideSaveAfterVersionStep(SaveReason reason, const VersionStoragePolicy& policy);

} // namespace penvarro::documents
