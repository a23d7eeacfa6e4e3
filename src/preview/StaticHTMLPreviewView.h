#pragma once

#include "editing/FindBarSearchHandling.h"
#include "editing/FindMode.h"
#include "model/FileItem.h"
#include "model/HTMLPreviewPhase.h"
#include "model/UUID.h"
#include "platform/FileURL.h"
#include "preview/HTMLPreviewLoadDecision.h"
#include "preview/HTMLPreviewNavigationPolicy.h"
#include "preview/StaticHTMLResourceMapper.h"

#include <gtkmm/box.h>
#include <gtkmm/button.h>
#include <gtkmm/label.h>
#include <gtkmm/revealer.h>

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

typedef struct _WebKitWebView WebKitWebView;
typedef struct _WebKitUserContentManager WebKitUserContentManager;

namespace penvarro::editing {
class FindBarState;
}

namespace penvarro::preview {

class PDFFileChangeMonitor;
class StaticHTMLResourceProvider;
class StaticHTMLResourceMessageHandler;

// A live preview of an HTML file: the page as its folder serves it (the editor's unsaved text in
// place of the file), in a web view of the previews' own context that reaches no network. It
// follows its inputs (the file, the two reload tokens, the text, whether preview mode is on),
// reports its phase to the window (loading, idle, failed), searches the page for the window's
// find bar while it shows, keeps its page below the window's chrome and its scroll position
// across reloads of the same file. The page's own scripts are off until the user allows them for
// the file (a notice with "Allow scripts" shows over a page that has some), so a page cannot read
// the files of its folder unasked. Links leave the preview only when the user activates them:
// a file of the same folder opens in the window; http, https and mailto addresses open in the
// desktop's handler, after asking (naming the host) when the page's scripts ran; anything else
// does nothing. Main thread only.
class StaticHTMLPreviewView : public Gtk::Box {
public:
    // What the preview asks of its window. Empty members do nothing.
    struct Ports {
        // The window's find bar (the coordinator attaches itself while the preview shows).
        std::shared_ptr<editing::FindBarState> findBar;
        std::function<editing::FindMode()> findMode;
        // The window state's HTML preview phase setter.
        std::function<void(model::HTMLPreviewPhase)> setPhase;
        // The page's scroll top, while the preview shows (the window's toolbar follows it).
        std::function<void(double scrollTop)> reportScrollTop;
        // Shows another file of the folder in the window.
        std::function<void(const platform::FileURL&)> openFile;
        // Opens an http, https or mailto address with the desktop's handler (the default opens it
        // through the editor's link rules).
        std::function<void(const std::string& url)> openExternally;
        // Asks the user whether to open a link that a page whose scripts ran made (`link`, an
        // askBeforeOpening action; HTMLPreviewNavigationPolicy::question words it);
        // `answer(true)` opens it. Without it such links do not open.
        std::function<void(const HTMLPreviewNavigationPolicy::LinkAction& link, std::function<void(bool)> answer)>
            askToOpen;
    };

    struct Inputs {
        model::FileItem file = model::FileItem::untitled();
        model::UUID fileReloadToken;
        model::UUID previewReloadToken;
        // The editor's text of the file (unsaved edits included); null without a document.
        std::shared_ptr<const std::string> mainDocumentContent;
        // Whether the window shows the preview (false: hidden, nothing loads).
        bool isActive = false;
    };

    class Coordinator;

    explicit StaticHTMLPreviewView(Ports ports);
    ~StaticHTMLPreviewView() override;

    // Brings the preview up to date (the first call with a file on disk builds the web view).
    void update(const Inputs& inputs);
    // The window shows something else: hidden, loading nothing, no longer the find bar's target.
    void deactivate();

    // The coordinator (null before a file on disk was given).
    const std::shared_ptr<Coordinator>& coordinator() const { return coordinator_; }
    // The notice over a page whose scripts are off, and its "Allow scripts" button.
    bool showsScriptsNotice() const { return noticeRevealer_.get_reveal_child(); }
    Gtk::Button& allowScriptsButton() { return allowButton_; }

private:
    void showScriptsNotice(bool shown);

