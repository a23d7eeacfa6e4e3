#include "editor/EditorWebView.h"

#include "editor/EditorWebViewInput.h"

#include "editor/EditorBridgeScripts.h"
#include "editor/EditorInputRules.h"
#include "editor/EditorMessageHandler.h"
#include "editor/EditorModuleCore.h"
#include "editor/EditorModuleDiff.h"
#include "editor/EditorModuleSearch.h"
#include "editor/EditorNavigationPolicy.h"
#include "editor/EditorSchemeRouter.h"
#include "editor/EditorWebViewPreferences.h"
#include "editor/NativeModuleRegistry.h"
#include "editor/SandboxFrameSchemeHandler.h"
#include "platform/Log.h"
#include "platform/MainLoopSource.h"
#include "platform/MainThread.h"

#include <gtkmm/widget.h>
#include <webkit/webkit.h>

#include <algorithm>
#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace penvarro::editor {

namespace {

const platform::Logger& editorWebViewLog() {
    static const platform::Logger log{"com.penvarro.editor", "EditorWebView"};
    return log;
}

// The delegate of a view that no holder has taken: links open outside, nothing else is answered.
class DefaultDelegate final : public EditorWebViewDelegate {
public:
    void openLink(const std::string& url, LinkOpenDisposition disposition) override {
        EditorInputRules::openLinkExternally(url, disposition);
    }
};

// The longest a released view waits for its empty page before it goes anyway.
constexpr guint retireTimeoutMilliseconds = 5000;

// Lets go of the web view of an editor that is gone (the view's last reference). A page closed
// while it still holds the editor leaves much of its memory behind in the shared web process
// (bench/open_close_pss.sh); so the editor page is first replaced by an empty one, which tears
// it down the way any navigation does, and the view goes once that load has ended, failed or
// lost its process, or after retireTimeoutMilliseconds at the latest.
void retireWebView(WebKitWebView* view) {
    if (!webkit_web_view_get_uri(view)) {
        g_object_unref(view);
        return;
    }
    struct Retiring {
        WebKitWebView* view;
        guint timeout = 0;
        static void finish(Retiring* r) {
            g_signal_handlers_disconnect_by_data(r->view, r);
            if (r->timeout) g_source_remove(r->timeout);
            // Not from inside WebKit's own notification.
            platform::addIdle(
                "EditorWebView release",
                [](gpointer o) -> gboolean {
                    g_object_unref(o);
                    return G_SOURCE_REMOVE;
                },
                r->view, nullptr, G_PRIORITY_DEFAULT);
            delete r;
        }
    };
    auto* retiring = new Retiring{view};
    g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, Retiring* r) {
                         if (event == WEBKIT_LOAD_FINISHED) Retiring::finish(r);
                     }),
                     retiring);
    g_signal_connect(view, "load-failed",
                     G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent, gchar*, GError*, Retiring* r) -> gboolean {
                         Retiring::finish(r);
                         return TRUE;
                     }),
                     retiring);
    g_signal_connect(
        view, "web-process-terminated",
        G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason, Retiring* r) { Retiring::finish(r); }),
        retiring);
    retiring->timeout = platform::addTimeout(
        "EditorWebView retire timeout", retireTimeoutMilliseconds,
        [](gpointer p) -> gboolean {
            auto* r = static_cast<Retiring*>(p);
            r->timeout = 0;
            Retiring::finish(r);
            return G_SOURCE_REMOVE;
        },
        retiring, nullptr, G_PRIORITY_DEFAULT);
    webkit_web_view_load_uri(view, "about:blank");
}

// The stand-in the page's top frame posts to, and the relay that carries its posts to the
// handler in the editor's own world: made once, for every view.
WebKitUserScript* bridgeStandInScript() {
    static WebKitUserScript* script = webkit_user_script_new(
        EditorBridgeScripts::standIn().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, nullptr, nullptr);
    return script;
}

WebKitUserScript* bridgeRelayScript() {
    static WebKitUserScript* script = webkit_user_script_new_for_world(
        EditorBridgeScripts::relay().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, std::string(EditorBridgeScripts::worldName).c_str(), nullptr,
        nullptr);
    return script;
}

} // namespace

// The first to hear each of the page's events, before any listener: the view's own state and the
// reactions that belong to the view.
class EditorWebView::Front final : public EditorEventListener {
public:
    explicit Front(EditorWebView& view) : view_(view) {}

