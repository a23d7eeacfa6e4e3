/*
 * Shows a local HTML file in a WebKit web view inside a GTK box, with its find bar, script notice
 * and reloads. The view builds one coordinator on the first usable update and passes later inputs
 * on to it. A load runs through loadPreview, continueLoad and issueLoad, may wait between them,
 * and ends in didFinishNavigation or didFail; loadGeneration_ tells the waiting steps whether a
 * newer load has replaced them. WebKit's signals carry a raw coordinator pointer, so dismantle()
 * must disconnect them before the coordinator goes, while delayed callbacks hold weak references.
 */
#include "preview/StaticHTMLPreviewView.h"

#include "editing/FindBarState.h"
#include "editor/EditorInputRules.h"
#include "platform/Async.h"
#include "platform/Log.h"
#include "platform/MainLoopSource.h"
#include "platform/MainThread.h"
#include "preview/HTMLPreviewScriptPermissions.h"
#include "preview/PDFFileChangeMonitor.h"
#include "preview/StaticHTMLContentRuleList.h"
#include "preview/StaticHTMLPreviewScripts.h"
#include "preview/StaticHTMLPreviewWebContext.h"
#include "preview/StaticHTMLResourceMessageHandler.h"
#include "preview/StaticHTMLResourceProvider.h"
#include "preview/StaticHTMLResourceSchemeHandler.h"

#include <webkit/webkit.h>

#include <cmath>
#include <string>

