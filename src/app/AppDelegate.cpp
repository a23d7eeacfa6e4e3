/*
 * Decides what appears at start-up, routes files opened from the file manager or the command line,
 * and runs the steps of quitting. startupMode_ ties the first two together: an external open
 * changes it, and a waiting restoration fallback then does nothing. File manager opens gather in
 * pendingOpenURLs_ and leave as one batch after a delay, while command-line files go straight on;
 * both end in openExternal, which sorts paths in the background, hands files to the router and
 * reports failures only when nothing was shown. Windows, documents and reports are reached through
 * Ports, and tasks that use the object across a wait hold a shared pointer to it.
 */
#include "app/AppDelegate.h"

#include <sys/stat.h>

#include "app/CrashReporting.h"
#include "documents/UnopenablePath.h"
#include "platform/Log.h"
#include "platform/MainThread.h"

namespace penvarro::app {

namespace {

using model::OpenRequest;
using platform::pub;

const platform::Logger& appDelegateLog() {
    static const platform::Logger log{"com.penvarro", "AppDelegate"};
    return log;
}

const platform::Logger& eventRoutingLog() {
    static const platform::Logger log{"com.penvarro.app", "CLIEventRouting"};
    return log;
}

// An empty URL list is a valid request: new document, reopen and plain activation all send one,
// and the source tells them apart.
OpenRequest makeRequest(std::vector<platform::FileURL> urls, OpenRequest::Source source,
                        OpenRequest::Preference preference, bool wait = false) {
    OpenRequest request;
    request.urls = std::move(urls);
    request.source = source;
    request.preference = preference;
    request.cliWait = wait;
    return request;
}

} // namespace

std::string_view caseName(StartupMode mode) {
    switch (mode) {
    case StartupMode::pending: return "pending";
    case StartupMode::externalOpen: return "externalOpen";
    case StartupMode::restoreSession: return "restoreSession";
    case StartupMode::freshLaunch: return "freshLaunch";
    }
    // Reached only by a value outside the enumerators. Without a default case, the compiler can
    // warn when a new mode is not handled above.
    return "pending";
}

// The object must be owned by a shared_ptr from the start, because its methods call
// shared_from_this, which throws otherwise.
std::shared_ptr<AppDelegate> AppDelegate::create(Ports ports) {
    return std::shared_ptr<AppDelegate>(new AppDelegate(std::move(ports)));
}

AppDelegate::AppDelegate(Ports ports) : ports_(std::move(ports)) {}

AppDelegate::~AppDelegate() {
    if (restorationFallbackTask_) restorationFallbackTask_->cancel();
    if (openBatchDebounceTask_) openBatchDebounceTask_->cancel();
}

platform::Defaults& AppDelegate::defaults() const {
    return ports_.defaults ? *ports_.defaults : platform::Defaults::standard();
}

bool AppDelegate::launchOpensNewDocument() const {
    // A missing setting compares unequal, so restoring windows is the default.
    return defaults().stringForKey("launchBehavior") == std::optional<std::string>("openNewDocument");
}

bool AppDelegate::opensDocumentsInNewWindow() const {
    // Unset means false here as well, which makes external files open as tabs.
    return defaults().stringForKey("documentOpenBehavior") == std::optional<std::string>("newWindow");
}

model::OpenRequest::Preference AppDelegate::externalOpenPreference() const {
    return opensDocumentsInNewWindow() ? OpenRequest::Preference::window : OpenRequest::Preference::tab;
}

// The task copies the port's function and not this object, so it can finish after the delegate is
// gone. The follow-up runs once the open has completed, and not at all when there is no router
// port.
void AppDelegate::openDetached(model::OpenRequest request, std::function<void()> then) {
    if (!ports_.openInRouter) return;
    auto open = ports_.openInRouter;
    platform::detach([open, request = std::move(request), then = std::move(then)]() -> platform::Task<void> {
        auto work = open(request);
        co_await std::move(work);
        if (then) then();
    });
}

// --- Start-up ---

void AppDelegate::decideStartup() {
    // The log and telemetry below take the mode as it was on entry, so a start that goes on to
    // make a new document is still recorded as "pending".
    const auto documentCount = ports_.documents().size();
    appDelegateLog().notice("[Lifecycle] applicationDidFinishLaunching — documents.count={}, startupMode={}",
                            documentCount, pub(caseName(startupMode_)));
    ports_.captureTelemetry(
        "app.launched",
        {{"launch_behavior", std::string(launchOpensNewDocument() ? "openNewDocument" : "restoreWindows")},
         {"startup_mode", std::string(caseName(startupMode_))}});
    switch (startupMode_) {
    case StartupMode::restoreSession: scheduleRestorationFallback(); break;
    case StartupMode::pending:
        // Documents that already exist are enough: the mode stays pending and nothing more is
        // opened.
        if (documentCount != 0) break;
        if (launchOpensNewDocument()) {
            startupMode_ = StartupMode::freshLaunch;
            appDelegateLog().notice("[Lifecycle] applicationDidFinishLaunching fallback — creating untitled");
            openDetached(makeRequest({}, OpenRequest::Source::newDocument, OpenRequest::Preference::window));
        } else {
            startupMode_ = StartupMode::restoreSession;
            scheduleRestorationFallback();
        }
        break;
    // An external open has already queued its batch, which will bring the window, so a placeholder
    // here would be one too many.
    case StartupMode::externalOpen:
    case StartupMode::freshLaunch: break;
    }
}

// Two triggers lead to the same check: the notice that restoration finished, and a timer in case
// that notice does not come. The observer is added once, while each call restarts the timer.
void AppDelegate::scheduleRestorationFallback() {
    if (!restorationFallbackObserver_) {
        auto& center = ports_.notifications ? *ports_.notifications : platform::NotificationCenter::defaultCenter();
        // This object keeps the observer, so a strong pointer in the callback could keep both
        // alive for good. The task locks again because the object may go before it runs.
        std::weak_ptr<AppDelegate> weak = weak_from_this();
        restorationFallbackObserver_ = center.addObserver(
            restorationFinishedNotification, [weak](const platform::Notification&) {
                if (!weak.lock()) return;
                platform::detach([weak]() -> platform::Task<void> {
                    if (auto self = weak.lock()) co_await self->runRestorationFallback("notification");
                });
            });
    }
    if (restorationFallbackTask_) restorationFallbackTask_->cancel();
    // The strong pointer keeps the delegate alive until the timer has run or is cancelled.
    auto self = shared_from_this();
    restorationFallbackTask_ = platform::detach(
        [self]() -> platform::Task<void> {
            co_await platform::sleepFor(self->ports_.restorationFallbackDelay);
            co_await self->runRestorationFallback("delayed-check");
        },
        platform::StartMode::Immediately);
}

platform::Task<void> AppDelegate::runRestorationFallback(std::string reason) {
    // Held in the coroutine's frame, so the object survives each suspension even if the caller
    // lets go of it.
    auto keepAlive = shared_from_this();
    if (startupMode_ != StartupMode::restoreSession) co_return;
    if (ports_.waitForUnsavedTextRestore) {
        auto restore = ports_.waitForUnsavedTextRestore();
        co_await std::move(restore);
        // Checked again because events run during the wait: files opened meanwhile set
        // externalOpen, and an empty window must not join them.
        if (startupMode_ != StartupMode::restoreSession) co_return;
    }
    // Leaves the mode, the timer and the observer as they are, so the other trigger can still
    // check again.
    if (!ports_.documents().empty() || ports_.windowCount() > 0) {
        appDelegateLog().notice("[Lifecycle] Post-restoration fallback skipped ({}) — existing document/window present",
                                pub(reason));
        co_return;
    }
    // Set before the open is awaited, so the second trigger stops at the first check and only one
    // placeholder is made.
    startupMode_ = StartupMode::freshLaunch;
    // This may run inside the delayed task itself: it was not cancelled, so it ends normally.
    if (restorationFallbackTask_) {
        // When the notice comes first, the timer is still asleep and is cancelled. When the timer
        // itself is running this, a cancel would hit the open awaited below.
        if (!restorationFallbackTask_->isFinished() && reason != "delayed-check") restorationFallbackTask_->cancel();
        restorationFallbackTask_.reset();
    }
    restorationFallbackObserver_.reset();
    appDelegateLog().notice("[Lifecycle] Post-restoration fallback ({}) — creating placeholder", pub(reason));
    if (!ports_.openInRouter) co_return;
    auto work = ports_.openInRouter(makeRequest({}, OpenRequest::Source::dockReopen, OpenRequest::Preference::window));
    co_await std::move(work);
}

void AppDelegate::reopenWithoutWindows() {
    openDetached(makeRequest({}, OpenRequest::Source::dockReopen, OpenRequest::Preference::window));
}

// --- External opens ---

std::optional<platform::FileURL> AppDelegate::urlFromOpenArgument(std::string_view pathOrURI) {
    if (!pathOrURI.empty() && pathOrURI.front() == '/') return platform::FileURL(std::filesystem::path(pathOrURI));
    if (auto url = platform::FileURL::fromURLString(pathOrURI)) return url;
    eventRoutingLog().notice("[OpenDocumentEvent] Could not parse URL from string: {}", std::string(pathOrURI));
    return std::nullopt;
}

std::vector<platform::FileURL> AppDelegate::parseOpenArguments(const std::vector<std::string>& pathsOrURIs) {
    eventRoutingLog().notice("[OpenDocumentEvent] {} descriptors", pathsOrURIs.size());
    std::vector<platform::FileURL> urls;
    for (const auto& argument : pathsOrURIs) {
        // Unreadable arguments are left out and the rest keep their order, duplicates included:
        // three arguments with one bad give two URLs.
        if (auto url = urlFromOpenArgument(argument)) urls.push_back(std::move(*url));
    }
    eventRoutingLog().notice("[OpenDocumentEvent] Parsed {} URLs from {} descriptors", urls.size(), pathsOrURIs.size());
    return urls;
}

void AppDelegate::handleOpenDocuments(const std::vector<std::string>& pathsOrURIs) {
    auto urls = parseOpenArguments(pathsOrURIs);
    appDelegateLog().notice("[FileRouting] Open request received for {} URLs", urls.size());
    if (urls.empty()) return;
    // Set at once and not when the batch leaves, so a restoration fallback that fires during the
    // delay already sees the external open. A request without a usable URL has returned above and
    // leaves the mode alone.
    startupMode_ = StartupMode::externalOpen;
    // Added before the old wait is cancelled and kept in the member, so nothing is lost: requests
    // of two and three files within the delay leave as one batch of five.
    pendingOpenURLs_.insert(pendingOpenURLs_.end(), urls.begin(), urls.end());
    if (openBatchDebounceTask_) openBatchDebounceTask_->cancel();
    auto self = shared_from_this();
    openBatchDebounceTask_ = platform::detach([self]() -> platform::Task<void> { co_await self->dispatchOpenBatch(); },
                                              platform::StartMode::Immediately);
}

platform::Task<void> AppDelegate::dispatchOpenBatch() {
    // A newer "open" cancels this wait: that task then owns the batch.
    co_await platform::sleepFor(ports_.openBatchDelay);
    // Emptied before anything is awaited, so files that arrive while this batch opens start a
    // batch of their own.
    auto urls = std::exchange(pendingOpenURLs_, {});
    // From here on the task must not be cancelled: with the handle gone, a later request cannot
    // stop this open halfway.
    openBatchDebounceTask_.reset();
    if (urls.empty()) co_return;
    appDelegateLog().notice("[FileRouting] Dispatching merged batch: {} URLs", urls.size());
    if (!ports_.openInRouter) co_return;
    auto work = openExternal(std::move(urls), OpenRequest::Source::fileManager, false);
    co_await std::move(work);
}

// Files go to the router in one request, then folders one at a time, and only then is each file
// checked for a window. Callers must have made sure that openInRouter is set.
platform::Task<void> AppDelegate::openExternal(std::vector<platform::FileURL> urls, OpenRequest::Source source,
                                               bool wait) {
    auto keepAlive = shared_from_this();
    // What each path is, looked at on the background pool: a slow or network folder must not stop
    // the windows.
    struct Sorted {
        std::vector<platform::FileURL> files, folders;
        std::vector<OpenFailure> failures;
    };
    auto sort = [urls = std::move(urls)]() mutable {
        Sorted sorted;
        for (auto& url : urls) {
            struct stat info {};
            // stat follows symbolic links, so a link counts as what it points to. When it fails,
            // as for a missing path, the entry goes with the files and gets its reason later.
            const bool exists = ::stat(url.path().c_str(), &info) == 0;
            if (exists && (S_ISDIR(info.st_mode) || !S_ISREG(info.st_mode))) {
                // A folder the program may list takes the folder road; anything else that is not a
                // file (a socket, a device, a pipe, a folder it may not list) is never opened.
                if (auto reason = documents::unopenableReason(url.path())) {
                    sorted.failures.push_back({std::move(url), std::move(*reason)});
                } else {
                    sorted.folders.push_back(std::move(url));
                }
                continue;
            }
            // Files the router opens, or reports it cannot.
            sorted.files.push_back(std::move(url));
        }
        return sorted;
    };
    // The closure owns its URLs and touches no member, so it needs no lock while the main thread
    // goes on.
    auto sorting = platform::runInBackground(std::move(sort));
    Sorted sorted = co_await std::move(sorting);
    auto& files = sorted.files;
    auto& failures = sorted.failures;
    if (!files.empty()) {
        // The list is passed by copy because it is needed again below to see which files got a
        // window.
        auto work = ports_.openInRouter(makeRequest(files, source, externalOpenPreference(), wait));
        co_await std::move(work);
    }
    bool opened = false;
    for (const auto& folder : sorted.folders) {
        if (!ports_.openFolder) break;
        auto shown = ports_.openFolder(folder);
        if (co_await std::move(shown)) {
            opened = true;
        } else {
            failures.push_back({folder, "The folder could not be shown."});
        }
    }
    std::vector<platform::FileURL> notShown;
    for (const auto& file : files) {
        // The router's task gives no result per file here, so a window that shows the file is the
        // proof of success.
        if (ports_.isShownInWindow(file)) {
            opened = true;
        } else {
            notShown.push_back(file);
        }
    }
    if (!notShown.empty()) {
        // Why, asked of the disk in the background too.
        auto explain = [notShown = std::move(notShown)] {
            std::vector<OpenFailure> explained;
            for (const auto& file : notShown) {
                auto reason = documents::unopenableReason(file.path());
                // A file the disk check finds nothing wrong with, yet no window shows, gets the
                // general text.
                explained.push_back({file, reason.value_or("The file could not be opened.")});
            }
            return explained;
        };
        auto explaining = platform::runInBackground(std::move(explain));
        auto explained = co_await std::move(explaining);
        failures.insert(failures.end(), std::make_move_iterator(explained.begin()),
                        std::make_move_iterator(explained.end()));
    }
    // One success silences the report: of three files with one shown, the other two are not
    // reported. An empty list ends here too.
    if (opened || failures.empty()) co_return;
    // Nothing at all came of the open: never a program that only runs, with nothing on screen.
    for (const auto& failure : failures) {
        // File names are logged as private and reasons as public. This comes before the list is
        // moved into the report.
        appDelegateLog().notice("[FileRouting] Could not open {}: {}", platform::priv(failure.url.lastPathComponent()),
                                pub(failure.reason));
    }
    if (!ports_.reportOpenFailures) co_return;
    auto report = ports_.reportOpenFailures(std::move(failures));
    co_await std::move(report);
}

void AppDelegate::routeCLIFiles(std::vector<platform::FileURL> urls, bool wait) {
    appDelegateLog().notice("[FileRouting] CLI routing {} files", urls.size());
    if (!ports_.openInRouter) return;
    auto self = shared_from_this();
    platform::detach([self, urls = std::move(urls), wait]() -> platform::Task<void> {
        // Passes a copy, since the loop below needs the same URLs after the open.
        auto work = self->openExternal(urls, OpenRequest::Source::cli, wait);
        co_await std::move(work);
        if (wait) {
            for (const auto& url : urls) {
                // A file that got no window will never be closed by the user, so it is signalled
                // now; otherwise the waiting command would not return.
                if (!self->ports_.isShownInWindow(url)) self->ports_.signalFileClosed(url);
            }
        }
        // Comes after the open has finished, so the program comes forward with its files in place.
        self->ports_.activateApplication();
    });
}

void AppDelegate::handleCLIActivation() {
    openDetached(makeRequest({}, OpenRequest::Source::cliActivate, OpenRequest::Preference::window));
    // Runs without waiting for the detached open above.
    ports_.activateApplication();
}

// --- Quit ---

platform::Task<bool> AppDelegate::applicationShouldTerminate() {
    auto keepAlive = shared_from_this();
    if (ports_.saveDocumentsForQuit) {
        auto saves = ports_.saveDocumentsForQuit();
        // Saving comes first because it can still call off the quit: on false, the command line,
        // profiler and session have not been touched.
        if (!co_await std::move(saves)) co_return false;
    }
    ports_.shutDownCommandLine();
    requestProfilerStop("application_should_terminate");
    ports_.captureTelemetry("app.terminated", {{"open_window_count", static_cast<std::int64_t>(ports_.windowCount())}});
    // Written last, once the quit is certain.
    ports_.writeSession();
    co_return true;
}

} // namespace penvarro::app
