/*
 * Asks the opener for one window per file that still exists and gathers the answers in a shared
 * record. Answers may come at once or later, in any order; when the outstanding count reaches
 * zero, the groups go to showGroup in session order and then finished is called. The callbacks
 * share ownership of the record, so restoreSession may return before the windows arrive. The count
 * has no lock, so answers must not arrive on several threads at once.
 */
#include "app/SessionRestoration.h"

#include <optional>

#include "platform/Log.h"

namespace penvarro::app {

namespace {

const platform::Logger& sessionRestorationLog() {
    static const platform::Logger logger{"com.penvarro.app", "Session"};
    return logger;
}

struct PendingGroup {
    std::vector<std::shared_ptr<platform::DocumentWindowController>> windows; // by restorable page
    std::size_t selectedIndex = 0;
    int width = 0;
    int height = 0;
};

struct Pending {
    std::vector<PendingGroup> groups;
    std::size_t outstanding = 0;
    std::function<void(RestoredGroup)> showGroup;
    std::function<void()> finished;

    void complete() {
        for (auto& group : groups) {
            RestoredGroup restored;
            restored.width = group.width;
            restored.height = group.height;
            for (std::size_t i = 0; i < group.windows.size(); ++i) {
                // A slot stays null when its window could not be restored.
                if (!group.windows[i]) continue;
                // The selected page, else the nearest earlier one that came back.
                if (i <= group.selectedIndex) restored.selectedIndex = restored.windows.size();
                // Must follow the line above, which uses the size before the push as this window's
                // index. With selectedIndex 2 and window 1 missing, window 2 lands at index 1 and
                // is the selected one.
                restored.windows.push_back(std::move(group.windows[i]));
            }
            // A group with no window left is dropped, but finished is still called.
            if (!restored.windows.empty() && showGroup) showGroup(std::move(restored));
        }
        if (finished) finished();
    }
};

} // namespace

// The page number counts the files that still exist, not the saved pages, while the group number
// counts all groups of the session.
std::string restorationIdentifier(std::size_t group, std::size_t page) {
    return "group " + std::to_string(group) + " page " + std::to_string(page);
}

void restoreSession(const SessionFile& session, DocumentOpener& opener, std::function<void(RestoredGroup)> showGroup,
                    std::function<void()> finished) {
    auto pending = std::make_shared<Pending>();
    pending->showGroup = std::move(showGroup);
    pending->finished = std::move(finished);
    std::vector<SessionFile::RestorablePages> pages;
    for (const auto& group : session.groups) {
        pages.push_back(SessionFile::restorablePages(group));
        PendingGroup pendingGroup;
        // One slot per file, sized before any request, lets each answer go straight to its page
        // whatever the order.
        pendingGroup.windows.resize(pages.back().files.size());
        pendingGroup.selectedIndex = pages.back().selectedIndex;
        pendingGroup.width = group.width;
        pendingGroup.height = group.height;
        pending->groups.push_back(std::move(pendingGroup));
        pending->outstanding += pages.back().files.size();
    }
    // With nothing to open, finished is called before this function returns.
    if (pending->outstanding == 0) {
        pending->complete();
        return;
    }
    // One more than the restorations, released below: answers given at once cannot finish the
    // restoration before every request has been made.
    ++pending->outstanding;
    for (std::size_t g = 0; g < pages.size(); ++g) {
        for (std::size_t p = 0; p < pages[g].files.size(); ++p) {
            platform::DocumentRestorationState state;
            state.fileURL = pages[g].files[p];
            opener.restoreWindow(restorationIdentifier(g, p), std::move(state),
                                 [pending, g, p, url = pages[g].files[p]](auto window, auto error) {
                                     if (error) {
                                         sessionRestorationLog().error("Could not restore a window for {}: {}",
                                                                       platform::priv(url.path()),
                                                                       platform::pub(*error));
                                     }
                                     pending->groups[g].windows[p] = std::move(window);
                                     // Each request must be answered exactly once: a missing
                                     // answer would leave the count above zero and finished
                                     // uncalled.
                                     if (--pending->outstanding == 0) pending->complete();
                                 });
        }
    }
    // With two files the count starts at 3. If both answer at once it is 1 here and this line
    // completes; otherwise the last answer does.
    if (--pending->outstanding == 0) pending->complete();
}

} // namespace penvarro::app
