#pragma once

#include <gdkmm/texture.h>
#include <glibmm/refptr.h>
#include <sigc++/signal.h>

#include <cstddef>
#include <string>
#include <unordered_map>
#include <unordered_set>

typedef struct _GIcon GIcon;
typedef struct _GObject GObject;
typedef struct _GAsyncResult GAsyncResult;

namespace penvarro::sidebar {

// The 16-px file-system icons of the sidebar's rows, one texture per standardized path, kept for
// the life of the program. A path asked for the first time answers the theme's generic file or
// folder icon at once while the file's own icon is looked up off the main thread; when it
// arrives, signalIconLoaded names the path and later requests get it. Folders are asked for
// tinted with the sidebar's accent blue; callers keep a path's tint fixed (it is not part of the
// key). Paths with the same icon share one texture. Main thread only.
class FileIconCache {
public:
    static constexpr int iconSize = 16;

    static FileIconCache& shared();

    FileIconCache();
    ~FileIconCache();
    FileIconCache(const FileIconCache&) = delete;
    FileIconCache& operator=(const FileIconCache&) = delete;

    // The icon of `path` at 16 px for a display of `scale`; never null.
    Glib::RefPtr<Gdk::Texture> icon(const std::string& path, bool tinted, int scale = 1);
    // Emitted with the standardized path once its own icon is in the cache.
    sigc::signal<void(const std::string&)>& signalIconLoaded() { return iconLoaded_; }

    // The key of `path`: standardized, with a leading "~" for the home folder expanded.
    static std::string cacheKey(const std::string& path);
    // Cached paths, and the bytes the cache holds (textures counted once, plus the keys).
    std::size_t entryCount() const { return byPath_.size(); }
    std::size_t byteSize() const;

private:
    struct Lookup;
    Glib::RefPtr<Gdk::Texture> textureForIcon(GIcon* icon, bool tinted, int scale);
    Glib::RefPtr<Gdk::Texture> genericIcon(bool folder, bool tinted, int scale);
    static void queried(GObject* source, GAsyncResult* result, void* data);
    void finish(const std::string& key, GIcon* icon, bool folder, bool tinted, int scale);

    std::unordered_map<std::string, Glib::RefPtr<Gdk::Texture>> byPath_;
    // Textures by icon identity and tint, shared by every path with that icon.
    std::unordered_map<std::string, Glib::RefPtr<Gdk::Texture>> byIcon_;
    std::unordered_set<std::string> pending_;
    std::size_t keyBytes_ = 0;
    void* cancellable_ = nullptr;
    sigc::signal<void(const std::string&)> iconLoaded_;
};

} // namespace penvarro::sidebar
