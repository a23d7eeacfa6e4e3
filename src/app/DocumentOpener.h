#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "model/OpenRequest.h"
#include "platform/Async.h"
#include "platform/Defaults.h"
#include "platform/DocumentFramework.h"
#include "platform/Result.h"

namespace penvarro::app {

// Opens documents into the shared document list and restores the last run's windows. Opens that
// the program did not route itself (Open Recent, window restoration) go to the window router, which
// decides the window and tab; the router in turn opens through openDocumentViaFramework,
// which never comes back into the router. Main thread.
class DocumentOpener {
public:
    struct OpenResult {
        std::shared_ptr<platform::Document> document;
        bool alreadyOpen = false;
    };
    using OpenOutcome = platform::Result<OpenResult, std::string>;
    using OpenCompletion = std::function<void(std::shared_ptr<platform::Document>, bool alreadyOpen,
                                              std::optional<std::string> error)>;
    using RestoreCompletion = std::function<void(std::shared_ptr<platform::DocumentWindowController>,
                                                 std::optional<std::string> error)>;

    struct Ports {
        // The router's queued open of a request, returning the document now open for its
        // file and whether the request only brought existing windows forward; none when the
        // router showed no document. Empty while the program's router is not there.
        std::function<platform::Task<std::optional<OpenResult>>(model::OpenRequest)> routerOpenReturningDocument;
        std::function<bool()> opensDocumentsInNewWindow = [] { return false; };
        // The document list (the shared one when null) and how a document is made for a file.
        platform::DocumentRegistry* registry = nullptr;
        platform::DocumentRegistry::DocumentFactory makeDocument;
        // Shows a document the framework opened with display (its windows).
        std::function<void(const std::shared_ptr<platform::Document>&)> showDocument;
        // The framework's own restoration of one window.
        std::function<void(std::string identifier, platform::DocumentRestorationState state, RestoreCompletion)>
            restoreWindowViaFramework;
        // Where "launchBehavior" is read (the standard store when null).
        platform::Defaults* defaults = nullptr;
    };

    explicit DocumentOpener(Ports ports);

    // An open request of the framework: answered once, on a later main-loop turn.
    void openDocument(platform::FileURL url, bool display, OpenCompletion completion);
    platform::Task<OpenOutcome> openDocument(platform::FileURL url, bool display);
    // The framework's own open: the document for the file (made and registered when new) and
    // its windows when displayed. Never enters the router.
    platform::Task<OpenOutcome> openDocumentViaFramework(platform::FileURL url, bool display);
    // Restores one window of the last run, unless the user starts with a new document.
    void restoreWindow(std::string identifier, platform::DocumentRestorationState state, RestoreCompletion completion);

    // Restorations handed to the framework and not yet finished (class-wide).
    static std::int64_t restorationsInFlight() { return restorationsInFlight_; }

private:
    platform::DocumentRegistry& registry() const;

    Ports ports_;
    static inline std::int64_t restorationsInFlight_ = 0;
};

} // namespace penvarro::app
