#include "editor/EditorWebView.h"

#include "editor/EditorChunkLoader.h"
#include "editor/EditorMessageHandler.h"
#include "editor/EditorModuleCore.h"
#include "editor/EditorWebViewInput.h"
#include "platform/Log.h"
#include "platform/MainLoopSource.h"
#include "platform/MainThread.h"
#include "platform/ProcessTree.h"
#include "platform/gtk/KeyboardFocusHold.h"
#include "platform/gtk/WindowKeyboardOwner.h"

#include <webkit/webkit.h>

#include <algorithm>
#include <chrono>
#include <csignal>
#include <filesystem>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace penvarro::editor {

namespace {

const platform::Logger& editorWebViewPageLoadingLog() {
    static const platform::Logger log{"com.penvarro.editor", "EditorWebView"};
    return log;
}

// Runs `fn` with a strong reference when the view still exists.
template <class F>
auto weakly(std::weak_ptr<EditorWebView> weak, F fn) {
    return [weak = std::move(weak), fn = std::move(fn)](auto&&... args) {
        if (auto self = weak.lock()) fn(*self, std::forward<decltype(args)>(args)...);
    };
}

// Calls a copy of `callback` (the holder may replace it from inside).
template <class Fn, class... Args>
void call(const Fn& callback, Args&&... args) {
    if (callback) {
        auto copy = callback;
        copy(std::forward<Args>(args)...);
    }
}

// A GLib timeout that holds its view weakly.
unsigned addWeakTimeout(std::weak_ptr<EditorWebView> weak, std::chrono::milliseconds delay,
                        void (*fire)(EditorWebView&)) {
    struct Data {
        std::weak_ptr<EditorWebView> weak;
        void (*fire)(EditorWebView&);
    };
    auto* data = new Data{std::move(weak), fire};
    return platform::addTimeout(
        "EditorWebView timeout", static_cast<guint>(delay.count()),
        [](gpointer p) -> gboolean {
            auto* d = static_cast<Data*>(p);
            if (auto self = d->weak.lock()) d->fire(*self);
            return G_SOURCE_REMOVE;
        },
        data, [](gpointer p) { delete static_cast<Data*>(p); }, G_PRIORITY_DEFAULT);
}

} // namespace

// --- Page loading and readiness -----------------------------------------------------------

void EditorWebView::loadEditorPage() {
    platform::assertMainThread("EditorWebView::loadEditorPage");
    resetForNewPage();
    expectingCommit_ = true;
    // The page being replaced speaks no more: only the answer served for this load sets the
    // next token.
    messageHandler_->setExpectedToken("");

    cancelRequestTimer();
    requestTimeoutSource_ = addWeakTimeout(weak_from_this(), pageRequestTimeout, [](EditorWebView& s) {
        s.requestTimeoutSource_ = 0;
        if (!webkit_web_view_is_loading(s.webView_)) return;
        // The page request itself did not finish in time: the load failed.
        s.noteLoadFailed();
        webkit_web_view_stop_loading(s.webView_);
    });
    if (!checkPageFiles()) return;
    WebKitURIRequest* request = webkit_uri_request_new(std::string(EditorChunkLoader::editorPageURL).c_str());
    // WebKit starts the page's web process, when it needs a new one, before the call returns: the
    // processes that appear meanwhile are where to look for it.
    const auto before = platform::childrenOfMainThread();
    webkit_web_view_load_request(webView_, request);
    std::vector<int> launched;
    for (pid_t child : platform::childrenOfMainThread())
        if (std::find(before.begin(), before.end(), child) == before.end()) launched.push_back(child);
    if (!launched.empty()) {
        webProcess_->launched = std::move(launched);
        webProcess_->pid.reset();
    }
    g_object_unref(request);
}

