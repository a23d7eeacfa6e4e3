/*
 * Runs the desktop's save chooser for a request and turns the chosen path into a file URL, or into
 * none when no path comes back.
 */
#include "windows/GtkSaveDialogPresenter.h"

#include <gtkmm.h>

#include "platform/gtk/FileChooser.h"
#include "platform/gtk/TabGroup.h"
#include "windows/AlertAnchor.h"

namespace penvarro::windows {

platform::Task<std::optional<platform::FileURL>> GtkSaveDialogPresenter::present(documents::SaveDialogRequest request) {
    Gtk::Window* parent = nullptr;
    // The cast gives null for a missing window as well as for one that is not an AlertAnchor. Both
    // cases, and an anchor that offers no parent, fall through to the most recent group.
    if (auto* anchor = dynamic_cast<AlertAnchor*>(request.window.get())) parent = anchor->prepareForAlert();
    if (!parent) {
        if (auto* group = groups_.mostRecentGroup()) parent = &group->window();
    }
    platform::gtk::SaveChooserRequest chooser;
    chooser.suggestedName = request.proposedName;
    if (request.directory) chooser.folder = request.directory->path();
    for (const auto& type : request.fileTypes) chooser.fileTypes.push_back({type.name, type.mimeTypes});
    auto run = platform::gtk::runSaveChooser(parent, std::move(chooser));
    auto chosen = co_await std::move(run);
    std::optional<platform::FileURL> result;
    if (chosen) result = platform::FileURL::fromPath(*chosen);
    co_return result;
}

} // namespace penvarro::windows
