#pragma once

#include "editor/EditorEvents.h"
#include "editor/EditorSessionEditor.h"

#include <memory>
#include <stdexcept>

namespace penvarro::editor {

class EditorWebView;

// A failed page call, as the session coordinator sees it.
class EditorPageCallError : public std::runtime_error {
public:
    using std::runtime_error::runtime_error;
};

// The session coordinator's view of a real editor web view. Holds the view weakly: once it is
// gone the editor reads as not ready and its page calls fail.
class EditorWebViewSessionEditor : public EditorSessionEditor {
public:
    explicit EditorWebViewSessionEditor(const std::shared_ptr<EditorWebView>& view);

    bool isEditorReady() const override;
    bool isChainContinuous() const override;
    std::int64_t currentEpoch() const override;
    void setSyncedContent(const std::string& text) override;
    void beginContentLoad(std::uint64_t version) override;
    platform::Task<bool> commitContentLoad(std::string text, std::string filename, std::uint64_t version,
                                           EditorAppearance appearance) override;
    platform::Task<std::string> getEditorText() override;
    void setReadyHandler(std::function<void()> handler) override;
    void loadEditorPage() override;

private:
    class ReadyListener;

    std::weak_ptr<EditorWebView> view_;
    std::shared_ptr<ReadyListener> readyListener_;
    EditorEventSubscription readySubscription_;
};

} // namespace penvarro::editor
