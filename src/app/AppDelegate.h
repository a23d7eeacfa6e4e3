#pragma once

#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/OpenRequest.h"
#include "platform/Async.h"
#include "platform/Defaults.h"
#include "platform/DocumentFramework.h"
#include "platform/FileURL.h"
#include "platform/NotificationCenter.h"
#include "platform/TelemetryCapture.h"

namespace penvarro::app {

// Something given from outside that could not be opened, and why (a sentence for the user).
struct OpenFailure {
    platform::FileURL url;
    std::string reason;
};

// How the current launch is being opened. Leaves `pending` once and never returns.
enum class StartupMode { pending, externalOpen, restoreSession, freshLaunch };
std::string_view caseName(StartupMode mode);

// The application's lifecycle decisions, free of the toolkit: the start-up decision and the
// restoration fallback, external opens (the "open" signal, the command-line companion) turned
// into router requests, the Dock-style reopen and the quit chain. The GTK shell forwards its
// signals here; tests drive it directly. Main thread.
class AppDelegate : public std::enable_shared_from_this<AppDelegate> {
public:
    // Posted when the windows of the last run have been restored (or there were none).
    static constexpr const char* restorationFinishedNotification = "restoration finished";

    struct Ports {
        // The window router's open (queued behind every earlier request).
        std::function<platform::Task<void>(model::OpenRequest)> openInRouter;
        // Open documents and registered document windows.
        std::function<std::vector<std::shared_ptr<platform::Document>>()> documents = [] {
            return platform::DocumentRegistry::shared().documents();
        };
        std::function<std::size_t()> windowCount = [] { return std::size_t{0}; };
        // Brings the application forward.
        std::function<void()> activateApplication = [] {};
        // The quit's saves: the editors' edits not yet reported reach their documents, then the
        // open documents are saved (or their windows ask); false cancels the quit.
        std::function<platform::Task<bool>()> saveDocumentsForQuit;
        // The command-line companion's socket: tell waiting clients, then stop.
        std::function<void()> shutDownCommandLine = [] {};
        // Whether a window shows the file, and the message that releases a command-line client
        // waiting for it.
        std::function<bool(const platform::FileURL&)> isShownInWindow = [](const platform::FileURL&) { return true; };
        std::function<void(const platform::FileURL&)> signalFileClosed = [](const platform::FileURL&) {};
        // A folder given from outside: pinned to the sidebar and shown in a document window (a
        // new placeholder window when none is open), which comes forward; false when it was not
        // shown. Queued behind every earlier open.
        std::function<platform::Task<bool>(platform::FileURL)> openFolder;
        // Tells the user what an external open could not open when it opened nothing at all,
        // on a window (a new placeholder window when none is open).
        std::function<platform::Task<void>(std::vector<OpenFailure>)> reportOpenFailures;
        // Records the windows for the next launch (after every save succeeded).
        std::function<void()> writeSession = [] {};
        // Ends once the documents whose unsaved text an earlier session kept are open, when
        // their restore has begun (at once otherwise): the window it opens is not an empty one.
        std::function<platform::Task<void>()> waitForUnsavedTextRestore;
        std::function<void(const std::string&, const platform::TelemetryProperties&)> captureTelemetry =
            [](const std::string& event, const platform::TelemetryProperties& properties) {
                platform::captureTelemetry(event, properties);
            };
        // Where "launchBehavior" and "documentOpenBehavior" are read (the standard store when null).
        platform::Defaults* defaults = nullptr;
        platform::NotificationCenter* notifications = nullptr;
        std::chrono::milliseconds openBatchDelay{100};
        std::chrono::milliseconds restorationFallbackDelay{500};
    };

    static std::shared_ptr<AppDelegate> create(Ports ports);
    ~AppDelegate();
    AppDelegate(const AppDelegate&) = delete;
    AppDelegate& operator=(const AppDelegate&) = delete;

    StartupMode startupMode() const { return startupMode_; }

    // The start-up decision of the second launch stage: logs the launch line, sends
    // "app.launched" and opens a new document, schedules the restoration fallback or does nothing.
    void decideStartup();
    // The launch behaviour: true only for the exact text "openNewDocument".
    bool launchOpensNewDocument() const;

    void scheduleRestorationFallback();
    platform::Task<void> runRestorationFallback(std::string reason);

    // --- External opens ---
    // The "open" signal: each argument is a local path or a URI; non-file URIs are logged and
    // dropped. Any URL sets the mode to externalOpen and (re)starts the batch timer. Folders
    // are pinned and shown (openFolder); sockets, devices and pipes are never opened; when
    // nothing at all could be opened the user is told why (reportOpenFailures).
    void handleOpenDocuments(const std::vector<std::string>& pathsOrURIs);
    // One argument of "open" as a file URL, or none (logged).
    static std::optional<platform::FileURL> urlFromOpenArgument(std::string_view pathOrURI);
    static std::vector<platform::FileURL> parseOpenArguments(const std::vector<std::string>& pathsOrURIs);
    // The command-line companion's open: routed, then the application comes forward. A client
    // waiting for a file no window shows once the request ran (it could not be opened) is told
    // the file closed, instead of waiting until the program quits.
    void routeCLIFiles(std::vector<platform::FileURL> urls, bool wait);
    void handleCLIActivation();
    // "documentOpenBehavior" is exactly "newWindow".
    bool opensDocumentsInNewWindow() const;
    model::OpenRequest::Preference externalOpenPreference() const;
    // A second launch without files once the application runs: an open request for a
    // placeholder window (the shell first presents or unminimizes a window when it has one).
    void reopenWithoutWindows();

    // --- Quit ---
    // The quit chain: the documents' saves, the command-line shutdown, the profiler stop,
    // "app.terminated" and the session file. False: the quit is cancelled and everything stays
    // as it was.
    platform::Task<bool> applicationShouldTerminate();

private:
    explicit AppDelegate(Ports ports);
    platform::Defaults& defaults() const;
    void openDetached(model::OpenRequest request, std::function<void()> then = {});
    platform::Task<void> dispatchOpenBatch();
    // An external open: files go to the router in one request, folders to openFolder.
    platform::Task<void> openExternal(std::vector<platform::FileURL> urls, model::OpenRequest::Source source,
                                      bool wait);

    Ports ports_;
    StartupMode startupMode_ = StartupMode::pending;
    std::optional<platform::NotificationObserver> restorationFallbackObserver_;
    std::optional<platform::DetachedTask> restorationFallbackTask_;
    std::vector<platform::FileURL> pendingOpenURLs_;
    std::optional<platform::DetachedTask> openBatchDebounceTask_;
};

} // namespace penvarro::app
