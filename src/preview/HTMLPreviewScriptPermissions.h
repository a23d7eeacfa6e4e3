#pragma once

#include "platform/FileURL.h"

#include <set>
#include <string>

namespace penvarro::preview {

// Which HTML files may run their own scripts in the preview. A previewed page could read the
// files of its folder and carry them out, so its scripts stay off until the user allows them
// for that file ("Allow scripts"); the choice lasts while the program runs. Main thread only.
class HTMLPreviewScriptPermissions {
public:
    static HTMLPreviewScriptPermissions& shared();

    bool allows(const platform::FileURL& file) const;
    void allow(const platform::FileURL& file);
    // Forgets every choice (tests).
    void reset() { allowed_.clear(); }

    // The notice shown over a page whose scripts are off, and its button.
    static constexpr const char* noticeText = "Scripts on this page are off, so it cannot read other files.";
    static constexpr const char* allowButtonTitle = "Allow scripts";
    // A script that answers whether the page holds scripts of its own (script elements, event
    // handler attributes, javascript: links, frames with inline documents). Runs with the
    // page's scripts off.
    static const std::string& detectionScript();

private:
    std::set<std::string> allowed_;
};

} // namespace penvarro::preview
