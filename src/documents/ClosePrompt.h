#pragma once

#include <functional>

namespace penvarro::documents {

class PenvarroDocument;

// The button that ended the close prompt.
enum class ClosePromptChoice { save, dontSave, cancel };

// What the close prompt led to.
enum class ClosePromptOutcome {
    proceed,   // saved, or reverted to the saved text: closing, switching or quitting may go on
    cancelled, // the user cancelled (Cancel, or declined the conversion to UTF-8)
    saveFailed // the save from the prompt failed or wrote nothing
};

// The framework's close callback, held while the document decides whether it may close.
struct DocumentCloseDelegateContext {
    // Called once with the document and the decision; empty for a malformed request.
    std::function<void(PenvarroDocument& document, bool shouldClose, void* contextInfo)> shouldClose;
    void* contextInfo = nullptr;
};

} // namespace penvarro::documents