std::optional<int> EditorWebView::webProcessId() {
    auto& process = *webProcess_;
    if (process.pid && ::kill(*process.pid, 0) == 0) return process.pid;
    process.pid.reset();
    for (int launched : process.launched) {
        if (auto pid = platform::processNamedUnder(launched, "WebKitWebProcess")) {
            process.pid = *pid;
            break;
        }
    }
    return process.pid;
}

bool EditorWebView::checkPageFiles() {
    const std::filesystem::path folder = EditorChunkLoader().folder();
    std::error_code ec;
    if (std::filesystem::is_regular_file(folder / "index.html", ec)) {
        pageProblem_.clear();
        return true;
    }
    pageProblem_ = "The editor page's files are missing (looked in " + folder.string() + ").";
    // One line per folder for the whole run: the pool and every window ask again.
    static std::string loggedFolder;
    if (loggedFolder != folder.string()) {
        loggedFolder = folder.string();
        editorWebViewPageLoadingLog().error("Editor page files missing: no index.html in {}",
                                            platform::pub(folder.string()));
    }
    cancelReadyTimer();
    cancelRequestTimer();
    gaveUp_ = true;
    // Not from inside the caller: a holder sets its callbacks after taking the editor.
    platform::dispatchToMain(weakly(weak_from_this(), [](EditorWebView& s) {
        if (!s.gaveUp_ || s.pageProblem_.empty()) return;
        s.noteUnusable();
        s.events_.emit(&EditorEventListener::onReadyTimeout);
    }));
    return false;
}

void EditorWebView::takeFocusIfWindowActive() {
    if (!focusAfterCommit_ || !webView_) return;
    GtkWidget* widget = GTK_WIDGET(webView_);
    GtkRoot* root = gtk_widget_get_root(widget);
    if (!root || !GTK_IS_WINDOW(root)) return;
    watchWindow(GTK_WIDGET(root));
    if (!gtk_window_is_active(GTK_WINDOW(root)) || !gtk_widget_get_mapped(widget)) return;
    focusAfterCommit_ = false;
    // A text field the user types in (a new document's title, the find field) keeps the focus,
    // and so does a list the user walks (the sidebar's rows, clicked once).
    if (GtkWidget* focus = gtk_root_get_focus(root);
        focus && focus != widget && !gtk_widget_is_ancestor(focus, widget) &&
        (GTK_IS_EDITABLE(focus) || platform::gtk::keepsKeyboardOnOpen(focus))) {
        editorWebViewPageLoadingLog().info("Editor left the keyboard focus where the user put it");
        platform::gtk::keyboardTargetChanged(widget);
        return;
    }
    gtk_widget_grab_focus(widget);
    editorWebViewPageLoadingLog().info("Editor took the keyboard focus");
    // Keys typed for this text meanwhile go to it now (after the page's focus call below).
    platform::gtk::keyboardTargetChanged(widget);
    // The page gives its text the focus too, so the caret shows and keys go to the text.
    bridge_->focusEditor([](auto outcome) {
        if (outcome) editorWebViewPageLoadingLog().debug("Editor page gave its text the keyboard focus");
    });
}

bool EditorWebView::expectsKeyboard() const {
    return (contentVersion != 0 && settledVersion_ != contentVersion) || focusAfterCommit_;
}

void EditorWebView::settleLoad(std::uint64_t version) {
    if (version != contentVersion) return;
    settledVersion_ = version;
    if (webView_) platform::gtk::keyboardTargetChanged(GTK_WIDGET(webView_));
}

void EditorWebView::setReceivingParts(bool receiving) {
    if (receivingParts_ == receiving) return;
    receivingParts_ = receiving;
    if (!receiving && webView_) platform::gtk::keyboardTargetChanged(GTK_WIDGET(webView_));
}