    void onEditorReady() override { view_.markEditorReady(); }
    void onFocusChanged(bool hasFocus) override {
        if (view_.hasEditorFocus_.setIfChanged(hasFocus))
            editorWebViewLog().info("Editor page's text {} the keyboard focus", hasFocus ? "has" : "lost");
    }
    void onUndoStateChanged(EditorUndoState state) override { view_.undoState_.setIfChanged(state); }
    void onSelectionChanged(bool hasSelection) override { view_.hasTextSelection = hasSelection; }
    // File-level undo belongs to the window; it is routed by the key and undo handling.
    void onFileUndoRequested(EditorUndoDirection direction) override {
        if (auto* input = EditorWebViewInput::of(view_)) input->performFileUndo(direction);
    }
    void onLinkTapped(const std::string& url, LinkOpenDisposition disposition) override {
        if (auto delegate = view_.delegate()) delegate->openLink(url, disposition);
    }
    // The page says so once what the click did (a link it followed) has been reported.
    void onPointerReleased() override {
        if (auto* input = EditorWebViewInput::of(view_)) input->pointerReleaseHandled();
    }

private:
    // Valid while the front is called: the fan-out holds the view for each delivery.
    EditorWebView& view_;
};

// --- Signals -------------------------------------------------------------------------------

struct EditorWebView::Signals {
    static gboolean scriptMessage(WebKitUserContentManager*, JSCValue* value, WebKitScriptMessageReply* reply,
                                  gpointer data) {
        auto* self = static_cast<EditorWebView*>(data);
        // A word from the page: it takes its turns.
        if (auto* input = EditorWebViewInput::of(*self)) input->pageTookATurn();
        // The relay posts each of the page's bodies as its JSON text; anything else is no message.
        g_autofree char* body = value && jsc_value_is_string(value) ? jsc_value_to_string(value) : nullptr;
        // The handler answers before it returns; the answer is sent from here, while the
        // message's script context is certainly alive. The handler may see this view released
        // by a callback, so nothing of `self` is touched afterwards.
        auto answer = std::make_shared<std::optional<BridgeReply>>();
        self->messageHandler_->didReceiveMessage(std::string_view(body ? body : "null"),
                                                 [answer](const BridgeReply& r) { answer->emplace(r); });
        if (!*answer) answer->emplace(BridgeReply{std::nullopt, std::string("No reply")});
        const BridgeReply& r = **answer;
        if (r.errorText) {
            webkit_script_message_reply_return_error_message(reply, r.errorText->c_str());
            return TRUE;
        }
        JSCContext* context = jsc_value_get_context(value);
        JSCValue* result = nullptr;
        if (r.value) result = jsc_value_new_from_json(context, r.value->dump().c_str());
        if (!result) result = jsc_value_new_undefined(context);
        webkit_script_message_reply_return_value(reply, result);
        g_object_unref(result);
        return TRUE;
    }

    static gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer data) {
        auto* self = static_cast<EditorWebView*>(data);
        using Decision = EditorNavigationPolicy::Decision;
        switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION:
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION: {
            WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
                WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
            const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
            if (uri && EditorNavigationPolicy::forNavigationAction(uri) == Decision::allow) {
                webkit_policy_decision_use(decision);
            } else {
                webkit_policy_decision_ignore(decision);
            }
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
            auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            WebKitURIRequest* request = webkit_response_policy_decision_get_request(response);
            const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
            const bool mainFrame = webkit_response_policy_decision_is_main_frame_main_resource(response);
            // What the view cannot show is dropped: an editor never downloads.
            if (uri && EditorNavigationPolicy::forResponse(uri, mainFrame) == Decision::allow &&
                webkit_response_policy_decision_is_mime_type_supported(response)) {
                if (mainFrame) self->adoptMainPageNonce();
                webkit_policy_decision_use(decision);
            } else {
                webkit_policy_decision_ignore(decision);
            }
            return TRUE;
        }
        default: return FALSE;
        }
    }

    static void loadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer data) {
        auto* self = static_cast<EditorWebView*>(data);
        self->noteLoadProgress();
        if (event == WEBKIT_LOAD_COMMITTED) {
            const char* uri = webkit_web_view_get_uri(view);
            const bool ownLoad = std::exchange(self->expectingCommit_, false);
            if (EditorNavigationPolicy::mustReloadAfterCommit(uri ? uri : "")) {
                editorWebViewLog().error("Main frame left the editor page ({}), reloading",
                                         platform::pub(uri ? uri : ""));
                // Not from inside WebKit's own load notification.
                platform::dispatchToMain([weak = self->weak_from_this()] {
                    if (auto s = weak.lock()) s->loadEditorPage();
                });
            } else if (!ownLoad && self->isEditorReady_.get()) {
                // The page reloaded itself (or stepped through its history): a new page that has
                // not reported ready yet, whatever the old one had said. (A view that is not ready
                // is waiting already; a late commit of an overtaken load must not drop its queue.)
                self->resetForNewPage();
            }
        } else if (event == WEBKIT_LOAD_FINISHED) {
            self->cancelRequestTimer();
        }
    }

    static gboolean loadFailed(WebKitWebView*, WebKitLoadEvent, gchar*, GError* error, gpointer data) {
        // No error page: the ready timer decides what follows a failed load. A load cancelled
        // because a newer one replaced it is no failure of the newer one.
        auto* self = static_cast<EditorWebView*>(data);
        self->cancelRequestTimer();
        if (!g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED)) self->noteLoadFailed();
        return TRUE;
    }

    static void loadProgressed(WebKitWebView*, GParamSpec*, gpointer data) {
        static_cast<EditorWebView*>(data)->noteLoadProgress();
    }

    static void webProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason, gpointer data) {
        auto* self = static_cast<EditorWebView*>(data);
        self->webProcessTerminated_ = true;
        self->noteUnusable();
    }
};

