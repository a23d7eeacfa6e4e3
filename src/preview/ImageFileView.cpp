#include "preview/ImageFileView.h"

#include "platform/Async.h"
#include "platform/CappedImageDecode.h"
#include "platform/ImagePixels.h"
#include "platform/Log.h"
#include "platform/gtk/NamedMainLoopSlots.h"

#include <fcntl.h>
#include <gdk-pixbuf/gdk-pixbuf.h>
#include <gdk/gdk.h>
#include <sys/stat.h>
#include <unistd.h>

#include <graphene.h>
#include <glibmm/main.h>
#include <gtkmm/snapshot.h>

#include <algorithm>
#include <optional>
#include <string_view>
#include <utility>

namespace penvarro::preview {

namespace {

const platform::Logger& imageFileViewLog() {
    static const platform::Logger log{"com.penvarro.app", "ImageView"};
    return log;
}

// A decoded image, owned across threads (the C object: wrappers are made on the main thread).
struct DecodedImage {
    std::shared_ptr<GdkTexture> texture;
    ImagePixelSize size;
    ImagePixelSize declared;
    bool vector = false;
    std::string failure; // why there is no texture
};

// What the header allows, before the pixels are decoded: the file's bytes, its declared size and
// the size to decode at; or why it is not decoded.
struct PreparedImage {
    std::string bytes;
    ImagePixelSize declared;
    ImagePixelSize target;
    bool vector = false;
    std::string failure;
};

// The largest image file decoded: its bytes go to the decoder whole.
constexpr std::uint64_t decodedFileBytes = std::uint64_t{256} << 20;

// The bytes read to measure what the file holds beyond its header: frames of an animation,
// bitmaps inside an SVG.
constexpr std::uint64_t measuredBytes = 64u << 20;

// The file's first measuredBytes (and whether that is all of it); nothing when it is not a
// readable regular file. Non-blocking: a FIFO named like an image must not hold a worker.
std::optional<std::pair<std::string, bool>> readRegularFile(const std::string& path,
                                                            std::uint64_t limit = measuredBytes) {
    const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK | O_NOCTTY);
    if (fd < 0) return std::nullopt;
    struct stat st {};
    std::optional<std::pair<std::string, bool>> result;
    if (::fstat(fd, &st) == 0 && S_ISREG(st.st_mode)) {
        const auto size = static_cast<std::uint64_t>(st.st_size);
        std::string bytes(static_cast<std::size_t>(std::min(size, limit)), '\0');
        std::size_t have = 0;
        while (have < bytes.size()) {
            const ssize_t got = ::read(fd, bytes.data() + have, bytes.size() - have);
            if (got <= 0) break;
            have += static_cast<std::size_t>(got);
        }
        bytes.resize(have);
        result.emplace(std::move(bytes), size <= limit);
    }
    ::close(fd);
    return result;
}

// Why the pixels the decoder would make are more than are decoded, beyond the size its header
// gives: a GIF frame larger than the screen, a bitmap inside an SVG (which the SVG decoder
// decodes whole, whatever size the SVG is drawn at). Empty when within the limit. An SVG (`svg`)
// must also be measurable to the end.
std::string hiddenPixels(const std::string& bytes, bool whole, bool svg) {
    using platform::ImagePixels;
    const auto found = ImagePixels::declared(bytes);
    if (svg && (found.kind != ImagePixels::Kind::vector || !whole))
        return "an SVG whose embedded images cannot be measured";
    if (found.kind == ImagePixels::Kind::unknown || found.size.pixels() <= ImagePixels::maximumPixels) return {};
    const std::string size = std::to_string(found.size.width) + " × " + std::to_string(found.size.height) + " pixels";
    return found.kind == ImagePixels::Kind::vector ? "an SVG holding an image of " + size + ", beyond what is decoded"
                                                   : size + ", beyond what is decoded";
}

// Where the image is shown: logical size and the display's scale.
struct DecodeArea {
    double width = 0;
    double height = 0;
    int scaleFactor = 1;
};

// For the background: the header first, then the bytes the decoder is given and the size the
// area shows them at.
PreparedImage prepareImage(const std::string& path, DecodeArea area) {
    PreparedImage result;
    auto file = readRegularFile(path);
    if (!file) {
        result.failure = "not a readable regular file";
        return result;
    }
    // What the file holds past its header, then the decoder's own reading of the header (its
    // loader's size-prepared).
    if (auto hidden = hiddenPixels(file->first, file->second, false); !hidden.empty()) {
        result.failure = std::move(hidden);
        return result;
    }
    ImagePixelSize declared;
    bool svg = false;
    const auto header = platform::ImagePixels::declared(file->first);
    if (header.kind == platform::ImagePixels::Kind::raster) {
        // A raster's header is read here, never by a loader in this process: some loaders (AVIF,
        // HEIF) decode the whole picture before they say its size.
        declared = ImagePixelSize{static_cast<int>(header.size.width), static_cast<int>(header.size.height)};
    } else {
        GdkPixbufFormat* format = gdk_pixbuf_get_file_info(path.c_str(), &declared.width, &declared.height);
        if (!format) {
            result.failure = "not an image format";
            return result;
        }
        gchar* formatName = gdk_pixbuf_format_get_name(format);
        svg = formatName && std::string_view(formatName) == "svg";
        g_free(formatName);
    }
    if (auto hidden = svg ? hiddenPixels(file->first, file->second, true) : std::string(); !hidden.empty()) {
        result.failure = std::move(hidden);
        return result;
    }
    if (!ImageViewerModel::isDecodable(declared)) {
        result.failure = std::to_string(declared.width) + " × " + std::to_string(declared.height) +
                         " pixels, beyond what is decoded";
        return result;
    }
    if (!file->second) {
        file = readRegularFile(path, decodedFileBytes);
        if (!file || !file->second) {
            result.failure = "larger than " + std::to_string(decodedFileBytes >> 20) + " MB";
            return result;
        }
    }
    result.bytes = std::move(file->first);
    result.declared = declared;
    result.vector = svg;
    // A drawing is drawn at the size shown, however large: its edges stay sharp.
    result.target = svg ? ImageViewerModel::vectorSizeForArea(declared, area.width, area.height, area.scaleFactor)
                        : ImageViewerModel::decodeSizeForArea(declared, area.width, area.height, area.scaleFactor);
    return result;
}

// The decoder's pixels as a texture (no copy: the texture keeps them).
DecodedImage textureOf(platform::CappedImage image) {
    DecodedImage result;
    if (image.outcome != platform::DecodeOutcome::decoded) {
        result.failure = image.outcome == platform::DecodeOutcome::refused
                             ? image.reason
                             : "the decoder ended: " + std::string(platform::decodeOutcomeName(image.outcome));
        return result;
    }
    auto* pixels = new std::string(std::move(image.rgba));
    GBytes* bytes = g_bytes_new_with_free_func(
        pixels->data(), pixels->size(), [](gpointer data) { delete static_cast<std::string*>(data); }, pixels);
    GdkTexture* texture = gdk_memory_texture_new(image.width, image.height, GDK_MEMORY_R8G8B8A8, bytes,
                                                 static_cast<gsize>(image.width) * 4);
    g_bytes_unref(bytes);
    result.texture = std::shared_ptr<GdkTexture>(texture, [](GdkTexture* t) { g_object_unref(t); });
    result.size = ImagePixelSize{image.width, image.height};
    return result;
}

} // namespace

