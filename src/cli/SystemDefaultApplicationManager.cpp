#include "cli/DefaultApplicationManaging.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <mutex>
#include <unordered_set>

namespace penvarro::cli {

namespace {

const std::unordered_set<std::string>& registeredTypes() {
    static std::once_flag once;
    static std::unordered_set<std::string> types;
    std::call_once(once, [] {
        GList* list = g_content_types_get_registered();
        for (GList* item = list; item; item = item->next) types.emplace(static_cast<const char*>(item->data));
        g_list_free_full(list, g_free);
    });
    return types;
}

} // namespace

bool SystemDefaultApplicationManager::knowsType(const std::string& mimeType) {
    gchar* type = g_content_type_from_mime_type(mimeType.c_str()); // resolves aliases
    bool known = type && registeredTypes().contains(type);
    g_free(type);
    return known;
}

std::optional<ApplicationInfo> SystemDefaultApplicationManager::defaultApplication(const std::string& mimeType) {
    GAppInfo* info = g_app_info_get_default_for_type(mimeType.c_str(), FALSE);
    if (!info) return std::nullopt;
    ApplicationInfo app;
    if (const char* id = g_app_info_get_id(info)) app.id = id;
    if (const char* name = g_app_info_get_display_name(info)) app.name = name;
    g_object_unref(info);
    return app;
}

bool SystemDefaultApplicationManager::hasApplication(const std::string& id) {
    GDesktopAppInfo* info = g_desktop_app_info_new(id.c_str());
    if (!info) return false;
    g_object_unref(info);
    return true;
}

std::optional<std::string> SystemDefaultApplicationManager::setDefaultApplication(const std::string& id,
                                                                                  const std::string& mimeType) {
    GDesktopAppInfo* info = g_desktop_app_info_new(id.c_str());
    if (!info) return "no application " + id;
    GError* error = nullptr;
    std::optional<std::string> failure;
    if (!g_app_info_set_as_default_for_type(G_APP_INFO(info), mimeType.c_str(), &error)) {
        failure = error ? error->message : "unknown error";
        g_clear_error(&error);
    }
    g_object_unref(info);
    return failure;
}

} // namespace penvarro::cli
