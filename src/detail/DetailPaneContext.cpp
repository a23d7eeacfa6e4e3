/*
 * Fills the document and editor members of a DetailPaneContext with closures over the window and
 * its document controller. Each closure locks its weak pointer on every call, so these members
 * keep neither object alive and may outlast both.
 */
#include "detail/DetailPaneContext.h"

#include "documents/DocumentContentBuffer.h"
#include "documents/DocumentController.h"
#include "documents/PenvarroDocument.h"
#include "model/FileItem.h"
#include "state/WindowState.h"

namespace penvarro::detail {

void bindDocumentController(DetailPaneContext& context, std::weak_ptr<documents::DocumentController> controller,
                            std::weak_ptr<state::WindowState> window) {
    context.document = controller;
    context.isReadingCurrentFile = [controller] {
        auto strong = controller.lock();
        return strong && strong->reading()->isReadingContent();
    };
    context.setEditorWebView = [window](const std::shared_ptr<editor::EditorWebView>& view) {
        if (auto strong = window.lock()) strong->setEditorWebView(view);
    };
    context.contentForCurrentFile = [controller](const model::FileItem& file) -> std::shared_ptr<const std::string> {
        auto strong = controller.lock();
        // During a read the text may not have arrived, so the answer is null instead of an
        // unfinished text. A file without a URL cannot be matched to the document below.
        if (!strong || strong->reading()->isReadingContent() || !file.url()) return nullptr;
        const auto& document = strong->currentDocument();
        if (!document || document->fileURL() != *file.url()) return nullptr;
        return document->contentBuffer().sharedContent();
    };
    context.currentEditorWebView = [window]() -> std::shared_ptr<editor::EditorWebView> {
        auto strong = window.lock();
        // The window holds the editor weakly too, so null can also mean that the editor went while
        // the window lives on.
        return strong ? strong->editorWebView().lock() : nullptr;
    };
}

} // namespace penvarro::detail
