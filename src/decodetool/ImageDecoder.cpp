/*
 * Decodes one picture per request with a gdk-pixbuf loader and answers with RGBA rows or the
 * reason for a refusal. The loader is fed piece by piece; once it knows the picture's size it
 * calls back into sizePrepared, which picks the output size or records a refusal in the SizeChoice
 * shared with the request. A refusal there stops the feeding, so an oversized picture is turned
 * down before its pixels are decoded. The finished picture is measured again before it is sent.
 * Nothing is kept from one request to the next.
 */
#include "decodetool/ImageDecoder.h"

#include <gdk-pixbuf/gdk-pixbuf.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace penvarro::decodetool {

using platform::decoder::MessageKind;

namespace {

// What the request asks for and what the loader's header said.
struct SizeChoice {
    // A target counts only when both sides are above 0; otherwise the picture keeps its own size.
    std::uint64_t targetWidth = 0;
    std::uint64_t targetHeight = 0;
    std::uint64_t maximumPixels = 0;
    // A drawing is drawn at its own size, scaled down to fit the target.
    bool fitDrawings = false;
    // Doubles as the stop signal: once it holds text, no further piece is fed to the loader.
    std::string refusal;
    // The refusal is for the picture's size.
    bool tooLarge = false;
};

std::string sizeText(std::uint64_t width, std::uint64_t height) {
    return std::to_string(width) + " × " + std::to_string(height) + " pixels";
}

// The loader's header is read: the size to decode at, or a refusal. A size of 0 × 0 tells the
// loader to allocate nothing further.
void sizePrepared(GdkPixbufLoader* loader, int width, int height, gpointer data) {
    // The request's own SizeChoice, on the stack of handle; the signal fires inside the loader
    // calls made there, while it still exists.
    auto* choice = static_cast<SizeChoice*>(data);
    if (width <= 0 || height <= 0) {
        choice->refusal = "no pixels";
        gdk_pixbuf_loader_set_size(loader, 0, 0);
        return;
    }
    GdkPixbufFormat* format = gdk_pixbuf_loader_get_format(loader);
    gchar* name = format ? gdk_pixbuf_format_get_name(format) : nullptr;
    const bool vector = name && std::string_view(name) == "svg";
    g_free(name);
    // Widened before multiplying, since the product of two ints can overflow an int.
    const std::uint64_t w = static_cast<std::uint64_t>(width);
    const std::uint64_t h = static_cast<std::uint64_t>(height);
    const bool targeted = choice->targetWidth > 0 && choice->targetHeight > 0;
    std::uint64_t outWidth = w;
    std::uint64_t outHeight = h;
    if (vector && targeted && !choice->fitDrawings) {
        // Drawn at the size asked, so it stays sharp.
        outWidth = choice->targetWidth;
        outHeight = choice->targetHeight;
    } else if (targeted && (w > choice->targetWidth || h > choice->targetHeight)) {
        // The smaller ratio keeps the proportions and fits both sides: 4000 × 3000 into 1000 ×
        // 1000 takes min(0.25, 0.333) and gives 1000 × 750. The clamp keeps thin pictures from
        // vanishing: 5000 × 1 into 100 × 100 rounds to a height of 0, which becomes 1.
        const double scale = std::min(double(choice->targetWidth) / double(w),
                                      double(choice->targetHeight) / double(h));
        outWidth = std::clamp<std::uint64_t>(std::uint64_t(std::lround(double(w) * scale)), 1, choice->targetWidth);
        outHeight = std::clamp<std::uint64_t>(std::uint64_t(std::lround(double(h) * scale)), 1, choice->targetHeight);
    }
    // A raster is decoded whole before it is scaled: its own size is what counts.
    const std::uint64_t decodedPixels = vector ? outWidth * outHeight : std::max(w * h, outWidth * outHeight);
    // With a maximum of 50,000,000, an 8000 × 8000 raster (64,000,000) is refused even for a 100 ×
    // 100 target, while a drawing made at 100 × 100 counts 10,000. Exactly the maximum is still
    // accepted.
    if (decodedPixels > choice->maximumPixels) {
        choice->refusal = (vector ? "drawn at " + sizeText(outWidth, outHeight) : sizeText(w, h)) + ", more than " +
                          std::to_string(choice->maximumPixels) + " pixels";
        choice->tooLarge = true;
        gdk_pixbuf_loader_set_size(loader, 0, 0);
        return;
    }
    if (outWidth != w || outHeight != h)
        gdk_pixbuf_loader_set_size(loader, static_cast<int>(outWidth), static_cast<int>(outHeight));
}

class ImageDecoder : public RequestHandler {
public:
    bool handle(MessageKind kind, std::string payload, AnswerSink& answers) override {
        if (kind != MessageKind::decodeImage) return answers.send(MessageKind::refused, "not a request for a picture");
        platform::decoder::PayloadReader reader(payload);
        SizeChoice choice;
        choice.targetWidth = reader.u32();
        choice.targetHeight = reader.u32();
        choice.maximumPixels = reader.u64();
        choice.fitDrawings = (reader.u32() & platform::decoder::kFitDrawings) != 0;
        const std::string_view bytes = reader.rest();
        if (!reader.ok()) return answers.send(MessageKind::refused, "a malformed request");

        GdkPixbufLoader* loader = gdk_pixbuf_loader_new();
        g_signal_connect(loader, "size-prepared", G_CALLBACK(sizePrepared), &choice);
        GError* error = nullptr;
        bool written = true;
        // In pieces, so a refusal stops the reading at the header.
        constexpr std::size_t piece = 64 * 1024;
        // A file of 150,000 bytes goes in as 65,536, 65,536 and 18,928.
        for (std::size_t at = 0; written && choice.refusal.empty() && at < bytes.size(); at += piece) {
            const auto part = bytes.substr(at, piece);
            written = gdk_pixbuf_loader_write(loader, reinterpret_cast<const guchar*>(part.data()), part.size(),
                                              &error);
        }
        // The loader has to be closed before its last reference goes, after a refusal too. A
        // GError that is already set must not be passed again, so the first error is the one kept.
        const bool closed = gdk_pixbuf_loader_close(loader, written && !error ? &error : nullptr);
        GdkPixbuf* pixbuf = written && closed ? gdk_pixbuf_loader_get_pixbuf(loader) : nullptr;
        // The refusal comes first: stopping early can make the loader report an error of its own,
        // which would hide the real reason.
        std::string why = !choice.refusal.empty() ? choice.refusal
                          : error                 ? std::string(error->message)
                          : pixbuf                ? std::string()
                                                  : std::string("not a picture that can be read");
        g_clear_error(&error);
        GdkPixbuf* rgba = nullptr;
        if (why.empty()) {
            // Both branches yield a reference owned here, so the one unref below fits either; the
            // loader keeps its own.
            rgba = gdk_pixbuf_get_has_alpha(pixbuf) ? GDK_PIXBUF(g_object_ref(pixbuf))
                                                    : gdk_pixbuf_add_alpha(pixbuf, FALSE, 0, 0, 0);
            // sendPixels reads four bytes per pixel, so no other layout may get past this point.
            if (!rgba || gdk_pixbuf_get_n_channels(rgba) != 4 || gdk_pixbuf_get_bits_per_sample(rgba) != 8)
                why = "not a picture that can be read";
        }
        bool sent = false;
        if (why.empty()) {
            const auto width = static_cast<std::uint64_t>(gdk_pixbuf_get_width(rgba));
            const auto height = static_cast<std::uint64_t>(gdk_pixbuf_get_height(rgba));
            const bool targeted = choice.targetWidth > 0 && choice.targetHeight > 0;
            // A loader that kept its own size where another was asked is not trusted to be right.
            if (width * height > choice.maximumPixels ||
                (targeted && (width > choice.targetWidth || height > choice.targetHeight))) {
                sent = answers.send(MessageKind::refused,
                                    "decoded at " + sizeText(width, height) + ", larger than asked");
            } else {
                sent = answers.sendPixels(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                                          gdk_pixbuf_read_pixels(rgba),
                                          static_cast<std::size_t>(gdk_pixbuf_get_rowstride(rgba)));
            }
        } else {
            sent = answers.send(choice.tooLarge ? MessageKind::refusedTooLarge : MessageKind::refused, why);
        }
        if (rgba) g_object_unref(rgba);
        g_object_unref(loader);
        // A refusal that was delivered is still true, so the session goes on to the next request.
        return sent;
    }
};

} // namespace

std::unique_ptr<RequestHandler> makeImageDecoder() {
    return std::make_unique<ImageDecoder>();
}

} // namespace penvarro::decodetool
