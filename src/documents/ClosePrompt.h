#pragma once

namespace penvarro::documents {

// The button that ended the close prompt.
enum class ClosePromptChoice { save, dontSave, cancel };

// What the close prompt led to.
enum class ClosePromptOutcome {
    proceed,   // saved, or reverted to the saved text: closing, switching or quitting may go on
    cancelled, // the user cancelled (Cancel, or declined the conversion to UTF-8)
    saveFailed // the save from the prompt failed or wrote nothing
};

} // namespace penvarro::documents