namespace penvarro::preview {

namespace {

// The logger is built on the first call and then shared by the view, the coordinator and the
// signal handlers.
const platform::Logger& staticHTMLPreviewViewLog() {
    static const platform::Logger log{"com.penvarro.app", StaticHTMLPreviewView::Coordinator::logCategory};
    return log;
}

// How long after a load the page is put back at its old offset (its layout settles first).
constexpr guint kRestoreDelayMillis = 80;
// Matches counted at most by a search (the bar shows one of one anyway).
constexpr guint kMaximumFindMatches = 1000;

// The scripts every preview page runs, made once.
WebKitUserScript* sharedUserScript(const std::string& source, WebKitUserContentInjectedFrames frames,
                                   WebKitUserScriptInjectionTime time) {
    // The two null lists mean no filter by address, so the script runs in whatever page the
    // manager's view loads. No world is named, which puts the script in the page's own world.
    return webkit_user_script_new(source.c_str(), frames, time, nullptr, nullptr);
}

// The static pointer keeps its reference for the life of the process, so each new content manager
// can be given the same script object. It belongs in the page's world because it has to replace
// the fetch that the page itself calls.
WebKitUserScript* fetchReplacementScript() {
    static WebKitUserScript* script = sharedUserScript(StaticHTMLPreviewScripts::fetchReplacement(),
                                                       WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START);
    return script;
}

// Document end comes after the markup is parsed, so there is a document to put the style element
// and the spacer into.
WebKitUserScript* toolbarInsetScript() {
    static WebKitUserScript* script = sharedUserScript(StaticHTMLPreviewScripts::toolbarInset(),
                                                       WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
                                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_END);
    return script;
}

// A link inside a subframe can be activated too, hence all frames, and document start puts the
// guard in place ahead of the page's own scripts.
WebKitUserScript* linkGuardScript() {
    static WebKitUserScript* script = sharedUserScript(StaticHTMLPreviewScripts::linkGuard(),
                                                       WEBKIT_USER_CONTENT_INJECT_ALL_FRAMES,
                                                       WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START);
    return script;
}

// worldName is a string_view and the C call wants a null-terminated string, so it is copied into a
// temporary std::string, which lives until the end of the whole expression.
WebKitUserScript* scrollReporterScript() {
    // In the preview's world, where its handler is.
    static WebKitUserScript* script = webkit_user_script_new_for_world(
        StaticHTMLPreviewScripts::scrollReporter().c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME,
        WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START, std::string(StaticHTMLPreviewScripts::worldName).c_str(), nullptr,
        nullptr);
    return script;
}

// Runs `script` in the page's main frame in the preview's world, where no script of the page can
// change what it does or returns.
void evaluateInPreviewWorld(WebKitWebView* view, const std::string& script, GAsyncReadyCallback callback = nullptr,
                            gpointer data = nullptr) {
    // The length -1 tells WebKit that the script is null-terminated. Without a callback the result
    // is dropped and the caller learns nothing of an error; loadPreview() passes one because it
    // needs the value.
    webkit_web_view_evaluate_javascript(view, script.c_str(), -1,
                                        std::string(StaticHTMLPreviewScripts::worldName).c_str(), nullptr, nullptr,
                                        callback, data);
}

// Types without a case of their own become `other`, so a navigation the page did not start by
// link, form, history or reload is still judged by the policy.
HTMLPreviewNavigationType navigationType(WebKitNavigationType type) {
    switch (type) {
    case WEBKIT_NAVIGATION_TYPE_LINK_CLICKED: return HTMLPreviewNavigationType::linkActivated;
    case WEBKIT_NAVIGATION_TYPE_FORM_SUBMITTED: return HTMLPreviewNavigationType::formSubmitted;
    case WEBKIT_NAVIGATION_TYPE_BACK_FORWARD: return HTMLPreviewNavigationType::backForward;
    case WEBKIT_NAVIGATION_TYPE_RELOAD: return HTMLPreviewNavigationType::reload;
    case WEBKIT_NAVIGATION_TYPE_FORM_RESUBMITTED: return HTMLPreviewNavigationType::formResubmitted;
    default: return HTMLPreviewNavigationType::other;
    }
}

// Context-menu entries that would leave the preview, download or navigate it.
bool removesContextMenuAction(WebKitContextMenuAction action) {
    // Matches on the stock action, so entries without one of the listed actions, such as copying
    // text, stay in the menu.
    switch (action) {
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_LINK_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_LINK_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_IMAGE_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_IMAGE_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_FRAME_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_GO_BACK:
    case WEBKIT_CONTEXT_MENU_ACTION_GO_FORWARD:
    case WEBKIT_CONTEXT_MENU_ACTION_STOP:
    case WEBKIT_CONTEXT_MENU_ACTION_RELOAD:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_VIDEO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_OPEN_AUDIO_IN_NEW_WINDOW:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_VIDEO_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_DOWNLOAD_AUDIO_TO_DISK:
    case WEBKIT_CONTEXT_MENU_ACTION_INSPECT_ELEMENT: return true;
    default: return false;
    }
}

// A weak reference to the coordinator that a GLib callback owns (and frees).
using WeakCoordinator = std::weak_ptr<StaticHTMLPreviewView::Coordinator>;

} // namespace

// ---------------------------------------------------------------------------------------------
// The view

StaticHTMLPreviewView::StaticHTMLPreviewView(Ports ports)
    : Gtk::Box(Gtk::Orientation::VERTICAL), ports_(std::move(ports)) {
    set_hexpand(true);
    set_vexpand(true);
    set_name("penvarro-html-preview");
    // The notice over a page whose own scripts are off.
    noticeLabel_.set_text(HTMLPreviewScriptPermissions::noticeText);
    noticeLabel_.set_wrap(true);
    noticeLabel_.set_xalign(0);
    noticeLabel_.set_hexpand(true);
    allowButton_.set_label(HTMLPreviewScriptPermissions::allowButtonTitle);
    allowButton_.set_valign(Gtk::Align::CENTER);
    // Capturing `this` works because the button is a member of the view and goes away with it. The
    // coordinator is checked on each click, as it does not exist until an update brings a file
    // with a url.
    allowButton_.signal_clicked().connect([this] {
        if (coordinator_) coordinator_->allowScripts();
    });
    noticeRow_.add_css_class("penvarro-html-preview-scripts-notice");
    noticeRow_.set_margin_start(12);
    noticeRow_.set_margin_end(12);
    noticeRow_.set_margin_top(6);
    noticeRow_.set_margin_bottom(6);
    noticeRow_.append(noticeLabel_);
    noticeRow_.append(allowButton_);
    noticeRevealer_.set_child(noticeRow_);
    noticeRevealer_.set_transition_type(Gtk::RevealerTransitionType::SLIDE_UP);
    // The row starts closed because nothing is known about the page's scripts yet.
    // detectBlockedScripts() opens it after a finished load, through onScriptsBlocked.
    noticeRevealer_.set_reveal_child(false);
}

void StaticHTMLPreviewView::showScriptsNotice(bool shown) {
    noticeRevealer_.set_reveal_child(shown);
}

// The callback captures the view, so it is cleared before anything else. dismantle() is called
// outright because a shared pointer to the coordinator also goes to the find bar, and dropping
// this one might not destroy it.
StaticHTMLPreviewView::~StaticHTMLPreviewView() {
    if (coordinator_) {
        coordinator_->onScriptsBlocked = nullptr;
        coordinator_->dismantle();
    }
}

// Works on GTK and WebKit objects, which belong to the main thread. The first call with a url also
// creates the web view; later calls only hand the inputs on.
void StaticHTMLPreviewView::update(const Inputs& inputs) {
    platform::assertMainThread("StaticHTMLPreviewView::update");
    // A file without a place on disk has no folder to serve: nothing is shown.
    if (!inputs.file.url()) return;
    if (!coordinator_) {
        coordinator_ = std::make_shared<Coordinator>(ports_, inputs.file, inputs.isActive);
        // Set before the web view exists, so the notice can follow the first load as well.
        coordinator_->onScriptsBlocked = [this](bool blocked) { showScriptsNotice(blocked); };
        coordinator_->makeWebView(inputs.mainDocumentContent);
        auto* widget = GTK_WIDGET(coordinator_->webView());
        gtk_widget_set_hexpand(widget, TRUE);
        gtk_widget_set_vexpand(widget, TRUE);
        gtk_box_append(gobj(), widget);
        // Below the page, where the window's chrome never covers it.
        append(noticeRevealer_);
        // The inset is a value of the view, and applyToolbarInset() does nothing without a web
        // view, so it has to be passed on once the web view is there.
        coordinator_->applyToolbarInset(toolbarInset_);
    }
    // Also runs right after the coordinator was built: makeWebView() loads nothing, and this call
    // starts the first load if the preview is active.
    coordinator_->update(inputs);
}

// The notice is closed here as well because it sits beside the web view in the box and would
// otherwise stay on screen after the page is hidden.
void StaticHTMLPreviewView::deactivate() {
    if (coordinator_) coordinator_->deactivate();
    showScriptsNotice(false);
}

// ---------------------------------------------------------------------------------------------
// Signals of the web view

struct StaticHTMLPreviewView::Coordinator::Signals {
    // `data` is the coordinator that makeWebView() passed to g_signal_connect. The pointer holds
    // no reference and is valid for as long as the signals stay connected.
    static Coordinator* self(gpointer data) { return static_cast<Coordinator*>(data); }

