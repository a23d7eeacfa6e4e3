/*
 * Chooses between two ways of opening a document: through the window router, or directly through
 * the document registry. openDocument tries the router when it may and falls back to the direct
 * open when that yields no document; the direct open does not call the router, so the two cannot
 * loop. Window restorations raise a counter that keeps opens away from the router until they
 * finish.
 */
#include "app/DocumentOpener.h"

namespace penvarro::app {

using model::OpenRequest;

DocumentOpener::DocumentOpener(Ports ports) : ports_(std::move(ports)) {}

platform::DocumentRegistry& DocumentOpener::registry() const {
    return ports_.registry ? *ports_.registry : platform::DocumentRegistry::shared();
}

void DocumentOpener::openDocument(platform::FileURL url, bool display, OpenCompletion completion) {
    // The task captures this, so the opener must stay alive until the task ends.
    platform::detach(
        [this, url = std::move(url), display, completion = std::move(completion)]() -> platform::Task<void> {
            auto work = openDocument(url, display);
            auto outcome = co_await std::move(work);
            // The open runs to its end even when nobody asked for the answer.
            if (!completion) co_return;
            if (outcome) {
                completion(outcome->document, outcome->alreadyOpen, std::nullopt);
            } else {
                completion(nullptr, false, outcome.error());
            }
        });
}

platform::Task<DocumentOpener::OpenOutcome> DocumentOpener::openDocument(platform::FileURL url, bool display) {
    // While restorations run, and for opens that show nothing, the framework's own open.
    if (restorationsInFlight_ != 0 || !display || !ports_.routerOpenReturningDocument) {
        auto work = openDocumentViaFramework(url, display);
        co_return co_await std::move(work);
    }
    OpenRequest request;
    request.urls = {url};
    request.source = OpenRequest::Source::openRecent;
    // Called without a check for an empty function, unlike the other function ports: it has a
    // default, and a replacement must be callable.
    request.preference = ports_.opensDocumentsInNewWindow() ? OpenRequest::Preference::window
                                                            : OpenRequest::Preference::tab;
    auto routed = ports_.routerOpenReturningDocument(std::move(request));
    auto result = co_await std::move(routed);
    if (result && result->document) co_return OpenOutcome(std::move(*result));
    auto work = openDocumentViaFramework(url, true);
    co_return co_await std::move(work);
}

platform::Task<DocumentOpener::OpenOutcome> DocumentOpener::openDocumentViaFramework(platform::FileURL url,
                                                                                     bool display) {
    if (!ports_.makeDocument)
        co_return OpenOutcome(platform::failure(std::string("No document type can open this file.")));
    auto opened = registry().openDocument(url, ports_.makeDocument);
    // A failed open leaves here, so showDocument is not handed a null document.
    if (!opened.document) {
        co_return OpenOutcome(platform::failure("The document “" + url.lastPathComponent() + "” could not be opened."));
    }
    if (display && ports_.showDocument) ports_.showDocument(opened.document);
    co_return OpenOutcome(OpenResult{opened.document, opened.alreadyOpen});
}

void DocumentOpener::restoreWindow(std::string identifier, platform::DocumentRestorationState state,
                                   RestoreCompletion completion) {
    auto& defaults = ports_.defaults ? *ports_.defaults : platform::Defaults::standard();
    // A missing setting differs from the named value, so restoration goes ahead. When it is
    // skipped, the completion gets neither window nor error, which sets it apart from a failure.
    if (defaults.stringForKey("launchBehavior") == std::optional<std::string>("openNewDocument") ||
        !ports_.restoreWindowViaFramework) {
        if (completion) completion(nullptr, std::nullopt);
        return;
    }
    // Raised before the call, since the port may answer before it returns. With two restorations
    // running the count goes 2, 1, 0, and opens may use the router again only at 0.
    ++restorationsInFlight_;
    ports_.restoreWindowViaFramework(std::move(identifier), std::move(state),
                                     [completion = std::move(completion)](auto window, auto error) {
                                         // Lowered before the completion runs, so an open started
                                         // from there no longer counts this restoration. The port
                                         // must answer exactly once per call to keep the count
                                         // right; the counter is static, so the callback needs no
                                         // this.
                                         --restorationsInFlight_;
                                         if (completion) completion(std::move(window), std::move(error));
                                     });
}

} // namespace penvarro::app