void EditorWebView::watchWindow(GtkWidget* window) {
    if (window == watchedWindow_) return;
    if (watchedWindow_) {
        g_signal_handlers_disconnect_by_data(watchedWindow_, this);
        g_object_remove_weak_pointer(G_OBJECT(watchedWindow_), reinterpret_cast<gpointer*>(&watchedWindow_));
    }
    watchedWindow_ = window;
    g_object_add_weak_pointer(G_OBJECT(watchedWindow_), reinterpret_cast<gpointer*>(&watchedWindow_));
    g_signal_connect_swapped(watchedWindow_, "notify::is-active",
                             G_CALLBACK(+[](EditorWebView* self) { self->takeFocusIfWindowActive(); }), this);
}

void EditorWebView::resetForNewPage() {
    cancelReadyTimer();
    isEditorReady_.setIfChanged(false);
    coreModule_->expectReadyReport();
    ++loadGeneration_;
    pendingCommands_.clear();
    appliedReadOnly_.setIfChanged(false);
    gaveUp_ = false;
    webProcessTerminated_ = false;
    loadFailed_ = false;
    loggedSlowLoad_ = false;
    noteLoadProgress();
    // Keys kept for the text while the page was down wait for this one.
    if (auto* input = EditorWebViewInput::of(*this)) input->pageLoads();
    // WebKitGTK never says when it drops a scheme request; the old page's image loads end here.
    imageLoader_->cancelAllLoads();
    startReadyTimer();
}

void EditorWebView::reloadEditor() {
    reloadCount_ = 0;
    loadEditorPage();
}

void EditorWebView::giveUpReloading() {
    cancelReadyTimer();
    gaveUp_ = true;
}

void EditorWebView::startReadyTimer(std::chrono::milliseconds delay) {
    readyTimeoutSource_ = addWeakTimeout(weak_from_this(), delay, [](EditorWebView& s) {
        s.readyTimeoutSource_ = 0;
        s.readyTimerFired();
    });
}

void EditorWebView::cancelReadyTimer() {
    if (readyTimeoutSource_) {
        g_source_remove(readyTimeoutSource_);
        readyTimeoutSource_ = 0;
    }
}

void EditorWebView::cancelRequestTimer() {
    if (requestTimeoutSource_) {
        g_source_remove(requestTimeoutSource_);
        requestTimeoutSource_ = 0;
    }
}

void EditorWebView::readyTimerFired() {
    if (isEditorReady_.get()) return;
    // A slow machine is not a failed page: while the load goes on, reloading would only add
    // work (and retire a page that is about to report ready).
    const auto quiet = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() -
                                                                             lastLoadProgress_);
    if (!loadFailed_ && !webProcessTerminated_ && quiet < stallTimeout) {
        if (!std::exchange(loggedSlowLoad_, true)) {
            editorWebViewPageLoadingLog().notice("Editor not ready after {} ms, still loading: waiting",
                                                 readyTimeout.count());
        }
        startReadyTimer(std::max(std::chrono::milliseconds(1), std::min(stallTimeout - quiet, readyTimeout)));
        return;
    }
    const char* why = webProcessTerminated_ ? "its web process ended"
                      : loadFailed_         ? "the page failed to load"
                                            : "the page stopped loading";
    constexpr int limit = 1;
    if (reloadCount_ < limit) {
        reloadCount_ += 1;
        editorWebViewPageLoadingLog().error("Editor not ready after 5s, retrying ({}/{}): {}", reloadCount_, limit,
                                            why);
        loadEditorPage();
        return;
    }
    editorWebViewPageLoadingLog().error("Editor not ready after {} retry, giving up: {}", reloadCount_, why);
    gaveUp_ = true;
    noteUnusable();
    events_.emit(&EditorEventListener::onReadyTimeout);
}

void EditorWebView::markEditorReady() {
    if (isEditorReady_.get()) return;
    isEditorReady_.set(true);
    reloadCount_ = 0;
    gaveUp_ = false;
    cancelReadyTimer();
    // The listeners hear onEditorReady when this returns.
    flushPendingCommands();
}

void EditorWebView::noteUnusable() {
    call(onUnusableWhilePooled_);
}

} // namespace penvarro::editor
