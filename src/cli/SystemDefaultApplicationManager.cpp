#include "cli/DefaultApplicationManaging.h"

#include <gio/gdesktopappinfo.h>
#include <gio/gio.h>

#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <mutex>
#include <unordered_set>

#include "cli/MimeAppsList.h"
#include "platform/Log.h"

namespace penvarro::cli {

namespace {

const platform::Logger& systemDefaultApplicationManagerLog() {
    static const platform::Logger log{"com.penvarro.app", "DefaultEditor"};
    return log;
}

// The user's list as it was before the desktop's store rewrote it: that store writes a fresh
// file in its place, which turns a list linked from elsewhere into a plain file and drops every
// comment. What it wrote is then put back the user's way.
struct UserList {
    std::filesystem::path path;
    std::optional<std::filesystem::path> linkText; // when `path` is a symbolic link
    std::filesystem::path target;                  // the file edits go to
    std::string text;                              // its text, empty when there was none
    unsigned mode = 0600;                          // its permissions

    static std::optional<UserList> before(const std::filesystem::path& path) {
        UserList list{path, std::nullopt, path, {}, 0600};
        std::error_code error;
        if (std::filesystem::is_symlink(std::filesystem::symlink_status(path, error))) {
            list.linkText = std::filesystem::read_symlink(path, error);
            auto target = MimeAppsList::editTarget(path);
            if (error || !target) return std::nullopt;
            list.target = *target;
        }
        struct stat info {};
        if (::stat(list.target.c_str(), &info) == 0) list.mode = info.st_mode & 07777;
        gchar* contents = nullptr;
        gsize size = 0;
        if (g_file_get_contents(list.target.c_str(), &contents, &size, nullptr)) {
            list.text.assign(contents, size);
            g_free(contents);
        } else if (!list.linkText) {
            return std::nullopt; // no list yet: the store's own file is all there is
        }
        return list;
    }

    // Writes the edit into the user's own file and makes the path the link it was.
    void restore(const std::string& id, const std::string& type) const {
        auto edited = MimeAppsList::withDefault(text, id, type);
        // A list that was no key file is the store's fresh one now, as it always was.
        if (!edited) return;
        if (auto failed = MimeAppsList::replaceContents(target, *edited, mode)) {
            systemDefaultApplicationManagerLog().notice("mimeapps.list left as the desktop wrote it: {}",
                                                        platform::priv(*failed));
            return;
        }
        if (!linkText) return;
        static std::atomic<unsigned> counter{0};
        const std::filesystem::path temporary = path.string() + ".link-" + std::to_string(::getpid()) + "-" +
                                                std::to_string(++counter);
        std::error_code error;
        std::filesystem::create_symlink(*linkText, temporary, error);
        if (!error) std::filesystem::rename(temporary, path, error);
        if (error) {
            std::filesystem::remove(temporary, error);
            systemDefaultApplicationManagerLog().notice("mimeapps.list could not be linked again: {}",
                                                        platform::priv(error.message()));
        }
    }
};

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
    // One edit of the list at a time: another one between the store's write and the restore would
    // take the store's plain file for the user's list.
    static std::mutex editing;
    std::lock_guard guard(editing);
    const auto list = UserList::before(std::filesystem::path(g_get_user_config_dir()) / "mimeapps.list");
    // The store's own write also tells this process's view of the defaults to read the list again.
    GError* error = nullptr;
    std::optional<std::string> failure;
    if (!g_app_info_set_as_default_for_type(G_APP_INFO(info), mimeType.c_str(), &error)) {
        failure = error ? error->message : "unknown error";
        g_clear_error(&error);
    }
    g_object_unref(info);
    if (!failure && list) list->restore(id, mimeType);
    return failure;
}

} // namespace penvarro::cli
