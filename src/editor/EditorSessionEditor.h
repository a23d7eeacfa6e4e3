#pragma once

#include <cstdint>
#include <functional>
#include <string>

#include "editor/EditorAppearance.h"
#include "platform/Async.h"

namespace penvarro::editor {

// What the editor session coordinator needs of the editor it looks after. The editor web view
// provides it (EditorWebViewSessionEditor); tests provide a scripted one.
class EditorSessionEditor {
public:
    virtual ~EditorSessionEditor() = default;

    // The page has reported ready since its last load.
    virtual bool isEditorReady() const = 0;
    // The page's numbered change chain has no gap in the current epoch.
    virtual bool isChainContinuous() const = 0;
    // The synchronisation epoch of the last successful commit.
    virtual std::int64_t currentEpoch() const = 0;
    // Stores `text` as the editor's synchronised content (the program's copy of the page text).
    virtual void setSyncedContent(const std::string& text) = 0;
    // Announces a new content version.
    virtual void beginContentLoad(std::uint64_t version) = 0;
    // Commits `text` under `version`; true when the page took it. Throws on a failed call.
    virtual platform::Task<bool> commitContentLoad(std::string text, std::string filename, std::uint64_t version,
                                                   EditorAppearance appearance) = 0;
    // The page's whole text. Throws on a failed call.
    virtual platform::Task<std::string> getEditorText() = 0;
    // Installs the handler the page's next ready report runs.
    virtual void setReadyHandler(std::function<void()> handler) = 0;
    // Loads the editor page again.
    virtual void loadEditorPage() = 0;
};

} // namespace penvarro::editor