// --- Construction and teardown ----------------------------------------------------------

std::chrono::milliseconds EditorWebView::readyTimeout{5000};
std::chrono::milliseconds EditorWebView::stallTimeout{60000};
std::chrono::milliseconds EditorWebView::pageRequestTimeout{60000};

WebKitWebContext* EditorWebView::sharedWebContext() {
    static WebKitWebContext* context = [] {
        // Like the previews': a page holding a huge decoded image ends its process (the editor
        // recovers) instead of taking the machine into swap.
        WebKitWebContext* c = EditorWebViewPreferences::newMemoryLimitedWebContext(memoryLimitMegabytes);
        webkit_web_context_set_cache_model(c, WEBKIT_CACHE_MODEL_DOCUMENT_VIEWER);
        EditorSchemeRouter::registerSchemes(c);
        return c;
    }();
    return context;
}

bool EditorWebView::sharesWebProcess = false;

namespace {
// Every editor made, newest last, for finding one whose web process a new editor can share.
std::vector<std::weak_ptr<EditorWebView>>& madeEditors() {
    static std::vector<std::weak_ptr<EditorWebView>> editors;
    return editors;
}

// The newest editor whose page has a web process to share: not ended, and not given up.
std::shared_ptr<EditorWebView> processToShare() {
    auto& editors = madeEditors();
    std::erase_if(editors, [](const auto& e) { return e.expired(); });
    for (auto it = editors.rbegin(); it != editors.rend(); ++it) {
        auto editor = it->lock();
        if (editor && editor->webView() && !editor->hasWebProcessTerminated() && !editor->hasGivenUpWaitingForReady() &&
            webkit_web_view_get_uri(editor->webView()) != nullptr)
            return editor;
    }
    return nullptr;
}
} // namespace

std::shared_ptr<EditorWebView> EditorWebView::create(const PreferencesConfigurator& configurePreferences) {
    platform::assertMainThread("EditorWebView::create");
    auto view = std::make_shared<EditorWebView>(Passkey{});
    view->configure(configurePreferences);
    madeEditors().push_back(view);
    editorWebViewLog().debug("Editor made; {} editors alive", liveCount());
    return view;
}

std::size_t EditorWebView::liveCount() {
    const auto& editors = madeEditors();
    return static_cast<std::size_t>(
        std::count_if(editors.begin(), editors.end(), [](const auto& editor) { return !editor.expired(); }));
}

EditorWebView::EditorWebView(Passkey) : imageLoader_(std::make_unique<EditorImageLoader>()) {}