    // Every path settles the decision with use or ignore and returns TRUE, which stops WebKit's
    // default handler from deciding it a second time.
    static gboolean decidePolicy(WebKitWebView*, WebKitPolicyDecision* decision, WebKitPolicyDecisionType type,
                                 gpointer data) {
        auto* coordinator = self(data);
        using Decision = HTMLPreviewNavigationPolicy::Decision;
        switch (type) {
        case WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION: {
            WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
                WEBKIT_NAVIGATION_POLICY_DECISION(decision));
            WebKitURIRequest* request = action ? webkit_navigation_action_get_request(action) : nullptr;
            const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
            // An action that is missing becomes type `other` with an empty url, so the policy
            // still gives a verdict instead of the code reading a null pointer.
            const auto kind = action ? navigationType(webkit_navigation_action_get_navigation_type(action))
                                     : HTMLPreviewNavigationType::other;
            const std::string url = uri ? uri : "";
            const bool gesture = action && webkit_navigation_action_is_user_gesture(action);
            const auto* mapper = coordinator->mapper_ ? &*coordinator->mapper_ : nullptr;
            // Pages that issueLoad() asks for pass through here too, as type `other`, so the
            // policy has to accept the mapper's own addresses or the preview stays empty.
            const auto verdict = HTMLPreviewNavigationPolicy::forNavigationAction(kind, url, mapper);
            if (verdict == Decision::allow) {
                webkit_policy_decision_use(decision);
            } else {
                webkit_policy_decision_ignore(decision);
            }
            // After the signal: opening a file may replace the pane's content.
            if (kind == HTMLPreviewNavigationType::linkActivated && !url.empty()) {
                // Only clicked links go on to handleLink(). Forms, reloads and history steps end
                // with the verdict above.
                coordinator->handleLinkSoon(url, gesture);
            }
            return TRUE;
        }
        case WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION:
            // The preview opens no windows.
            webkit_policy_decision_ignore(decision);
            return TRUE;
        case WEBKIT_POLICY_DECISION_TYPE_RESPONSE: {
            auto* response = WEBKIT_RESPONSE_POLICY_DECISION(decision);
            WebKitURIRequest* request = webkit_response_policy_decision_get_request(response);
            const char* uri = request ? webkit_uri_request_get_uri(request) : nullptr;
            // A response without an address is refused before the policy is asked. The policy also
            // learns whether this is the main page and whether WebKit can display the type.
            const bool allowed = uri && HTMLPreviewNavigationPolicy::forResponse(
                                            uri, webkit_response_policy_decision_is_main_frame_main_resource(response),
                                            webkit_response_policy_decision_is_mime_type_supported(response)) ==
                                            Decision::allow;
            if (allowed) {
                webkit_policy_decision_use(decision);
            } else {
                webkit_policy_decision_ignore(decision);
            }
            return TRUE;
        }
        default: webkit_policy_decision_ignore(decision); return TRUE;
        }
    }

    // WebKit reports FINISHED after a failed load as well, so the flag tells the two apart. For
    // example, STARTED clears it, load-failed sets it, and the FINISHED that follows is skipped,
    // which leaves the failed phase standing instead of turning it into idle.
    static void loadChanged(WebKitWebView*, WebKitLoadEvent event, gpointer data) {
        auto* coordinator = self(data);
        if (event == WEBKIT_LOAD_STARTED) coordinator->currentLoadFailed_ = false;
        if (event == WEBKIT_LOAD_FINISHED && !coordinator->currentLoadFailed_) coordinator->didFinishNavigation();
    }

    // The flag is set for cancelled loads too, so their FINISHED does not count as a loaded page.
    // Returning TRUE keeps WebKit from showing its own error page.
    static gboolean loadFailed(WebKitWebView*, WebKitLoadEvent, const char* uri, GError* error, gpointer data) {
        auto* coordinator = self(data);
        coordinator->currentLoadFailed_ = true;
        // A load that a newer one overtook, or one a decision stopped, is no failure of the preview.
        if (g_error_matches(error, WEBKIT_NETWORK_ERROR, WEBKIT_NETWORK_ERROR_CANCELLED) ||
            g_error_matches(error, WEBKIT_POLICY_ERROR, WEBKIT_POLICY_ERROR_FRAME_LOAD_INTERRUPTED_BY_POLICY_CHANGE)) {
            return TRUE;
        }
        const std::string message = error && error->message ? error->message : "The page could not be loaded.";
        // The address is logged as private because it can name the user's files; the error text is
        // public.
        staticHTMLPreviewViewLog().error("Load failed: {} {}", platform::priv(std::string(uri ? uri : "")),
                                         platform::pub(message));
        coordinator->didFail(message);
        return TRUE;
    }

    // The web view outlives its process, so the preview can show the failure and a later load can
    // bring the page back.
    static void webProcessTerminated(WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer data) {
        staticHTMLPreviewViewLog().error("Web process ended (reason {})", platform::pub(static_cast<int>(reason)));
        self(data)->didFail(model::HTMLPreviewPhase::processStoppedMessage);
    }

    // Returning null tells WebKit that no view was made, so a script that asks for a new window
    // gets none.
    static GtkWidget* create(WebKitWebView*, WebKitNavigationAction*, gpointer) { return nullptr; }

    // Requests such as camera or location are turned down at once, and TRUE tells WebKit that the
    // answer has been given.
    static gboolean permissionRequest(WebKitWebView*, WebKitPermissionRequest* request, gpointer) {
        webkit_permission_request_deny(request);
        return TRUE;
    }

    static gboolean contextMenu(WebKitWebView*, WebKitContextMenu* menu, WebKitHitTestResult*, gpointer) {
        // Removing an entry changes the menu's own list, so the loop walks a copy. The copy is
        // shallow: g_list_free() frees its nodes and leaves the entries to the menu.
        GList* items = g_list_copy(webkit_context_menu_get_items(menu));
        for (GList* item = items; item; item = item->next) {
            auto* entry = static_cast<WebKitContextMenuItem*>(item->data);
            if (removesContextMenuAction(webkit_context_menu_item_get_stock_action(entry))) {
                webkit_context_menu_remove(menu, entry);
            }
        }
        g_list_free(items);
        // TRUE keeps the menu from opening. A menu of Back, Forward, Stop and Reload alone loses
        // all four entries, and an empty popup would be left without this.
        return webkit_context_menu_get_n_items(menu) == 0;
    }

    static void scrollMessage(WebKitUserContentManager*, JSCValue* value, gpointer data) {
        // Values that are not numbers are dropped here; negative and non-finite numbers get
        // through and are dealt with in reportScrollTop().
        if (!value || !jsc_value_is_number(value)) return;
        self(data)->reportScrollTop(jsc_value_to_double(value));
    }

