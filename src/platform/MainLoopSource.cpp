/*
 * Creates idle and timeout sources on the default main context and gives each a name for
 * diagnosis. Both kinds go through one helper that sets priority, callback and name before
 * attaching, since an attached source may run at once.
 */
#include "platform/MainLoopSource.h"

#include <cstdio>
#include <string_view>

namespace penvarro::platform {

namespace {

guint attachNamed(GSource* source, const char* name, GSourceFunc function, gpointer data, GDestroyNotify destroy,
                  int priority) {
    g_source_set_priority(source, priority);
    g_source_set_callback(source, function, data, destroy);
    g_source_set_static_name(source, name);
    const guint id = g_source_attach(source, g_main_context_default());
    // The context took its own reference on attaching, so the source lives on until it is removed.
    g_source_unref(source);
    return id;
}

} // namespace

guint addIdle(const char* name, GSourceFunc function, gpointer data, GDestroyNotify destroy, int priority) {
    return attachNamed(g_idle_source_new(), name, function, data, destroy, priority);
}

guint addTimeout(const char* name, guint intervalMs, GSourceFunc function, gpointer data, GDestroyNotify destroy,
                 int priority) {
    return attachNamed(g_timeout_source_new(intervalMs), name, function, data, destroy, priority);
}

void nameSourceAfter(GSource* source, const std::source_location& where) {
    // The file and its folder: "documents/Document.cpp:120".
    const std::string_view path = where.file_name();
    auto cut = path.rfind('/');
    if (cut != std::string_view::npos && cut > 0) cut = path.rfind('/', cut - 1);
    const auto file = cut == std::string_view::npos ? path : path.substr(cut + 1);
    char name[160];
    std::snprintf(name, sizeof name, "%.*s:%u", static_cast<int>(file.size()), file.data(),
                  static_cast<unsigned>(where.line()));
    // GLib copies this name, so the stack buffer may go; g_source_set_static_name above keeps the
    // pointer instead. Names over 159 characters are cut.
    g_source_set_name(source, name);
}

} // namespace penvarro::platform
