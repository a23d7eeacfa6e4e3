/*
 * Hands the compiled network-blocking filter to HTML previews. They share the one compile slot,
 * and sharedTask() turns the slot's callback into a result that can be awaited.
 */
#include "preview/StaticHTMLContentRuleList.h"

#include <glib.h>
#include <webkit/webkit.h>

namespace penvarro::preview {

std::string StaticHTMLContentRuleList::encodedRuleList() {
    // The two literals join into one JSON array. Both patterns are anchored at the start of the
    // URL, so a local scheme does not match.
    return R"([{"trigger":{"url-filter":"^https?://.*"},"action":{"type":"block"}},)"
           R"({"trigger":{"url-filter":"^wss?://.*"},"action":{"type":"block"}}])";
}

editor::ContentRuleListSlot& StaticHTMLContentRuleList::slot() {
    static editor::ContentRuleListSlot s(std::string(identifier), encodedRuleList);
    return s;
}

void StaticHTMLContentRuleList::prewarm() {
    slot().prewarm();
}

platform::Task<StaticHTMLContentRuleList::RuleList> StaticHTMLContentRuleList::sharedTask() {
    co_return co_await platform::withContinuation<RuleList>([](platform::Continuation<RuleList> continuation) {
        slot().task([continuation](WebKitUserContentFilter* filter, const GError* error) {
            // Takes a reference of its own, which the shared pointer's deleter gives back, so a
            // caller's list does not depend on the slot keeping its one.
            if (filter) {
                continuation.resume(RuleList(webkit_user_content_filter_ref(filter), webkit_user_content_filter_unref));
            } else {
                std::string message = error && error->message ? error->message : "The rule list did not compile.";
                continuation.resumeThrowing(std::make_exception_ptr(StaticHTMLContentRuleListError(message)));
            }
        });
    });
}

void StaticHTMLContentRuleList::clearSharedTask() {
    slot().forget();
}

} // namespace penvarro::preview
