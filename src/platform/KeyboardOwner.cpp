#include "platform/TypedKeyHold.h"

#include <algorithm>

namespace penvarro::platform {

TypedKeyHold::Verdict TypedKeyHold::offer(const Key& key, bool settling) {
    if (!key) return Verdict::pass;
    // One of those put back: it and any put back before it (taken on their way) are through.
    // A key before it may have moved the keyboard again (Escape in a title field): then it
    // waits once more, and the rest put back behind it come to wait after it.
    if (const auto back = std::find(puttingBack_.begin(), puttingBack_.end(), key); back != puttingBack_.end()) {
        puttingBack_.erase(puttingBack_.begin(), std::next(back));
        if (settling || reheld_ > 0) {
            // Ahead of any key typed later that waits already.
            held_.insert(held_.begin() + static_cast<std::ptrdiff_t>(reheld_), key);
            ++reheld_;
            if (held_.size() >= maxHeld) overflowed_ = true;
            return Verdict::hold;
        }
        remember(key);
        return Verdict::pass;
    }
    // Waiting already (offered twice on its way), or handed back by the page that had it.
    if (std::find(held_.begin(), held_.end(), key) != held_.end()) return Verdict::hold;
    if (std::find(passed_.begin(), passed_.end(), key) != passed_.end()) return Verdict::pass;
    if (settling || !held_.empty() || !puttingBack_.empty()) {
        held_.push_back(key);
        if (held_.size() >= maxHeld) overflowed_ = true;
        return Verdict::hold;
    }
    remember(key);
    return Verdict::pass;
}

bool TypedKeyHold::mayRelease(bool settling) const {
    return !held_.empty() && puttingBack_.empty() && (!settling || overflowed_);
}

std::vector<TypedKeyHold::Key> TypedKeyHold::release() {
    std::vector<Key> keys(held_.begin(), held_.end());
    held_.clear();
    reheld_ = 0;
    overflowed_ = false;
    puttingBack_.insert(puttingBack_.end(), keys.begin(), keys.end());
    return keys;
}

void TypedKeyHold::putBackEnded() {
    puttingBack_.clear();
}

void TypedKeyHold::remember(const Key& key) {
    passed_.push_back(key);
    while (passed_.size() > passedKept) passed_.pop_front();
}

} // namespace penvarro::platform
