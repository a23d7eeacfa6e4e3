/*
 * Passes a session coordinator's calls on to an editor web view held only through a weak pointer,
 * and settles what a missing view means. State queries then answer false or 0, plain commands do
 * nothing, and the two coroutines throw EditorPageCallError. The coroutines wrap the view's
 * callback-style page calls so they can be awaited, and turn a failed outcome into that same
 * exception with the failure's message. Readiness comes back through a small listener object
 * subscribed to the view's events.
 */
#include "editor/EditorWebViewSessionEditor.h"

#include "editor/EditorWebView.h"

namespace penvarro::editor {

EditorWebViewSessionEditor::EditorWebViewSessionEditor(const std::shared_ptr<EditorWebView>& view) : view_(view) {}

bool EditorWebViewSessionEditor::isEditorReady() const {
    auto view = view_.lock();
    return view && view->isEditorReady();
}

bool EditorWebViewSessionEditor::isChainContinuous() const {
    auto view = view_.lock();
    return view && view->isChainContinuous();
}

std::int64_t EditorWebViewSessionEditor::currentEpoch() const {
    auto view = view_.lock();
    return view ? view->currentEpoch() : 0;
}

void EditorWebViewSessionEditor::setSyncedContent(const std::string& text) {
    if (auto view = view_.lock()) view->setSyncedContent(text);
}

void EditorWebViewSessionEditor::beginContentLoad(std::uint64_t version) {
    if (auto view = view_.lock()) view->beginContentLoad(version);
}

platform::Task<bool> EditorWebViewSessionEditor::commitContentLoad(std::string text, std::string filename,
                                                                   std::uint64_t version, EditorAppearance appearance) {
    // This strong reference lives in the coroutine frame across the co_await, so the view stays
    // alive until the page call has answered, even if its owner lets go meanwhile.
    auto view = view_.lock();
    if (!view) throw EditorPageCallError("Editor is gone");
    using Outcome = WebModuleBridge::Outcome<bool>;
    // (A std::function: the awaiter needs a default-constructible, assignable starter.)
    std::function<void(platform::Continuation<Outcome>)> start = [&](platform::Continuation<Outcome> cont) {
        view->commitContentLoad(text, filename, version, appearance.pageValues(),
                                [cont](Outcome o) { cont.resume(std::move(o)); });
    };
    auto outcome = co_await platform::withContinuation<Outcome>(std::move(start));
    // Tests whether an outcome arrived, not the bool inside it: a commit that answers false
    // returns false and throws nothing.
    if (!outcome) throw EditorPageCallError(outcome.error().message);
    co_return *outcome;
}

platform::Task<std::string> EditorWebViewSessionEditor::getEditorText() {
    auto view = view_.lock();
    if (!view) throw EditorPageCallError("Editor is gone");
    using Outcome = WebModuleBridge::Outcome<std::string>;
    std::function<void(platform::Continuation<Outcome>)> start = [&](platform::Continuation<Outcome> cont) {
        view->bridge()->getEditorText([cont](Outcome o) { cont.resume(std::move(o)); });
    };
    auto outcome = co_await platform::withContinuation<Outcome>(std::move(start));
    if (!outcome) throw EditorPageCallError(outcome.error().message);
    co_return std::move(*outcome);
}

class EditorWebViewSessionEditor::ReadyListener final : public EditorEventListener {
public:
    explicit ReadyListener(std::function<void()> handler) : handler_(std::move(handler)) {}
    void onEditorReady() override {
        // A copy: the handler may replace itself.
        auto handler = handler_;
        handler();
    }

private:
    std::function<void()> handler_;
};

void EditorWebViewSessionEditor::setReadyHandler(std::function<void()> handler) {
    // The old subscription and listener go before the checks below, so passing an empty handler,
    // or calling after the view is gone, leaves no handler registered.
    readySubscription_.unsubscribe();
    readyListener_.reset();
    auto view = view_.lock();
    if (!view || !handler) return;
    readyListener_ = std::make_shared<ReadyListener>(std::move(handler));
    readySubscription_ = view->subscribe(readyListener_);
}

void EditorWebViewSessionEditor::loadEditorPage() {
    if (auto view = view_.lock()) view->loadEditorPage();
}

} // namespace penvarro::editor
