/*
 * Turns a Git state snapshot into an ordered list of page calls: either none, or the baseline
 * followed by the diff state, both carrying the same text.
 */
#include "detail/PushGitStateCall.h"

namespace penvarro::detail {

std::vector<PushGitStateCall> PushGitStateCall::callsFor(bool pageReady,
                                                         const std::optional<platform::FileURL>& stateFileURL,
                                                         const std::optional<std::string>& headContent,
                                                         bool hasUncommittedChanges,
                                                         const std::optional<platform::FileURL>& loadedURL) {
    // Both URLs must exist before they are compared; a snapshot of another file pushes nothing.
    if (!pageReady || !stateFileURL || !loadedURL || *stateFileURL != *loadedURL) return {};
    std::string baseline = headContent.value_or(std::string());
    return {setBaseline(baseline), syncToGlobalState(*stateFileURL, hasUncommittedChanges, baseline)};
}

} // namespace penvarro::detail
