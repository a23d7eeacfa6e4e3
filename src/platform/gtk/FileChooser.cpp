/*
 * Runs GTK's native file chooser as a coroutine, for saving or opening. Each entry point builds
 * and fills a chooser, then awaits runChooser, which shows it and waits until onResponse resumes
 * the continuation with the chosen paths. The chooser's reference passes from makeChooser through
 * ChooserRun to a delayed release, so the coroutines do not unref it themselves. A cancelled
 * chooser arrives as an empty path list.
 */
#include "platform/gtk/FileChooser.h"

#include <gtkmm.h>

namespace penvarro::platform::gtk {

namespace {

using Paths = std::vector<std::filesystem::path>;

// Heap state for one shown chooser, made in runChooser and deleted by onResponse. It carries the
// chooser's reference and the continuation to resume.
struct ChooserRun {
    GtkFileChooserNative* chooser = nullptr;
    platform::Continuation<Paths> done;
};

// Reads the chosen files while the response is delivered: the fallback dialog behind a native
// chooser is gone by the next main-loop turn.
void onResponse(GtkNativeDialog* dialog, int response, gpointer data) {
    auto* run = static_cast<ChooserRun*>(data);
    Paths result;
    if (response == GTK_RESPONSE_ACCEPT) {
        GListModel* files = gtk_file_chooser_get_files(GTK_FILE_CHOOSER(dialog));
        for (guint i = 0; files && i < g_list_model_get_n_items(files); ++i) {
            auto* file = static_cast<GFile*>(g_list_model_get_item(files, i));
            if (!file) continue;
            // A file without a local path gives null and is left out, so even an accepted answer
            // can end with fewer paths than files chosen.
            if (char* path = g_file_get_path(file)) {
                result.emplace_back(path);
                g_free(path);
            }
            g_object_unref(file);
        }
        if (files) g_object_unref(files);
    }
    // Disconnected before run is deleted, since the handler has it as its data and another
    // response would reach freed memory.
    g_signal_handlers_disconnect_by_data(dialog, data);
    // Both members are copied out because run is deleted before they are used.
    auto done = run->done;
    auto* chooser = run->chooser;
    delete run;
    // Released a little later: GTK's fallback dialog may still be busy with its folder. Its
    // parent window is kept until then, even when it closes first, as the dialog still names it.
    GtkWindow* parent = gtk_native_dialog_get_transient_for(GTK_NATIVE_DIALOG(chooser));
    if (parent) g_object_ref(parent);
    struct Release {
        GtkFileChooserNative* chooser;
        GtkWindow* parent;
    };
    // Runs once from the main loop after 2000 ms and drops the chooser before its parent.
    g_timeout_add_once(
        2000,
        [](gpointer data) {
            auto* release = static_cast<Release*>(data);
            g_object_unref(release->chooser);
            if (release->parent) g_object_unref(release->parent);
            delete release;
        },
        new Release{chooser, parent});
    done.resume(std::move(result));
}

platform::Task<Paths> runChooser(GtkFileChooserNative* chooser) {
    auto start = [chooser](platform::Continuation<Paths> done) {
        auto* run = new ChooserRun{chooser, done};
        // Connected before the dialog is shown, so no response can come ahead of the handler.
        g_signal_connect(chooser, "response", G_CALLBACK(onResponse), run);
        gtk_native_dialog_show(GTK_NATIVE_DIALOG(chooser));
    };
    auto answered = platform::withContinuation<Paths>(std::move(start));
    auto paths = co_await answered;
    co_return paths;
}

GtkFileChooserNative* makeChooser(Gtk::Window* parent, const std::string& title, GtkFileChooserAction action,
                                  const std::string& acceptLabel, const std::optional<std::filesystem::path>& folder) {
    auto* chooser = gtk_file_chooser_native_new(title.c_str(), parent ? parent->gobj() : nullptr, action,
                                                acceptLabel.c_str(), "Cancel");
    gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(chooser), true);
    std::error_code ec;
    // The error_code overload gives false on a failed lookup instead of throwing, so a missing or
    // unreadable folder just leaves the starting place to the chooser.
    if (folder && std::filesystem::is_directory(*folder, ec)) {
        GFile* file = g_file_new_for_path(folder->c_str());
        gtk_file_chooser_set_current_folder(GTK_FILE_CHOOSER(chooser), file, nullptr);
        g_object_unref(file);
    }
    return chooser;
}

void addFileTypes(GtkFileChooserNative* chooser, const std::vector<ChooserFileType>& fileTypes) {
    for (std::size_t i = 0; i < fileTypes.size(); ++i) {
        GtkFileFilter* filter = gtk_file_filter_new();
        gtk_file_filter_set_name(filter, fileTypes[i].name.c_str());
        for (const auto& type : fileTypes[i].mimeTypes) gtk_file_filter_add_mime_type(filter, type.c_str());
        gtk_file_chooser_add_filter(GTK_FILE_CHOOSER(chooser), filter);
        // The filter joins the chooser's list first and then becomes the current one; the unref
        // below drops only the reference made here.
        if (i == 0) gtk_file_chooser_set_filter(GTK_FILE_CHOOSER(chooser), filter);
        g_object_unref(filter);
    }
}

} // namespace

platform::Task<std::optional<std::filesystem::path>> runSaveChooser(Gtk::Window* parent, SaveChooserRequest request) {
    auto* chooser = makeChooser(parent, request.title, GTK_FILE_CHOOSER_ACTION_SAVE, request.acceptLabel,
                                request.folder);
    addFileTypes(chooser, request.fileTypes);
    if (!request.suggestedName.empty())
        gtk_file_chooser_set_current_name(GTK_FILE_CHOOSER(chooser), request.suggestedName.c_str());
    auto run = runChooser(chooser);
    auto paths = co_await std::move(run);
    // Covers a cancelled chooser and an accepted file without a local path alike, and keeps
    // front() from being called on an empty list.
    if (paths.empty()) co_return std::nullopt;
    std::optional<std::filesystem::path> chosen = paths.front();
    co_return chosen;
}

platform::Task<std::vector<std::filesystem::path>> runOpenChooser(Gtk::Window* parent, OpenChooserRequest request) {
    auto action = request.choosesFolders ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER : GTK_FILE_CHOOSER_ACTION_OPEN;
    auto* chooser = makeChooser(parent, request.title, action, request.acceptLabel, request.folder);
    gtk_file_chooser_set_select_multiple(GTK_FILE_CHOOSER(chooser), request.allowsMultipleSelection);
    addFileTypes(chooser, request.fileTypes);
    auto run = runChooser(chooser);
    auto paths = co_await std::move(run);
    co_return paths;
}

} // namespace penvarro::platform::gtk
