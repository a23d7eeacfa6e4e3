#pragma once

#include <cstddef>
#include <deque>
#include <memory>
#include <vector>

namespace penvarro::editing {

// Keys typed while the find bar opens belong to its search field, which can take the keyboard
// only once the bar is on screen, some main-loop turns later. From the opening on, the window
// hands its keys here instead of to whatever has the focus (the editor page, which would put them
// into the document); once the field has the focus and has selected its query, the keys go to it
// in the order typed, so typing replaces the old query. Main thread only.
class SearchFieldKeys {
public:
    // One key event, held alive while it waits.
    using Key = std::shared_ptr<const void>;

    // Keys waiting at most: a field that never comes cannot keep the keyboard for ever; beyond
    // this many, keys go where the focus is.
    static constexpr std::size_t maxWaiting = 256;

    // The bar opens: keys typed from now on wait for the field.
    void expect();
    // The bar closes before its field took the keys: nothing more waits; the keys that wait are
    // given back by release().
    void stopExpecting() { expecting_ = false; }
    // True (and `key` kept) when `key` waits for the field.
    bool hold(const Key& key);
    // The field has the keyboard, or never will: the keys that waited, in the order typed, and
    // nothing waits any more.
    std::vector<Key> release();

    bool isExpecting() const { return expecting_; }
    std::size_t waiting() const { return waiting_.size(); }

private:
    bool expecting_ = false;
    std::deque<Key> waiting_;
};

} // namespace penvarro::editing
