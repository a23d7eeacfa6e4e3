#pragma once

#include <map>
#include <string>
#include <vector>

#include "model/FileNode.h"

namespace penvarro::model {

// The trees a sidebar loaded for its most recent roots, keyed by the root folder's
// standardized path; holds the root node objects themselves. Recency counts stores only.
// Main thread.
class FileTreeCache {
public:
    static constexpr std::size_t capacity = 5;

    // The key of a tree rooted at `root`.
    static std::string key(const platform::FileURL& root) { return root.standardized().path(); }

    void store(const FileNode::Ptr& root, const std::string& key);
    FileNode::Ptr lookup(const std::string& key) const;
    void remove(const std::string& key);
    void removeAll();

    // Keys, least recently stored first.
    const std::vector<std::string>& order() const { return order_; }
    std::size_t count() const { return entries_.size(); }

private:
    std::map<std::string, FileNode::Ptr> entries_;
    std::vector<std::string> order_;
};

struct FitSize {
    double width = 0;
    double height = 0;
};

// The largest size with the content's aspect ratio that fits the box less `margin` on every
// side; small content is enlarged. (0, 0) when nothing fits.
FitSize aspectFitSize(double contentWidth, double contentHeight, double boxWidth, double boxHeight, double margin);

} // namespace penvarro::model
