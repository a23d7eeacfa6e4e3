#pragma once

// The editor view host's inner state and key routing, for tests and benchmarks:
// `detail::internals(host)` gives them.

#include "detail/EditorWebViewHost.h"

namespace penvarro::detail {

struct EditorWebViewHostTestAccess {
    EditorWebViewHost& host;

    const std::shared_ptr<EditorWebViewHost::Coordinator>& coordinator() const { return host.coordinator_; }
    const std::shared_ptr<EditorHostEditor>& editor() const { return host.editor_; }
    const std::shared_ptr<EditorHostContainer>& container() const { return host.container_; }
    // The key handling of the editor: true when handled.
    bool handleKeyEquivalent(const model::KeyEvent& event) const { return host.handleKeyEquivalent(event); }
    // True when the host ran the shortcut's view command, none when it leaves the shortcut to
    // the main menu.
    std::optional<bool> routeKeyEquivalent(model::AppShortcut shortcut) const {
        return host.routeKeyEquivalent(shortcut);
    }
};

inline EditorWebViewHostTestAccess internals(EditorWebViewHost& host) {
    return {host};
}
inline EditorWebViewHostTestAccess internals(EditorWebViewHost* host) {
    return {*host};
}
inline EditorWebViewHostTestAccess internals(const std::unique_ptr<EditorWebViewHost>& host) {
    return {*host};
}

} // namespace penvarro::detail
