#include "detail/DetailPaneContext.h"

#include "documents/DocumentController.h"

namespace penvarro::detail {

void bindDocumentController(DetailPaneContext& context, std::weak_ptr<documents::DocumentController> controller) {
    context.contentForCurrentFile = [controller] {
        auto strong = controller.lock();
        auto document = strong ? strong->currentDocument() : nullptr;
        // The buffer hands out its text under its own lock, and keeps it ready for the
        // editor's change sets.
        return document ? document->contentBuffer().contentForEditing() : std::string();
    };
    context.isReadingCurrentFile = [controller] {
        auto strong = controller.lock();
        return strong && strong->isReadingContent();
    };
    context.contentDidChange = [controller](const std::string& fileID, const std::string& text) {
        if (auto strong = controller.lock()) strong->contentDidChange(fileID, text);
    };
    context.setEditorWebView = [controller](const std::shared_ptr<editor::EditorWebView>& view) {
        if (auto strong = controller.lock()) strong->setEditorWebView(view);
    };
    context.currentEditorWebView = [controller]() -> std::shared_ptr<editor::EditorWebView> {
        auto strong = controller.lock();
        return strong ? strong->editorWebView().lock() : nullptr;
    };
}

} // namespace penvarro::detail
