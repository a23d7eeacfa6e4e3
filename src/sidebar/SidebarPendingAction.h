#pragma once

#include <functional>
#include <optional>
#include <variant>

#include "platform/FileURL.h"

namespace penvarro::sidebar {

// The one piece of work an outline keeps until a row exists for it: start the inline rename
// of a folder just made, or reveal a file (open its ancestors, select it, scroll to it). Each
// applied snapshot is one attempt; after the tenth that finds no row the action is dropped.
// A rename that will never start closes its New Folder undo group through `abandonRename`, so
// the window's next file operations do not fall into it. Main thread only.
class SidebarPendingAction {
public:
    struct Rename {
        platform::FileURL url;
        bool operator==(const Rename&) const = default;
    };
    struct Reveal {
        platform::FileURL url;
        bool operator==(const Reveal&) const = default;
    };
    using Action = std::variant<Rename, Reveal>;

    static constexpr int maximumAttempts = 10;

    // What carries an action out on the outline.
    struct Host {
        // Opens the folders above `url` that the outline shows closed (loading them as the
        // user's own expansion would).
        std::function<void(const platform::FileURL&)> expandAncestors;
        std::function<std::optional<unsigned>(const platform::FileURL&)> rowForURL;
        std::function<void(unsigned row)> beginRename;
        // Selects exactly `row`, scrolls it into view and records it as the user's selection.
        std::function<void(unsigned row)> reveal;
    };

    // Told when a pending rename is given up (replaced by a reveal, or dropped).
    std::function<void(const platform::FileURL&)> abandonRename;

    const std::optional<Action>& action() const { return action_; }
    int failedAttempts() const { return failedAttempts_; }

    // The inline rename of `url` starts once its row exists; the attempt count is kept.
    void setRename(platform::FileURL url);
    // Takes over a reveal: it replaces whatever was pending, with a fresh count.
    void adoptReveal(platform::FileURL url);
    // One attempt: carries out the action when its row exists; true when it did.
    bool process(const Host& host);

private:
    void replace(std::optional<Action> next);

    std::optional<Action> action_;
    int failedAttempts_ = 0;
};

} // namespace penvarro::sidebar
