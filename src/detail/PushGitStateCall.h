#pragma once

#include <optional>
#include <string>
#include <vector>

#include "platform/FileURL.h"

namespace penvarro::detail {

// One call that brings the page in line with the current file's Git state: the committed text
// as the change-marker baseline, or the file's diff state for the window's diff service.
struct PushGitStateCall {
    enum class Case { setBaseline, syncToGlobalState };
    Case kind = Case::setBaseline;
    std::optional<platform::FileURL> fileURL; // syncToGlobalState only
    bool hasUncommittedChanges = false;       // syncToGlobalState only
    std::string baseline;

    static PushGitStateCall setBaseline(std::string text) {
        return {Case::setBaseline, std::nullopt, false, std::move(text)};
    }
    static PushGitStateCall syncToGlobalState(platform::FileURL url, bool changed, std::string text) {
        return {Case::syncToGlobalState, std::move(url), changed, std::move(text)};
    }

    // What a Git state snapshot asks to push: nothing unless the page is ready and the state is
    // the loaded file's; then the baseline (empty without committed text) and the diff state.
    static std::vector<PushGitStateCall> callsFor(bool pageReady, const std::optional<platform::FileURL>& stateFileURL,
                                                  const std::optional<std::string>& headContent,
                                                  bool hasUncommittedChanges,
                                                  const std::optional<platform::FileURL>& loadedURL);

    friend bool operator==(const PushGitStateCall&, const PushGitStateCall&) = default;
};

} // namespace penvarro::detail
