#pragma once

#include "editor/EditorEvents.h"
#include "editor/EditorImageLoader.h"
#include "editor/EditorSchemeClient.h"
#include "editor/EditorValueTypes.h"
#include "editor/NativeBridgeCore.h"
#include "platform/Utf16Text.h"
#include "editor/WebModuleBridge.h"
#include "platform/FileURL.h"
#include "platform/Observation.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitWebContext WebKitWebContext;
typedef struct _WebKitSettings WebKitSettings;
typedef struct _WebKitUserContentManager WebKitUserContentManager;
typedef struct _WebKitContextMenu WebKitContextMenu;
typedef struct _GtkWidget GtkWidget;
namespace Gtk {
class Widget;
}

namespace penvarro::editor {

class EditorMessageHandler;
class EditorModuleCore;
class EditorModuleDiff;
class EditorModuleSearch;
class EditorPool;

// The web view in which the editor page runs, and the one object through which the program
// reaches the editor: it configures WebKit (the three private schemes on the editors' shared
// context, the "bridge" message handler, the sandbox network rule list), loads the page, knows
// when the page has reported ready (retrying once), holds commands back until then, commits
// content under a version, follows the wanted read-only state and turns what the page reports
// into events for its listeners (EditorEvents.h) and observable state.
//
// Main thread only. Made only through create(); held by std::shared_ptr (the pool lends each
// editor to one holder); its widget lives as long as it does. Wide: the program's one way in.
class EditorWebView : public EditorSchemeClient, public std::enable_shared_from_this<EditorWebView> {
    struct Passkey {};

public:
    // A command waiting for readiness: it calls `done` once, with an error when it failed.
    using CommandDone = std::function<void(std::optional<WebBridgeError> error)>;
    using Command = std::function<void(CommandDone done)>;

    // Adjusts a new editor's settings before its modules exist (the program's pool passes one).
    using PreferencesConfigurator = std::function<void(WebKitSettings*)>;

    // A configured editor whose page is not yet loading; `configurePreferences`, when set, is
    // called once with its settings.
    static std::shared_ptr<EditorWebView> create(const PreferencesConfigurator& configurePreferences = {});
    // Editors made and not yet destroyed, in this process.
    static std::size_t liveCount();
    explicit EditorWebView(Passkey);
    ~EditorWebView() override;
    EditorWebView(const EditorWebView&) = delete;
    EditorWebView& operator=(const EditorWebView&) = delete;

    // --- The widget ---
    WebKitWebView* webView() const { return webView_; }
    GtkWidget* gtkWidget() const;
    Gtk::Widget* widget() const; // the gtkmm wrapper of the same widget

    // --- Events ---
    // Adds a listener of this view's events (after those already there). Delivery ends when the
    // subscription is dropped or the listener is gone; prepareForReuse ends every subscription.
    // The view's own state that goes with an event is written before any listener hears it.
    [[nodiscard]] EditorEventSubscription subscribe(std::weak_ptr<EditorEventListener> listener);
    // The one delegate that answers the view's questions (held weakly; replaces the previous one;
    // an empty pointer removes it). Until a holder sets one, the view opens web and mail links
    // outside. prepareForReuse leaves it: a holder removes its own when it lets the editor go.
    void setDelegate(std::weak_ptr<EditorWebViewDelegate> delegate);
    // The delegate, when one is set and still alive.
    std::shared_ptr<EditorWebViewDelegate> delegate() const { return delegate_.lock(); }

    // --- State ---
    bool hasTextSelection = false;
    bool forwardsScrollWheelToParent = false;
    bool forwardsVerticalScrollWheelToParent = false;
    // The version of the content being committed; the holder raises it for every load it starts.
    platform::Observable<std::uint64_t> contentVersion{0};

    std::optional<DiffModeType> diffModeType() const { return diffModeState().get(); }
    // Observable: the page's focus and what its own history can undo, as it last reported them.
    bool hasEditorFocus() const { return hasEditorFocus_.get(); }
    EditorUndoState undoState() const { return undoState_.get(); }
    const std::shared_ptr<WebModuleBridge>& bridge() const { return bridge_; }
    bool isEditorReady() const { return isEditorReady_.get(); }
    bool desiredReadOnly() const { return desiredReadOnly_.get(); }
    int reloadCount() const { return reloadCount_; }
    // The "image-loader" handler of this view (document, resolver, cache).
    EditorImageLoader& imageLoader() override { return *imageLoader_; }
    // True once the ready timer has given up, until the next page load.
    bool hasGivenUpWaitingForReady() const { return gaveUp_; }
    // When the page's last edit was taken in (the clock's zero before the first).
    std::chrono::steady_clock::time_point lastEditTakenIn() const;
    // True once the page's web process ended, until the next page load.
    bool hasWebProcessTerminated() const { return webProcessTerminated_; }
    // True from a content load's begin until its text is on the page and has taken the keyboard
    // (or left it where the user put it): keys typed for the text meanwhile must wait.
    bool expectsKeyboard() const;
    // True while the rest of a large text still goes to the page in parts.
    bool isReceivingParts() const { return receivingParts_; }
    // The web process the page runs in (its process id, as the system outside the sandbox sees
    // it), learnt from the processes its page loads started; none while it is not known.
    std::optional<int> webProcessId();
    // The scripts of the HTML blocks of the texts committed from now on are held off: their
    // frames show what their HTML shows without scripts. Off until set.
    void setHoldsBlockScripts(bool hold) { holdsBlockScripts_ = hold; }