    // The number of matches WebKit passes is ignored, so 1 match and 40 matches both show as one
    // of one.
    static void foundText(WebKitFindController*, guint, gpointer data) { self(data)->setCounters(1, 1); }
    static void failedToFind(WebKitFindController*, gpointer data) { self(data)->setCounters(0, 0); }
};

// ---------------------------------------------------------------------------------------------
// The coordinator

StaticHTMLPreviewView::Coordinator::Coordinator(Ports ports, const model::FileItem& file, bool isActive)
    : ports_(std::move(ports)), file_(file), isActive_(isActive) {}

// May run after the view has already called dismantle(). The web view and the manager are null by
// then, so nothing is released twice.
StaticHTMLPreviewView::Coordinator::~Coordinator() {
    dismantle();
}

// Builds the provider first, since the message handler and the scheme handler share it, then the
// manager with its scripts, then the web view that takes the manager. The file must have a url,
// which is read without a check here; the view's update() returns early when there is none.
void StaticHTMLPreviewView::Coordinator::makeWebView(std::shared_ptr<const std::string> mainDocumentContent) {
    const auto& url = *file_.url();
    mapper_ = StaticHTMLResourceMapper::forFile(url);
    providedText_ = mainDocumentContent;
    // A null text becomes nullopt, which is not the same as an empty text: an empty string is
    // still passed on as the page's content.
    provider_ = std::make_shared<StaticHTMLResourceProvider>(
        *mapper_, mainDocumentContent ? std::optional<std::string>(*mainDocumentContent) : std::nullopt);
    messages_ = std::make_unique<StaticHTMLResourceMessageHandler>(provider_);

    manager_ = webkit_user_content_manager_new();
    messages_->install(manager_);
    const std::string scrollSignal = "script-message-received::" +
                                     std::string(StaticHTMLPreviewScripts::scrollHandlerName);
    // Connected before the handler is registered, so no message can come in without a receiver.
    // The name after "::" limits the signal to messages for this one handler.
    g_signal_connect(manager_, scrollSignal.c_str(), G_CALLBACK(Signals::scrollMessage), this);
    webkit_user_content_manager_register_script_message_handler(
        manager_, std::string(StaticHTMLPreviewScripts::scrollHandlerName).c_str(),
        std::string(StaticHTMLPreviewScripts::worldName).c_str());
    webkit_user_content_manager_add_script(manager_, fetchReplacementScript());
    webkit_user_content_manager_add_script(manager_, toolbarInsetScript());
    webkit_user_content_manager_add_script(manager_, linkGuardScript());
    webkit_user_content_manager_add_script(manager_, scrollReporterScript());

    WebKitSettings* settings = StaticHTMLPreviewWebContext::newSettings();
    scriptsAllowed_ = HTMLPreviewScriptPermissions::shared().allows(url);
    // This setting drops scripts and script attributes while the page is parsed. It leaves
    // JavaScript itself on, so the preview's own scripts and evaluateInPreviewWorld() still work
    // with it off.
    webkit_settings_set_enable_javascript_markup(settings, scriptsAllowed_);
    // A new widget has a floating reference; sinking it makes the coordinator an owner beside the
    // box, and dismantle() gives that reference back. The context, session and content manager go
    // in here because WebKit accepts them only at construction.
    webView_ = WEBKIT_WEB_VIEW(
        g_object_ref_sink(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", StaticHTMLPreviewWebContext::shared(),
                                       "network-session", StaticHTMLPreviewWebContext::networkSession(), "settings",
                                       settings, "user-content-manager", manager_, nullptr)));
    g_object_unref(settings);
    StaticHTMLResourceSchemeHandler::attach(webView_, std::make_shared<StaticHTMLResourceSchemeHandler>(provider_));

    // The page's own background shows over the window's.
    const GdkRGBA transparent{0, 0, 0, 0};
    webkit_web_view_set_background_color(webView_, &transparent);
    gtk_widget_set_visible(GTK_WIDGET(webView_), isActive_);

    g_signal_connect(webView_, "decide-policy", G_CALLBACK(Signals::decidePolicy), this);
    g_signal_connect(webView_, "load-changed", G_CALLBACK(Signals::loadChanged), this);
    g_signal_connect(webView_, "load-failed", G_CALLBACK(Signals::loadFailed), this);
    g_signal_connect(webView_, "web-process-terminated", G_CALLBACK(Signals::webProcessTerminated), this);
    g_signal_connect(webView_, "create", G_CALLBACK(Signals::create), this);
    g_signal_connect(webView_, "permission-request", G_CALLBACK(Signals::permissionRequest), this);
    g_signal_connect(webView_, "context-menu", G_CALLBACK(Signals::contextMenu), this);
    // The find controller belongs to the web view and is not released separately, but its signals
    // are its own, so dismantle() disconnects them with a second call.
    WebKitFindController* find = webkit_web_view_get_find_controller(webView_);
    g_signal_connect(find, "found-text", G_CALLBACK(Signals::foundText), this);
    g_signal_connect(find, "failed-to-find-text", G_CALLBACK(Signals::failedToFind), this);
}

