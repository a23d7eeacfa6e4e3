#pragma once

#include <functional>
#include <memory>

#include "app/MenuCommandContext.h"
#include "detail/EditorHostPorts.h"
#include "editor/EditorValueTypes.h"
#include "platform/Async.h"
#include "platform/FileURL.h"

namespace penvarro::state {
class WindowState;
}

namespace penvarro::app {

// The commands of the View menu and the view switches of the toolbar and the editor's keys:
// the sidebar, reading mode, the layout (full width or soft wrap), the text size, PDF night
// mode, source mode, the HTML display mode, the diff and its style, and the enclosing folder.
// The appearance switches act on every window, the others on the current document window.
// Main thread only.
class ViewMenuActions : public detail::ViewCommands {
public:
    static constexpr double smallestFontSize = 11.0;
    static constexpr double largestFontSize = 24.0;
    static constexpr double defaultFontSize = 15.0;
    static constexpr double fontSizeStep = 1.0;

    struct Ports {
        // The window's toolbar shows the current state again.
        std::function<void(state::WindowStateOwner&)> refreshToolbar = [](state::WindowStateOwner&) {};
        // Asks the main menu for a validation pass.
        std::function<void()> validateMenus = [] {};
        // Shows the window's Git diff again in `mode` (the window's diff service when unset).
        std::function<platform::Task<void>(state::WindowState&, std::shared_ptr<git::DiffEditing>, platform::FileURL,
                                           editor::DiffModeType)>
            reapplyDiffStyle;
        // The window's sidebar shows or hides.
        std::function<void(state::WindowStateOwner&)> toggleSidebar = [](state::WindowStateOwner&) {};
    };

    ViewMenuActions(std::shared_ptr<const MenuCommandContext> context, Ports ports);

    // --- ViewCommands ---
    void toggleFullWidth() override;
    void toggleReadingMode() override;
    void toggleSoftWrap() override;
    void increaseFontSize() override;
    void decreaseFontSize() override;
    void resetFontSize() override;
    void refreshAllWindows() override;

    void toggleSidebar();
    void togglePDFDarkMode();
    void toggleSourceMode();
    void toggleHTMLDisplayMode();
    void toggleDiff();
    void toggleDiffStyle();
    void showEnclosingFolder();

    // The font size commands' step: increase gives the smaller of size + 1 and 24, decrease the
    // larger of size − 1 and 11 (a size that is not finite is first pulled to a bound).
    static double steppedFontSize(double size, int direction);

    // What refreshAllWindows asks of the menu (the validation's pass once the menu bar exists).
    void setMenuValidationHook(std::function<void()> hook) { ports_.validateMenus = std::move(hook); }

private:
    void applyFontSizeStep(int direction);

    std::shared_ptr<const MenuCommandContext> context_;
    Ports ports_;
};

} // namespace penvarro::app
