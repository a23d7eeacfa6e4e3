#pragma once

#include "editor/EditorEvents.h"
#include "editor/EditorInputRules.h"
#include "editor/EditorValueTypes.h"
#include "editor/PageLiveness.h"
#include "platform/ClickKeyHold.h"
#include "platform/Observation.h"

#include <cstddef>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

typedef struct _WebKitContextMenu WebKitContextMenu;
typedef struct _GSimpleAction GSimpleAction;
typedef struct _GtkEventController GtkEventController;
typedef struct _GtkDropTarget GtkDropTarget;
typedef struct _GdkDrop GdkDrop;
typedef struct _GdkDisplay GdkDisplay;
typedef struct _WebKitWebView WebKitWebView;

namespace penvarro::platform {
class UndoManager;
}

namespace penvarro::editor {

class EditorWebView;

// How an editor web view answers the desktop around it: key presses it handles before the page
// (undo and redo go to the page with a hint whether the window could take them over; tab
// switching), the page's requests for a file-level undo, scroll forwarding to the container
// around the editor, dropped images and files, the trimmed and extended context menu with "Copy as HTML",
// and the news that the page's web process has ended.
//
// attach() ties one to a view's widget; it lives as long as that widget and holds the view
// weakly. It reaches the view through its public calls only and tells the view's listeners
// through the fan-out the view hands it. Main thread only.
class EditorWebViewInput {
public:
    // The input handling of `view`: every view gets its own when it is made.
    static EditorWebViewInput& attach(EditorWebView& view);
    // Installs the input handling on `view`, which tells its listeners of image pastes, drops
    // and the end of its web process through `events` (a copy of its own fan-out). Once: a
    // second call returns the first one.
    static EditorWebViewInput& attach(EditorWebView& view, EditorEventFanOut events);
    // The handling attached to `view`, or null.
    static EditorWebViewInput* of(const EditorWebView& view);

    // The window's undo manager, or null when the view has no window (or the window none).
    // When unset, the one the selected page of the view's tab group offers
    // (platform::gtk::TabGroup::selectedUndoManager).
    std::function<platform::UndoManager*()> undoManagerProvider;
    // Scrolls the container around the editor by a forwarded movement. When unset, the nearest
    // enclosing scrolled window takes it; with none, the movement is dropped.
    std::function<void(double dx, double dy)> onForwardScroll;

    // The keyval a shortcut is matched by. On a layout whose letters are not Latin (Cyrillic,
    // Greek, ...) the shortcut keys are where a Latin layout has them: such a press is read by
    // its key's level-0 keyval in the first layout that has a Latin one there (`layout` is the
    // press's layout, or -1 to find it from the keyval). A press from a Latin layout means the
    // character it gave: AZERTY's "w" is not "z", and neither is a letter typed with AltGr.
    static unsigned shortcutKeyval(GdkDisplay* display, unsigned keyval, unsigned keycode, int layout);

    // The window actions that switch tabs.
    static constexpr const char* selectNextTabAction = "win.selectNextTab";
    static constexpr const char* selectPreviousTabAction = "win.selectPreviousTab";

    ~EditorWebViewInput();
    EditorWebViewInput(const EditorWebViewInput&) = delete;
    EditorWebViewInput& operator=(const EditorWebViewInput&) = delete;