    Ports ports_;
    std::shared_ptr<Coordinator> coordinator_;
    double toolbarInset_ = 0;
    Gtk::Revealer noticeRevealer_;
    Gtk::Box noticeRow_{Gtk::Orientation::HORIZONTAL, 12};
    Gtk::Label noticeLabel_;
    Gtk::Button allowButton_;
};

// The preview's keeper of what was loaded and its window's search target. Owns the web view.
class StaticHTMLPreviewView::Coordinator : public editing::FindBarSearchHandling,
                                           public std::enable_shared_from_this<Coordinator> {
public:
    static constexpr const char* logCategory = "StaticHTMLPreview";
    static constexpr const char* ruleListFailureMessage = "Unable to prepare the HTML preview security rules.";

    Coordinator(Ports ports, const model::FileItem& file, bool isActive);
    ~Coordinator() override;
    Coordinator(const Coordinator&) = delete;
    Coordinator& operator=(const Coordinator&) = delete;

    // Builds the web view for the file (given at construction) and its text.
    void makeWebView(std::shared_ptr<const std::string> mainDocumentContent);
    void update(const Inputs& inputs);
    void deactivate();
    // Starts a load of the stored file with these inputs.
    void loadPreview(const Inputs& inputs);
    // Leaves the find bar, stops loading and lets go of the page.
    void dismantle();
    void applyToolbarInset(double inset);

    WebKitWebView* webView() const { return webView_; }
    const model::FileItem& file() const { return file_; }
    bool isActive() const { return isActive_; }
    const std::string& findQuery() const { return findQuery_; }
    const HTMLPreviewLoadDecision& loadDecision() const { return decision_; }
    // Whether the page loaded last runs its own scripts.
    bool scriptsAllowed() const { return scriptsAllowed_; }
    // Allows the shown file's scripts from now on and loads it again.
    void allowScripts();
    // Told after each load whether the page has scripts that are off.
    std::function<void(bool blocked)> onScriptsBlocked;

    // FindBarSearchHandling.
    bool supportsReplace() const override { return false; }
    bool supportsSearchOptions() const override { return false; }
    void updateSearch(const std::string& query, bool caseSensitive) override;
    void clearSearch() override;
    void findNext() override;
    void findPrevious() override;
    void focusSearchTarget() override;
    std::optional<std::string> selectedText() const override { return std::nullopt; }

private:
    struct Signals;

    bool isSearchTarget() const;
    void attachToFindBar(bool resend);
    void detachFromFindBar(bool resend);
    void setPhase(model::HTMLPreviewPhase phase);
    void performFind(bool backwards);
    void setCounters(std::int64_t count, std::int64_t index);
    void continueLoad(std::uint64_t generation, Inputs inputs);
    void issueLoad(std::uint64_t generation, const Inputs& inputs);
    void didFinishNavigation();
    void didFail(const std::string& message);
    void handleLinkSoon(const std::string& uri, bool userGesture);
    void handleLink(const std::string& uri, bool userGesture);
    void reportScrollTop(double y);
    void detectBlockedScripts();
    void openExternally(const std::string& url);
    // Watches the files the page loaded from its folder (style sheets, scripts, pictures): a
    // change to one reloads the page, as a change to the page itself does.
    void watchLoadedResources();
    void loadedResourceChanged(const platform::FileURL& resource);

    Ports ports_;
    model::FileItem file_;
    bool isActive_ = false;
    std::optional<StaticHTMLResourceMapper> mapper_;
    std::shared_ptr<StaticHTMLResourceProvider> provider_;
    std::shared_ptr<const std::string> providedText_;
    std::unique_ptr<StaticHTMLResourceMessageHandler> messages_;
    WebKitUserContentManager* manager_ = nullptr;
    WebKitWebView* webView_ = nullptr;
    bool didInstallContentRuleList_ = false;
    bool currentLoadFailed_ = false;
    bool scriptsAllowed_ = false;
    std::optional<Inputs> lastInputs_;
    std::uint64_t loadGeneration_ = 0;
    HTMLPreviewLoadDecision decision_;
    std::string findQuery_;
    bool findCaseSensitive_ = false;
    unsigned restoreSource_ = 0;
    // The page's resources watched, by path; for the shown file only.
    std::map<std::string, std::unique_ptr<PDFFileChangeMonitor>> resourceMonitors_;
    std::string watchedFileID_;
    bool resourcesChangedWhileHidden_ = false;
};

} // namespace penvarro::preview
