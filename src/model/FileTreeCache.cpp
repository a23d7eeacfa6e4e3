/*
 * Keeps root nodes by string key up to a fixed capacity, and separately computes the size of
 * content fitted into a box. `entries_` and `order_` must hold the same keys, so every change
 * updates both. Lookups leave the order alone, so the entry stored longest ago is dropped first,
 * however often it is read.
 */
#include "model/FileTreeCache.h"

#include <algorithm>
#include <cmath>

#include "platform/MainThread.h"

namespace penvarro::model {

void FileTreeCache::store(const FileNode::Ptr& root, const std::string& key) {
    platform::assertMainThread("FileTreeCache::store");
    auto held = std::find(order_.begin(), order_.end(), key);
    if (held != order_.end()) {
        // A key already held moves to the back and evicts nothing, because the count does not
        // grow.
        order_.erase(held);
    } else if (order_.size() >= capacity) {
        entries_.erase(order_.front());
        order_.erase(order_.begin());
    }
    entries_[key] = root;
    order_.push_back(key);
}

FileNode::Ptr FileTreeCache::lookup(const std::string& key) const {
    auto found = entries_.find(key);
    return found == entries_.end() ? nullptr : found->second;
}

void FileTreeCache::remove(const std::string& key) {
    entries_.erase(key);
    order_.erase(std::remove(order_.begin(), order_.end(), key), order_.end());
}

void FileTreeCache::removeAll() {
    entries_.clear();
    order_.clear();
}

FitSize aspectFitSize(double contentWidth, double contentHeight, double boxWidth, double boxHeight, double margin) {
    // Written as "not greater than 0" so that NaN fails too.
    if (!(contentWidth > 0) || !(contentHeight > 0) || !(boxWidth > 0) || !(boxHeight > 0)) return {};
    if (!(margin > 0)) margin = 0;
    double availableWidth = boxWidth - 2 * margin;
    double availableHeight = boxHeight - 2 * margin;
    if (!(availableWidth > 0) || !(availableHeight > 0)) return {};
    // The smaller ratio keeps both sides inside: 400 by 200 in a box of 220 by 220 with margin 10
    // scales by 0.5 to 200 by 100. Smaller content is enlarged.
    double scale = std::min(availableWidth / contentWidth, availableHeight / contentHeight);
    return {contentWidth * scale, contentHeight * scale};
}

} // namespace penvarro::model
