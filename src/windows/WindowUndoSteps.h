#pragma once

#include <functional>
#include <memory>
#include <vector>

#include "model/OpenRequest.h"
#include "platform/Async.h"
#include "platform/FileURL.h"
#include "windows/UndoStepVisibility.h"

namespace penvarro::documents {
class DocumentController;
}

namespace penvarro::platform {
class UndoManager;
}

namespace penvarro::platform::gtk {
class TabGroup;
class TabPage;
} // namespace penvarro::platform::gtk

namespace penvarro::state {
class WindowState;
}

namespace penvarro::windows {

class WindowContentViewController;

// What the undo steps need of their window, and of the window that takes a step over.
class WindowUndoSite {
public:
    virtual ~WindowUndoSite() = default;
    // The window's life: a callback or task that comes later holds it weakly, or keeps the window.
    virtual std::weak_ptr<const void> lifetime() const = 0;
    virtual const std::shared_ptr<state::WindowState>& windowState() const = 0;
    virtual const std::shared_ptr<platform::UndoManager>& undoManager() const = 0;
    // The window's document controller (null while it has none).
    virtual const std::shared_ptr<documents::DocumentController>& documentController() const = 0;
    // The window's content, or null while it is not built.
    virtual WindowContentViewController* content() const = 0;
    // The window's top-level and its page in it.
    virtual platform::gtk::TabGroup* group() const = 0;
    virtual const std::shared_ptr<platform::gtk::TabPage>& page() const = 0;
    // The window as the anchor of an open request.
    virtual std::shared_ptr<model::WindowControllerHandle> openAnchor() = 0;
    // The window router's open; nothing opens without it.
    virtual const std::function<platform::Task<void>(model::OpenRequest)>& openRequest() const = 0;
    // The document window on `page`, and the one showing `url` (null when there is none).
    virtual std::shared_ptr<WindowUndoSite> windowOnPage(const platform::gtk::TabPage& page) const = 0;
    virtual std::shared_ptr<WindowUndoSite> windowShowing(const platform::FileURL& url) const = 0;
};

// A document window's undo steps as the user sees them: Undo offers only a step that shows in
// the window (it acts on the window's file or on items its sidebar lists), and a tab whose file
// goes to the Trash from the tab itself closes with it, handing the step to the tab that takes
// its place, whose Undo brings the file back and opens it again (a window's only tab stays, and
// shows the file again itself). Part of a PenvarroWindowController; main thread.
class WindowUndoSteps {
public:
    // `site` outlives the undo steps.
    explicit WindowUndoSteps(WindowUndoSite& site) : site_(site) {}
    WindowUndoSteps(const WindowUndoSteps&) = delete;
    WindowUndoSteps& operator=(const WindowUndoSteps&) = delete;

    // Ties the window's undo manager to the window (once it exists).
    void install();
    // What the window shows of the files now.
    ShownFiles shownFiles() const;
    // The window's own Trash move took its file: true when the tab closes with it.
    bool closeWithTrashedFiles(const std::vector<platform::FileURL>& urls);
    // An undo brought back a file this window showed when it went to the Trash.
    void reopen(const platform::FileURL& url);

private:
    WindowUndoSite& site_;
};

} // namespace penvarro::windows