// Draws the image fitted to its allocation, centred; never resamples anything but the decoded
// (already bounded) texture.
class ImageFileView::Canvas : public Gtk::Widget {
public:
    Canvas() {
        set_hexpand(true);
        set_vexpand(true);
    }
    void setTexture(Glib::RefPtr<Gdk::Texture> texture) {
        texture_ = std::move(texture);
        queue_draw();
    }

protected:
    void snapshot_vfunc(const Glib::RefPtr<Gtk::Snapshot>& snapshot) override {
        if (!texture_) return;
        const double width = get_width();
        const double height = get_height();
        const auto fit = ImageViewerModel::fittedSize(ImagePixelSize{texture_->get_width(), texture_->get_height()},
                                                      width, height);
        if (fit.width <= 0 || fit.height <= 0) return;
        graphene_rect_t bounds;
        graphene_rect_init(&bounds, static_cast<float>((width - fit.width) / 2),
                           static_cast<float>((height - fit.height) / 2), static_cast<float>(fit.width),
                           static_cast<float>(fit.height));
        snapshot->append_texture(texture_, &bounds);
    }

private:
    Glib::RefPtr<Gdk::Texture> texture_;
};

ImageFileView::ImageFileView(platform::FileURL url)
    : PreviewViewerStack("Cannot load image", "image-missing-symbolic"), url_(std::move(url)) {
    canvas_ = Gtk::make_managed<Canvas>();
    addContent(*canvas_, "image");
    load();
}

ImageFileView::~ImageFileView() {
    decodeIdle_.disconnect();
}

