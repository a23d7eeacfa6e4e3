#include "platform/DesktopLauncher.h"

#include <memory>
#include <string>

#include <gio/gio.h>

#include "platform/Log.h"

namespace penvarro::platform {

namespace {

const Logger& logger() {
    static const Logger log{"com.penvarro.app", "DesktopLauncher"};
    return log;
}

} // namespace

void DesktopLauncher::openWithDefaultApp(const FileURL& url) {
    if (url.isEmpty()) return;
    GFile* file = g_file_new_for_path(url.path().c_str());
    gchar* uri = g_file_get_uri(file);
    // The content type's handler, never the file as a program: a launch by URI goes to the
    // application registered for the type.
    auto* path = new std::string(url.path());
    g_app_info_launch_default_for_uri_async(
        uri, nullptr, nullptr,
        +[](GObject*, GAsyncResult* result, gpointer data) {
            std::unique_ptr<std::string> path(static_cast<std::string*>(data));
            GError* error = nullptr;
            if (!g_app_info_launch_default_for_uri_finish(result, &error)) {
                logger().error("Could not open {}: {}", priv(*path),
                               pub(std::string(error ? error->message : "unknown error")));
                if (error) g_error_free(error);
            }
        },
        path);
    g_free(uri);
    g_object_unref(file);
}

} // namespace penvarro::platform
