#include "state/WindowHTMLState.h"

#include "platform/Defaults.h"
#include "platform/NotificationCenter.h"
#include "state/WindowFindState.h"
#include "state/WindowState.h"

namespace penvarro::state {

WindowHTMLState::WindowHTMLState(WindowState& window)
    : window_(window), htmlDisplayMode_(model::HTMLDisplayModeDefault::read(window.defaults())) {}

bool WindowHTMLState::isHTMLPreviewActive() const {
    const auto& current = window_.file();
    return current && current->isHTML() && htmlDisplayMode() == model::HTMLDisplayMode::preview;
}

void WindowHTMLState::resetForFile() {
    const auto& file = window_.file_.peek();
    if (file && file->isHTML()) {
        htmlDisplayMode_.setIfChanged(model::HTMLDisplayModeDefault::read(window_.defaults()));
        htmlPreviewPhase_.setIfChanged(model::HTMLPreviewPhase::idle());
        htmlPreviewReloadToken_.setIfChanged(model::UUID::random());
        return;
    }
    htmlPreviewPhase_.setIfChanged(model::HTMLPreviewPhase::idle());
}

void WindowHTMLState::switchHTMLDisplayMode(model::HTMLDisplayMode mode, bool persist) {
    const auto& current = window_.file_.peek();
    if (!current || !current->isHTML()) return;
    if (mode == htmlDisplayMode_.peek()) return;
    if (mode == model::HTMLDisplayMode::preview) {
        setHTMLPreviewReloadToken(model::UUID::random());
        setHTMLDisplayMode(model::HTMLDisplayMode::preview, persist);
    } else {
        setHTMLDisplayMode(model::HTMLDisplayMode::code, persist);
        setHTMLPreviewPhase(model::HTMLPreviewPhase::idle());
    }
}

void WindowHTMLState::setHTMLDisplayMode(model::HTMLDisplayMode mode, bool persist) {
    htmlDisplayMode_.setIfChanged(mode);
    if (persist) {
        const auto& context = window_.context();
        model::HTMLDisplayModeDefault::storeAsDefault(
            mode, window_.defaults(),
            context.notificationCenter ? *context.notificationCenter : platform::NotificationCenter::defaultCenter());
    }
    const auto& current = window_.file_.peek();
    auto& find = window_.find();
    if (current && current->isHTML() && htmlDisplayMode_.peek() == model::HTMLDisplayMode::preview &&
        find.findMode_.peek() == editing::FindMode::replace) {
        find.setFindMode(editing::FindMode::find);
    }
}

} // namespace penvarro::state