// Stops whatever could still call back before it releases the objects. The pointers are set to
// null afterwards, which the other methods take as the sign that the preview has ended.
void StaticHTMLPreviewView::Coordinator::dismantle() {
    if (restoreSource_) {
        g_source_remove(restoreSource_);
        restoreSource_ = 0;
    }
    resourceMonitors_.clear();
    // Another preview may have attached itself to the bar since, and its handler must stay, so
    // this one detaches only while it is the current handler.
    if (ports_.findBar && ports_.findBar->isSearchHandler(this)) ports_.findBar->detachSearchHandler();
    // Makes waiting load steps stale: their number no longer matches, so they end without touching
    // the web view.
    ++loadGeneration_;
    if (webView_) {
        // Disconnected before loading is stopped, because stopping a load makes WebKit report it
        // as failed, and that report should not reach a coordinator that is closing.
        g_signal_handlers_disconnect_by_data(webView_, this);
        g_signal_handlers_disconnect_by_data(webkit_web_view_get_find_controller(webView_), this);
        webkit_web_view_stop_loading(webView_);
        StaticHTMLResourceSchemeHandler::detach(webView_);
        g_object_unref(webView_);
        webView_ = nullptr;
    }
    if (manager_) {
        g_signal_handlers_disconnect_by_data(manager_, this);
        webkit_user_content_manager_unregister_script_message_handler(
            manager_, std::string(StaticHTMLPreviewScripts::scrollHandlerName).c_str(),
            std::string(StaticHTMLPreviewScripts::worldName).c_str());
        if (messages_) messages_->uninstall(manager_);
        g_object_unref(manager_);
        manager_ = nullptr;
    }
}

// Asks the bar instead of keeping a flag here, so a handler that took over in the meantime is
// noticed at once.
bool StaticHTMLPreviewView::Coordinator::isSearchTarget() const {
    return ports_.findBar && ports_.findBar->isSearchHandler(this);
}

// With `resend`, an open find bar sends its query again, so the text the user already typed is
// looked up in the page without typing it anew. A hidden bar is left alone.
void StaticHTMLPreviewView::Coordinator::attachToFindBar(bool resend) {
    if (!ports_.findBar) return;
    ports_.findBar->attachSearchHandler(shared_from_this());
    if (resend && ports_.findMode && ports_.findMode() != editing::FindMode::hidden) {
        ports_.findBar->activateEditorSearch();
        ports_.findBar->updateSearch();
    }
}

// Detaches whatever handler the bar has, so the callers first check that it is this one. The query
// is sent again after the detach, so that it no longer comes to the preview.
void StaticHTMLPreviewView::Coordinator::detachFromFindBar(bool resend) {
    if (!ports_.findBar) return;
    ports_.findBar->detachSearchHandler();
    if (resend && ports_.findMode && ports_.findMode() != editing::FindMode::hidden) {
        ports_.findBar->activateEditorSearch();
        ports_.findBar->updateSearch();
    }
}

void StaticHTMLPreviewView::Coordinator::setPhase(model::HTMLPreviewPhase phase) {
    if (ports_.setPhase) ports_.setPhase(std::move(phase));
}

// Brings the file, the text and the visibility up to date before it decides about loading, because
// loadPreview() and the steps after it read the members set here.
void StaticHTMLPreviewView::Coordinator::update(const Inputs& inputs) {
    if (!inputs.file.url() || !webView_) return;
    // Taken before anything changes, so the find bar is attached or detached once per switch and
    // not on every update.
    const bool wasTarget = isSearchTarget();
    gtk_widget_set_visible(GTK_WIDGET(webView_), inputs.isActive);
    auto mapper = StaticHTMLResourceMapper::forFile(*inputs.file.url());
    file_ = inputs.file;
    // The pointers are compared first, which spares comparing long texts when nothing changed. Two
    // pointers to equal texts count as unchanged; going from null to an empty text counts as a
    // change, because one side has no text at all.
    const bool textChanged = providedText_ != inputs.mainDocumentContent &&
                             !(providedText_ && inputs.mainDocumentContent &&
                               *providedText_ == *inputs.mainDocumentContent);
    if (!mapper_ || *mapper_ != mapper || textChanged) {
        provider_->update(mapper, inputs.mainDocumentContent ? std::optional<std::string>(*inputs.mainDocumentContent)
                                                             : std::nullopt);
        providedText_ = inputs.mainDocumentContent;
    }
    mapper_ = std::move(mapper);
    isActive_ = inputs.isActive;

    HTMLPreviewLoadInputs load{inputs.file.id(), inputs.fileReloadToken, inputs.previewReloadToken,
                               inputs.mainDocumentContent};
    if (isActive_) {
        // A hidden preview gets its new text and mapper but loads nothing. The first update that
        // finds it active compares the inputs again and makes up for the load, also when a watched
        // file changed meanwhile.
        if (decision_.needsLoad(load) || resourcesChangedWhileHidden_) loadPreview(inputs);
        if (!wasTarget) attachToFindBar(/*resend=*/true);
    } else if (wasTarget) {
        detachFromFindBar(/*resend=*/true);
    }
}

// Hides the page without stopping a load or dropping the web view, so the page can be shown again
// without being built anew.
void StaticHTMLPreviewView::Coordinator::deactivate() {
    if (!webView_) return;
    gtk_widget_set_visible(GTK_WIDGET(webView_), FALSE);
    isActive_ = false;
    if (isSearchTarget()) detachFromFindBar(/*resend=*/true);
}