    // --- Page loading and readiness ---
    // Starts (or restarts) loading the editor page and arms the ready timer; returns at once.
    void loadEditorPage();
    // loadEditorPage with a fresh retry.
    void reloadEditor();
    // Its holder loads the page no more on its own (its web process ended too often): the view
    // counts as given up until the next page load.
    void giveUpReloading();

    // --- Commands and content ---
    // Runs `command` on the next turn when the page is ready, else queues it until it is. A page
    // load drops it either way if it has not started yet.
    void whenReady(Command command);
    // Records `version` at once and queues the page's begin call.
    void beginContentLoad(std::uint64_t version);
    // Commits a document to the ready page. Completes with true when the page took it and no
    // newer load has begun; with the page's error when the call failed. The text is shared, not
    // copied (null is the empty text); the program's copy of the page text keeps sharing it.
    void commitContentLoad(std::shared_ptr<const std::string> text, const std::string& filename, std::uint64_t version,
                           const EditorAppearanceValues& appearance,
                           std::function<void(WebModuleBridge::Outcome<bool>)> done);
    void setReadOnly(bool flag);
    void enterDiffMode(const std::string& baselineText, const std::optional<std::string>& filename, DiffModeType mode,
                       DiffSource source);
    void exitDiffMode();
    bool isChainContinuous() const;
    std::int64_t currentEpoch() const;
    void setSyncedContent(const std::string& text);
    // Resets what a holder could have set; the loaded page, its readiness and the bridge stay.
    void prepareForReuse();

private:
    friend class EditorPool;
    friend class EditorWebViewInput;
    friend struct EditorWebViewTestAccess;

    // How long a loading page may take to report ready before the view looks at how its load
    // goes: a page that failed to load, whose web process ended or that made no progress for
    // stallTimeout is reloaded once (and then given up); one still loading is waited for.
    static std::chrono::milliseconds readyTimeout;
    // How long a page may go without any sign of progress (a load step, a resource served)
    // before it counts as stalled. A busy machine is slow, not stalled.
    static std::chrono::milliseconds stallTimeout;
    // The page request's time limit.
    static std::chrono::milliseconds pageRequestTimeout;
    // The web context every editor shares; the editor schemes are registered on it and on no
    // other context.
    static WebKitWebContext* sharedWebContext();
    // Where WebKit ends an editor's web process (a decoded image bomb, a runaway page).
    static constexpr unsigned memoryLimitMegabytes = 3072;
    // Whether a new editor runs its page in the web process of an editor that already has a
    // live one (one process instead of one per editor: the engine, its caches and the page's
    // compiled scripts are held once). A crash of that process then ends the pages of all of
    // them, and a page whose script never returns stops all of them (a note's HTML block runs
    // its scripts in the page); each reloads as after a crash of its own. Off: each editor's
    // page runs in a web process of its own.
    static bool sharesWebProcess;

    // Observable state: reads inside withObservationTracking or an ObservationLoop follow it.
    // The page has reported ready since the last load.
    const platform::Observable<bool>& readyState() const { return isEditorReady_; }
    // The read-only state the holder wants, and the one the page last confirmed.
    const platform::Observable<bool>& desiredReadOnlyState() const { return desiredReadOnly_; }
    const platform::Observable<bool>& appliedReadOnlyState() const { return appliedReadOnly_; }
    // The diff layout the page last reported entering; none outside diff mode.
    const platform::Observable<std::optional<DiffModeType>>& diffModeState() const;

    // Subscriptions not yet ended.
    std::size_t listenerCount() const { return events_.size(); }
    std::size_t pendingCommandCount() const { return pendingCommands_.size(); }
    // Why the page cannot load: set (with the folder that was looked in) when the page's files
    // are missing; such a load gives up at once, as there is nothing to wait for. Empty otherwise.
    const std::string& pageProblem() const { return pageProblem_; }
    // True while a committed document waits for its window to become active to take the
    // keyboard focus (the editor takes it at once when the window already is).
    bool awaitsFocus() const { return focusAfterCommit_; }

