#pragma once
// What an editor web view tells the code that holds it, declared once.
//
// EditorEventListener has one method per event the page (or the view around it) reports; each
// does nothing by default, so a listener overrides only what it needs. Holders subscribe with
// EditorWebView::subscribe and keep the returned subscription: dropping it, or the listener
// itself going away, stops delivery. Several listeners may follow one view (the session
// coordinator and the window's host both need ready, content and crash events); each event
// reaches them in the order they subscribed.
//
// The few questions the view asks its holder (the file under the context menu, key presses
// before the page, drops) have one answer each; they go to one EditorWebViewDelegate.
//
// Main thread only.

#include "model/EditorContentChange.h"
#include "editor/EditorValueTypes.h"
#include "platform/FileURL.h"

#include <nlohmann/json_fwd.hpp>

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct _WebKitContextMenu WebKitContextMenu;

namespace penvarro::editor {

// The diff indicator entries of the page: each element is a JSON object, passed on as received.
using DiffIndicatorMarkers = std::vector<nlohmann::json>;

// The events of one editor view. The view's state that goes with an event (focus, undo state,
// mode, selection, diff mode) is already updated when the event arrives.
class EditorEventListener {
public:
    virtual ~EditorEventListener() = default;

    // The program's copy of the page text changed: the change set and the whole copy after it.
    virtual void onContentChanged(const model::EditorContentChange& change) {}
    virtual void onFocusChanged(bool hasFocus) {}
    // The user pressed the key that leaves the editor for the sidebar.
    virtual void onEscapeToSidebar() {}
    // A key that would change the text reached the editor while it takes no typing (read-only).
    virtual void onTypingRefused() {}
    // The page copied content.
    virtual void onContentCopy(const std::string& markdown) {}
    virtual void onContentHeightChanged(double height) {}
    virtual void onScrollPositionChanged(double scrollTop) {}
    // A drag selection at the edge wants automatic scrolling on or off.
    virtual void onDragSelectAutoScroll(bool active) {}
    // The page asks the host to scroll to an offset.
    virtual void onContentScrollRequest(double scrollTop) {}
    // The page asks the host to bring a range into view.
    virtual void onContentRevealRequest(double top, double bottom) {}
    // The page has become ready after a load.
    virtual void onEditorReady() {}
    // The page's web process ended.
    virtual void onWebProcessCrash() {}
    // The page's web process was ended for taking more memory than it may (a crash to those
    // that do not tell the two apart).
    virtual void onWebProcessExceededMemory() { onWebProcessCrash(); }
    // The page's web process stopped answering (a script that never returns), or answers again.
    virtual void onWebProcessResponsivenessChanged(bool responsive) {}
    // The program's text and the page's length disagree.
    virtual void onContentDrift() {}
    // The numbered chain of change sets broke.
    virtual void onChainBroken() {}
    // The page did not become ready after the reload (or its files are missing).
    virtual void onReadyTimeout() {}
    virtual void onDiffModeEntered() {}
    virtual void onDiffModeExited() {}
    virtual void onCompareSessionChanged(CompareSessionKind kind) {}
    virtual void onEditorModeChanged(EditorModeState state) {}
    virtual void onUndoStateChanged(EditorUndoState state) {}
    virtual void onSelectionChanged(bool hasSelection) {}
    // The page asks for a file-level undo or redo (it has nothing left to undo itself).
    virtual void onFileUndoRequested(EditorUndoDirection direction) {}
    virtual void onDiffIndicatorData(const DiffIndicatorMarkers& markers) {}
    // A link in the page was activated. (Opening it is the delegate's: EditorWebViewDelegate::openLink.)
    virtual void onLinkTapped(const std::string& url, LinkOpenDisposition disposition) {}
    // The pointer rests on a link (its box in the page's coordinates).
    virtual void onLinkHover(EditorRect rect, const std::string& label) {}
    virtual void onLinkUnhover() {}
    virtual void onWikilinkTapped(const std::string& target, LinkOpenDisposition disposition) {}
    // A button went up over the page and the page has handled it (a link it followed has been
    // reported before this).
    virtual void onPointerReleased() {}
    // Right click on a link.
    virtual void onLinkContextMenu(const EditorLinkContextMenuTarget& target) {}
    // The page wants the program to paste an image.
    virtual void onImagePaste() {}
    // Right click on an image.
    virtual void onImageContextMenu(const std::string& imagePath, std::int64_t sourceStart, std::int64_t sourceEnd) {}
    // The page's match counter; `generation` is that of the query it counts (0: none yet).
    virtual void onSearchCounterChanged(std::int64_t count, std::int64_t index, std::int64_t generation) {}
    // Images, or else other local files, were dropped on the editor (only while the delegate
    // accepts drops): their URLs and the drop point in the view's coordinates. The keys typed
    // after the drop wait while `keysWait` is held: a listener that puts something in the text
    // keeps it until that is there, so that they follow it.
    virtual void onURLsDropped(const std::vector<std::string>& urls, double x, double y,
                               std::shared_ptr<void> keysWait) {}
};

// The questions an editor view asks its holder; one delegate per view, held weakly. Each method
// answers as a view without a holder would.
class EditorWebViewDelegate {
public:
    virtual ~EditorWebViewDelegate() = default;