// First step of a load: records it, then reads the old page's scroll offset if there is one to
// keep. That read is asynchronous, so the rest of the load continues from its callback.
void StaticHTMLPreviewView::Coordinator::loadPreview(const Inputs& inputs) {
    if (!webView_ || !mapper_) return;
    // Kept for reloads that come without new inputs, from a changed resource or from allowed
    // scripts. Those calls pass *lastInputs_ itself, so this line can be a self-assignment.
    lastInputs_ = inputs;
    resourcesChangedWhileHidden_ = false;
    setPhase(model::HTMLPreviewPhase::loading());
    // Each load gets the next number. If load 4 still waits for its offset when load 5 begins,
    // continueLoad() compares 4 with 5 and drops the older one.
    const auto generation = ++loadGeneration_;
    // Recorded now, so an update before the load is issued does not start it twice.
    decision_.recordIssuedLoad(
        {inputs.file.id(), inputs.fileReloadToken, inputs.previewReloadToken, inputs.mainDocumentContent});
    // False means that no offset has to be read from the page, so the load goes on without the
    // round trip.
    if (!decision_.beginLoad(inputs.file.id())) {
        continueLoad(generation, inputs);
        return;
    }
    // The offset of the page shown, to come back to after the reload.
    struct Capture {
        WeakCoordinator coordinator;
        std::uint64_t generation;
        Inputs inputs;
    };
    // The caller's inputs may be gone when the answer comes, so they are copied. The coordinator
    // is held weakly so that a pending answer does not keep a closed preview alive.
    auto* capture = new Capture{weak_from_this(), generation, inputs};
    evaluateInPreviewWorld(
        webView_, "window.scrollY || 0",
        [](GObject* source, GAsyncResult* result, gpointer data) {
            // Takes ownership first, so the capture is freed on every path, also when the
            // coordinator no longer exists.
            std::unique_ptr<Capture> capture(static_cast<Capture*>(data));
            GError* error = nullptr;
            JSCValue* value = webkit_web_view_evaluate_javascript_finish(WEBKIT_WEB_VIEW(source), result, &error);
            auto self = capture->coordinator.lock();
            if (self) {
                if (error) {
                    self->decision_.captureFailed();
                } else if (value && jsc_value_is_number(value)) {
                    self->decision_.captureScrollY(jsc_value_to_double(value));
                }
            }
            if (error) g_error_free(error);
            if (value) g_object_unref(value);
            // Goes on even when the offset could not be read, since losing the position matters
            // less than showing the page. It must come after the capture: once the new page loads,
            // the old offset is gone.
            if (self) self->continueLoad(capture->generation, std::move(capture->inputs));
        },
        capture);
}

// Makes sure the content rule list is installed before a page is requested. The first load waits
// for the list; later ones find it installed and go straight to issueLoad().
void StaticHTMLPreviewView::Coordinator::continueLoad(std::uint64_t generation, Inputs inputs) {
    if (generation != loadGeneration_ || !webView_) return;
    if (didInstallContentRuleList_) {
        issueLoad(generation, inputs);
        return;
    }
    auto weak = weak_from_this();
    auto install = [weak, generation, inputs]() -> platform::Task<void> {
        StaticHTMLContentRuleList::RuleList list;
        std::string failure;
        try {
            list = co_await StaticHTMLContentRuleList::sharedTask();
        } catch (const StaticHTMLContentRuleListError& error) {
            failure = error.what();
        }
        // Locked only after the wait, as the preview may have been closed during it. The strong
        // reference then lasts to the end of the coroutine.
        auto self = weak.lock();
        // Without the list no page is loaded. The shared task is cleared so that the next load
        // starts a new one instead of receiving the same failure, and the phase is set only if
        // this load is still the current one.
        if (!list) {
            StaticHTMLContentRuleList::clearSharedTask();
            staticHTMLPreviewViewLog().error("Content rule list failed: {}", platform::pub(failure));
            if (self && generation == self->loadGeneration_)
                self->setPhase(model::HTMLPreviewPhase::failed(ruleListFailureMessage));
            co_return;
        }
        if (!self || !self->webView_) co_return;
        // Two loads can wait for the list at the same time. The first to resume adds the filter,
        // and the flag stops the second from adding it again.
        if (!self->didInstallContentRuleList_) {
            webkit_user_content_manager_add_filter(self->manager_, list.get());
            self->didInstallContentRuleList_ = true;
        }
        self->issueLoad(generation, inputs);
    };
    // The closure itself is handed over, not just a task made from it, because the coroutine reads
    // `weak`, `generation` and `inputs` from the closure after it resumes.
    platform::detach(std::move(install), platform::StartMode::Immediately);
}

void StaticHTMLPreviewView::Coordinator::issueLoad(std::uint64_t generation, const Inputs& inputs) {
    // A newer load (or another file) has taken over.
    if (generation != loadGeneration_ || !webView_ || !mapper_ || file_.id() != inputs.file.id()) return;
    // Where the mapper has no local address for the main file, the base address is requested
    // instead.
    const auto local = mapper_->localURL(mapper_->mainFileURL());
    const std::string url = local ? *local : StaticHTMLResourceMapper::baseURL();
    // The page's own scripts run only where the user allowed them for this file.
    scriptsAllowed_ = file_.url() && HTMLPreviewScriptPermissions::shared().allows(*file_.url());
    // The permission is read again for each load, as it may have changed since the web view was
    // made. It has to be set before the request because it takes effect while the page is parsed.
    webkit_settings_set_enable_javascript_markup(webkit_web_view_get_settings(webView_), scriptsAllowed_);
    // Closes the notice of the previous page; didFinishNavigation() finds out whether the new one
    // needs it.
    if (onScriptsBlocked) onScriptsBlocked(false);
    webkit_web_view_load_uri(webView_, url.c_str());
}

// Brings a freshly loaded page to the state the old one had: inset, scroll offset and search all
// live in the page and are lost with it. Called from the load signal, so the web view exists.
void StaticHTMLPreviewView::Coordinator::didFinishNavigation() {
    setPhase(model::HTMLPreviewPhase::idle());
    staticHTMLPreviewViewLog().notice("[HTMLPreview] Loaded {}",
                                      platform::pub(file_.url() ? file_.url()->lastPathComponent() : std::string()));
    if (auto script = decision_.insetScriptForNewPage()) {
        evaluateInPreviewWorld(webView_, *script);
    }
    // Asked here only to learn whether there is an offset to restore. The timer asks again when it
    // fires, because a newer load may have changed the answer in those 80 milliseconds.
    if (decision_.restoreScript()) {
        // A page that finishes loading while the last timer still runs replaces it, so one restore
        // at most is waiting.
        if (restoreSource_) g_source_remove(restoreSource_);
        auto* weak = new WeakCoordinator(weak_from_this());
        restoreSource_ = platform::addTimeout(
            "StaticHTMLPreviewView restore scroll", kRestoreDelayMillis,
            [](gpointer data) -> gboolean {
                auto self = static_cast<WeakCoordinator*>(data)->lock();
                if (!self) return G_SOURCE_REMOVE;
                // The source ends with this call, so its id is cleared; otherwise dismantle()
                // would try to remove a source that no longer exists.
                self->restoreSource_ = 0;
                if (auto script = self->decision_.restoreScript(); script && self->webView_) {
                    evaluateInPreviewWorld(self->webView_, *script);
                }
                return G_SOURCE_REMOVE;
            },
            weak, [](gpointer data) { delete static_cast<WeakCoordinator*>(data); }, G_PRIORITY_DEFAULT);
    }
    // The matches belonged to the old page, so a search in progress is run again on the new one.
    if (!findQuery_.empty()) updateSearch(findQuery_, findCaseSensitive_);
    if (!scriptsAllowed_) detectBlockedScripts();
    watchLoadedResources();
}

