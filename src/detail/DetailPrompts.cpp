/*
 * Composes the alerts about links as plain values; presenting them and acting on the answer is
 * left to the caller.
 */
#include "detail/DetailPrompts.h"

namespace penvarro::detail {

documents::Alert DetailPrompts::linkFailedNotice(const std::string& href, std::string reason, Window window) {
    return documents::Alert{documents::AlertStyle::warning,
                            "The link \u201C" + href + "\u201D could not be opened.",
                            std::move(reason),
                            {"OK"},
                            std::move(window)};
}

// Takes the question by value so that its texts can be moved into the alert. Cancel is button 0
// and Open Link button 1, an order that matters to code reading the answer by position.
documents::Alert DetailPrompts::openLinkQuestion(preview::HTMLPreviewNavigationPolicy::LinkQuestion question,
                                                 Window window) {
    return documents::Alert{documents::AlertStyle::warning,
                            std::move(question.message),
                            std::move(question.informativeText),
                            {"Cancel", "Open Link"},
                            std::move(window)};
}

} // namespace penvarro::detail
