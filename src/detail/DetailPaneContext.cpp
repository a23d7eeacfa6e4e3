#include "detail/DetailPaneContext.h"

#include "documents/DocumentController.h"

namespace penvarro::detail {

void bindDocumentController(DetailPaneContext& context, std::weak_ptr<documents::DocumentController> controller) {
    context.document = controller;
    context.isReadingCurrentFile = [controller] {
        auto strong = controller.lock();
        return strong && strong->isReadingContent();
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
