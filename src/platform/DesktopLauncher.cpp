#include "platform/DesktopLauncher.h"

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include <gio/gio.h>

#include "platform/Log.h"

namespace penvarro::platform {

namespace {

const Logger& desktopLauncherLog() {
    static const Logger log{"com.penvarro.app", "DesktopLauncher"};
    return log;
}

// The file URI of a local path.
std::string fileURI(const FileURL& url) {
    GFile* file = g_file_new_for_path(url.path().c_str());
    gchar* uri = g_file_get_uri(file);
    std::string out = uri ? uri : "";
    g_free(uri);
    g_object_unref(file);
    return out;
}

// Hands `uri` to the application registered for its content type, without waiting; a failure is
// logged with `failureFormat` (the path, then the reason).
void launchDefaultForURI(const std::string& uri, std::string path, const char* failureFormat) {
    struct Pending {
        std::string path;
        const char* failureFormat;
    };
    auto* pending = new Pending{std::move(path), failureFormat};
    g_app_info_launch_default_for_uri_async(
        uri.c_str(), nullptr, nullptr,
        +[](GObject*, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
            GError* error = nullptr;
            if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
                desktopLauncherLog().error(pending->failureFormat, priv(pending->path),
                                           pub(std::string(error ? error->message : "unknown error")));
                if (error) g_error_free(error);
            }
        },
        pending);
}

} // namespace

void DesktopLauncher::openWithDefaultApp(const FileURL& url) {
    if (url.isEmpty()) return;
    // The content type's handler, never the file as a program: a launch by URI goes to the
    // application registered for the type.
    launchDefaultForURI(fileURI(url), url.path(), "Could not open {}: {}");
}

void DesktopLauncher::openFolder(const FileURL& folder) {
    if (folder.isEmpty()) return;
    launchDefaultForURI(fileURI(folder), folder.path(), "Could not open the folder {}: {}");
}

void DesktopLauncher::showItemsInFileManager(const std::vector<FileURL>& urls, GDBusConnection* connection,
                                             FolderOpener openFolder) {
    struct Request {
        std::vector<FileURL> urls;
        FolderOpener openFolder;

        void openParents() const {
            std::vector<std::string> seen;
            for (const auto& url : urls) {
                auto parent = url.deletingLastPathComponent();
                if (std::find(seen.begin(), seen.end(), parent.path()) != seen.end()) continue;
                seen.push_back(parent.path());
                openFolder(parent);
            }
        }
    };
    std::vector<FileURL> items;
    for (const auto& url : urls) {
        if (!url.isEmpty()) items.push_back(url);
    }
    if (items.empty()) return;
    auto request = std::make_unique<Request>(
        Request{std::move(items), openFolder ? std::move(openFolder) : FolderOpener(&DesktopLauncher::openFolder)});

    GError* error = nullptr;
    GDBusConnection* bus = connection ? G_DBUS_CONNECTION(g_object_ref(connection))
                                      : g_bus_get_sync(G_BUS_TYPE_SESSION, nullptr, &error);
    if (!bus) {
        desktopLauncherLog().info("File manager did not answer ({}); opening the folder instead",
                                  pub(std::string(error ? error->message : "no session bus")));
        if (error) g_error_free(error);
        request->openParents();
        return;
    }
    std::vector<std::string> uris;
    uris.reserve(request->urls.size());
    for (const auto& url : request->urls) uris.push_back(fileURI(url));
    std::vector<const gchar*> uriArray;
    for (const auto& uri : uris) uriArray.push_back(uri.c_str());
    uriArray.push_back(nullptr);
    g_dbus_connection_call(
        bus, "org.freedesktop.FileManager1", "/org/freedesktop/FileManager1", "org.freedesktop.FileManager1",
        "ShowItems", g_variant_new("(^ass)", uriArray.data(), ""), nullptr, G_DBUS_CALL_FLAGS_NONE, 5000, nullptr,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            std::unique_ptr<Request> request(static_cast<Request*>(data));
            GError* error = nullptr;
            GVariant* reply = g_dbus_connection_call_finish(G_DBUS_CONNECTION(source), result, &error);
            if (reply) {
                g_variant_unref(reply);
                return;
            }
            desktopLauncherLog().error("ShowItems failed: {}",
                                       pub(std::string(error ? error->message : "unknown error")));
            desktopLauncherLog().info("Opening the folder instead");
            if (error) g_error_free(error);
            request->openParents();
        },
        request.release());
    g_object_unref(bus);
}

} // namespace penvarro::platform
