#include "editing/SearchFieldKeys.h"

#include <algorithm>

namespace penvarro::editing {

void SearchFieldKeys::expect() {
    expecting_ = true;
}

bool SearchFieldKeys::hold(const Key& key) {
    if (!expecting_ || !key) return false;
    // Offered again on its way (the window may ask more than once about one event).
    if (std::find(waiting_.begin(), waiting_.end(), key) != waiting_.end()) return true;
    if (waiting_.size() >= maxWaiting) return false;
    waiting_.push_back(key);
    return true;
}

std::vector<SearchFieldKeys::Key> SearchFieldKeys::release() {
    expecting_ = false;
    std::vector<Key> keys(waiting_.begin(), waiting_.end());
    waiting_.clear();
    return keys;
}

} // namespace penvarro::editing
