#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "model/OpenRequest.h"
#include "model/SidebarSnapshot.h"
#include "model/SidebarStateSnapshot.h"
#include "platform/Async.h"
#include "platform/DocumentFramework.h"
#include "platform/FileURL.h"
#include "platform/Log.h"
#include "windows/OpenPlan.h"

namespace penvarro::windows {

// The window layer as the router drives it: documents, window controllers, tab groups and the
// front windows. The GTK window layer implements it; the router's decisions stay free of GTK.
// Main thread only.
class RouterWindowPort : public RouterWindowEnvironment {
public:
    using Controller = std::shared_ptr<state::WindowStateOwner>;
    using DocumentPtr = std::shared_ptr<platform::Document>;

    // Why the text file `url` cannot be opened (missing, a folder, unreadable), none when it can:
    // looked at on the disk off the main thread, answered on the main thread.
    virtual platform::Task<std::optional<std::string>> whyUnopenable(platform::FileURL url) = 0;
    // Opens a text file as a document without showing it (the already open one when there is
    // one), without looking at the disk. Throws std::exception with a readable message when no
    // document could be made.
    virtual DocumentPtr openDocument(const platform::FileURL& url) = 0;
    // A new untitled plain-text document, added to the document list. Throws on failure.
    virtual DocumentPtr makeUntitledDocument() = 0;
    // The open document showing `url` (standardised), or null.
    virtual DocumentPtr documentForURL(const platform::FileURL& url) const = 0;
    // The document's window controllers that are document windows, in order.
    virtual std::vector<Controller> windowControllers(const platform::Document& document) const = 0;
    // Makes the document's window controller (not shown).
    virtual void makeWindowControllers(const DocumentPtr& document) = 0;
    // Shows the document's first window in a top-level of its own when it has none.
    virtual void showWindows(const DocumentPtr& document) = 0;
    // An empty window showing the placeholder pane; null when no window could be made.
    virtual Controller makePlaceholder(const model::SidebarSnapshot& snapshot) = 0;

    // While set, new windows stand alone instead of following the desktop's tab preference.
    virtual void setStandaloneOverride(bool manual) = 0;

    virtual bool hasWindow(const Controller& controller) const = 0;
    // Adds `page`'s window to `after`'s tab group, right after `after`.
    virtual void joinTab(const Controller& after, const Controller& page) = 0;
    // Selects the window's tab and presents its top-level (it becomes key).
    virtual void present(const Controller& controller) = 0;
    // Closes a window made for a file that then could not be shown (no save prompt).
    virtual void closeWindow(const Controller& controller) = 0;

    virtual model::SidebarSnapshot captureSidebarSnapshot(const Controller& controller) const = 0;
    virtual void applySidebarStateSnapshot(const Controller& controller,
                                           const model::SidebarStateSnapshot& snapshot) = 0;
    // Shows the anchor's toolbar again when auto-hide had hidden it and the window now holds tabs.
    virtual void refreshAnchorChrome(const Controller& anchor) = 0;

    // The window's document controller: open a file (false when the previous file was not
    // saved before the switch), make an untitled document.
    virtual platform::Task<bool> openFile(const Controller& controller, const platform::FileURL& url) = 0;
    virtual platform::Task<void> createUntitledDocument(const Controller& controller) = 0;
    virtual void beginNewDocumentNamingSession(const Controller& controller, const platform::FileURL& url) = 0;
    virtual void setForceEditable(const Controller& controller, bool editable) = 0;
};

// The single entry through which open requests reach the windows: requests run one at a time
// in arrival order, each planned against the windows earlier ones made, then executed. Main
// thread only. Jobs never wait for another queued job: everything a job opens goes straight to
// the window port, never back through open / enqueue.
class WindowRouter {
public:
    using Controller = RouterWindowPort::Controller;
    using DocumentResult = std::pair<std::shared_ptr<platform::Document>, bool>;
    using PlaceholderExecutor = std::function<platform::Task<void>(model::OpenRequest::Preference, Controller)>;

    WindowRouter(const state::WindowRegistryQuerying& registry, RouterWindowPort& windows);
    WindowRouter(const WindowRouter&) = delete;
    WindowRouter& operator=(const WindowRouter&) = delete;

    // Replaces the router's own placeholder windows when set.
    PlaceholderExecutor placeholderExecutor;

    // --- Queue ---
    platform::Task<void> open(model::OpenRequest request);
    platform::Task<void> enqueue(std::function<platform::Task<void>()> job);
    platform::Task<DocumentResult> enqueueReturningDocument(std::function<platform::Task<DocumentResult>()> job);
    // True when no request is queued or running.
    bool isIdle() const { return queue_.isIdle(); }

    // --- Inside a job ---
    platform::Task<void> performOpen(model::OpenRequest request);
    // The document now open for the request's first URL (or null) and whether it was open before.
    platform::Task<DocumentResult> performOpenReturningDocument(model::OpenRequest request);
    platform::Task<void> executePlan(OpenPlan plan, model::OpenRequest request);

    // --- Planning ---
    Controller anchorWindowController() const { return planner_.anchorWindowController(); }
    void describePlan(const OpenPlan& plan, const model::OpenRequest& request) const;

    // --- Window-opening steps ---
    platform::Task<Controller> openWindowForURL(platform::FileURL url, bool standalone,
                                                std::optional<model::SidebarStateSnapshot> snapshot);
    platform::Task<Controller> openTextDocumentWindow(platform::FileURL url, bool standalone,
                                                      std::optional<model::SidebarStateSnapshot> snapshot);
    platform::Task<Controller> openFileInPlaceholderWindow(platform::FileURL url, bool standalone,
                                                           std::optional<model::SidebarStateSnapshot> snapshot);
    std::shared_ptr<platform::Document> openDocumentWithWindowControllers(const platform::FileURL& url);
    std::shared_ptr<platform::Document> openDocument(const platform::FileURL& url);
    void logBatchFailures(const std::vector<platform::FileURL>& failed, std::size_t total) const;

    // --- Tabs, placeholders, untitled documents ---
    platform::Task<void> openItemsAsTabs(std::vector<model::PlannedItem> items, std::size_t selectedIndex,
                                         OpenPlan::Anchor anchor, std::optional<model::SidebarStateSnapshot> snapshot);
    platform::Task<void> createPlaceholderWindow(model::OpenRequest::Preference preference, Controller anchor);
    // For a job of its caller's (New Window): does not queue by itself.
    platform::Task<void> openPlaceholderWindow(model::OpenRequest::Preference preference, Controller anchor);
    platform::Task<void> openUntitledDocument(model::OpenRequest::Preference preference, Controller anchor);

private:
    // Runs `job` in the queue; the depth counter tells jobs apart from callers.
    template <class R>
    platform::Task<R> runQueued(std::function<platform::Task<R>()> job);
    // Creates a window that must stand alone: the override is set only around `make`.
    template <class F>
    auto standalone(F&& make);
    platform::Task<void> executeMultipleWindows(OpenPlan plan, model::OpenRequest request);
    platform::Task<void> showUntitledStandalone(std::shared_ptr<platform::Document> document);

    RouterWindowPort& windows_;
    OpenPlanner planner_;
    platform::SerialQueue queue_;
    int runningJobs_ = 0;
};

} // namespace penvarro::windows