void EditorWebView::configure(const PreferencesConfigurator& configurePreferences) {
    WebKitSettings* settings = webkit_settings_new();
    webkit_settings_set_enable_fullscreen(settings, FALSE);
    EditorWebViewPreferences::applyRenderingPolicy(settings);
    if (configurePreferences) configurePreferences(settings);

    coreModule_ = std::make_shared<EditorModuleCore>();
    diffModule_ = std::make_shared<EditorModuleDiff>();
    searchModule_ = std::make_shared<EditorModuleSearch>();
    messageHandler_ = std::make_unique<EditorMessageHandler>(
        NativeModuleRegistry(std::vector<std::shared_ptr<NativeModule>>{coreModule_, diffModule_, searchModule_}));

    // Editors keep no cookies, caches or storage on disk.
    static WebKitNetworkSession* session = webkit_network_session_new_ephemeral();
    contentManager_ = webkit_user_content_manager_new();
    // A related view shares the other's web process (and its context and network session).
    auto related = sharesWebProcess ? processToShare() : nullptr;
    if (related) {
        webProcess_ = related->webProcess_;
        webView_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "related-view", related->webView(), "settings",
                                                settings, "user-content-manager", contentManager_, nullptr));
    } else {
        webView_ = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", sharedWebContext(),
                                                "network-session", session, "settings", settings,
                                                "user-content-manager", contentManager_, nullptr));
    }
    g_object_ref_sink(webView_);
    g_object_unref(settings);
    g_object_weak_ref(
        G_OBJECT(webView_), [](gpointer, GObject*) { editorWebViewLog().info("An editor's web view was finalized"); },
        nullptr);

    g_signal_connect(webView_, "decide-policy", G_CALLBACK(Signals::decidePolicy), this);
    g_signal_connect(webView_, "load-changed", G_CALLBACK(Signals::loadChanged), this);
    g_signal_connect(webView_, "load-failed", G_CALLBACK(Signals::loadFailed), this);
    g_signal_connect(webView_, "notify::estimated-load-progress", G_CALLBACK(Signals::loadProgressed), this);
    g_signal_connect(webView_, "web-process-terminated", G_CALLBACK(Signals::webProcessTerminated), this);
    g_signal_connect(webView_, "notify::has-focus", G_CALLBACK(+[](GtkWidget* widget, GParamSpec*, gpointer) {
                         editorWebViewLog().debug("Editor web view {} the keyboard focus",
                                                  gtk_widget_has_focus(widget) ? "gained" : "lost");
                     }),
                     nullptr);
    g_signal_connect_swapped(webView_, "map", G_CALLBACK(+[](EditorWebView* self) { self->takeFocusIfWindowActive(); }),
                             this);

    // The modules deliver the page's events to this view's listeners, the view first.
    front_ = std::make_shared<Front>(*this);
    events_.setOwner(weak_from_this());
    events_.setFront(front_);
    coreModule_->events = events_;
    diffModule_->events = events_;
    searchModule_->events = events_;

    // Only the relay's world reaches the handler, and the relay is in the top frame only: the
    // sandboxed frames of the page have nothing to post to.
    const std::string handler(EditorBridgeScripts::handlerName);
    g_signal_connect(contentManager_, ("script-message-with-reply-received::" + handler).c_str(),
                     G_CALLBACK(Signals::scriptMessage), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(
        contentManager_, handler.c_str(), std::string(EditorBridgeScripts::worldName).c_str());
    webkit_user_content_manager_add_script(contentManager_, bridgeRelayScript());
    webkit_user_content_manager_add_script(contentManager_, bridgeStandInScript());

    SandboxFrameSchemeHandler::prewarmContentRuleList();
    installSandboxRuleList();

    bridge_ = std::make_shared<WebModuleBridge>(webView_);

    // The view paints no background of its own; the surrounding widget's shows through.
    const GdkRGBA transparent{0, 0, 0, 0};
    webkit_web_view_set_background_color(webView_, &transparent);

    EditorSchemeRouter::registerView(webView_, this);
    // Links from the document: web and mail links only, until a holder sets its own delegate.
    defaultDelegate_ = std::make_shared<DefaultDelegate>();
    delegate_ = defaultDelegate_;
    // Keys, undo routing, context menu, drops and the crash report.
    EditorWebViewInput::attach(*this, events_);
}

