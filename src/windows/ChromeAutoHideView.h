#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <glibmm/refptr.h>

#include "platform/Async.h"
#include "windows/ChromeAutoHide.h"

namespace Gtk {
class EventController;
class Widget;
} // namespace Gtk

namespace penvarro::model {
class AppearanceSettings;
}

namespace penvarro::platform::gtk {
class TabPage;
}

namespace penvarro::state {
class WindowState;
}

namespace penvarro::windows {

class ToolbarView;
class WindowContentViewController;

// The GTK side of a document window's reading chrome: toolbar items are hidden in place through
// the toolbar's own hidden flags (the window's toolbar refresh skips its visibility syncs while
// the chrome is hidden and runs them after each reveal, so the two never undo each other), the
// header bar's title is hidden by the tab group, and while the window qualifies, capture-phase
// pointer, scroll and click controllers on the page's top-level feed the auto-hide. The
// controllers never stop an event and act only while the page is its top-level's selected
// page. Main thread.
class ChromeAutoHideView : public NativeChromeHost {
public:
    ChromeAutoHideView(platform::gtk::TabPage& page, state::WindowState& windowState,
                       model::AppearanceSettings& appearance, WindowContentViewController& content,
                       ToolbarView& toolbar);
    ~ChromeAutoHideView() override;

    // Where the events go; set by the window controller.
    std::function<void(const ChromeScrollEvent&)> onScroll;
    std::function<void(const ChromePointerEvent&)> onPointer;
    std::function<void()> onRefreshToolbar;

    // True when the controllers sit on a top-level that no longer shows the page (it moved).
    bool controllersOnStaleWindow() const;

    // --- NativeChromeHost ---
    bool autoHideSettingOn() const override;
    bool isAlone() const override;
    bool showsFile() const override;
    bool isPDFInDarkAppearance() const override;
    model::PDFDarkModePreference pdfDarkModePreference() const override;
    bool hasWindowAndToolbar() const override;
    std::vector<std::string> toolbarItemIdentifiers() const override;
    void setToolbarItemsHidden(const std::vector<bool>& flags) override;
    bool isSidebarVisible() const override;
    void setTitleChromeHidden(bool hidden) override;
    void refreshToolbar() override;
    bool attachEventControllers() override;
    void detachEventControllers() override;
    void scheduleReadiness(std::chrono::milliseconds delay, std::function<void()> ready) override;
    void cancelReadiness() override;

private:
    bool isOwnEvent() const;
    std::optional<double> contentY(double windowX, double windowY) const;

    platform::gtk::TabPage& page_;
    state::WindowState& windowState_;
    model::AppearanceSettings& appearance_;
    WindowContentViewController& content_;
    ToolbarView& toolbar_;
    std::vector<Glib::RefPtr<Gtk::EventController>> controllers_;
    Gtk::Widget* attachedTo_ = nullptr;
    std::optional<platform::DetachedTask> readiness_;
};

} // namespace penvarro::windows
