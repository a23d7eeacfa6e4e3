#pragma once

#include <memory>
#include <stdexcept>

#include "detail/EditorHostPorts.h"
#include "editor/EditorEvents.h"

namespace penvarro::detail {

// A failed page call, as the host and its session coordinator see it.
class EditorPageCallError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The editor view host's view of a real editor web view. It keeps the view for the host's
// whole life (a pooled editor is never given back), answers the view's questions as its
// delegate (keys before the page, image drops, links), and turns the page's ready report
// into the host's ready handler. Main thread only.
class EditorWebViewHostEditor : public EditorHostEditor, public std::enable_shared_from_this<EditorWebViewHostEditor> {
public:
    static std::shared_ptr<EditorWebViewHostEditor> create(std::shared_ptr<editor::EditorWebView> view);
    ~EditorWebViewHostEditor() override;

    // Opens links of the document; when unset, web and mail links open outside the program.
    std::function<void(const std::string& url, editor::LinkOpenDisposition disposition)> linkOpener;
    // The file under the context menu and its actions (the detail pane's).
    std::function<std::optional<platform::FileURL>()> contextMenuFileURL;
    std::function<void(WebKitContextMenu* menu)> appendFileActions;

    // EditorHostEditor: the session
    bool isEditorReady() const override;
    bool isChainContinuous() const override;
    std::int64_t currentEpoch() const override;
    void setSyncedContent(const std::string& text) override;
    void beginContentLoad(std::uint64_t version) override;
    platform::Task<bool> commitContentLoad(std::shared_ptr<const std::string> text, std::string filename,
                                           std::uint64_t version, editor::EditorAppearance appearance) override;
    platform::Task<std::string> getEditorText() override;
    void setReadyHandler(std::function<void()> handler) override;
    void loadEditorPage() override;
    void giveUpReloading() override;

    // EditorHostEditor: the rest
    std::shared_ptr<void> subscribe(std::weak_ptr<EditorHostListener> listener) override;
    void setKeyEquivalentHandler(std::function<bool(const model::KeyEvent&)> handler) override;
    bool desiredReadOnly() const override;
    void setReadOnly(bool readOnly) override;
    std::optional<editor::DiffModeType> diffModeType() const override;
    void enterDiffMode(const std::string& originalText, const std::string& filename, editor::DiffModeType mode,
                       editor::DiffSource source) override;
    void exitDiffMode() override;
    void reloadEditor() override;
    void holdBlockScripts(bool hold) override;
    void applyAppearance(const editor::EditorAppearanceValues& values) override;
    void setSourceMode(bool enabled) override;
    void scrollToHeading(const std::string& slug) override;
    platform::Task<void> setBaseline(std::string text) override;
    platform::Task<std::optional<std::int64_t>> posAtCoords(double x, double y) override;
    void setImageDocumentURL(std::optional<platform::FileURL> url) override;
    void clearImageCache() override;
    void setImageResolver(editor::EditorImageLoader::Resolver resolver) override;
    std::shared_ptr<git::DiffEditing> diffEditing() override;
    std::shared_ptr<editor::EditorWebView> webView() const override { return view_; }

protected:
    explicit EditorWebViewHostEditor(std::shared_ptr<editor::EditorWebView> view);
    // Takes the view's delegate and follows its ready reports (once, right after construction).
    void install();

private:
    struct Delegate;
    struct ReadyListener;

    std::shared_ptr<editor::EditorWebView> view_;
    std::shared_ptr<Delegate> delegate_;
    std::shared_ptr<ReadyListener> readyListener_;
    editor::EditorEventSubscription readySubscription_;
    std::function<void()> readyHandler_;
    std::function<bool(const model::KeyEvent&)> keyHandler_;
    // Drops are taken while the host listens.
    std::weak_ptr<EditorHostListener> hostListener_;
    std::shared_ptr<git::DiffEditing> diffEditing_;
};

} // namespace penvarro::detail
