#include "app/EditorSettling.h"

#include <glibmm/main.h>
#include <nlohmann/json.hpp>

#include "editor/EditorWebViewInput.h"
#include "editor/WebModuleBridge.h"
#include "platform/Log.h"
#include "platform/gtk/NamedMainLoopSlots.h"

namespace penvarro::app {

namespace {

const platform::Logger& editorSettlingLog() {
    static const platform::Logger log{"com.penvarro.app", "EditorSettling"};
    return log;
}

} // namespace

platform::Task<void> settleEditorPages(std::vector<std::shared_ptr<editor::WebModuleBridge>> bridges,
                                       std::chrono::milliseconds patience) {
    for (const auto& bridge : bridges) {
        // A page whose web process no longer answers would only run the patience out: what the
        // program holds of its text is all there is.
        if (editor::EditorWebViewInput::pageIsHung(bridge ? bridge->webView() : nullptr)) {
            editorSettlingLog().notice("An editor page does not answer: its text is taken as the program holds it");
            continue;
        }
        // A named starter, never a lambda written inside the co_await: g++ 12 destroys such a
        // temporary twice, and the bridge it holds would lose a reference it never had (the
        // page's bridge was freed under its editor, and the program aborted at exit).
        auto start = [bridge, patience](platform::Continuation<void> settled) {
            auto timeout = std::make_shared<sigc::connection>();
            bridge->runModuleScript("return webModules.core.settleContentChanges()", nlohmann::json::object(),
                                    [settled, timeout](auto) {
                                        timeout->disconnect();
                                        settled.resume();
                                    });
            // A page that does not answer does not hold the caller up.
            *timeout = platform::gtk::connectTimeout(
                "EditorSettling timeout",
                [settled] {
                    settled.resume();
                    return false;
                },
                static_cast<unsigned>(patience.count()));
        };
        co_await platform::withContinuation<void>(std::move(start));
    }
}

} // namespace penvarro::app
