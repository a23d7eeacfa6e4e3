#pragma once

#include <memory>
#include <optional>
#include <string>

#include "model/FileItem.h"
#include "model/NavigationHistory.h"
#include "platform/DocumentFramework.h"
#include "platform/FileURL.h"
#include "platform/UndoManager.h"

namespace penvarro::documents {

// What the document controller needs of the window it belongs to. The window's state object
// implements it (the window layer sits above this one); tests use a fake. Main thread.
//
// The controller holds the port weakly: once the window is gone, the controller's pending
// work ends without touching it.
class DocumentWindowPort {
public:
    virtual ~DocumentWindowPort() = default;

    // --- The window's file ---
    // The file the window shows; none for an empty window.
    virtual std::optional<model::FileItem> file() const = 0;
    // Shows another item (or none). Observers (the detail pane) are told, also when only the
    // reload token changed: a new token makes the pane load the same file again.
    virtual void setFile(std::optional<model::FileItem> item) = 0;
    // Makes the window's text editable even where it would open read-only (a new untitled
    // document). Observers are told only when the value changes.
    virtual void setForceEditable(bool value) = 0;

    // --- The editor ---
    // Makes the editor that shows the document read-only at once (a key typed now would reach a
    // text on its way out); its host lifts that once the new text is in the page. Nothing
    // without an editor.
    virtual void holdEditorEdits() {}
    // The window turns to a view that is not the text editor: it forgets its editor, and whoever
    // follows the editor (the menus) is told.
    virtual void forgetEditor() {}

    // --- Find bar ---
    // Hides the find bar when it is shown (find or replace); nothing when already hidden.
    virtual void hideFindBar() = 0;
    // Cancels the pending search, detaches the search handler and clears the match counts.
    virtual void resetFindBar() = 0;

    // --- History and undo ---
    // The window's back and forward history.
    virtual model::NavigationHistory& navigationHistory() = 0;
    // Removes the undo token of a file the window's file operations just made with the
    // new-document command (matched by its current or original URL, standardized). True when
    // there was one.
    virtual bool removeNewFileUndoToken(const platform::FileURL& url) = 0;
    // The undo manager of the window the file operations register their actions with; null
    // when there is none.
    virtual platform::UndoManager* undoManager() = 0;

    // --- Chrome ---
    // The window's edited mark (the dot in the close button / title).
    virtual void setDocumentEdited(bool edited) = 0;
    // The window's subtitle ("Edited" while there are unsaved changes, "" otherwise).
    virtual void setSubtitle(const std::string& subtitle) = 0;

    // --- Controller ---
    // The window's controller: added to and removed from the documents the window shows, and
    // the window alerts and panels attach to. Null before the window is set up or once it is
    // gone.
    virtual std::shared_ptr<platform::DocumentWindowController> windowController() const = 0;
};

} // namespace penvarro::documents
