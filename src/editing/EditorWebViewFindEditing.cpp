/*
 * Turns the page bridge's callback-style calls into awaitable tasks. Every find operation fetches
 * the bridge anew, hands awaitPageCall a lambda that makes one bridge call, and awaits the
 * resulting task. A missing bridge or a failed outcome surfaces as std::runtime_error; the
 * commands drop the page's value, while the two getters pass theirs on.
 */
#include "editing/EditorWebViewFindEditing.h"

#include <stdexcept>

#include "editor/EditorWebView.h"
#include "editor/WebModuleBridge.h"

namespace penvarro::editing {

namespace {

using editor::WebModuleBridge;

// Runs one page call and answers its value; throws when the call failed or there is no page.
template <class T, class Call>
platform::Task<T> awaitPageCall(std::shared_ptr<WebModuleBridge> bridge, Call call) {
    // The bridge is taken by value, so the coroutine's frame keeps it alive until the page has
    // answered, even if the view goes away meanwhile.
    if (!bridge) throw std::runtime_error("Editor has no bridge");
    using Outcome = WebModuleBridge::Outcome<T>;
    // Capturing by reference works because `call` and `bridge` live in this coroutine's frame,
    // which stays in place while it is suspended. The callback given to the bridge copies `cont`,
    // so it does not depend on `start` still existing.
    std::function<void(platform::Continuation<Outcome>)> start = [&](platform::Continuation<Outcome> cont) {
        call(*bridge, [cont](Outcome o) { cont.resume(std::move(o)); });
    };
    auto outcome = co_await platform::withContinuation<Outcome>(std::move(start));
    // Only the message of the page's error survives into the exception.
    if (!outcome) throw std::runtime_error(outcome.error().message);
    co_return std::move(*outcome);
}

} // namespace

EditorWebViewFindEditing::EditorWebViewFindEditing(const std::shared_ptr<editor::EditorWebView>& view) : view_(view) {}

// Null stands both for a view that is gone and for a view without a bridge; awaitPageCall turns
// either into the same exception.
std::shared_ptr<WebModuleBridge> EditorWebViewFindEditing::bridge() const {
    auto view = view_.lock();
    return view ? view->bridge() : nullptr;
}

platform::Task<void> EditorWebViewFindEditing::setSearchState(bool enabled) {
    auto call = awaitPageCall<bool>(bridge(), [enabled](WebModuleBridge& b, WebModuleBridge::Done done) {
        b.setSearchState(enabled, std::move(done));
    });
    // The page's bool is discarded: an answer of false still counts as success, and only a failed
    // outcome throws.
    co_await std::move(call);
}

platform::Task<void> EditorWebViewFindEditing::updateSearchQuery(std::string search, bool caseSensitive, bool regexp,
                                                                 bool wholeWord, std::optional<std::string> replace,
                                                                 std::int64_t generation) {
    // The lambda refers to this coroutine's own by-value parameters. They stay valid because this
    // frame waits at the co_await below until the call has ended; returning the task unawaited
    // would leave the references dangling.
    auto call = awaitPageCall<bool>(bridge(), [&](WebModuleBridge& b, WebModuleBridge::Done done) {
        b.updateSearchQuery(search, caseSensitive, regexp, wholeWord, replace, generation, std::move(done));
    });
    co_await std::move(call);
}

platform::Task<void> EditorWebViewFindEditing::findNext() {
    auto call = awaitPageCall<bool>(
        bridge(), [](WebModuleBridge& b, WebModuleBridge::Completion<bool> done) { b.findNext(std::move(done)); });
    co_await std::move(call);
}

platform::Task<void> EditorWebViewFindEditing::findPrevious() {
    auto call = awaitPageCall<bool>(
        bridge(), [](WebModuleBridge& b, WebModuleBridge::Completion<bool> done) { b.findPrevious(std::move(done)); });
    co_await std::move(call);
}

platform::Task<void> EditorWebViewFindEditing::replaceNext() {
    auto call = awaitPageCall<bool>(
        bridge(), [](WebModuleBridge& b, WebModuleBridge::Done done) { b.replaceNext(std::move(done)); });
    co_await std::move(call);
}

platform::Task<void> EditorWebViewFindEditing::replaceAll() {
    auto call = awaitPageCall<bool>(
        bridge(), [](WebModuleBridge& b, WebModuleBridge::Done done) { b.replaceAll(std::move(done)); });
    co_await std::move(call);
}

platform::Task<void> EditorWebViewFindEditing::focusEditor() {
    auto call = awaitPageCall<bool>(
        bridge(), [](WebModuleBridge& b, WebModuleBridge::Done done) { b.focusEditor(std::move(done)); });
    co_await std::move(call);
}

platform::Task<FindEditing::SelectionRange> EditorWebViewFindEditing::getSelectionRange() {
    auto call = awaitPageCall<editor::EditorSelectionRange>(
        bridge(), [](WebModuleBridge& b, WebModuleBridge::Completion<editor::EditorSelectionRange> done) {
            b.getSelectionRange(std::move(done));
        });
    auto range = co_await std::move(call);
    // Converted to the interface's own range type, so callers need not know the editor's.
    co_return SelectionRange{range.from, range.to};
}

platform::Task<std::string> EditorWebViewFindEditing::getEditorText() {
    auto call = awaitPageCall<std::string>(
        bridge(),
        [](WebModuleBridge& b, WebModuleBridge::Completion<std::string> done) { b.getEditorText(std::move(done)); });
    // An empty string here is a real answer; a failure arrives as an exception, so callers can
    // tell the two apart.
    auto text = co_await std::move(call);
    co_return text;
}

} // namespace penvarro::editing
