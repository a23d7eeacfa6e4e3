/*
 * Decides how each save reason is written, whether it counts as started by the user, and whether
 * it may go ahead after the version step. When the policy needs no manual save,
 * decideSaveAfterVersionStep() takes the operation from saveOperationFor(); otherwise only two
 * reasons may still write.
 */
#include "documents/SaveReason.h"

namespace penvarro::documents {

platform::SaveOperation saveOperationFor(SaveReason reason) {
    using platform::SaveOperation;
    switch (reason) {
    case SaveReason::manualSave:
    case SaveReason::preSwitchSync:
    case SaveReason::terminationSync: return SaveOperation::save;
    case SaveReason::idleAutosave:
    case SaveReason::focusLostAutosave:
    case SaveReason::autosaveInPlace: return SaveOperation::autosaveInPlace;
    case SaveReason::saveAs: return SaveOperation::saveAs;
    case SaveReason::autosaveElsewhere: return SaveOperation::autosaveElsewhere;
    }
    return SaveOperation::save;
}

bool isUserInitiated(SaveReason reason) {
    switch (reason) {
    case SaveReason::manualSave:
    case SaveReason::preSwitchSync:
    case SaveReason::terminationSync:
    case SaveReason::saveAs: return true;
    case SaveReason::idleAutosave:
    case SaveReason::focusLostAutosave:
    case SaveReason::autosaveInPlace:
    case SaveReason::autosaveElsewhere: return false;
    }
    return false;
}

std::string_view saveOperationText(platform::SaveOperation operation) {
    using platform::SaveOperation;
    switch (operation) {
    case SaveOperation::save: return "save";
    case SaveOperation::saveAs: return "save_as";
    case SaveOperation::saveTo: return "save_to";
    case SaveOperation::autosaveElsewhere: return "autosave_elsewhere";
    case SaveOperation::autosaveInPlace: return "autosave_in_place";
    }
    return "unknown";
}

SaveStepDecision decideSaveAfterVersionStep(SaveReason reason, const VersionStoragePolicy& policy) {
    if (!policy.isManualSaveRequired()) return saveOperationFor(reason);
    // An explicit Save or Save As goes ahead without a kept version. The syncs before switching
    // files or quitting stop here like the autosaves do, although isUserInitiated() is true for
    // them.
    switch (reason) {
    case SaveReason::manualSave: return platform::SaveOperation::save;
    case SaveReason::saveAs: return platform::SaveOperation::saveAs;
    // Relies on the policy holding a reason whenever it requires a manual save.
    default: return *policy.reason();
    }
}

} // namespace penvarro::documents
