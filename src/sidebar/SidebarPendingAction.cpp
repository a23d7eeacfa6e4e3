/*
 * Keeps one action and retries it on each process call until the host finds its row. Success
 * clears the action directly; other changes go through replace, which reports a rename given up.
 */
#include "sidebar/SidebarPendingAction.h"

namespace penvarro::sidebar {

void SidebarPendingAction::replace(std::optional<Action> next) {
    auto previous = std::move(action_);
    action_ = std::move(next);
    if (!previous || !abandonRename) return;
    if (const auto* rename = std::get_if<Rename>(&*previous)) {
        // The same rename asked for again is still pending.
        if (action_ && *action_ == *previous) return;
        // The new action is already in place here, and the URL belongs to the local copy, so the
        // callback may set another action.
        abandonRename(rename->url);
    }
}

void SidebarPendingAction::setRename(platform::FileURL url) {
    replace(Rename{std::move(url)});
}

void SidebarPendingAction::adoptReveal(platform::FileURL url) {
    replace(Reveal{std::move(url)});
    failedAttempts_ = 0;
}

bool SidebarPendingAction::process(const Host& host) {
    if (!action_) return false;
    if (const auto* rename = std::get_if<Rename>(&*action_)) {
        if (auto row = host.rowForURL ? host.rowForURL(rename->url) : std::nullopt) {
            // Cleared before the host is called, so an action set during beginRename is not wiped
            // afterwards.
            action_.reset();
            failedAttempts_ = 0;
            if (host.beginRename) host.beginRename(*row);
            return true;
        }
    } else {
        const auto url = std::get<Reveal>(*action_).url;
        if (host.expandAncestors) host.expandAncestors(url);
        if (auto row = host.rowForURL ? host.rowForURL(url) : std::nullopt) {
            action_.reset();
            failedAttempts_ = 0;
            if (host.reveal) host.reveal(*row);
            return true;
        }
    }
    // Nine misses keep the action; the tenth drops it through replace, so a rename is reported as
    // abandoned.
    if (++failedAttempts_ >= maximumAttempts) {
        failedAttempts_ = 0;
        replace(std::nullopt);
    }
    return false;
}

} // namespace penvarro::sidebar
