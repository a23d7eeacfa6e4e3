#include "windows/WindowUndoSteps.h"

#include "documents/DocumentController.h"
#include "filetree/FileOperationService.h"
#include "filetree/SidebarController.h"
#include "platform/Async.h"
#include "platform/Log.h"
#include "platform/UndoManager.h"
#include "platform/gtk/TabGroup.h"
#include "platform/gtk/TabPage.h"
#include "sidebar/SidebarViewController.h"
#include "state/WindowServices.h"
#include "state/WindowSidebar.h"
#include "state/WindowState.h"
#include "windows/WindowContentViewController.h"

namespace penvarro::windows {

namespace {

const platform::Logger& windowUndoStepsLog() {
    static const platform::Logger log{"com.penvarro.app", "WindowUndo"};
    return log;
}

// The window's file operations (the target of its undo steps).
filetree::FileOperationService* fileOperationsOf(const WindowUndoSite& window) {
    const auto& state = window.windowState();
    if (!state || !state->services().hasBuiltFileOperationService()) return nullptr;
    return state->services().fileOperationService().get();
}

} // namespace

void WindowUndoSteps::install() {
    std::weak_ptr<const void> alive = site_.lifetime();
    site_.undoManager()->setStepShown([alive, this](const std::vector<std::string>& subjects) {
        auto keep = alive.lock();
        return !keep || undoStepShows(subjects, shownFiles());
    });
}

ShownFiles WindowUndoSteps::shownFiles() const {
    ShownFiles shown;
    const auto& state = site_.windowState();
    if (!state) return shown;
    if (auto file = state->file(); file && file->url()) shown.currentFile = file->url()->standardized().path();
    auto* content = site_.content();
    if (!content || !state->sidebar().isSidebarVisible() || !state->sidebar().hasBuiltSidebarController()) return shown;
    if (!content->sidebar().showsTree()) return shown;
    auto& tree = state->sidebar().sidebarController()->tree();
    // Read to be told when the tree changes (a folder opened or closed, another root).
    (void)tree.treeVersion();
    shown.listedTree = tree.fileTreeRoot();
    return shown;
}

bool WindowUndoSteps::closeWithTrashedFiles(const std::vector<platform::FileURL>& urls) {
    const auto& documents = site_.documentController();
    auto* group = site_.group();
    // A window's only tab stays, showing nothing, and shows the file again on undo.
    if (!documents || !documents->currentFileIsAtOrInside(urls) || !group || group->pageCount() < 2) return false;
    documents->closeCurrentFileIfAffected(urls);
    auto keep = site_.lifetime().lock();
    platform::detach([keep, self = &site_]() -> platform::Task<void> {
        // Inside a redo the step is complete only once the redo has ended.
        co_await platform::yieldOnce();
        auto* group = self->group();
        const auto& page = self->page();
        if (!group || !page || page->isClosed() || group->pageCount() < 2) co_return;
        auto closing = group->closePage(page);
        if (!co_await std::move(closing)) co_return;
        auto* from = fileOperationsOf(*self);
        auto next = group->selectedPage();
        auto successor = next ? self->windowOnPage(*next) : nullptr;
        auto* to = successor ? fileOperationsOf(*successor) : nullptr;
        if (!from || !to) co_return;
        // The tab that takes the place shows what Undo brings back: the step shows there.
        if (self->undoManager()->moveLastStep(*successor->undoManager(), false, from, to, false))
            windowUndoStepsLog().info("The tab closed with its file; its undo step went to the next tab");
    });
    return true;
}

void WindowUndoSteps::reopen(const platform::FileURL& url) {
    windowUndoStepsLog().info("Undo brought back {}: it opens again", platform::priv(url.lastPathComponent()));
    auto keep = site_.lifetime().lock();
    auto open = site_.openRequest();
    if (!open) return;
    model::OpenRequest request;
    request.urls = {url};
    // A window left showing nothing shows the file itself; another opens it as its next tab.
    const bool showsNothing = !site_.windowState()->file();
    request.source = showsNothing ? model::OpenRequest::Source::sidebar : model::OpenRequest::Source::sidebarNewTab;
    request.preference = showsNothing ? model::OpenRequest::Preference::replaceCurrent
                                      : model::OpenRequest::Preference::tab;
    request.anchorWindow = site_.openAnchor();
    platform::detach([keep, self = &site_, open, request, url]() -> platform::Task<void> {
        auto opening = open(request);
        co_await std::move(opening);
        // The redo of the undo goes with the file to the tab that shows it.
        auto shown = self->windowShowing(url);
        if (!shown || shown.get() == self) co_return;
        auto* from = fileOperationsOf(*self);
        auto* to = fileOperationsOf(*shown);
        if (from && to) (void)self->undoManager()->moveLastStep(*shown->undoManager(), true, from, to, false);
    });
}

} // namespace penvarro::windows
