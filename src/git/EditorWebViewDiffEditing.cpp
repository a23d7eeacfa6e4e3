/*
 * Carries diff requests to an editor web view that may vanish at any time. Each method locks the
 * weak view for itself. The queued commands go to the view and do nothing once it is gone, while
 * the awaited ones go to its bridge through awaitPageCall(), which turns the callback's outcome
 * into a return or an exception.
 */
#include "git/EditorWebViewDiffEditing.h"

#include <stdexcept>

#include "editor/EditorWebView.h"
#include "editor/WebModuleBridge.h"

namespace penvarro::git {

namespace {

using Outcome = editor::WebModuleBridge::Outcome<bool>;

// Runs one page call that answers nothing and throws when it failed.
template <class Call>
platform::Task<void> awaitPageCall(std::shared_ptr<editor::WebModuleBridge> bridge, Call call) {
    // A vanished view also arrives here as a null bridge, so callers handle both cases as one
    // failed call.
    if (!bridge) throw std::runtime_error("Editor has no bridge");
    // The captured references point at this coroutine's own parameters, which live until the
    // awaited call has ended.
    std::function<void(platform::Continuation<Outcome>)> start = [&](platform::Continuation<Outcome> cont) {
        call(*bridge, [cont](Outcome o) { cont.resume(std::move(o)); });
    };
    auto outcome = co_await platform::withContinuation<Outcome>(std::move(start));
    // Only success or failure counts; the bool inside a successful outcome is dropped.
    if (!outcome) throw std::runtime_error(outcome.error().message);
}

} // namespace

EditorWebViewDiffEditing::EditorWebViewDiffEditing(const std::shared_ptr<editor::EditorWebView>& view) : view_(view) {}

std::optional<editor::DiffModeType> EditorWebViewDiffEditing::diffModeType() const {
    auto view = view_.lock();
    return view ? view->diffModeType() : std::nullopt;
}

bool EditorWebViewDiffEditing::hasBridge() const {
    auto view = view_.lock();
    return view && view->bridge();
}

void EditorWebViewDiffEditing::enterDiffMode(const std::string& originalText, const std::string& filename,
                                             editor::DiffModeType mode) {
    if (auto view = view_.lock()) view->enterDiffMode(originalText, filename, mode, editor::DiffSource::git);
}

void EditorWebViewDiffEditing::exitDiffMode() {
    if (auto view = view_.lock()) view->exitDiffMode();
}

platform::Task<void> EditorWebViewDiffEditing::bridgeEnterDiffMode(std::string originalText, std::string filename,
                                                                   editor::DiffModeType mode) {
    auto view = view_.lock();
    auto bridge = view ? view->bridge() : nullptr;
    // The page may take long to answer; from here on only the bridge is kept alive, not the view.
    view.reset();
    // The texts are captured by reference, which holds because this coroutine's frame keeps them
    // through the await below.
    auto call = awaitPageCall(bridge, [&](editor::WebModuleBridge& b, editor::WebModuleBridge::Done done) {
        b.enterDiffMode(originalText, filename, mode, editor::DiffSource::git, std::move(done));
    });
    co_await std::move(call);
}

platform::Task<void> EditorWebViewDiffEditing::updateOriginalText(std::string originalText) {
    auto view = view_.lock();
    auto bridge = view ? view->bridge() : nullptr;
    view.reset();
    auto call = awaitPageCall(bridge, [&](editor::WebModuleBridge& b, editor::WebModuleBridge::Done done) {
        b.updateOriginalText(originalText, std::move(done));
    });
    co_await std::move(call);
}

platform::Task<void> EditorWebViewDiffEditing::setBaseline(std::string text) {
    auto view = view_.lock();
    auto bridge = view ? view->bridge() : nullptr;
    // As in the other page calls, the view is let go before the wait.
    view.reset();
    auto call = awaitPageCall(bridge, [&](editor::WebModuleBridge& b, editor::WebModuleBridge::Done done) {
        b.setBaseline(text, std::move(done));
    });
    co_await std::move(call);
}

} // namespace penvarro::git
