/*
 * Wraps a host in a small struct whose accessors read the host's own members, with one overload of
 * internals() for each way a test may hold the host.
 */
#pragma once

// The editor view host's inner state, for tests and benchmarks:
// `detail::internals(host)` gives them.

#include "detail/EditorWebViewHost.h"

namespace penvarro::detail {

struct EditorWebViewHostTestAccess {
    // A reference, so the host must outlive this struct.
    EditorWebViewHost& host;

    const std::shared_ptr<EditorWebViewHost::Coordinator>& coordinator() const { return host.coordinator_; }
    const std::shared_ptr<EditorHostEditor>& editor() const { return host.editor_; }
    const std::shared_ptr<EditorHostContainer>& container() const { return host.container_; }
};

inline EditorWebViewHostTestAccess internals(EditorWebViewHost& host) {
    return {host};
}
// The pointer must not be null, as it is dereferenced at once.
inline EditorWebViewHostTestAccess internals(EditorWebViewHost* host) {
    return {*host};
}
inline EditorWebViewHostTestAccess internals(const std::unique_ptr<EditorWebViewHost>& host) {
    return {*host};
}

} // namespace penvarro::detail
