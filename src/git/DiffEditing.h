#pragma once

#include <memory>
#include <optional>
#include <string>

#include "editor/EditorValueTypes.h"
#include "platform/Async.h"

namespace penvarro::git {

// What the diff service needs of the editor it keeps in the Git diff: its diff state, the
// queued diff commands of the web view and the direct page calls of its bridge. The editor
// web view provides it (EditorWebViewDiffEditing); tests record the calls.
class DiffEditing {
public:
    virtual ~DiffEditing() = default;

    // The diff layout the page shows; none outside diff mode.
    virtual std::optional<editor::DiffModeType> diffModeType() const = 0;
    // True once the page's bridge exists.
    virtual bool hasBridge() const = 0;

    // Queued until the page is ready (dropped by a page load).
    virtual void enterDiffMode(const std::string& originalText, const std::string& filename,
                               editor::DiffModeType mode) = 0;
    virtual void exitDiffMode() = 0;

    // Direct page calls; each completes when the page has answered and throws when it failed.
    virtual platform::Task<void> bridgeEnterDiffMode(std::string originalText, std::string filename,
                                                     editor::DiffModeType mode) = 0;
    virtual platform::Task<void> updateOriginalText(std::string originalText) = 0;
    virtual platform::Task<void> setBaseline(std::string text) = 0;
};

} // namespace penvarro::git
