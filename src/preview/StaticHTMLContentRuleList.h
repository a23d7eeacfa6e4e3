#pragma once

#include "editor/ContentRuleListSlot.h"
#include "platform/Async.h"

#include <memory>
#include <stdexcept>
#include <string>
#include <string_view>

typedef struct _WebKitUserContentFilter WebKitUserContentFilter;

namespace penvarro::preview {

// The failure of the rule list's compile; what() is WebKit's description.
struct StaticHTMLContentRuleListError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// The content rule list that blocks every http(s) and ws(s) load of an HTML preview, so a
// previewed page reaches only what its own folder serves. Compiled once per process and shared
// by every preview. Main thread only.
class StaticHTMLContentRuleList {
public:
    static constexpr std::string_view identifier = "com.penvarro.static-html.no-network.v1";

    using RuleList = std::shared_ptr<WebKitUserContentFilter>;

    // The rule list in WebKit's content-blocker JSON format: two block rules.
    static std::string encodedRuleList();

    // Starts the compile if none was started (or the last one failed and was cleared).
    static void prewarm();
    // The compiled list, waiting for the compile in flight or starting one. Throws
    // StaticHTMLContentRuleListError when it failed; the caller then calls clearSharedTask().
    static platform::Task<RuleList> sharedTask();
    // Forgets a failed compile so the next caller compiles again.
    static void clearSharedTask();

    // The process-wide compile slot (tests count compiles and replace the compiler).
    static editor::ContentRuleListSlot& slot();
};

} // namespace penvarro::preview
