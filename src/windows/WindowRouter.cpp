/*
 * Turns requests to open files, untitled documents and placeholders into windows and tabs, one
 * queued job at a time. A public request is wrapped by runQueued, planned by the planner only when
 * its job runs, and carried out by executePlan, which picks a step by the plan's mode. Those steps
 * reach real windows through the RouterWindowPort, and the file-opening ones share
 * openWindowForURL, where a null controller means failure. Because steps suspend while files are
 * read or saved, a window is checked with hasWindow before it is presented or joined. The port's
 * standalone override is shared state, set only around the synchronous call that makes a window.
 */
#include "windows/WindowRouter.h"

#include <exception>
#include <map>
#include <set>
#include <string>

#include "model/FileItem.h"
#include "model/FileOpenability.h"
#include "model/LaunchTracer.h"

namespace penvarro::windows {

using model::OpenRequest;
using model::PlannedItem;
using platform::FileURL;
using platform::Task;
using Kind = PlannedItem::Action::Kind;
using Preference = OpenRequest::Preference;

namespace {

// The logger is built on the first call and kept for the life of the process, so it does not
// depend on the order in which static objects are initialised.
const platform::Logger& windowRouterLog() {
    static const platform::Logger log{"com.penvarro", "WindowRouter"};
    return log;
}

// Gives null both for a null handle and for a handle that is not a WindowStateOwner, so callers
// test the result before using it. A non-null result shares ownership with the handle.
WindowRouter::Controller controllerOf(const std::shared_ptr<model::WindowControllerHandle>& handle) {
    return std::dynamic_pointer_cast<state::WindowStateOwner>(handle);
}

} // namespace

// Planning and execution get the same port, so a plan is made against the windows it is then
// carried out on.
WindowRouter::WindowRouter(const state::WindowRegistryQuerying& registry, RouterWindowPort& windows)
    : windows_(windows), planner_(registry, windows) {}

// --- Queue ---

template <class R>
Task<R> WindowRouter::runQueued(std::function<Task<R>()> job) {
    // Submitted at once, so requests queue in the order they were made, whenever their callers
    // start waiting. The counter tells the window layer that a request is in flight.
    auto wrapped = [this, job = std::move(job)]() -> Task<R> {
        ++runningJobs_;
        // The guard lowers the counter when the coroutine's frame is unwound, so a job that throws
        // is uncounted just like one that finishes. Without it one failed open would leave the
        // counter raised for good.
        struct Leave {
            int& depth;
            ~Leave() { --depth; }
        } leave{runningJobs_};
        auto work = job();
        co_return co_await std::move(work);
    };
    // The wrapped coroutine reads `job` and `this` from its closure, not from its own frame, so
    // the closure is moved into the queue and must live until the job ends.
    return queue_.enqueue(std::move(wrapped));
}

// A plain function, not a coroutine: the launch mark and the queueing happen during the call
// itself. Code already running inside a job uses performOpen instead, since this would add another
// job behind the current one.
Task<void> WindowRouter::open(OpenRequest request) {
    model::LaunchTracer::shared().markOnce("WindowRouter.open ENTER (" + std::string(model::caseName(request.source)) +
                                           ")");
    return runQueued<void>([this, request = std::move(request)]() -> Task<void> {
        auto work = performOpen(request);
        co_await std::move(work);
    });
}

// Puts a caller's own job in the same queue as the opens, so it keeps its place among them and is
// counted as running in the same way.
Task<void> WindowRouter::enqueue(std::function<Task<void>()> job) {
    return runQueued<void>(std::move(job));
}

// Like enqueue, but the job's DocumentResult is handed back to whoever awaits the task.
Task<WindowRouter::DocumentResult> WindowRouter::enqueueReturningDocument(std::function<Task<DocumentResult>()> job) {
    return runQueued<DocumentResult>(std::move(job));
}

// --- Inside a job ---

void WindowRouter::describePlan(const OpenPlan& plan, const OpenRequest& request) const {
    // The qualified name picks the free function of the namespace; unqualified, the member's own
    // name would hide it.
    windows::describePlan(plan, request, windowRouterLog());
}

// The plan is made here, inside the job, and not when the request was submitted. It therefore sees
// the windows that earlier requests have opened or closed. The request is taken by value so that
// it stays valid across the suspension.
Task<void> WindowRouter::performOpen(OpenRequest request) {
    auto plan = planner_.plan(request);
    describePlan(plan, request);
    auto work = executePlan(std::move(plan), request);
    co_await std::move(work);
}

// Runs the request as performOpen does, then reports on its first URL only. With three URLs the
// other two are opened but not returned. The document is null when the URL list is empty, or when
// the port finds none for the standardized URL.
Task<WindowRouter::DocumentResult> WindowRouter::performOpenReturningDocument(OpenRequest request) {
    auto plan = planner_.plan(request);
    describePlan(plan, request);
    // Read before the plan is moved away below. It is true only when the whole plan just activates
    // windows; a mixed plan gives false even if one of its items was already open.
    const bool wasOpen = plan.mode.kind == OpenPlan::Mode::Kind::activateExistingOnly;
    auto work = executePlan(std::move(plan), request);
    co_await std::move(work);
    if (request.urls.empty()) {
        co_return DocumentResult{nullptr, false};
    }
    co_return DocumentResult{windows_.documentForURL(request.urls.front().standardized()), wasOpen};
}

// Plan and request are taken by value because the steps suspend and still need them afterwards.
// Each mode awaits its work before the job ends, so the next queued request does not start on
// half-made windows.
Task<void> WindowRouter::executePlan(OpenPlan plan, OpenRequest request) {
    using M = OpenPlan::Mode::Kind;
    switch (plan.mode.kind) {
    case M::singleWindowTabs: {
        auto work = openItemsAsTabs(std::move(plan.items), plan.selectedIndex, plan.mode.anchor,
                                    request.sidebarSnapshot);
        co_await std::move(work);
        break;
    }
    case M::singleWindowReplace: {
        if (plan.items.empty() || !plan.items.front().url) {
            break;
        }
        // This mode uses the first item only. Item and anchor are copied into locals, and holding
        // the anchor keeps its controller alive while the open is awaited.
        const auto item = plan.items.front();
        const auto anchor = plan.mode.replaced;
        // The window's document controller saves the previous file first; when that fails or
        // is declined nothing changes and the window keeps its place.
        auto opening = windows_.openFile(anchor, *item.url);
        const bool opened = co_await std::move(opening);
        // A naming session belongs to the file now shown, so none is begun when the open did not
        // happen.
        if (opened && item.startsNewDocumentNamingSession) {
            windows_.beginNewDocumentNamingSession(anchor, *item.url);
        }
        break;
    }
    case M::newUntitled: {
        // The request's anchor may be null; the step then looks for an anchor window itself.
        auto work = openUntitledDocument(plan.mode.preference, controllerOf(request.anchor()));
        co_await std::move(work);
        break;
    }
    case M::placeholder: {
        auto work = createPlaceholderWindow(plan.mode.preference, controllerOf(request.anchor()));
        co_await std::move(work);
        break;
    }
    case M::activateExistingOnly:
        // Windows are presented in item order, so with several items the last one is presented
        // last. Items whose window is gone are passed over.
        for (const auto& item : plan.items) {
            auto controller = controllerOf(item.action.window);
            if (item.action.kind == Kind::activateExisting && controller && windows_.hasWindow(controller)) {
                windows_.present(controller);
            }
        }
        break;
    case M::multipleWindows: {
        auto work = executeMultipleWindows(std::move(plan), request);
        co_await std::move(work);
        break;
    }
    }
}

// Gives each new file a window of its own and presents windows already showing a file. One failure
// does not stop the batch: if the second of three files cannot be opened, the first and third
// still get windows and the log says 1/3 failed.
Task<void> WindowRouter::executeMultipleWindows(OpenPlan plan, OpenRequest request) {
    std::vector<FileURL> failed;
    for (const auto& item : plan.items) {
        if (item.action.kind == Kind::activateExisting) {
            auto controller = controllerOf(item.action.window);
            if (controller && windows_.hasWindow(controller)) {
                windows_.present(controller);
            }
            continue;
        }
        if (item.action.kind != Kind::openStandaloneWindow || !item.url) {
            continue;
        }
        auto opening = openWindowForURL(*item.url, true, request.sidebarSnapshot);
        auto controller = co_await std::move(opening);
        // A controller without a window counts as a failure too, because there would be nothing to
        // present.
        if (!controller || !windows_.hasWindow(controller)) {
            failed.push_back(*item.url);
            continue;
        }
        if (item.startsNewDocumentNamingSession) {
            windows_.beginNewDocumentNamingSession(controller, *item.url);
        }
        windows_.present(controller);
    }
    logBatchFailures(failed, plan.items.size());
}

// --- Window-opening steps ---

template <class F>
auto WindowRouter::standalone(F&& make) {
    // The override holds only while `make` runs, so `make` must do its work synchronously; a task
    // returned from it could run after the override was cleared. The guard clears it on an
    // exception as well. It sets false instead of restoring an earlier value, so calls must not be
    // nested. The return type is deduced, so this definition has to stay above its users in the
    // file.
    windows_.setStandaloneOverride(true);
    struct Clear {
        RouterWindowPort& windows;
        ~Clear() { windows.setStandaloneOverride(false); }
    } clear{windows_};
    return make();
}

Task<WindowRouter::Controller> WindowRouter::openWindowForURL(FileURL url, bool isStandalone,
                                                              std::optional<model::SidebarStateSnapshot> snapshot) {
    // By name only: a file whose name decides nothing goes to a document window, whose read
    // looks at the file off the main thread and shows it in its viewer when it is no text.
    const auto openability = model::FileItem::forFile(url).openability();
    // Either path returns a controller that the caller still has to present or join as a tab, or
    // null when the file could not be opened.
    if (openability == model::FileOpenability::textEditor) {
        auto work = openTextDocumentWindow(url, isStandalone, snapshot);
        co_return co_await std::move(work);
    }
    auto work = openFileInPlaceholderWindow(url, isStandalone, snapshot);
    co_return co_await std::move(work);
}

Task<WindowRouter::Controller> WindowRouter::openTextDocumentWindow(
    FileURL url, bool isStandalone, std::optional<model::SidebarStateSnapshot> snapshot) {
    // The file is looked at off the main thread; the open stays queued (the window's keys wait)
    // and goes on here with the answer.
    auto looking = windows_.whyUnopenable(url);
    // An empty answer means the file can be opened. Asking before any document is made means a
    // refusal leaves no document or window to undo. The wait also has to stay outside standalone,
    // whose override must not span a suspension.
    if (const auto reason = co_await std::move(looking)) {
        windowRouterLog().error("[Route] Failed to open {}: {}", platform::priv(url.lastPathComponent()), *reason);
        co_return nullptr;
    }
    std::shared_ptr<platform::Document> document;
    if (isStandalone) {
        document = standalone([&] { return openDocumentWithWindowControllers(url); });
    } else {
        // Without the override the window is left free to be joined as a tab, which
        // openItemsAsTabs does with it.
        document = openDocumentWithWindowControllers(url);
    }
    if (!document) {
        co_return nullptr;
    }
    const auto controllers = windows_.windowControllers(*document);
    if (controllers.empty() || !controllers.front()) {
        co_return nullptr;
    }
    auto controller = controllers.front();
    if (snapshot) {
        windows_.applySidebarStateSnapshot(controller, *snapshot);
    }
    co_return controller;
}

Task<WindowRouter::Controller> WindowRouter::openFileInPlaceholderWindow(
    FileURL url, bool isStandalone, std::optional<model::SidebarStateSnapshot> snapshot) {
    Controller controller;
    if (isStandalone) {
        controller = standalone([&] { return windows_.makePlaceholder(model::SidebarSnapshot::root()); });
    } else {
        // The window starts with the root sidebar; a snapshot, if given, is applied below before
        // the file is opened.
        controller = windows_.makePlaceholder(model::SidebarSnapshot::root());
    }
    if (!controller) {
        co_return nullptr;
    }
    windows_.setForceEditable(controller, false);
    if (snapshot) {
        windows_.applySidebarStateSnapshot(controller, *snapshot);
    }
    auto opening = windows_.openFile(controller, url);
    const bool opened = co_await std::move(opening);
    if (!opened) {
        // The placeholder was made for this file alone, so it is closed again; otherwise a failed
        // open would leave an empty window behind.
        windows_.closeWindow(controller);
        co_return nullptr;
    }
    co_return controller;
}

// A document that already has window controllers is returned with them, so opening the same file
// again does not make a second set.
std::shared_ptr<platform::Document> WindowRouter::openDocumentWithWindowControllers(const FileURL& url) {
    auto document = openDocument(url);
    // No registered document may be left without a window.
    if (document && windows_.windowControllers(*document).empty()) {
        windows_.makeWindowControllers(document);
    }
    return document;
}

// Turns an exception from the port into a log entry and a null result, so one bad file in a batch
// cannot end the whole job.
std::shared_ptr<platform::Document> WindowRouter::openDocument(const FileURL& url) {
    try {
        return windows_.openDocument(url);
    } catch (const std::exception& error) {
        windowRouterLog().error("[Route] Failed to open {}: {}", platform::priv(url.lastPathComponent()), error.what());
    } catch (...) {
        windowRouterLog().error("[Route] Failed to open {}: {}", platform::priv(url.lastPathComponent()),
                                "unknown error");
    }
    return nullptr;
}

// Writes one line for the whole batch and nothing when no file failed. `total` is the number of
// planned items, including those that only activate a window: two bad files among five items give
// 2/5 and both names, separated by a comma.
void WindowRouter::logBatchFailures(const std::vector<FileURL>& failed, std::size_t total) const {
    if (failed.empty()) {
        return;
    }
    std::string names;
    for (const auto& url : failed) {
        if (!names.empty()) {
            names += ", ";
        }
        names += url.lastPathComponent();
    }
    windowRouterLog().error("[Route] Batch open: {}/{} failed — {}", failed.size(), total, platform::priv(names));
}

// --- Tabs ---

Task<void> WindowRouter::openItemsAsTabs(std::vector<PlannedItem> items, std::size_t selectedIndex,
                                         OpenPlan::Anchor anchor, std::optional<model::SidebarStateSnapshot> snapshot) {
    // Works in three phases: settle the anchor window, add the remaining items to it as tabs, then
    // present the selected window. `windowByIndex` links an item's position to its window for the
    // last phase.
    std::vector<FileURL> failed;
    std::map<std::size_t, Controller> windowByIndex;
    Controller anchorController;
    // Position of the last item tried while looking for a new anchor; empty when the plan names an
    // existing one. With items A, B and C, where A fails and B opens, it ends as 1, so the tab
    // loop skips A and B and starts its work at C.
    std::optional<std::size_t> anchorIndex;

    if (anchor.kind == OpenPlan::Anchor::Kind::existingAnchor) {
        anchorController = anchor.window;
    } else {
        // The first new file that opens becomes the anchor; a file that cannot be opened is
        // counted and the next new one is tried.
        for (std::size_t i = 0; i < items.size() && !anchorController; ++i) {
            const auto& item = items[i];
            const bool isNew = item.action.kind == Kind::openStandaloneWindow || item.action.kind == Kind::openAsTab;
            if (!isNew || !item.url) {
                continue;
            }
            // Opened as standalone, so that the new anchor gets a window of its own instead of
            // becoming a tab elsewhere.
            auto opening = openWindowForURL(*item.url, true, snapshot);
            auto controller = co_await std::move(opening);
            if (!controller || !windows_.hasWindow(controller)) {
                failed.push_back(*item.url);
                anchorIndex = i; // handled: not opened again as a tab
                continue;
            }
            anchorController = controller;
            anchorIndex = i;
            if (item.startsNewDocumentNamingSession) {
                windows_.beginNewDocumentNamingSession(controller, *item.url);
            }
        }
        if (!anchorController) {
            windowRouterLog().error("[Route] Failed to establish anchor window for batch tabs");
            logBatchFailures(failed, items.size());
            co_return;
        }
    }
    // Matters mainly for an existing anchor, which has not been checked yet: its window may have
    // gone, and then there is nothing to attach tabs to.
    if (!anchorController || !windows_.hasWindow(anchorController)) {
        windowRouterLog().error("[Route] Failed to establish anchor window for batch tabs");
        co_return;
    }
    if (anchorIndex) {
        windowByIndex[*anchorIndex] = anchorController;
    }

    // Each new tab goes after the last one this batch added, so the batch keeps its order.
    Controller lastAdded = anchorController;
    for (std::size_t i = 0; i < items.size(); ++i) {
        const auto& item = items[i];
        if (anchorIndex && i <= *anchorIndex) {
            continue; // tried while establishing the anchor
        }
        if (item.action.kind == Kind::replaceAnchor && item.url) {
            // The file goes into the anchor window itself, so no entry is made in `windowByIndex`.
            // If this item is the selected one, the last line of the method presents the anchor,
            // which is the right window. An open that fails or is declined here is not counted in
            // `failed`.
            auto opening = windows_.openFile(anchorController, *item.url);
            const bool opened = co_await std::move(opening);
            if (opened && item.startsNewDocumentNamingSession) {
                windows_.beginNewDocumentNamingSession(anchorController, *item.url);
            }
            continue;
        }
        // With an existing anchor every new item is a tab; with a new anchor, the later new
        // items were planned as tabs of it.
        const bool isNew = item.action.kind == Kind::openAsTab ||
                           (item.action.kind == Kind::openStandaloneWindow &&
                            anchor.kind == OpenPlan::Anchor::Kind::firstBecomesAnchor);
        if (!isNew || !item.url) {
            continue;
        }
        auto opening = openWindowForURL(*item.url, false, snapshot);
        auto controller = co_await std::move(opening);
        if (!controller || !windows_.hasWindow(controller)) {
            failed.push_back(*item.url);
            continue;
        }
        if (item.startsNewDocumentNamingSession) {
            windows_.beginNewDocumentNamingSession(controller, *item.url);
        }
        // The open can return a window that is already the anchor or the last tab, and a window
        // must not be joined to itself. For an anchor A and new files B and C the calls are
        // joinTab(A, B) and then joinTab(B, C), giving A, B, C; joining both to A would put C
        // before B.
        if (controller != anchorController && controller != lastAdded) {
            windows_.joinTab(lastAdded, controller);
            windows_.refreshAnchorChrome(anchorController);
            lastAdded = controller;
        }
        windowByIndex[i] = controller;
    }

    logBatchFailures(failed, items.size());
    // A selected item that only activates an existing window was never entered in `windowByIndex`,
    // so it is looked up through its own action. Other items of that kind are not presented.
    if (selectedIndex < items.size() && items[selectedIndex].action.kind == Kind::activateExisting) {
        auto controller = controllerOf(items[selectedIndex].action.window);
        if (controller && windows_.hasWindow(controller)) {
            windows_.present(controller);
        }
        co_return;
    }
    if (auto it = windowByIndex.find(selectedIndex); it != windowByIndex.end() && it->second) {
        windows_.present(it->second);
        co_return;
    }
    // Reached when the selected item has no window of its own, for example when index 2 was
    // selected but that file failed to open.
    windows_.present(anchorController);
}

// --- Placeholders and untitled documents ---

Task<void> WindowRouter::createPlaceholderWindow(Preference preference, Controller given) {
    // When set, the executor replaces this whole step, including the joining and presenting of the
    // window.
    if (placeholderExecutor) {
        auto work = placeholderExecutor(preference, given);
        co_await std::move(work);
        co_return;
    }
    auto anchor = given ? given : anchorWindowController();
    // A new placeholder takes over the sidebar of its anchor window; without an anchor it starts
    // from the root.
    const auto snapshot = anchor ? windows_.captureSidebarSnapshot(anchor) : model::SidebarSnapshot::root();
    Controller controller;
    // A tab needs something to join, so a tab request without an anchor gets a standalone window.
    const bool asTab = preference == Preference::tab && anchor;
    if (asTab) {
        controller = windows_.makePlaceholder(snapshot);
    } else {
        // A placeholder never replaces a window's file: replaceCurrent makes a window of its own.
        controller = standalone([&] { return windows_.makePlaceholder(snapshot); });
    }
    if (!controller || !windows_.hasWindow(controller)) {
        windowRouterLog().error("[Route] Placeholder window has no GTK window");
        co_return;
    }
    // If the anchor has lost its window, the placeholder is not joined but is still presented
    // below.
    if (asTab && windows_.hasWindow(anchor) && controller != anchor) {
        windows_.joinTab(anchor, controller);
        windows_.refreshAnchorChrome(anchor);
    }
    windows_.present(controller);
}

// Runs at once without queueing, unlike open(), so a caller that needs its place among other
// requests calls it from inside a job.
Task<void> WindowRouter::openPlaceholderWindow(Preference preference, Controller anchor) {
    auto work = createPlaceholderWindow(preference, std::move(anchor));
    co_await std::move(work);
}

Task<void> WindowRouter::openUntitledDocument(Preference preference, Controller given) {
    auto& tracer = model::LaunchTracer::shared();
    if (preference == Preference::replaceCurrent) {
        // Without a target window the request falls through and ends as a standalone document,
        // since the preference is not `tab`.
        auto target = given ? given : anchorWindowController();
        if (target) {
            // The document controller saves the previous file first.
            auto work = windows_.createUntitledDocument(target);
            co_await std::move(work);
            // The window may have been closed while the previous file was being saved, so it is
            // checked again after the wait.
            if (windows_.hasWindow(target)) {
                windows_.present(target);
            }
            co_return;
        }
    }
    tracer.markOnce("createUntitledDocument: makeUntitledDocument");
    std::shared_ptr<platform::Document> document;
    try {
        document = windows_.makeUntitledDocument();
    } catch (const std::exception& error) {
        windowRouterLog().error("[Route] Failed to create untitled document: {}", error.what());
        co_return;
    }
    if (!document) {
        windowRouterLog().error("[Route] Failed to create untitled document: {}", "no document was made");
        co_return;
    }

    // Asked before the window is made, because it decides whether the controllers are created with
    // or without the standalone override.
    if (preference == Preference::tab && (given || anchorWindowController())) {
        tracer.spanStart("doc.makeWindowControllers (untitled)");
        windows_.makeWindowControllers(document);
        tracer.spanEnd("doc.makeWindowControllers (untitled)");
        const auto controllers = windows_.windowControllers(*document);
        Controller created = controllers.empty() ? nullptr : controllers.front();
        if (created && windows_.hasWindow(created)) {
            // The anchor is looked up afresh after the new window exists, so the lookup may return
            // that very window; the comparison with `created` keeps it from being joined to
            // itself.
            auto anchor = given ? given : anchorWindowController();
            if (anchor && windows_.hasWindow(anchor) && anchor != created) {
                windows_.joinTab(anchor, created);
                windows_.refreshAnchorChrome(anchor);
                tracer.markOnce("First window: present (untitled tab)");
                windows_.present(created);
                co_return;
            }
        }
        // No anchor after all: the document's own window.
        tracer.markOnce("First window: doc.showWindows (untitled standalone)");
        windows_.showWindows(document);
        co_return;
    }
    auto work = showUntitledStandalone(document);
    co_await std::move(work);
}

Task<void> WindowRouter::showUntitledStandalone(std::shared_ptr<platform::Document> document) {
    auto& tracer = model::LaunchTracer::shared();
    // Only the making of the controllers needs the override; the windows are shown after it has
    // been cleared.
    standalone([&] {
        tracer.spanStart("doc.makeWindowControllers (untitled)");
        windows_.makeWindowControllers(document);
        tracer.spanEnd("doc.makeWindowControllers (untitled)");
    });
    tracer.markOnce("First window: doc.showWindows (untitled standalone)");
    windows_.showWindows(document);
    co_return;
}

} // namespace penvarro::windows
