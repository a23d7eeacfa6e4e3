/*
 * Answers icon requests from a map by path, and fills that map from asynchronous GIO queries. A
 * miss starts one query and returns a generic icon; the reply passes through queried to finish,
 * which stores the texture and emits the signal. Real and generic icons both go through
 * textureForIcon, which loads, tints and shares textures by icon identity. Paths with a query
 * under way are held in pending_, so repeated requests do not start another.
 */
#include "sidebar/FileIconCache.h"

#include <gdk/gdk.h>
#include <gio/gio.h>
#include <gtk/gtk.h>

#include <cairomm/context.h>
#include <cairomm/surface.h>

#include <memory>
#include <vector>

#include "platform/FileURL.h"
#include "sidebar/FolderIconTint.h"

namespace penvarro::sidebar {

namespace {

constexpr const char* genericFileIcon = "text-x-generic";
constexpr const char* genericFolderIcon = "folder";

// Lets unique_ptr own a plain GObject reference. It suits calls that hand over a full reference,
// not borrowed pointers such as the icon inside a GFileInfo.
struct GObjectUnref {
    void operator()(void* object) const {
        if (object) g_object_unref(object);
    }
};

// The themed icon's pixels at `size` device pixels, as a cairo surface; null when the theme
// has no file to read.
Cairo::RefPtr<Cairo::ImageSurface> loadIcon(GIcon* icon, int scale) {
    GdkDisplay* display = gdk_display_get_default();
    if (!display || !icon) return {};
    GtkIconTheme* theme = gtk_icon_theme_get_for_display(display);
    std::unique_ptr<GtkIconPaintable, GObjectUnref> paintable(gtk_icon_theme_lookup_by_gicon(
        theme, icon, FileIconCache::iconSize, scale, GTK_TEXT_DIR_NONE, GTK_ICON_LOOKUP_FORCE_REGULAR));
    if (!paintable) return {};
    std::unique_ptr<GFile, GObjectUnref> file(gtk_icon_paintable_get_file(paintable.get()));
    if (!file) return {};
    std::unique_ptr<GdkTexture, GObjectUnref> texture(gdk_texture_new_from_file(file.get(), nullptr));
    if (!texture) return {};
    const int width = gdk_texture_get_width(texture.get());
    const int height = gdk_texture_get_height(texture.get());
    auto source = Cairo::ImageSurface::create(Cairo::Surface::Format::ARGB32, width, height);
    // Cairo needs the flush before its pixels are written directly and mark_dirty afterwards, or
    // it may work from stale contents. The download writes premultiplied pixels in the layout of
    // ARGB32.
    source->flush();
    gdk_texture_download(texture.get(), source->get_data(), static_cast<gsize>(source->get_stride()));
    source->mark_dirty();
    const int size = FileIconCache::iconSize * scale;
    auto out = Cairo::ImageSurface::create(Cairo::Surface::Format::ARGB32, size, size);
    auto cr = Cairo::Context::create(out);
    // The theme may supply a file of another size: a 48 px file at scale 2 is drawn at 32/48 into
    // a 32 px square. An image that is not square is stretched to fill it. The scale has to be set
    // before the source, whose position is fixed by the matrix in force at that moment.
    cr->scale(static_cast<double>(size) / width, static_cast<double>(size) / height);
    cr->set_source(source, 0, 0);
    cr->paint();
    // Finishes pending drawing, since textureFromSurface reads the pixels directly.
    out->flush();
    return out;
}

Glib::RefPtr<Gdk::Texture> textureFromSurface(const Cairo::RefPtr<Cairo::ImageSurface>& surface) {
    const int width = surface->get_width();
    const int height = surface->get_height();
    const int stride = surface->get_stride();
    // g_bytes_new copies the pixels, so the surface may go away afterwards. The texture holds its
    // own reference to the bytes, and Glib::wrap takes over the one reference to the texture.
    GBytes* bytes = g_bytes_new(surface->get_data(), static_cast<gsize>(stride) * static_cast<gsize>(height));
    // Cairo's ARGB32 is GDK's default memory format on this byte order.
    GdkTexture* texture = gdk_memory_texture_new(width, height, GDK_MEMORY_DEFAULT, bytes, static_cast<gsize>(stride));
    g_bytes_unref(bytes);
    return Glib::wrap(texture);
}

} // namespace

// One lookup of a file's icon on its way back from GIO's worker threads.
struct FileIconCache::Lookup {
    // Not owned, and valid only while the query has not been cancelled; queried checks that before
    // using it.
    FileIconCache* cache;
    std::string key;
    bool folder;
    bool tinted;
    int scale;
};

FileIconCache& FileIconCache::shared() {
    // Never deleted, so the destructor does not run for this instance at exit.
    static auto* cache = new FileIconCache();
    return *cache;
}

FileIconCache::FileIconCache() : cancellable_(g_cancellable_new()) {}

FileIconCache::~FileIconCache() {
    // Queries still under way then end with a cancelled error, which tells queried not to touch
    // the cache pointer. They hold their own references to the cancellable.
    g_cancellable_cancel(static_cast<GCancellable*>(cancellable_));
    g_object_unref(cancellable_);
}

std::string FileIconCache::cacheKey(const std::string& path) {
    // Only "~" alone or "~/" stands for the home folder: with home /home/me, "~/a" becomes
    // /home/me/a, while "~a" is treated as an ordinary name.
    if (!path.empty() && path[0] == '~' && (path.size() == 1 || path[1] == '/')) {
        const char* home = g_get_home_dir();
        return platform::FileURL::standardizePath(std::string(home ? home : "") + path.substr(1));
    }
    if (path.empty()) return {};
    return platform::FileURL::standardizePath(path);
}

// An estimate at four bytes per pixel: a texture at scale 2 counts 32 × 32 × 4 = 4096 bytes plus
// its identity string.
std::size_t FileIconCache::byteSize() const {
    std::size_t bytes = keyBytes_;
    for (const auto& [key, texture] : byIcon_)
        bytes += key.size() + static_cast<std::size_t>(texture->get_width()) * texture->get_height() * 4;
    // The map's own nodes: a key, a pointer and the bucket links per path.
    bytes += byPath_.size() * (sizeof(std::string) + sizeof(void*) * 3);
    return bytes;
}

Glib::RefPtr<Gdk::Texture> FileIconCache::textureForIcon(GIcon* icon, bool tinted, int scale) {
    std::unique_ptr<char, decltype(&g_free)> name(g_icon_to_string(icon), &g_free);
    // Tint and scale are part of the identity because they change the pixels: the icon "folder" at
    // scale 2 is kept as "folder|tinted|2" or "folder|2".
    std::string identity = (name ? name.get() : "?") + std::string(tinted ? "|tinted|" : "|") + std::to_string(scale);
    if (auto found = byIcon_.find(identity); found != byIcon_.end()) return found->second;
    auto surface = loadIcon(icon, scale);
    // A failure is not remembered, so the next request for this icon asks the theme again.
    if (!surface) return {};
    if (tinted) surface = tintFolderIcon(surface);
    auto texture = textureFromSurface(surface);
    byIcon_.emplace(std::move(identity), texture);
    return texture;
}

Glib::RefPtr<Gdk::Texture> FileIconCache::genericIcon(bool folder, bool tinted, int scale) {
    std::unique_ptr<GIcon, GObjectUnref> icon(g_themed_icon_new(folder ? genericFolderIcon : genericFileIcon));
    if (auto texture = textureForIcon(icon.get(), tinted, scale)) return texture;
    // A theme without even the generic icons: a transparent square keeps the row's layout.
    static Glib::RefPtr<Gdk::Texture> empty;
    // One 16 px square serves every scale. A new cairo surface starts out fully transparent, so
    // nothing has to be drawn.
    if (!empty) {
        auto surface = Cairo::ImageSurface::create(Cairo::Surface::Format::ARGB32, iconSize, iconSize);
        empty = textureFromSurface(surface);
    }
    return empty;
}

Glib::RefPtr<Gdk::Texture> FileIconCache::icon(const std::string& path, bool tinted, int scale) {
    std::string key = cacheKey(path);
    if (auto found = byPath_.find(key); found != byPath_.end()) return found->second;
    // Folders are the ones asked for tinted.
    const bool folder = tinted;
    // insert reports false while a query for this path is under way; such calls fall through to
    // the generic icon. An empty path has nothing to query, so its generic icon is stored at once
    // and no signal follows.
    if (!key.empty() && pending_.insert(key).second) {
        std::unique_ptr<GFile, GObjectUnref> file(g_file_new_for_path(key.c_str()));
        g_file_query_info_async(file.get(), G_FILE_ATTRIBUTE_STANDARD_ICON "," G_FILE_ATTRIBUTE_STANDARD_TYPE,
                                G_FILE_QUERY_INFO_NONE, G_PRIORITY_DEFAULT, static_cast<GCancellable*>(cancellable_),
                                &FileIconCache::queried, new Lookup{this, key, folder, tinted, scale});
    } else if (key.empty()) {
        auto texture = genericIcon(folder, tinted, scale);
        byPath_.emplace(key, texture);
        return texture;
    }
    return genericIcon(folder, tinted, scale);
}

void FileIconCache::queried(GObject* source, GAsyncResult* result, void* data) {
    // Takes back the Lookup allocated in icon, so it is freed on each way out. Its key stays alive
    // while finish passes it on by reference.
    std::unique_ptr<Lookup> lookup(static_cast<Lookup*>(data));
    GError* error = nullptr;
    std::unique_ptr<GFileInfo, GObjectUnref> info(g_file_query_info_finish(G_FILE(source), result, &error));
    if (error) {
        const bool cancelled = g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED);
        g_error_free(error);
        // The cache is gone with its cancellable.
        if (cancelled) return;
    }
    // The icon is borrowed from info, which must live until finish returns. Any error other than
    // cancellation arrives here as a null icon.
    GIcon* icon = info ? g_file_info_get_icon(info.get()) : nullptr;
    lookup->cache->finish(lookup->key, icon, lookup->folder, lookup->tinted, lookup->scale);
}

void FileIconCache::finish(const std::string& key, GIcon* icon, bool folder, bool tinted, int scale) {
    pending_.erase(key);
    Glib::RefPtr<Gdk::Texture> texture = icon ? textureForIcon(icon, tinted, scale) : Glib::RefPtr<Gdk::Texture>();
    // Unreadable or vanished: the generic icon stands for good.
    if (!texture) texture = genericIcon(folder, tinted, scale);
    if (byPath_.emplace(key, texture).second) keyBytes_ += key.size();
    // Emitted after the texture is stored, so a handler that calls icon again gets it from the
    // map.
    iconLoaded_.emit(key);
}

} // namespace penvarro::sidebar
