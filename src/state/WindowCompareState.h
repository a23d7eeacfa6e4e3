#pragma once

#include <optional>
#include <unordered_map>

#include "editor/CompareContext.h"
#include "platform/FileURL.h"
#include "platform/Observation.h"
#include "state/ActiveCompareHUD.h"

namespace penvarro::state {

class WindowState;

// A window's version-compare bookkeeping: the compare context of each file, the overlay over
// the editor and the kind of the running compare session. Part of its window state, which
// owns it. Writes notify only on a real change.
class WindowCompareState {
public:
    using CompareContexts = std::unordered_map<platform::FileURL, editor::CompareContext>;

    WindowCompareState(const WindowCompareState&) = delete;
    WindowCompareState& operator=(const WindowCompareState&) = delete;

    const CompareContexts& compareContexts() const { return compareContexts_.get(); }
    void setCompareContexts(CompareContexts contexts) { compareContexts_.setIfChanged(std::move(contexts)); }
    // Sets or (with none) removes the context of `url`; notifies only on a change.
    void setCompareContext(const platform::FileURL& url, std::optional<editor::CompareContext> context);

    const ActiveCompareHUD& activeCompareHUD() const { return activeCompareHUD_.get(); }
    void setActiveCompareHUD(const ActiveCompareHUD& hud) { activeCompareHUD_.setIfChanged(hud); }

    const std::optional<editor::CompareSessionKind>& compareSessionKind() const { return compareSessionKind_.get(); }
    void setCompareSessionKind(std::optional<editor::CompareSessionKind> kind) {
        compareSessionKind_.setIfChanged(kind);
    }

    // Leaves version compare for the window's current file.
    void exitCompareForCurrentFile();

private:
    friend class WindowState;
    explicit WindowCompareState(WindowState& window) : window_(window) {}

    WindowState& window_;
    platform::Observable<CompareContexts> compareContexts_;
    platform::Observable<ActiveCompareHUD> activeCompareHUD_{ActiveCompareHUD::none()};
    platform::Observable<std::optional<editor::CompareSessionKind>> compareSessionKind_;
};

} // namespace penvarro::state
