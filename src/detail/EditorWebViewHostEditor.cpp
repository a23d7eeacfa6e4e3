/*
 * Puts the host's editor interface on top of a web view: plain requests pass to the view or its
 * bridge, and calls that answer later become tasks that resume with the answer or throw
 * EditorPageCallError. create() constructs the object and then runs install(), which hooks a
 * delegate and a ready listener to the view. Both reach back through a weak owner pointer and read
 * the handlers stored here when an event arrives, so handlers may be set or replaced after
 * installation.
 */
#include "detail/EditorWebViewHostEditor.h"

#include <gdk/gdk.h>
#include <gtk/gtk.h>
#include <webkit/webkit.h>

#include "detail/EditorHostApplication.h"
#include "editor/EditorInputRules.h"
#include "editor/EditorWebView.h"
#include "editor/EditorWebViewInput.h"
#include "editor/WebModuleBridge.h"
#include "git/EditorWebViewDiffEditing.h"
#include "platform/Log.h"

namespace penvarro::detail {

namespace {

const platform::Logger& editorWebViewHostEditorLog() {
    static const platform::Logger log{"com.penvarro.app", "EditorView"};
    return log;
}

// Runs one page call through the view's bridge; throws when it failed.
template <class T, class Call>
platform::Task<T> awaitBridge(std::shared_ptr<editor::WebModuleBridge> bridge, Call call) {
    // A missing bridge counts as a failed call here, whereas requests without an answer, such as
    // applyAppearance, are silently dropped in that case.
    if (!bridge) throw EditorPageCallError("Editor has no bridge");
    using Outcome = editor::WebModuleBridge::Outcome<T>;
    // The reference captures point at the parameters, which live in the coroutine frame and so
    // outlast the wait. The frame's bridge pointer also keeps the bridge alive until the answer
    // comes.
    std::function<void(platform::Continuation<Outcome>)> start = [&](platform::Continuation<Outcome> cont) {
        call(*bridge, [cont](Outcome o) { cont.resume(std::move(o)); });
    };
    auto outcome = co_await platform::withContinuation<Outcome>(std::move(start));
    // Failure travels as a value through the callback and becomes an exception only here, on the
    // awaiting side.
    if (!outcome) throw EditorPageCallError(outcome.error().message);
    co_return std::move(*outcome);
}

} // namespace

// The owner is held weakly because the editor owns this delegate; a strong pointer back would keep
// both alive forever.
struct EditorWebViewHostEditor::Delegate : editor::EditorWebViewDelegate {
    std::weak_ptr<EditorWebViewHostEditor> owner;

