#pragma once

#include <memory>
#include <optional>
#include <string>

#include "model/UUID.h"

namespace penvarro::model {
struct EditorContentChange;
}

namespace penvarro::documents {

// The document side of an editor that shows a window's document: the text an editor loads,
// and the edits it reports. The window's document controller is one; the editor view host
// holds it weakly and hands it every change of the editor's text. Main thread.
class DocumentEditPort {
public:
    virtual ~DocumentEditPort() = default;

    // The current document's text, for an editor to load (empty without a document): shared,
    // not copied, as it may be long.
    virtual std::shared_ptr<const std::string> contentForEditor() = 0;
    // The editor page changed the text of the item with id `fileID`; a change for another item
    // is dropped.
    virtual void contentDidChange(const std::string& fileID, const model::EditorContentChange& change) = 0;
    // The editor's whole text for the item with id `fileID` (as after a resynchronisation).
    virtual void contentDidChange(const std::string& fileID, std::string text) = 0;
    // True while the editor must take no edits: the document it shows is being replaced (or
    // read back), and edits made now would reach no document.
    virtual bool holdsEdits() const { return false; }
    // The reload token of the text the document holds now (none: not told). An editor that
    // shows the text of another token shows a text the document replaced (a reload, a revert):
    // its edits of that text are not the document's.
    virtual std::optional<model::UUID> textReloadToken() const { return std::nullopt; }
    // The user typed into the editor while it takes no typing: a read-only file says so.
    virtual void typingRefused() {}
};

} // namespace penvarro::documents
