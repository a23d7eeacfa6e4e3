#pragma once

#include <chrono>
#include <variant>

namespace penvarro::state {

// The transient overlay shown over the editor during a version compare.
struct ActiveCompareHUD {
    // The compared version holds the same text as the file.
    struct NoChanges {
        std::chrono::system_clock::time_point versionDate;
        bool operator==(const NoChanges&) const = default;
    };
    struct None {
        bool operator==(const None&) const = default;
    };
    // A large document's diff is still being computed.
    struct LargeDocPending {
        bool operator==(const LargeDocPending&) const = default;
    };
    // The page fell back to the split layout.
    struct SplitFallback {
        bool operator==(const SplitFallback&) const = default;
    };

    std::variant<None, NoChanges, LargeDocPending, SplitFallback> value;

    static ActiveCompareHUD none() { return {None{}}; }
    static ActiveCompareHUD noChanges(std::chrono::system_clock::time_point date) { return {NoChanges{date}}; }
    static ActiveCompareHUD largeDocPending() { return {LargeDocPending{}}; }
    static ActiveCompareHUD splitFallback() { return {SplitFallback{}}; }

    bool isNone() const { return std::holds_alternative<None>(value); }
    // Same case; two noChanges values compare their dates.
    bool equals(const ActiveCompareHUD& other) const { return value == other.value; }
    bool operator==(const ActiveCompareHUD& other) const { return equals(other); }
};

} // namespace penvarro::state
