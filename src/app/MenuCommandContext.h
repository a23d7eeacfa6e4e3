#pragma once

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "platform/Async.h"
#include "preview/PDFExport.h"

namespace penvarro::git {
class DiffEditing;
}

namespace penvarro::model {
class AppearanceSettings;
}

namespace penvarro::state {
class AppState;
class WindowRegistryQuerying;
class WindowStateOwner;
} // namespace penvarro::state

namespace penvarro::app {

// The live editor of a document window as the menu commands use it.
class MenuEditorTarget {
public:
    virtual ~MenuEditorTarget() = default;
    // Tells the page to wrap (or stop wrapping) long lines; does not wait for the answer.
    virtual void setSoftWrap(bool enabled) = 0;
    // The editor's diff side (diff layout, re-entering a diff).
    virtual std::shared_ptr<git::DiffEditing> diffEditing() = 0;
    // The document rendered as PDF bytes, with the pictures it had to leave out; throws with a
    // readable message when it fails.
    virtual platform::Task<preview::ExportedPDF> exportPDF() = 0;
};

// What the commands of every menu share: the application's state, the open document windows
// and the current one, the current window's live editor and the toolkit's own commands. The
// current document window is the main window, else the key window, when it is a document
// window. Free of the toolkit. Main thread only.
class MenuCommandContext {
public:
    using Window = std::shared_ptr<state::WindowStateOwner>;

    struct Ports {
        // Application-wide state (the switches, closed tabs, pinned folders, behaviour settings).
        state::AppState* appState = nullptr;
        // The appearance record (the application state's when null).
        model::AppearanceSettings* appearance = nullptr;
        // The open document windows.
        const state::WindowRegistryQuerying* registry = nullptr;
        // The current document window, or null.
        std::function<Window()> activeDocumentWindow = [] { return Window(); };
        // The window's live editor, or null.
        std::function<std::shared_ptr<MenuEditorTarget>(state::WindowStateOwner&)> liveEditor =
            [](state::WindowStateOwner&) { return std::shared_ptr<MenuEditorTarget>(); };
        // The toolkit's own commands of the menu bar ("about", "cut", "minimize", ...).
        std::function<void(std::string_view command)> toolkitCommand = [](std::string_view) {};
    };

    explicit MenuCommandContext(Ports ports) : ports_(std::move(ports)) {}

    state::AppState* appState() const { return ports_.appState; }
    const state::WindowRegistryQuerying* registry() const { return ports_.registry; }
    model::AppearanceSettings& appearance() const;
    Window currentWindow() const;
    // Every registered document window, in no particular order.
    std::vector<Window> allWindows() const;
    std::shared_ptr<MenuEditorTarget> liveEditor(state::WindowStateOwner& window) const {
        return ports_.liveEditor(window);
    }
    void toolkitCommand(std::string_view command) const { ports_.toolkitCommand(command); }

private:
    Ports ports_;
};

} // namespace penvarro::app
