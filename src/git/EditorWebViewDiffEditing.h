#pragma once

#include <memory>

#include "git/DiffEditing.h"

namespace penvarro::editor {
class EditorWebView;
}

namespace penvarro::git {

// DiffEditing over a real editor web view, held weakly: once the view is gone it reads as not
// in diff mode without a bridge, and its page calls fail. Every diff it enters has the source
// "git".
class EditorWebViewDiffEditing : public DiffEditing {
public:
    explicit EditorWebViewDiffEditing(const std::shared_ptr<editor::EditorWebView>& view);

    std::optional<editor::DiffModeType> diffModeType() const override;
    bool hasBridge() const override;
    void enterDiffMode(const std::string& originalText, const std::string& filename,
                       editor::DiffModeType mode) override;
    void exitDiffMode() override;
    platform::Task<void> bridgeEnterDiffMode(std::string originalText, std::string filename,
                                             editor::DiffModeType mode) override;
    platform::Task<void> updateOriginalText(std::string originalText) override;
    platform::Task<void> setBaseline(std::string text) override;

private:
    std::weak_ptr<editor::EditorWebView> view_;
};

} // namespace penvarro::git