EditorWebView::~EditorWebView() {
    editorWebViewLog().debug("Editor released; {} editors alive", liveCount());
    cancelReadyTimer();
    cancelRequestTimer();
    if (watchedWindow_) {
        g_signal_handlers_disconnect_by_data(watchedWindow_, this);
        g_object_remove_weak_pointer(G_OBJECT(watchedWindow_), reinterpret_cast<gpointer*>(&watchedWindow_));
    }
    if (webView_) {
        EditorSchemeRouter::unregisterView(webView_);
        g_signal_handlers_disconnect_by_data(webView_, this);
        // What the view loads from now on is nobody's business: whoever listened to its page
        // went with the editor.
        for (const char* signal : {"load-changed", "load-failed"}) {
            const guint id = g_signal_lookup(signal, WEBKIT_TYPE_WEB_VIEW);
            while (
                gulong handler = g_signal_handler_find(webView_, G_SIGNAL_MATCH_ID, id, 0, nullptr, nullptr, nullptr))
                g_signal_handler_disconnect(webView_, handler);
        }
    }
    if (contentManager_) {
        g_signal_handlers_disconnect_by_data(contentManager_, this);
        webkit_user_content_manager_unregister_script_message_handler(
            contentManager_, std::string(EditorBridgeScripts::handlerName).c_str(),
            std::string(EditorBridgeScripts::worldName).c_str());
    }
    if (imageLoader_) imageLoader_->cancelAllLoads();
    if (webView_) {
        // A holder's container may keep the widget; it must not go on loading for nobody.
        webkit_web_view_stop_loading(webView_);
    }
    // The last holder may let go from inside one of WebKit's own notifications; the objects
    // are released on a later turn, not under WebKit's feet.
    auto release = [](gpointer o) -> gboolean {
        g_object_unref(o);
        return G_SOURCE_REMOVE;
    };
    // A view whose process ended has no page to leave (and an empty page would start a new
    // process only to end it).
    if (webView_ && !webProcessTerminated_) {
        platform::addIdle(
            "EditorWebView retire",
            [](gpointer view) -> gboolean {
                retireWebView(static_cast<WebKitWebView*>(view));
                return G_SOURCE_REMOVE;
            },
            webView_, nullptr, G_PRIORITY_DEFAULT);
    } else if (webView_) {
        platform::addIdle("EditorWebView release", release, webView_, nullptr, G_PRIORITY_DEFAULT);
    }
    if (contentManager_)
        platform::addIdle("EditorWebView release", release, contentManager_, nullptr, G_PRIORITY_DEFAULT);
}

GtkWidget* EditorWebView::gtkWidget() const {
    return GTK_WIDGET(webView_);
}

Gtk::Widget* EditorWebView::widget() const {
    return Glib::wrap(GTK_WIDGET(webView_));
}

EditorEventSubscription EditorWebView::subscribe(std::weak_ptr<EditorEventListener> listener) {
    platform::assertMainThread("EditorWebView::subscribe");
    return events_.subscribe(std::move(listener));
}

const platform::Observable<std::optional<DiffModeType>>& EditorWebView::diffModeState() const {
    return diffModule_->mode;
}

void EditorWebView::setDelegate(std::weak_ptr<EditorWebViewDelegate> delegate) {
    delegate_ = std::move(delegate);
}

void EditorWebView::installSandboxRuleList() {
    SandboxFrameSchemeHandler::contentRuleListTask(
        [weak = weak_from_this()](WebKitUserContentFilter* filter, const GError* error) {
            if (filter) {
                if (auto self = weak.lock()) webkit_user_content_manager_add_filter(self->contentManager_, filter);
                return;
            }
            SandboxFrameSchemeHandler::forgetContentRuleListTask();
            editorWebViewLog().error(
                "Sandbox network rule list unavailable: {}",
                platform::pub(std::string(error && error->message ? error->message : "unknown error")));
        });
}

void EditorWebView::recordPageNonce(const std::string& nonce) {
    // Any request of this view may fetch an HTML file, a script's fetch() too: a served nonce
    // only becomes the sender token when the view's main frame takes that answer as its page.
    servedPageNonce_ = nonce;
}

void EditorWebView::pageResourceServed() {
    noteLoadProgress();
}

void EditorWebView::noteLoadProgress() {
    lastLoadProgress_ = std::chrono::steady_clock::now();
}

void EditorWebView::noteLoadFailed() {
    loadFailed_ = true;
}

void EditorWebView::adoptMainPageNonce() {
    // The main frame's document is answered just before WebKit asks about its response, so
    // the nonce served last is the one that document carries.
    if (servedPageNonce_.empty()) return;
    // Only the page that carries the latest nonce of this view may talk to the program.
    messageHandler_->setExpectedToken(std::exchange(servedPageNonce_, std::string()));
}

} // namespace penvarro::editor