    bool appKeyEquivalentHandler(unsigned keyval, unsigned keycode, unsigned modifiers) override {
        auto self = owner.lock();
        if (!self || !self->keyHandler_ || !self->view_) return false;
        // The handler is copied before the call, since it may replace or clear keyHandler_ while
        // it runs, which would destroy the function being executed.
        auto handler = self->keyHandler_;
        return handler(EditorHostApplication::keyEventFor(gtk_widget_get_display(self->view_->gtkWidget()), keyval,
                                                          keycode, modifiers));
    }
    void openLink(const std::string& url, editor::LinkOpenDisposition disposition) override {
        auto self = owner.lock();
        if (self && self->linkOpener) {
            self->linkOpener(url, disposition);
            return;
        }
        // Reached when the owner is gone as well as when no opener is set, so a link still opens.
        editor::EditorInputRules::openLinkExternally(url, disposition);
    }
    std::optional<platform::FileURL> contextMenuFileURL() override {
        auto self = owner.lock();
        return self && self->contextMenuFileURL ? self->contextMenuFileURL() : std::nullopt;
    }
    void onAppendFileActions(WebKitContextMenu* menu) override {
        auto self = owner.lock();
        if (self && self->appendFileActions) self->appendFileActions(menu);
    }
    bool acceptsURLDrops() override {
        auto self = owner.lock();
        // Subscribing turns drops on; dropping the subscription handle or destroying the listener
        // turns them off again.
        return self && !self->hostListener_.expired();
    }
};

// Separate from the host's own subscription, so the ready handler runs whether or not a host
// listener is subscribed.
struct EditorWebViewHostEditor::ReadyListener : editor::EditorEventListener {
    std::weak_ptr<EditorWebViewHostEditor> owner;
    void onEditorReady() override {
        auto self = owner.lock();
        if (!self || !self->readyHandler_) return;
        // Copied for the same reason as the key handler: the ready handler may set another one
        // while it runs.
        auto handler = self->readyHandler_;
        handler();
    }
};

// Construction takes two steps because weak_from_this() is empty until a shared_ptr owns the
// object; hooks made in the constructor would never find their owner.
std::shared_ptr<EditorWebViewHostEditor> EditorWebViewHostEditor::create(std::shared_ptr<editor::EditorWebView> view) {
    auto editor = std::shared_ptr<EditorWebViewHostEditor>(new EditorWebViewHostEditor(std::move(view)));
    editor->install();
    return editor;
}

EditorWebViewHostEditor::EditorWebViewHostEditor(std::shared_ptr<editor::EditorWebView> view)
    : view_(std::move(view)) {}

EditorWebViewHostEditor::~EditorWebViewHostEditor() = default;

void EditorWebViewHostEditor::install() {
    editor::EditorWebViewInput::attach(*view_);
    delegate_ = std::make_shared<Delegate>();
    // The owner is set before the view gets the delegate, so even the first question finds it. The
    // ready listener below follows the same order.
    delegate_->owner = weak_from_this();
    view_->setDelegate(delegate_);
    readyListener_ = std::make_shared<ReadyListener>();
    readyListener_->owner = weak_from_this();
    readySubscription_ = view_->subscribe(readyListener_);
    diffEditing_ = std::make_shared<git::EditorWebViewDiffEditing>(view_);
}

bool EditorWebViewHostEditor::isEditorReady() const {
    return view_->isEditorReady();
}
bool EditorWebViewHostEditor::isChainContinuous() const {
    return view_->isChainContinuous();
}
std::int64_t EditorWebViewHostEditor::currentEpoch() const {
    return view_->currentEpoch();
}
void EditorWebViewHostEditor::setSyncedContent(const std::string& text) {
    view_->setSyncedContent(text);
}
void EditorWebViewHostEditor::beginContentLoad(std::uint64_t version) {
    view_->beginContentLoad(version);
}

// Two kinds of bad news stay apart: a page call that failed throws, while a false answer from the
// page is returned as false. The text, filename and appearance are taken by value so that they
// live in the coroutine frame for the whole wait.
platform::Task<bool> EditorWebViewHostEditor::commitContentLoad(std::shared_ptr<const std::string> text,
                                                                std::string filename, std::uint64_t version,
                                                                editor::EditorAppearance appearance) {
    // This local copy keeps the view alive until the commit is answered, even if this object goes
    // away meanwhile; nothing after the wait touches a member.
    auto view = view_;
    using Outcome = editor::WebModuleBridge::Outcome<bool>;
    // (A std::function: the awaiter needs a default-constructible, assignable starter.)
    std::function<void(platform::Continuation<Outcome>)> start = [&](platform::Continuation<Outcome> cont) {
        view->commitContentLoad(text, filename, version, appearance.pageValues(),
                                [cont](Outcome o) { cont.resume(std::move(o)); });
    };
    auto outcome = co_await platform::withContinuation<Outcome>(std::move(start));
    if (!outcome) throw EditorPageCallError(outcome.error().message);
    co_return *outcome;
}

// The bridge is fetched once, before the wait, and held by the inner task, so the answer comes
// from the bridge that was current when the call began.
platform::Task<std::string> EditorWebViewHostEditor::getEditorText() {
    auto call = awaitBridge<std::string>(
        view_->bridge(), [](editor::WebModuleBridge& b, auto done) { b.getEditorText(std::move(done)); });
    co_return co_await std::move(call);
}

// Storing the handler does not call it, even if the page is already ready; a caller has to check
// isEditorReady() for that case.
void EditorWebViewHostEditor::setReadyHandler(std::function<void()> handler) {
    readyHandler_ = std::move(handler);
}

void EditorWebViewHostEditor::loadEditorPage() {
    view_->loadEditorPage();
}

void EditorWebViewHostEditor::giveUpReloading() {
    view_->giveUpReloading();
}

// One listener is remembered for drops, and dropping a handle clears it whichever listener it was
// made for. Release an old handle before subscribing again, or the new listener gets events but no
// drops.
std::shared_ptr<void> EditorWebViewHostEditor::subscribe(std::weak_ptr<EditorHostListener> listener) {
    hostListener_ = listener;
    auto subscription = std::make_shared<editor::EditorEventSubscription>(view_->subscribe(listener));
    // Weak, because the handle may outlive this editor; the events are then still unsubscribed,
    // and only the reset is skipped. The returned pointer holds null, yet its deleter runs when
    // the last copy goes, so do not test the handle to see whether a subscription exists.
    std::weak_ptr<EditorWebViewHostEditor> weak = weak_from_this();
    // Dropping the handle ends the events and the drops.
    return std::shared_ptr<void>(nullptr, [subscription, weak](void*) {
        subscription->unsubscribe();
        if (auto self = weak.lock()) self->hostListener_.reset();
    });
}

void EditorWebViewHostEditor::setKeyEquivalentHandler(std::function<bool(const model::KeyEvent&)> handler) {
    keyHandler_ = std::move(handler);
}

bool EditorWebViewHostEditor::desiredReadOnly() const {
    return view_->desiredReadOnly();
}
void EditorWebViewHostEditor::setReadOnly(bool readOnly) {
    view_->setReadOnly(readOnly);
}
std::optional<editor::DiffModeType> EditorWebViewHostEditor::diffModeType() const {
    return view_->diffModeType();
}

void EditorWebViewHostEditor::enterDiffMode(const std::string& originalText, const std::string& filename,
                                            editor::DiffModeType mode, editor::DiffSource source) {
    view_->enterDiffMode(originalText, filename, mode, source);
}

void EditorWebViewHostEditor::exitDiffMode() {
    view_->exitDiffMode();
}
void EditorWebViewHostEditor::reloadEditor() {
    // A web process that does not answer takes no new page either: it is ended, and every page
    // it ran loads again as after a crash, with the text the program holds.
    if (auto* webView = view_->webView(); editor::EditorWebViewInput::pageIsHung(webView)) {
        // The hang check comes first and returns, so an unresponsive page is never also sent the
        // ordinary reload below.
        editorWebViewHostEditorLog().notice("[EditorView] Ending the editor's web process, which does not answer");
        webkit_web_view_terminate_web_process(webView);
        return;
    }
    view_->reloadEditor();
}

void EditorWebViewHostEditor::holdBlockScripts(bool hold) {
    view_->setHoldsBlockScripts(hold);
}

void EditorWebViewHostEditor::applyAppearance(const editor::EditorAppearanceValues& values) {
    // Without a bridge the values are dropped and not queued here, so the caller must apply them
    // again once a page exists. The same holds for setSourceMode and scrollToHeading.
    if (auto bridge = view_->bridge()) bridge->applyAppearance(values);
}

void EditorWebViewHostEditor::setSourceMode(bool enabled) {
    if (auto bridge = view_->bridge()) bridge->setSourceMode(enabled);
}

void EditorWebViewHostEditor::scrollToHeading(const std::string& slug) {
    if (auto bridge = view_->bridge()) bridge->scrollToHeading(slug);
}

// The lambda refers to the text in this coroutine's frame, which stays alive because the call is
// awaited here. The page's bool answer is discarded, so a caller learns of trouble only through
// the exception.
platform::Task<void> EditorWebViewHostEditor::setBaseline(std::string text) {
    auto call = awaitBridge<bool>(view_->bridge(),
                                  [&](editor::WebModuleBridge& b, auto done) { b.setBaseline(text, std::move(done)); });
    co_await std::move(call);
}

// An empty result is a valid answer from the page; a failed call throws instead.
platform::Task<std::optional<std::int64_t>> EditorWebViewHostEditor::posAtCoords(double x, double y) {
    auto call = awaitBridge<std::optional<std::int64_t>>(
        view_->bridge(), [&](editor::WebModuleBridge& b, auto done) { b.posAtCoords(x, y, std::move(done)); });
    co_return co_await std::move(call);
}

void EditorWebViewHostEditor::setImageDocumentURL(std::optional<platform::FileURL> url) {
    view_->imageLoader().setCurrentDocumentURL(std::move(url));
}

void EditorWebViewHostEditor::clearImageCache() {
    view_->imageLoader().clearCache();
}

void EditorWebViewHostEditor::setImageResolver(editor::EditorImageLoader::Resolver resolver) {
    view_->imageLoader().setResolver(std::move(resolver));
}

// Hands out the one object made in install(), so callers share its state.
std::shared_ptr<git::DiffEditing> EditorWebViewHostEditor::diffEditing() {
    return diffEditing_;
}

} // namespace penvarro::detail
