#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "model/FileItem.h"

namespace penvarro::documents {
class DocumentController;
}

namespace penvarro::editor {
class EditorWebView;
}

namespace penvarro::state {

// The handles a window's parts take instead of the whole window state, which provides them.

// The file a window shows and the editor that shows it.
class WindowShownFile {
public:
    virtual ~WindowShownFile() = default;
    // Reads that are observed (a read under observation tracking is told of a change).
    virtual const std::optional<model::FileItem>& file() const = 0;
    virtual std::weak_ptr<editor::EditorWebView> editorWebView() const = 0;
    // The same without being observed.
    virtual const std::optional<model::FileItem>& peekFile() const = 0;
    virtual std::weak_ptr<editor::EditorWebView> peekEditorWebView() const = 0;
    virtual void setFile(std::optional<model::FileItem> file) = 0;
    virtual void modifyFile(const std::function<void(std::optional<model::FileItem>&)>& change) = 0;
    virtual void setForceEditable(bool value) = 0;
    virtual void setEditorWebView(std::weak_ptr<editor::EditorWebView> editor) = 0;
};

// The window's document controller, built on first use.
class WindowDocumentControllerSource {
public:
    virtual ~WindowDocumentControllerSource() = default;
    virtual const std::shared_ptr<documents::DocumentController>& documentController() = 0;
    // Whether the controller exists (it is not built by asking).
    virtual bool hasBuiltDocumentController() const = 0;
};

// The window's content split view as the window state sees it (the windows layer implements
// it and hands it over weakly at set-up).
class WindowSplitView {
public:
    virtual ~WindowSplitView() = default;
    virtual bool isSidebarCollapsed() const = 0;
};

// The window's title bar as the document controller marks it (the windows layer implements
// it and hands it over weakly at set-up).
class WindowChrome {
public:
    virtual ~WindowChrome() = default;
    virtual void setDocumentEdited(bool edited) = 0;
    virtual void setSubtitle(const std::string& subtitle) = 0;
};

} // namespace penvarro::state
