#include "editor/EditorImageResolver.h"

#include "editor/EditorRemoteImage.h"
#include "editor/SandboxFrameSchemeHandler.h"
#include "platform/CappedImageDecode.h"
#include "platform/FileRead.h"
#include "platform/ImagePixels.h"
#include "platform/Log.h"

#include <cerrno>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <optional>
#include <system_error>

namespace penvarro::editor {

namespace {

const platform::Logger& editorImageResolverLog() {
    static const platform::Logger log{"com.penvarro.editor", "ImageLoader"};
    return log;
}

bool startsWithNoCase(std::string_view text, std::string_view prefix) {
    if (text.size() < prefix.size()) return false;
    for (size_t i = 0; i < prefix.size(); ++i) {
        char c = text[i];
        if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
        if (c != prefix[i]) return false;
    }
    return true;
}

// The path with every symbolic link resolved (as far as the path exists).
std::string canonicalPath(const std::string& path) {
    std::error_code ec;
    auto resolved = std::filesystem::weakly_canonical(std::filesystem::path(path), ec);
    return ec ? platform::FileURL::standardizePath(path) : platform::FileURL::standardizePath(resolved.string());
}

bool isSameOrInside(const std::string& path, const std::string& folder) {
    if (path == folder) return true;
    if (folder == "/") return !path.empty() && path.front() == '/';
    return path.size() > folder.size() && path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

// Whether an https address names one of the frames' script hosts.
bool onAllowedHost(const std::string& url) {
    GUri* uri = g_uri_parse(url.c_str(), G_URI_FLAGS_NONE, nullptr);
    const char* host = uri ? g_uri_get_host(uri) : nullptr;
    bool allowed = false;
    for (auto candidate : SandboxFrameSchemeHandler::allowedHosts) {
        if (host && g_ascii_strcasecmp(std::string(candidate).c_str(), host) == 0) allowed = true;
    }
    if (uri) g_uri_unref(uri);
    return allowed;
}

// Whether `data` is a JPEG file (its start of image and the first marker's lead byte).
bool isJPEG(const std::string& data) {
    return data.size() >= 3 && data.compare(0, 3, "\xFF\xD8\xFF") == 0;
}

// The JPEG quality a photo is handed to the page at: no loss the eye finds in a photo.
constexpr const char* kPhotoQuality = "92";

// The decoder's pixels as a file the page reads quickly, made here from those pixels alone, so
// its size follows from theirs. A photo (a JPEG file) as a JPEG again, at a high quality: the page
// spends most of a large picture's time taking its bytes in and decoding them, and a 12-megapixel
// photo's JPEG is an eighth of its BMP and costs the page's processes less than half the time.
// Another opaque picture (a screenshot) as a BMP of 24 bits a pixel, which costs a copy to make and
// keeps every pixel; one with transparency as a PNG at a fast compression.
std::optional<ImagePayload> keptForThePage(const platform::CappedImage& image, bool photo) {
    const auto* rgba = reinterpret_cast<const guchar*>(image.rgba.data());
    const std::size_t width = std::size_t(image.width), height = std::size_t(image.height);
    bool opaque = true;
    for (std::size_t i = 0; i < width * height && opaque; ++i) opaque = rgba[i * 4 + 3] == 0xFF;
    if (opaque && photo) {
        GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(rgba, GDK_COLORSPACE_RGB, TRUE, 8, image.width, image.height,
                                                     image.width * 4, nullptr, nullptr);
        gchar* buffer = nullptr;
        gsize size = 0;
        const bool saved = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "jpeg", nullptr, "quality", kPhotoQuality,
                                                     nullptr);
        g_object_unref(pixbuf);
        if (saved) {
            std::string jpeg(buffer, size);
            g_free(buffer);
            return ImagePayload{std::move(jpeg), "image/jpeg"};
        }
        // Kept as another opaque picture below.
    }
    if (opaque) {
        // Rows from the bottom, blue before green before red, each padded to 4 bytes.
        const std::size_t row = (width * 3 + 3) & ~std::size_t(3);
        const std::size_t pixelBytes = row * height;
        std::string bmp(54 + pixelBytes, '\0');
        const auto put32 = [&bmp](std::size_t at, std::uint32_t v) {
            for (int i = 0; i < 4; ++i) bmp[at + i] = static_cast<char>((v >> (8 * i)) & 0xFF);
        };
        bmp[0] = 'B', bmp[1] = 'M';
        put32(2, static_cast<std::uint32_t>(bmp.size()));
        put32(10, 54);
        put32(14, 40);
        put32(18, static_cast<std::uint32_t>(width));
        put32(22, static_cast<std::uint32_t>(height));
        put32(26, 1 | (24 << 16)); // one plane, 24 bits a pixel
        put32(34, static_cast<std::uint32_t>(pixelBytes));
        for (std::size_t y = 0; y < height; ++y) {
            const guchar* in = rgba + (height - 1 - y) * width * 4;
            char* out = bmp.data() + 54 + y * row;
            for (std::size_t x = 0; x < width; ++x, in += 4, out += 3) {
                out[0] = static_cast<char>(in[2]);
                out[1] = static_cast<char>(in[1]);
                out[2] = static_cast<char>(in[0]);
            }
        }
        return ImagePayload{std::move(bmp), "image/bmp"};
    }
    GdkPixbuf* pixbuf = gdk_pixbuf_new_from_data(rgba, GDK_COLORSPACE_RGB, TRUE, 8, image.width, image.height,
                                                 image.width * 4, nullptr, nullptr);
    gchar* buffer = nullptr;
    gsize size = 0;
    const bool saved = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, "png", nullptr, "compression", "1", nullptr);
    g_object_unref(pixbuf);
    if (!saved) return std::nullopt;
    std::string png(buffer, size);
    g_free(buffer);
    return ImagePayload{std::move(png), "image/png"};
}

ImageLoadResult readFailed(const std::string& path, const std::string& reason) {
    editorImageResolverLog().error("image read failed: {}: {}", platform::pub(path), platform::pub(reason));
    return platform::failure(ImageLoaderError::notFound);
}

} // namespace

