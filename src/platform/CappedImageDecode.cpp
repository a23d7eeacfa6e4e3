/*
 * Turns picture bytes into RGBA pixels by sending them to a decoder process and checking its
 * answer. The blocking and the coroutine entry points both go through the shared decode budget,
 * and the picture entry point puts a scan of the declared size in front. One function talks to the
 * process: it packs the request, works out the largest valid answer, and takes the pixels only
 * when header, limits and length agree. Failures come back as the image's outcome, so look at that
 * before the pixels.
 */
#include "platform/CappedImageDecode.h"

#include "platform/DecodeBudget.h"
#include "platform/Log.h"

#include <algorithm>

namespace penvarro::platform {

namespace {

const Logger& cappedImageDecodeLog() {
    static const Logger log{"com.penvarro.app", "Decoder"};
    return log;
}

// The most pixels an answer may hold: the limit, and with a target no more than it.
std::int64_t answerPixels(const CappedImageRequest& request) {
    // A negative limit counts as 0; cast to unsigned later, it would become a huge one. A 200 ×
    // 100 target under a limit of 1,000,000 gives 20,000 pixels.
    std::int64_t pixels = std::max<std::int64_t>(0, request.maximumPixels);
    // One side is widened to 64 bits first, so the product of two large ints cannot overflow.
    if (request.targetWidth > 0 && request.targetHeight > 0)
        pixels = std::min(pixels, std::int64_t{request.targetWidth} * request.targetHeight);
    return pixels;
}

} // namespace

CappedImage decodeImageInDecoder(const CappedImageRequest& request, const DecoderLimits& limits,
                                 std::vector<std::string> command) {
    CappedImage image;
    DecoderProcess process(std::move(command), limits);
    decoder::PayloadWriter payload;
    // The order and width of these fields are the message format, with the picture's bytes last.
    // Negative sizes go out as 0, meaning no target.
    payload.u32(static_cast<std::uint32_t>(std::max(0, request.targetWidth)))
        .u32(static_cast<std::uint32_t>(std::max(0, request.targetHeight)))
        .u64(static_cast<std::uint64_t>(std::max<std::int64_t>(0, request.maximumPixels)))
        .u32(request.fitDrawings ? decoder::kFitDrawings : 0)
        .rest(request.bytes);
    const std::uint64_t pixels = static_cast<std::uint64_t>(answerPixels(request));
    // The largest valid answer is two 32-bit sides (8 bytes) and 4 bytes a pixel: 80,008 bytes for
    // 20,000 pixels.
    auto reply = process.exchange(decoder::MessageKind::decodeImage, payload.bytes(), 8 + pixels * 4);
    image.outcome = reply.outcome;
    image.decoderPeakKilobytes = process.isRunning() ? process.peakKilobytes() : reply.peakKilobytes;
    // Set before the early returns below, so both kinds of failure carry it.
    image.tooLarge = reply.outcome == DecodeOutcome::memoryCap ||
                     (reply.outcome == DecodeOutcome::refused && reply.kind == decoder::MessageKind::refusedTooLarge);
    if (reply.outcome == DecodeOutcome::refused) {
        image.reason = std::move(reply.payload);
        return image;
    }
    if (reply.outcome != DecodeOutcome::decoded) return image;
    decoder::PayloadReader reader(reply.payload);
    const std::uint64_t width = reader.u32();
    const std::uint64_t height = reader.u32();
    // The pixel count alone is not enough: for a 200 × 100 target, 400 × 50 also has 20,000 pixels
    // but is too wide.
    const bool fits = request.targetWidth <= 0 || request.targetHeight <= 0 ||
                      (width <= static_cast<std::uint64_t>(request.targetWidth) &&
                       height <= static_cast<std::uint64_t>(request.targetHeight));
    // Checked before anything is multiplied out: each side fits in 32 bits, so the product fits in 64.
    if (reply.kind != decoder::MessageKind::pixels || !reader.ok() || width == 0 || height == 0 ||
        width * height > pixels || !fits || reader.left() != width * height * 4) {
        cappedImageDecodeLog().error("Decoder image answered a picture that is not the one asked for");
        image.outcome = DecodeOutcome::badAnswer;
        return image;
    }
    image.width = static_cast<int>(width);
    image.height = static_cast<int>(height);
    // The payload is the header and the pixels: the pixels are moved out, not copied.
    reply.payload.erase(0, 8);
    image.rgba = std::move(reply.payload);
    return image;
}

namespace {

// The budget's answer as a value of its own: moved out when nobody else holds it, else copied.
CappedImage valueOf(DecodeBudget::Decoded decoded) {
    // Moving from a const image would quietly copy its pixels, hence the cast.
    if (decoded.use_count() == 1) return std::move(*std::const_pointer_cast<CappedImage>(decoded));
    return *decoded;
}

} // namespace

CappedImage decodeImageCappedNow(CappedImageRequest request, const DecoderLimits& limits,
                                 std::optional<std::vector<std::string>> command) {
    return valueOf(DecodeBudget::shared().decodeNow(std::move(request), limits, std::move(command)));
}

Task<CappedImage> decodeImageCapped(CappedImageRequest request, DecoderLimits limits,
                                    std::optional<std::vector<std::string>> command) {
    // The lambda may hold references because the parameters live in the coroutine's frame, which
    // outlasts the suspension.
    auto decoded = co_await withContinuation<DecodeBudget::Decoded>(
        [&request, &limits, &command](Continuation<DecodeBudget::Decoded> done) {
            DecodeBudget::shared().decode(
                std::move(request), [done](DecodeBudget::Decoded image) { done.resume(std::move(image)); }, limits,
                std::move(command));
        });
    // Moved in, so that this frame's own reference does not raise the count and force a copy.
    co_return valueOf(std::move(decoded));
}

std::optional<std::string> pictureScanRefusal(std::string_view bytes) {
    if (ImagePixels::decodable(bytes)) return std::nullopt;
    const auto declared = ImagePixels::declared(bytes);
    if (declared.kind == ImagePixels::Kind::unknown) return std::string("not an image whose size can be read");
    return std::to_string(declared.size.width) + " x " + std::to_string(declared.size.height) + " pixels, more than " +
           std::to_string(ImagePixels::maximumPixels) + " are decoded";
}

CappedImage decodePictureCappedNow(std::string bytes) {
    if (auto refusal = pictureScanRefusal(bytes)) {
        CappedImage image;
        image.outcome = DecodeOutcome::refused;
        image.reason = std::move(*refusal);
        // A size that could not be read is a refusal too, but not one for being too large.
        image.tooLarge = ImagePixels::declared(bytes).kind != ImagePixels::Kind::unknown;
        return image;
    }
    return decodeUnscannedPictureCappedNow(std::move(bytes));
}

CappedImage decodeUnscannedPictureCappedNow(std::string bytes) {
    // The other fields keep their defaults: no target size, and ImagePixels::maximumPixels as the
    // limit.
    return decodeImageCappedNow(CappedImageRequest{std::move(bytes)});
}

std::string cappedImageFailure(const CappedImage& image) {
    if (image.outcome == DecodeOutcome::refused) return image.reason;
    return "the decoder ended: " + std::string(decodeOutcomeName(image.outcome));
}

} // namespace penvarro::platform
