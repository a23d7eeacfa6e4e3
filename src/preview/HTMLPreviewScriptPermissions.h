#pragma once

#include "platform/FileURL.h"

#include <cstddef>
#include <set>
#include <string>
#include <string_view>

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
    // Whether an HTML text holds scripts of its own: script elements, event-handler attributes
    // ("on…="), javascript: addresses or frames with inline documents. Read from the text, since
    // with scripts off the page's parser drops them before anything could look.
    static bool hasScripts(std::string_view html);
    // The text of `file` that hasScripts reads: its first maximumScannedBytes.
    static std::string readForScan(const platform::FileURL& file);
    static constexpr std::size_t maximumScannedBytes = 8u << 20;

private:
    std::set<std::string> allowed_;
};

} // namespace penvarro::preview
