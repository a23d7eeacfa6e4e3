#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>

namespace penvarro::platform {

// The listeners of one kind of event, each added with a token that removes it. Telling goes in
// the order they were added; a listener may add or remove listeners while it is told, and one
// removed meanwhile is not told. Not thread-safe: one thread owns it.
template <class Event>
class ListenerList {
public:
    using Listener = std::function<void(const Event&)>;

    std::uint64_t add(Listener listener) {
        const auto token = ++lastToken_;
        listeners_.emplace(token, std::make_shared<Listener>(std::move(listener)));
        return token;
    }
    void remove(std::uint64_t token) { listeners_.erase(token); }
    bool empty() const { return listeners_.empty(); }

    void tell(const Event& event) const {
        const auto listeners = listeners_;
        for (const auto& [token, listener] : listeners)
            if (listeners_.contains(token)) (*listener)(event);
    }

private:
    std::map<std::uint64_t, std::shared_ptr<Listener>> listeners_;
    std::uint64_t lastToken_ = 0;
};

} // namespace penvarro::platform
