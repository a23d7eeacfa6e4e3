#pragma once

#include <memory>
#include <string>

#include "documents/AlertPresenter.h"
#include "platform/DocumentFramework.h"
#include "preview/HTMLPreviewNavigationPolicy.h"

namespace penvarro::detail {

// Every question the detail pane puts to the user and every message it shows: the texts, the
// buttons and their order live here and nowhere else in the layer. The window's alert presenter
// shows them. No GTK.
class DetailPrompts {
public:
    using Window = std::shared_ptr<platform::DocumentWindowController>;

    // A link the user clicked that no program opens, and why.
    static documents::Alert linkFailedNotice(const std::string& href, std::string reason, Window window);
    // Whether to follow a link of a previewed page that asks first: Cancel, or Open Link (the
    // second button).
    static documents::Alert openLinkQuestion(preview::HTMLPreviewNavigationPolicy::LinkQuestion question,
                                             Window window);
};

} // namespace penvarro::detail