    // Records the view's state from the page's events before the listeners hear them.
    class Front;

    void configure(const PreferencesConfigurator& configurePreferences);
    void installSandboxRuleList();
    void markEditorReady();
    // The readiness part of a page load: not ready, queue dropped, a fresh page counts as writable.
    void resetForNewPage();
    void startReadyTimer(std::chrono::milliseconds delay = readyTimeout);
    void cancelReadyTimer();
    void readyTimerFired();
    void cancelRequestTimer();
    void flushPendingCommands();
    void applyReadOnly(std::function<void()> finished);
    void recordPageNonce(const std::string& nonce) override;
    void pageResourceServed() override;
    // The page's load moved on (a load step, a resource served): the stall clock starts again.
    void noteLoadProgress();
    // The load failed for good (not replaced by a newer one).
    void noteLoadFailed();
    // Gives the editor the keyboard focus when a commit asked for it and the view is shown in
    // the active window; otherwise waits for the window.
    void takeFocusIfWindowActive();
    // The commit of `version` has ended; keys that waited for it may go on.
    void settleLoad(std::uint64_t version);
    void setReceivingParts(bool receiving);
    void watchWindow(GtkWidget* window);
    // True when the page's files are there; otherwise records the problem and gives up.
    bool checkPageFiles();
    // The main frame is taking an answer of the page scheme as its document: the nonce served
    // with it becomes the sender token.
    void adoptMainPageNonce();
    void noteUnusable();

    // True while the page load `generation` is the current one and has reported ready.
    bool isReadyFor(std::uint64_t generation) const { return isEditorReady_.get() && loadGeneration_ == generation; }
    static void runCommands(std::shared_ptr<EditorWebView> self, std::shared_ptr<std::deque<Command>> commands,
                            std::uint64_t generation, bool applyReadOnlyAfter);

    // The GLib signal handlers.
    struct Signals;
    friend struct Signals;

    WebKitWebView* webView_ = nullptr;
    WebKitUserContentManager* contentManager_ = nullptr;
    std::shared_ptr<WebModuleBridge> bridge_;
    std::unique_ptr<EditorMessageHandler> messageHandler_;
    std::shared_ptr<EditorModuleCore> coreModule_;
    std::shared_ptr<EditorModuleDiff> diffModule_;
    std::shared_ptr<EditorModuleSearch> searchModule_;
    std::unique_ptr<EditorImageLoader> imageLoader_;

    EditorEventFanOut events_;
    std::shared_ptr<Front> front_;
    std::weak_ptr<EditorWebViewDelegate> delegate_;
    // The delegate of a view no holder has taken yet: it opens web and mail links outside.
    std::shared_ptr<EditorWebViewDelegate> defaultDelegate_;

    platform::Observable<bool> hasEditorFocus_{false};
    platform::Observable<EditorUndoState> undoState_;
    platform::Observable<bool> isEditorReady_{false};
    platform::Observable<bool> desiredReadOnly_{false};
    platform::Observable<bool> appliedReadOnly_{false};
    std::deque<Command> pendingCommands_;
    unsigned readyTimeoutSource_ = 0;
    unsigned requestTimeoutSource_ = 0;
    int reloadCount_ = 0;
    // Counts page loads, so that work meant for one page does not reach the next before it is ready.
    std::uint64_t loadGeneration_ = 0;
    // Set by loadEditorPage until its page commits; a commit without it is a load from within the page.
    bool expectingCommit_ = false;
    bool gaveUp_ = false;
    bool webProcessTerminated_ = false;
    // The current page's load failed (not merely replaced by a newer load).
    bool loadFailed_ = false;
    // When the current page last showed progress, and whether its slowness was logged.
    std::chrono::steady_clock::time_point lastLoadProgress_;
    bool loggedSlowLoad_ = false;
    // The nonce of the last HTML answer served to this view, until the main frame takes it.
    std::string servedPageNonce_;
    std::string pageProblem_;
    bool focusAfterCommit_ = false;
    // The content version whose commit has ended (taken, refused or failed).
    std::uint64_t settledVersion_ = 0;
    bool receivingParts_ = false;
    // The window whose activation is awaited (a weak pointer: cleared when it is finalized).
    GtkWidget* watchedWindow_ = nullptr;
    // Told by the editor while it waits in the pool that it can no longer become usable.
    std::function<void()> onUnusableWhilePooled_;
    bool holdsBlockScripts_ = false;
    // The processes the last page load that started any started, shared with the views that
    // share its web process (one of them, or one below it, is the web process); and that web
    // process once found.
    struct WebProcess {
        std::vector<int> launched;
        std::optional<int> pid;
    };
    std::shared_ptr<WebProcess> webProcess_ = std::make_shared<WebProcess>();
};

} // namespace penvarro::editor
