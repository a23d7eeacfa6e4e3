/*
 * Asks for one folder through the GTK chooser in a detached coroutine, so chooseFolder can return
 * before there is an answer and the result arrives through completion.
 */
#include "windows/GtkFolderPrompt.h"

#include <gtkmm.h>

#include "platform/gtk/FileChooser.h"
#include "platform/gtk/TabGroup.h"

namespace penvarro::windows {

void GtkFolderPrompt::chooseFolder(const std::string& message,
                                   std::function<void(std::optional<platform::FileURL>)> completion) {
    Gtk::Window* parent = nullptr;
    if (auto* group = groups_.mostRecentGroup()) parent = &group->window();
    platform::gtk::OpenChooserRequest request;
    // The chooser has no line of its own for a message: it is the title.
    request.title = message;
    request.acceptLabel = "Pin";
    request.allowsMultipleSelection = false;
    request.choosesFolders = true;
    // The request and completion are moved into the lambda because both are needed after
    // chooseFolder has returned.
    platform::detach(
        [parent, request = std::move(request), completion = std::move(completion)]() -> platform::Task<void> {
            auto run = platform::gtk::runOpenChooser(parent, request);
            auto paths = co_await std::move(run);
            std::optional<platform::FileURL> chosen;
            // An empty list leaves chosen empty, and completion still runs, so the caller also
            // hears of a prompt that gave no folder.
            if (!paths.empty()) chosen = platform::FileURL(paths.front(), true);
            completion(chosen);
        },
        platform::StartMode::Immediately);
}

} // namespace penvarro::windows