// Watches the files the page was served, so that editing a style sheet or an image reloads the
// preview. The monitors are keyed by path, which gives one per file however often it was served.
void StaticHTMLPreviewView::Coordinator::watchLoadedResources() {
    if (!provider_) return;
    // Another file's page has its own resources, so the old monitors go before the new ones are
    // added.
    if (watchedFileID_ != file_.id()) {
        resourceMonitors_.clear();
        watchedFileID_ = file_.id();
    }
    // A reload asks for the same files again; ones no longer asked for stay watched (cheap, and
    // a page whose style sheet came back reloads as well).
    for (const auto& served : provider_->takeServedFiles()) {
        const auto& resource = served.url;
        // operator[] adds an empty entry for a path not seen before and returns the running
        // monitor otherwise, which the next line leaves as it is.
        auto& monitor = resourceMonitors_[resource.path()];
        if (monitor) continue;
        monitor = std::make_unique<PDFFileChangeMonitor>();
        // The coordinator owns the monitor, so a strong reference in its callback would tie the
        // two together and neither would be freed.
        monitor->start(
            resource,
            [weak = weak_from_this(), resource] {
                if (auto self = weak.lock()) self->loadedResourceChanged(resource);
            },
            served.signature);
    }
}

// Goes straight to loadPreview() because the inputs are the same as before and comparing them
// would find nothing to load.
void StaticHTMLPreviewView::Coordinator::loadedResourceChanged(const platform::FileURL& resource) {
    if (!webView_ || !lastInputs_) return;
    // Hidden, the preview loads nothing; it loads when it shows again.
    if (!isActive_) {
        // One flag is enough: several changes while hidden lead to a single reload when the
        // preview shows again.
        resourcesChangedWhileHidden_ = true;
        return;
    }
    staticHTMLPreviewViewLog().notice("[HTMLPreview] {} changed: reloading {}",
                                      platform::pub(resource.lastPathComponent()),
                                      platform::pub(file_.url() ? file_.url()->lastPathComponent() : std::string()));
    loadPreview(*lastInputs_);
}

void StaticHTMLPreviewView::Coordinator::detectBlockedScripts() {
    if (!webView_ || !file_.url()) return;
    // The text the page was made from (the editor's, else the file's): its parser, with scripts
    // off, keeps none of them in the page.
    const std::string fromDisk = providedText_ ? std::string()
                                               : HTMLPreviewScriptPermissions::readForScan(*file_.url());
    // An empty text from the editor still counts as provided, so it is scanned instead of the file
    // on disk.
    const bool blocked = HTMLPreviewScriptPermissions::hasScripts(providedText_ ? *providedText_ : fromDisk);
    if (blocked) {
        staticHTMLPreviewViewLog().notice("[HTMLPreview] Scripts are off for {}",
                                          platform::pub(file_.url()->lastPathComponent()));
    }
    // Reported also when nothing was blocked, so that a notice left open is closed.
    if (onScriptsBlocked) onScriptsBlocked(blocked);
}

// The permission is stored before the reload because issueLoad() reads it from there. A hidden
// preview stores it without loading.
void StaticHTMLPreviewView::Coordinator::allowScripts() {
    if (!file_.url()) return;
    HTMLPreviewScriptPermissions::shared().allow(*file_.url());
    staticHTMLPreviewViewLog().notice("[HTMLPreview] Scripts allowed for {}",
                                      platform::pub(file_.url()->lastPathComponent()));
    if (onScriptsBlocked) onScriptsBlocked(false);
    if (lastInputs_ && isActive_) loadPreview(*lastInputs_);
}

void StaticHTMLPreviewView::Coordinator::didFail(const std::string& message) {
    setPhase(model::HTMLPreviewPhase::failed(message));
}

// Puts the link into an idle callback so that the policy signal has returned before a file is
// opened or the view is replaced. The destroy function frees the request whether or not the
// callback ran.
void StaticHTMLPreviewView::Coordinator::handleLinkSoon(const std::string& uri, bool userGesture) {
    struct Pending {
        WeakCoordinator coordinator;
        std::string uri;
        bool userGesture;
    };
    platform::addIdle(
        "StaticHTMLPreviewView link",
        [](gpointer data) -> gboolean {
            auto* pending = static_cast<Pending*>(data);
            if (auto self = pending->coordinator.lock()) self->handleLink(pending->uri, pending->userGesture);
            return G_SOURCE_REMOVE;
        },
        new Pending{weak_from_this(), uri, userGesture}, [](gpointer data) { delete static_cast<Pending*>(data); },
        G_PRIORITY_DEFAULT);
}