    // --- What the event handlers do (public so a menu or a test can drive them) ---
    // A key press in the capture phase; true when handled here.
    bool handleKeyPressed(unsigned keyval, unsigned keycode, unsigned gdkModifierState);
    // Sends undo or redo to the page, telling it whether the window could undo or redo instead.
    void routeUndo(EditorUndoDirection direction);
    // The page asks for a file-level undo or redo: done on the window's undo manager, if any.
    void performFileUndo(EditorUndoDirection direction);
    // A scroll movement in the capture phase; true when it went to the container.
    bool handleScroll(double dx, double dy);
    // Trims and extends the web view's context menu before it opens.
    void prepareContextMenu(WebKitContextMenu* menu);
    // Pastes the clipboard's picture when it offers one and no text (EditorInputRules::
    // pastesImage): the holder is told (onImagePaste) and true is answered; otherwise the paste
    // is the page's and false is answered.
    bool pasteClipboardImage();
    // A right-click on an image of the text at (x, y) in the web view: the program's image menu
    // opens there (the page reports the image), so the web view shows none of its own.
    void noteImageContextMenu(double x, double y);
    // Where the last right-click on an image was (web view coordinates), once: the point is
    // forgotten when taken.
    std::optional<std::pair<double, double>> takeImageMenuPoint() { return std::exchange(imageMenuPoint_, {}); }
    // Runs once, at the next right-click on an image (the page may report the click first).
    std::function<void()> onImageMenuPoint;
    // Opens a menu of a right-click: at once when the secondary button is up, else once its
    // release has reached the view (a release that came after the menu opened would close
    // the menu again). A later right-click drops a menu still waiting.
    void whenSecondaryButtonIsUp(std::function<void()> open);
    // A primary or middle button went up over the view: the keys typed from now wait in the
    // window's keyboard owner until the page has handled the click (pointerReleaseHandled), or
    // has taken every event up to the release without taking it as a click of its own (see
    // platform::ClickKeyHold). A click that followed a link has then begun to open it, and the
    // keys wait on for the note.
    void pointerReleased();
    // The page has handled one button release.
    void pointerReleaseHandled();
    // Puts the page's selection on the clipboard as HTML and as plain text; `done` gets whether
    // the clipboard was written.
    void copySelectionAsHTML(std::function<void(bool written)> done = {});
    // The URIs of a drop the editor takes: images, else files to link to (see
    // EditorInputRules::droppedURLs).
    static std::vector<std::string> droppedURLs(const std::vector<std::string>& uris);
    // A drop of `uris` at (x, y): true when the holder's drop callback took it; the editor then
    // has the keyboard, and the keys typed next wait until what the drop puts in the text is
    // there (see EditorEventListener::onURLsDropped).
    bool performDrop(const std::vector<std::string>& uris, double x, double y);
    // The page's web process ended.
    void webProcessTerminated(bool exceededMemory);
    // WebKit's word on the page's web process: it took no input event for a few seconds
    // (`responsive` false), or takes them again. The page may only be slow: it is called then,
    // and taken as hung only by the rule of PageLiveness, against the processor time its web
    // process has (EditorWebView::webProcessId).
    void webProcessResponsivenessChanged(bool responsive);
    // The page said something (it posted a message on the bridge): it takes its turns.
    void pageTookATurn();
    // Posted on the default notification centre (object: the web view) when an editor's page
    // is taken as hung, or answers again.
    static constexpr const char* responsivenessChangedNotification = "EditorWebProcessResponsivenessChanged";
    // True while the page of `webView` is taken as hung: it kept a call waiting while its web
    // process had the processor for long (a script that never returns). What the program holds
    // of its text is then all there is, and nothing it was sent comes back on its own.
    static bool pageIsHung(WebKitWebView* webView);
    // Calls `done` once the page of `webView` has taken every key press and button release the
    // web view was handed before this call and reported the edits they made (true), or once the
    // page or its view is gone (false). The page counts what it takes, the editor what it hands
    // on, and the page is asked until its counts reach the editor's (a page whose keyboard is in
    // a frame of its own, whose keys it does not see, until two answers in a row agree). A page
    // that does not answer keeps `done` waiting, however long: nothing is taken as done that is
    // not.
    static void whenInputTaken(WebKitWebView* webView, std::function<void(bool taken)> done);
    // The rule's figures, for tests; the program uses the rule's own.
    static PageLiveness::Rule livenessRule;
    // Typed keys kept for the text while its page is down for good (it gave up loading, or its
    // web process ended and nothing reloads it on its own): the page took them with it, or they
    // came while it was down. The next page load gives them back to the text, ahead of the keys
    // typed since, once it is ready. Observed.
    std::size_t keysKeptForText() const { return keysKept_.get(); }
    // The view loads its page (again).
    void pageLoads();

private:
    EditorWebViewInput(EditorWebView& view, EditorEventFanOut events);
    void install(EditorWebView& view);
    platform::UndoManager* undoManager() const;
    void forwardScroll(double dx, double dy);
    // The editor answers `drop` itself: the page is no longer asked about it.
    void takeDrop(GdkDrop* drop);
    void secondaryButtonChanged(bool pressed);
    bool routeKeyPress(unsigned keyval, unsigned keycode, unsigned gdkModifierState);
    // A press went on to the page: kept while the page has not reported taking it.
    void keyHandedOn(unsigned gdkModifierState);
    static void noteInputTaken(EditorWebView& view, std::int64_t keys, std::int64_t releases);
    // The keys handed to the page after its last report, forgotten here.
    std::vector<std::shared_ptr<const void>> takeUnreportedKeys();
    // The page's web process ended: the keys it had not reported are kept for the text, and go
    // back to the window's keyboard owner once it is restored, from `caret`.
    void giveBackUnreportedKeys(std::vector<std::shared_ptr<const void>> keys, std::optional<std::int64_t> caret);
    // The window's keys wait while the kept ones wait for the page on its way.
    void waitForRestoredText();
    // Whether the kept keys still wait (true), after the restored text is looked at.
    bool lookAtRestoredText(EditorWebView& view);
    // A key that reaches the view while its page is down is kept for the text (true).
    bool keepsKeyForText(unsigned gdkModifierState);
    // Liveness: the call that looks whether the page answers, the look at its answer and at the
    // time its process had, and the verdict's change.
    struct Liveness;
    void watchPage();
    void callPage();
    void pageAnswered();
    bool lookAtPage();
    void setHung(bool hung);

    struct Signals;
    friend struct Signals;

    std::weak_ptr<EditorWebView> view_;
    EditorEventFanOut events_;
    GtkEventController* keyController_ = nullptr;
    GtkEventController* scrollController_ = nullptr;
    GtkEventController* dropRelease_ = nullptr;
    GtkDropTarget* dropTarget_ = nullptr;
    // Compared only, never dereferenced: the drop last released over the view, and the last one
    // the editor answered.
    const void* releasedDrop_ = nullptr;
    const void* answeredDrop_ = nullptr;
    GSimpleAction* copyAsHTMLAction_ = nullptr;
    std::optional<std::pair<double, double>> imageMenuPoint_;
    bool secondaryButtonHeld_ = false;
    std::function<void()> afterSecondaryRelease_;
    platform::ClickKeyHold clickHold_;
    // The presses handed to the page after its last report (it reports its own count of them
    // with each change set) that go into the text, each with its count.
    std::deque<std::pair<std::int64_t, std::shared_ptr<const void>>> unreportedKeys_;
    // The last presses counted, held alive so that a new press is never taken for one of them.
    std::deque<std::shared_ptr<const void>> recentPresses_;
    // The page will be asked what it took, a while after keys went on.
    bool takenAsked_ = false;
    // Keys kept for the text, in the order typed, and where the caret was after the last
    // change the page reported before the first of them.
    std::vector<std::shared_ptr<const void>> keptKeys_;
    platform::Observable<std::size_t> keysKept_{0};
    std::optional<std::int64_t> keptCaret_;
    // While the kept keys wait for a page on its way: the window's hold for them.
    struct Restore {
        std::shared_ptr<void> hold;
    };
    std::shared_ptr<Restore> restore_;
    std::unique_ptr<Liveness> liveness_;
};

} // namespace penvarro::editor