    // The file the editor shows, asked when the context menu opens; none leaves out the file
    // actions.
    virtual std::optional<platform::FileURL> contextMenuFileURL() { return std::nullopt; }
    // Adds the file's actions to the context menu.
    virtual void onAppendFileActions(WebKitContextMenu* menu) {}
    // Offered key presses before the web view's own handling (keyval, hardware keycode,
    // modifier state as GTK reports them); true when handled.
    virtual bool appKeyEquivalentHandler(unsigned keyval, unsigned keycode, unsigned modifiers) { return false; }
    // Opens a link activated in the page. A view no holder has taken yet opens web and mail links
    // outside the program.
    virtual void openLink(const std::string& url, LinkOpenDisposition disposition) {}
    // Whether the editor takes image drops (then reported as onURLsDropped); when false, drops go
    // to the page.
    virtual bool acceptsURLDrops() { return false; }
};

class EditorEventFanOut;
namespace detail {
struct EditorEventRegistry;
}

// One listener's place on a view. Move-only; destroying it (or unsubscribe()) ends delivery at
// once, also in the middle of an event being delivered to others. Outliving the view is fine.
class EditorEventSubscription {
public:
    EditorEventSubscription() = default;
    ~EditorEventSubscription() { unsubscribe(); }
    EditorEventSubscription(EditorEventSubscription&& other) noexcept;
    EditorEventSubscription& operator=(EditorEventSubscription&& other) noexcept;
    EditorEventSubscription(const EditorEventSubscription&) = delete;
    EditorEventSubscription& operator=(const EditorEventSubscription&) = delete;

    void unsubscribe();
    // True while the subscription still reaches a view.
    bool isActive() const;

private:
    friend class EditorEventFanOut;
    EditorEventSubscription(std::weak_ptr<detail::EditorEventRegistry> registry, std::uint64_t id)
        : registry_(std::move(registry)), id_(id) {}

    std::weak_ptr<detail::EditorEventRegistry> registry_;
    std::uint64_t id_ = 0;
};

// The listeners of one view and the delivery of an event to them: each listener that is still
// subscribed and still alive when its turn comes is called, in subscription order, and held
// for its call. A listener subscribed while an event is being delivered first hears the next
// one. Delivery may nest (a listener's reaction may cause another event).
//
// Copies share one set of listeners: the view hands a copy to each of its modules, which
// deliver the page's events through it. The view sets itself as the owner, held for each
// delivery (nothing is delivered once it is gone), and as the front listener that records its
// state before anyone else hears the event.
class EditorEventFanOut {
public:
    EditorEventFanOut();
    ~EditorEventFanOut();
    EditorEventFanOut(const EditorEventFanOut&) = default;
    EditorEventFanOut& operator=(const EditorEventFanOut&) = default;

    // Held during each delivery; once it is gone nothing is delivered.
    void setOwner(std::weak_ptr<const void> owner);
    // Called before every other listener; not ended by clear().
    void setFront(std::weak_ptr<EditorEventListener> front);

    EditorEventSubscription subscribe(std::weak_ptr<EditorEventListener> listener);
    // Ends every subscription (their handles become inactive).
    void clear();
    // Subscriptions not yet ended (their listeners may be gone).
    std::size_t size() const;

    // Calls `event` with `args` on every listener. The listeners are kept even if the view goes
    // away during the delivery.
    template <class... Params, class... Args>
    void emit(void (EditorEventListener::*event)(Params...), const Args&... args) const {
        Delivery delivery(registry_);
        if (!delivery.open) return;
        if (delivery.front) ((*delivery.front).*event)(args...);
        for (std::size_t i = 0; i < delivery.count; ++i) {
            if (auto listener = delivery.listenerAt(i)) ((*listener).*event)(args...);
        }
    }

private:
    // One delivery: the listeners subscribed when it began, walked by index.
    struct Delivery {
        explicit Delivery(std::shared_ptr<detail::EditorEventRegistry> registry);
        ~Delivery();
        Delivery(const Delivery&) = delete;
        Delivery& operator=(const Delivery&) = delete;
        // The listener at `index` when it is still subscribed and alive.
        std::shared_ptr<EditorEventListener> listenerAt(std::size_t index) const;

        std::shared_ptr<detail::EditorEventRegistry> registry;
        std::shared_ptr<const void> owner;
        std::shared_ptr<EditorEventListener> front;
        std::size_t count = 0;
        bool open = true;
    };

    std::shared_ptr<detail::EditorEventRegistry> registry_;
};

} // namespace penvarro::editor