// Judges the link by the coordinator's state at this moment, not at the click, since an update may
// have come in between. The policy picks the action and this method carries it out.
void StaticHTMLPreviewView::Coordinator::handleLink(const std::string& uri, bool userGesture) {
    const auto* mapper = mapper_ ? &*mapper_ : nullptr;
    auto action = HTMLPreviewNavigationPolicy::linkAction(uri, userGesture, mapper, file_.url(), scriptsAllowed_);
    using Kind = HTMLPreviewNavigationPolicy::LinkAction::Kind;
    switch (action.kind) {
    case Kind::none:
        staticHTMLPreviewViewLog().info("Link ignored: {} ({})", platform::priv(uri), platform::pub(action.reason));
        return;
    case Kind::loadInPreview:
        // This load goes to the web view directly, without a new generation or a recorded load,
        // and passes through decidePolicy() like any other navigation.
        if (webView_) webkit_web_view_load_uri(webView_, action.url.c_str());
        return;
    case Kind::openInWindow:
        if (ports_.openFile) ports_.openFile(*action.file);
        return;
    case Kind::openExternally: openExternally(action.url); return;
    case Kind::askBeforeOpening: {
        // Private: a link that names no one is shown whole, with what the page put in it.
        staticHTMLPreviewViewLog().notice("[HTMLPreview] Asking before opening a link to {}",
                                          platform::priv(action.host));
        // With nobody to ask, the link stays unopened.
        if (!ports_.askToOpen) return;
        auto weak = weak_from_this();
        // The answer can come long after this method has returned, so the url is copied and the
        // preview held weakly. If the preview has closed by then, even a yes opens nothing.
        ports_.askToOpen(action, [weak, url = action.url](bool open) {
            auto self = weak.lock();
            if (self && open) self->openExternally(url);
        });
        return;
    }
    }
}

// Uses the port where one was given and otherwise the editor's own way of opening links.
void StaticHTMLPreviewView::Coordinator::openExternally(const std::string& url) {
    if (ports_.openExternally) {
        ports_.openExternally(url);
    } else {
        editor::EditorInputRules::openLinkExternally(url, editor::LinkOpenDisposition::current);
    }
}

// Clamps to the top of the page: -12.5 is reported as 0 and 130 as 130. Infinite values and NaN
// are dropped first, as infinity would pass the comparison and NaN would be taken for 0. A hidden
// page reports nothing.
void StaticHTMLPreviewView::Coordinator::reportScrollTop(double y) {
    if (!isActive_ || !std::isfinite(y)) return;
    if (ports_.reportScrollTop) ports_.reportScrollTop(y > 0 ? y : 0);
}

void StaticHTMLPreviewView::Coordinator::applyToolbarInset(double inset) {
    if (!webView_) return;
    // No script means that the page needs no change for this inset. Pages loaded later get theirs
    // in didFinishNavigation().
    if (auto script = decision_.insetScript(inset)) {
        evaluateInPreviewWorld(webView_, *script);
    }
}

// ---------------------------------------------------------------------------------------------
// Find

void StaticHTMLPreviewView::Coordinator::setCounters(std::int64_t count, std::int64_t index) {
    if (ports_.findBar) ports_.findBar->applySearchCounter(count, index);
}

// Starts a new search from the query; the outcome arrives later through foundText() or
// failedToFind(), which set the counters.
void StaticHTMLPreviewView::Coordinator::updateSearch(const std::string& query, bool caseSensitive) {
    if (query.empty()) {
        clearSearch();
        return;
    }
    // Stored before the web view is checked, so that later loads can repeat the search.
    // didFinishNavigation() passes findQuery_ itself, and assigning it to itself changes nothing.
    findQuery_ = query;
    findCaseSensitive_ = caseSensitive;
    if (!webView_) return;
    guint32 options = WEBKIT_FIND_OPTIONS_WRAP_AROUND;
    // A search for "Foo" also finds "foo" unless case matters. Wrapping around lets the search go
    // on from the other end of the page.
    if (!caseSensitive) options |= WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE;
    WebKitFindController* find = webkit_web_view_get_find_controller(webView_);
    // Ends the previous search and its highlights before the new one begins.
    webkit_find_controller_search_finish(find);
    webkit_find_controller_search(find, findQuery_.c_str(), options, kMaximumFindMatches);
}

// The stored query is emptied too, otherwise the next finished load would start the search again.
void StaticHTMLPreviewView::Coordinator::clearSearch() {
    findQuery_.clear();
    findCaseSensitive_ = false;
    if (webView_) webkit_find_controller_search_finish(webkit_web_view_get_find_controller(webView_));
    setCounters(0, 0);
}

// Steps to the next or previous match when WebKit is already searching for the stored query.
// Otherwise it starts that search in the wanted direction: with "tab" stored and "table" in the
// controller, stepping would move through matches of the wrong word.
void StaticHTMLPreviewView::Coordinator::performFind(bool backwards) {
    if (!webView_ || findQuery_.empty()) return;
    WebKitFindController* find = webkit_web_view_get_find_controller(webView_);
    const char* searching = webkit_find_controller_get_search_text(find);
    if (!searching || findQuery_ != searching) {
        guint32 options = WEBKIT_FIND_OPTIONS_WRAP_AROUND;
        if (!findCaseSensitive_) options |= WEBKIT_FIND_OPTIONS_CASE_INSENSITIVE;
        if (backwards) options |= WEBKIT_FIND_OPTIONS_BACKWARDS;
        webkit_find_controller_search(find, findQuery_.c_str(), options, kMaximumFindMatches);
        return;
    }
    if (backwards) {
        webkit_find_controller_search_previous(find);
    } else {
        webkit_find_controller_search_next(find);
    }
}

void StaticHTMLPreviewView::Coordinator::findNext() {
    performFind(false);
}

void StaticHTMLPreviewView::Coordinator::findPrevious() {
    performFind(true);
}

void StaticHTMLPreviewView::Coordinator::focusSearchTarget() {
    // A widget outside a window cannot take the focus, so its root is checked first.
    if (webView_ && gtk_widget_get_root(GTK_WIDGET(webView_))) gtk_widget_grab_focus(GTK_WIDGET(webView_));
}

} // namespace penvarro::preview
