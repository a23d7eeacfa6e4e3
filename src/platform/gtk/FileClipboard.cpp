/*
 * Offers one list of files to the clipboard in four formats at once, joined in a union provider so
 * that the pasting program can pick one it understands. Nothing is set for a null clipboard or an
 * empty list.
 */
#include "platform/gtk/FileClipboard.h"

#include <gdk/gdk.h>

#include <string>

namespace penvarro::platform::gtk {

namespace {

GdkContentProvider* textProvider(const char* mimeType, const std::string& text) {
    GBytes* bytes = g_bytes_new(text.data(), text.size());
    GdkContentProvider* provider = gdk_content_provider_new_for_bytes(mimeType, bytes);
    g_bytes_unref(bytes);
    return provider;
}

} // namespace

bool copyFilesToClipboard(GdkClipboard* clipboard, const std::vector<FileURL>& urls) {
    if (!clipboard || urls.empty()) return false;
    GSList* files = nullptr;
    std::string uriList;
    std::string copied = "copy";
    std::string paths;
    for (const auto& url : urls) {
        GFile* file = g_file_new_for_path(url.path().c_str());
        files = g_slist_append(files, file);
        char* uri = g_file_get_uri(file);
        uriList += std::string(uri) + "\r\n";
        copied += "\n" + std::string(uri);
        g_free(uri);
        paths += (paths.empty() ? "" : "\n") + url.path();
    }
    GdkContentProvider* providers[] = {
        gdk_content_provider_new_typed(GDK_TYPE_FILE_LIST, files),
        textProvider("text/uri-list", uriList),
        textProvider("x-special/gnome-copied-files", copied),
        textProvider("text/plain;charset=utf-8", paths),
    };
    // The typed provider holds its own copy of the list, so this one can go.
    g_slist_free_full(files, g_object_unref);
    // The union takes over the references of the four providers, so only the union is released
    // here.
    GdkContentProvider* all = gdk_content_provider_new_union(providers, G_N_ELEMENTS(providers));
    const bool set = gdk_clipboard_set_content(clipboard, all);
    g_object_unref(all);
    return set;
}

} // namespace penvarro::platform::gtk