void ImageFileView::load() {
    model_.begin(url_);
    showPhase();
    decodeIdle_.disconnect();
    if (get_width() <= 0 || get_height() <= 0) {
        decodePending_ = true;
        return;
    }
    startDecode();
}

void ImageFileView::size_allocate_vfunc(int width, int height, int baseline) {
    PreviewViewerStack::size_allocate_vfunc(width, height, baseline);
    const int factor = std::max(1, get_scale_factor());
    bool larger = false;
    if (model_.phase() == ImageViewerModel::Phase::showing && declared_.width > 0 && vector_) {
        // A drawing is drawn again at each new size shown (a running draw at that size will do).
        const auto wanted = ImageViewerModel::vectorSizeForArea(declared_, width, height, factor);
        larger = wanted.width > 0 && wanted != model_.imageSize() && wanted != decodingSize_;
    } else if (model_.phase() == ImageViewerModel::Phase::showing && declared_.width > 0) {
        // Larger than what is shown and than what a running decode brings.
        auto have = model_.imageSize();
        if (std::max(decodingSize_.width, decodingSize_.height) > std::max(have.width, have.height))
            have = decodingSize_;
        larger = ImageViewerModel::needsLargerDecode(declared_, have, width, height, factor);
    }
    if (!(decodePending_ || larger) || decodeIdle_.connected()) return;
    // After the allocation: a decode may change what the stack shows. Ahead of the next frame,
    // not at idle priority: while the loading indicator animates on a busy machine the next frame
    // is always due, and an ordinary idle would never run.
    decodeIdle_ = platform::gtk::connectIdle(
        "ImageFileView decode",
        [this, larger] {
            if (larger && !decodePending_) model_.begin(url_);
            startDecode();
            return false;
        },
        Glib::PRIORITY_HIGH_IDLE);
}

void ImageFileView::startDecode() {
    decodePending_ = false;
    const auto generation = model_.generation();
    std::weak_ptr<int> alive = alive_;
    const std::string path = url_.path();
    const DecodeArea area{static_cast<double>(get_width()), static_cast<double>(get_height()),
                          std::max(1, get_scale_factor())};
    decodingSize_ = declared_.width <= 0 ? ImagePixelSize{}
                    : vector_
                        ? ImageViewerModel::vectorSizeForArea(declared_, area.width, area.height, area.scaleFactor)
                        : ImageViewerModel::decodeSizeForArea(declared_, area.width, area.height, area.scaleFactor);
    imageFileViewLog().debug("[ImageView] Decoding {} for {}x{} points", platform::pub(url_.lastPathComponent()),
                             area.width, area.height);
    auto run = [this, alive, generation, path, area]() -> platform::Task<void> {
        auto prepare = [path, area] { return prepareImage(path, area); };
        auto prepared = co_await platform::runInBackground(std::move(prepare));
        DecodedImage decoded;
        if (prepared.failure.empty()) {
            // Decoded by the decoder program under its memory cap: this process only takes the
            // pixels of the size asked for.
            platform::CappedImageRequest request{std::move(prepared.bytes), prepared.target.width,
                                                 prepared.target.height};
            decoded = textureOf(co_await platform::decodeImageCapped(std::move(request)));
            decoded.declared = prepared.declared;
            decoded.vector = prepared.vector;
        } else {
            decoded.failure = std::move(prepared.failure);
        }
        if (!alive.lock()) co_return;
        const bool ok = static_cast<bool>(decoded.texture);
        if (!model_.finish(generation, ok ? std::optional(decoded.size) : std::nullopt)) co_return;
        decodingSize_ = {};
        if (ok) {
            declared_ = decoded.declared;
            vector_ = decoded.vector;
            canvas_->setTexture(Glib::wrap(decoded.texture.get(), true));
            imageFileViewLog().debug("[ImageView] Showing {}: {}x{}", platform::pub(url_.lastPathComponent()),
                                     decoded.declared.width, decoded.declared.height);
        } else {
            declared_ = {};
            canvas_->setTexture({});
            imageFileViewLog().notice("[ImageView] Cannot load image {}: {}",
                                      platform::pub(model_.placeholderDescription()), platform::pub(decoded.failure));
        }
        showPhase();
    };
    platform::detach(std::move(run), platform::StartMode::Immediately);
}

void ImageFileView::showPhase() {
    switch (model_.phase()) {
    case ImageViewerModel::Phase::loading: showLoading(); break;
    case ImageViewerModel::Phase::showing: showContent(); break;
    case ImageViewerModel::Phase::failed: showFailed(model_.placeholderDescription()); break;
    }
}

} // namespace penvarro::preview
