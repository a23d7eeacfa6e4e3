/*
 * Passes files and folders to the desktop through GIO and the session bus, and judges whether a
 * file is something the desktop would run. Opening and revealing turn a FileURL into a URI, then
 * make an asynchronous call whose heap-allocated context is freed by its completion callback. That
 * callback arrives on the caller's main context, so a main loop must be running for a failure to
 * be logged or the folder fallback to happen. The program test is separate and synchronous; the
 * opening methods don't consult it, so a caller that must not hand over programs asks
 * isProgramFile first.
 */
#include "platform/DesktopLauncher.h"

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gio/gio.h>
#include <sys/stat.h>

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
    // Lives on the heap because the call returns before the handler has been launched. The format
    // is kept as a bare pointer, so callers must pass a string literal or other static text.
    struct Pending {
        std::string path;
        const char* failureFormat;
    };
    auto* pending = new Pending{std::move(path), failureFormat};
    g_app_info_launch_default_for_uri_async(
        uri.c_str(), nullptr, nullptr,
        +[](GObject*, GAsyncResult* result, gpointer data) {
            // Takes ownership back, so the context is freed on success as well as on failure.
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

std::optional<std::string> DesktopLauncher::contentTypeOfURI(const std::string& fileURI) {
    GFile* file = g_file_new_for_uri(fileURI.c_str());
    // Queries the file synchronously, so a slow mount holds up the calling thread. No GError is
    // requested: a failure is just a null info.
    GFileInfo* info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE, G_FILE_QUERY_INFO_NONE, nullptr,
                                        nullptr);
    g_object_unref(file);
    if (!info) return std::nullopt;
    std::optional<std::string> type;
    // The string belongs to info and must be copied before the unref below.
    if (const char* found = g_file_info_get_content_type(info)) type = found;
    g_object_unref(info);
    return type;
}

bool DesktopLauncher::isProgramContentType(const std::string& contentType) {
    if (contentType.empty()) return false;
    static const char* const programTypes[] = {
        "application/x-executable",
        "application/x-sharedlib",
        "application/x-pie-executable",
        "application/x-desktop",
        "application/x-ms-dos-executable",
        "application/x-msdownload",
        "application/x-msi",
        "application/x-ms-shortcut",
        "application/x-java-archive",
        "application/java-archive",
        "application/x-shellscript",
        "application/x-appimage",
        "application/vnd.appimage",
        "application/x-executable-script",
        "application/vnd.microsoft.portable-executable",
        "application/x-mach-binary",
        "application/x-elf",
        "application/vnd.flatpak.ref",
        "application/vnd.flatpak",
        "application/x-deb",
        "application/vnd.debian.binary-package",
        "application/x-rpm",
        "application/x-bat",
        "application/x-ms-ne-executable",
    };
    for (const char* type : programTypes) {
        // The is_a test also catches subtypes of the listed types. Shell scripts descend from
        // text/plain in the shared MIME database, so they have to match here; the plain-text
        // exclusion in the final return would turn them down.
        if (g_content_type_equals(contentType.c_str(), type) || g_content_type_is_a(contentType.c_str(), type))
            return true;
    }
    // Whatever else the type database says may run, except plain text (every text file could be
    // a script; those the desktop runs are named above).
    return g_content_type_can_be_executable(contentType.c_str()) &&
           !g_content_type_is_a(contentType.c_str(), "text/plain");
}

bool DesktopLauncher::isProgramFile(const FileURL& url) {
    if (url.isEmpty()) return false;
    const std::string path = url.path();
    struct stat st {};
    // What a launch would reach: the link's target.
    if (::stat(path.c_str(), &st) == 0 && S_ISREG(st.st_mode) && (st.st_mode & (S_IXUSR | S_IXGRP | S_IXOTH)))
        return true;
    gboolean uncertain = FALSE;
    // No data is supplied, so this judges the name alone and doesn't open the file.
    gchar* byName = g_content_type_guess(path.c_str(), nullptr, 0, &uncertain);
    const bool namedProgram = byName && isProgramContentType(byName);
    g_free(byName);
    if (namedProgram) return true;
    const auto sniffed = contentTypeOfURI(fileURI(url));
    return sniffed && isProgramContentType(*sniffed);
}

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

        // Opens each distinct parent once, in first-seen order: /a/x, /a/y and /b/z open /a, then
        // /b.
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
    // The default opener is filled in here so that openParents can call it without a check. The
    // request is on the heap because the reply may come after this method has returned.
    auto request = std::make_unique<Request>(
        Request{std::move(items), openFolder ? std::move(openFolder) : FolderOpener(&DesktopLauncher::openFolder)});

    GError* error = nullptr;
    // A connection passed in gets an extra reference, so both branches own one and the single
    // unref at the end fits either.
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
    // These pointers reach into the strings of uris, so uris must be complete and stay unchanged
    // until the variant is built.
    std::vector<const gchar*> uriArray;
    for (const auto& uri : uris) uriArray.push_back(uri.c_str());
    uriArray.push_back(nullptr);
    // A file manager that doesn't answer within 5000 ms counts as a failure and leads to the
    // folder fallback. The ^as format copies the strings, so both local vectors may go when this
    // method returns.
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
    // Drops this method's reference only; the pending call holds its own.
    g_object_unref(bus);
}

} // namespace penvarro::platform
