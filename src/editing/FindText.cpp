/*
 * Keeps the last non-empty find text in one shared object that is never destroyed.
 */
#include "editing/FindText.h"

namespace penvarro::editing {

FindText& FindText::shared() {
    static auto* findText = new FindText();
    return *findText;
}

void FindText::publish(const std::string& text) {
    if (text.empty()) return;
    text_.setIfChanged(text);
}

} // namespace penvarro::editing