ImageLoadResult EditorImageResolver::loadEditorImage(const platform::FileURL& documentURL,
                                                     const std::string& path) const {
    if (auto image = loadWebOrInlineImage(path, editorImageResolverLog(), platform::LogLevel::Error)) return *image;

    if (path.find('\0') != std::string::npos) return readFailed("<path with NUL>", "NUL in path");
    platform::FileURL target;
    if (startsWithNoCase(path, "file:")) {
        auto url = platform::FileURL::fromURLString(path);
        if (!url) return readFailed(path, "not a usable file URL");
        target = *url;
    } else if (!path.empty() && path.front() == '/') {
        target = platform::FileURL(std::filesystem::path(path));
    } else {
        target = documentURL.deletingLastPathComponent().appending(path);
    }

    return readImageInside(target, documentURL.deletingLastPathComponent(), editorImageResolverLog(),
                           platform::LogLevel::Error);
}

ImageLoadResult readImageInside(const platform::FileURL& target, const platform::FileURL& boundaryRoot,
                                const platform::Logger& logger, platform::LogLevel level) {
    const auto failed = [&](const std::string& path, const std::string& reason) -> ImageLoadResult {
        logger.log(level, "image read failed: {}: {}", platform::pub(path), platform::pub(reason));
        return platform::failure(ImageLoaderError::notFound);
    };
    const auto outside = [&](const std::string& path, const std::string& root) -> ImageLoadResult {
        logger.log(level, "image outside boundary: target={} root={}", platform::pub(path), platform::pub(root));
        return platform::failure(ImageLoaderError::noPermission);
    };
    constexpr std::uint64_t maximumImageSize = EditorImageResolver::maximumImageSize;
    if (target.isEmpty() || boundaryRoot.isEmpty()) return failed(target.path(), "no file");

    // The boundary is judged on real locations, so a symbolic link inside the folder cannot
    // lead out of it.
    const std::string canonicalRoot = canonicalPath(boundaryRoot.path());
    const std::string canonicalTarget = canonicalPath(target.path());
    if (!isSameOrInside(canonicalTarget, canonicalRoot)) return outside(canonicalTarget, canonicalRoot);

    int fd = ::open(canonicalTarget.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return failed(target.path(), g_strerror(errno));
    // A folder swapped for a link between the test and the open must not take us outside.
    std::string opened = platform::openedPath(fd);
    if (!isSameOrInside(opened, canonicalRoot)) {
        ::close(fd);
        return outside(opened, canonicalRoot);
    }
    struct stat st {};
    if (::fstat(fd, &st) != 0 || !S_ISREG(st.st_mode)) {
        ::close(fd);
        return failed(target.path(), "not a regular file");
    }
    // Refused before reading: a huge (or sparse) file must not fill memory.
    if (static_cast<std::uint64_t>(st.st_size) > maximumImageSize) {
        ::close(fd);
        return failed(target.path(), "larger than " + std::to_string(maximumImageSize >> 20) + " MiB");
    }
    // read(), not a mapping: a file that another program truncates while we read it must
    // give a short image, not a crash; one that grows meanwhile is cut off at the limit.
    auto data = platform::readToEnd(fd, static_cast<std::uint64_t>(st.st_size), maximumImageSize);
    ::close(fd);
    if (!data) {
        return failed(target.path(), data.error() == EFBIG
                                         ? "larger than " + std::to_string(maximumImageSize >> 20) + " MiB"
                                         : std::string(g_strerror(data.error())));
    }
    return checkedImage(std::move(*data), EditorImageLoader::mimeTypeForFile(target.path()), target.path(), logger,
                        level);
}

std::optional<ImageLoadResult> loadWebOrInlineImage(const std::string& path, const platform::Logger& logger,
                                                    platform::LogLevel level) {
    if (startsWithNoCase(path, "http://") || startsWithNoCase(path, "https://")) {
        auto fetched = fetchRemoteImage(path, EditorImageResolver::maximumImageSize,
                                        EditorImageResolver::remoteImageDeadline);
        if (!fetched) {
            logger.log(level, "image read failed: {}: {}", platform::pub(path), platform::pub(fetched.error()));
            return platform::failure(ImageLoaderError::notFound);
        }
        return checkedImage(std::move(fetched->data), std::move(fetched->mimeType), path, logger, level);
    }
    if (startsWithNoCase(path, "data:")) {
        auto inlined = platform::ImagePixels::dataURL(path);
        if (!inlined) {
            logger.log(level, "image read failed: <data: URL>: not a data: URL");
            return platform::failure(ImageLoaderError::notFound);
        }
        return checkedImage(std::move(inlined->bytes), std::move(inlined->mediaType), "<data: URL>", logger, level);
    }
    return std::nullopt;
}

ImageLoadResult loadSandboxFrameImage(const std::string& path) {
    const auto& logger = editorImageResolverLog();
    if (startsWithNoCase(path, "data:")) return *loadWebOrInlineImage(path, logger);
    if (startsWithNoCase(path, "https://") && onAllowedHost(path)) {
        auto fetched = fetchRemoteImage(path, EditorImageResolver::maximumImageSize,
                                        EditorImageResolver::remoteImageDeadline,
                                        SandboxFrameSchemeHandler::allowedHosts);
        if (!fetched) {
            logger.notice("image read failed: {}: {}", platform::pub(path), platform::pub(fetched.error()));
            return platform::failure(ImageLoaderError::notFound);
        }
        return checkedImage(std::move(fetched->data), std::move(fetched->mimeType), path, logger);
    }
    logger.notice("frame picture refused: {}", platform::pub(path.substr(0, 200)));
    return platform::failure(ImageLoaderError::noPermission);
}

ImageLoadResult checkedImage(std::string data, [[maybe_unused]] std::string mimeType, const std::string& name,
                             const platform::Logger& logger, platform::LogLevel level) {
    const auto failed = [&](const std::string& reason, bool tooLarge) -> ImageLoadResult {
        logger.log(level, "image read failed: {}: {}", platform::pub(name), platform::pub(reason));
        return platform::failure(tooLarge ? ImageLoaderError::tooLarge : ImageLoaderError::notFound);
    };
    // Pixels, not bytes: a small file may declare an image that decodes to gigabytes in the page.
    if (auto refusal = platform::pictureScanRefusal(data))
        return failed(*refusal, platform::ImagePixels::declared(data).kind != platform::ImagePixels::Kind::unknown);
    // A picture reaches the page only as the pixels the decoder produced under its memory cap,
    // kept as a BMP or a PNG: no reading of a file's text or headers knows what a decoder will
    // allocate for it (an SVG's pictures however spelled, a GIF's frames, a JPEG's scans, a
    // WebP's lossless stream). Every format goes so: one the decoder cannot read is not shown.
    // An animation keeps its first frame. No larger than any screen shows it.
    const bool photo = isJPEG(data);
    const auto box = pagePictureBox();
    platform::CappedImageRequest request{std::move(data), box.width, box.height};
    request.fitDrawings = true;
    auto drawn = platform::decodeImageCappedNow(std::move(request));
    if (drawn.outcome != platform::DecodeOutcome::decoded)
        return failed(platform::cappedImageFailure(drawn), drawn.tooLarge);
    auto kept = keptForThePage(drawn, photo);
    if (!kept) return failed("its pixels could not be kept as a PNG", false);
    kept->pixelBytes = std::uint64_t(drawn.width) * std::uint64_t(drawn.height) * 4;
    return std::move(*kept);
}

namespace {

std::atomic<std::uint64_t> pagePictureBoxValue{(std::uint64_t{PagePictureBox{}.width} << 32) |
                                               std::uint64_t(PagePictureBox{}.height)};

} // namespace

PagePictureBox pagePictureBox() {
    const auto packed = pagePictureBoxValue.load(std::memory_order_relaxed);
    return PagePictureBox{static_cast<int>(packed >> 32), static_cast<int>(packed & 0xFFFFFFFFu)};
}

void setPagePictureBox(PagePictureBox box) {
    if (box.width <= 0 || box.height <= 0) return;
    pagePictureBoxValue.store((std::uint64_t(box.width) << 32) | std::uint64_t(box.height), std::memory_order_relaxed);
}

EditorImageLoader::Resolver EditorImageResolver::resolver() const {
    EditorImageResolver copy = *this;
    return [copy](const platform::FileURL& documentURL, const std::string& path) {
        return copy.loadEditorImage(documentURL, path);
    };
}

} // namespace penvarro::editor
