#pragma once

#include "platform/Async.h"
#include "platform/DecoderProcess.h"
#include "platform/ImagePixels.h"

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace penvarro::platform {

// A picture to decode in a decoder process (gdk-pixbuf there; its SVG loader is librsvg).
struct CappedImageRequest {
    // The picture file's bytes.
    std::string bytes;
    // The size wanted, or 0 × 0 for the picture's own. An SVG is drawn at it (so it stays
    // sharp); a raster larger than it is scaled down to fit it, keeping its shape.
    int targetWidth = 0;
    int targetHeight = 0;
    // A picture of more pixels than this (an SVG: drawn at more) is refused before it is decoded.
    std::int64_t maximumPixels = ImagePixels::maximumPixels;
    // An SVG is drawn at its own size, scaled down to fit the target size as a raster is, not
    // at the target size.
    bool fitDrawings = false;
};

// What came back: RGBA pixels (8 bits each, not premultiplied, rows without padding) when the
// outcome is decoded; the decoder's reason when it is refused.
struct CappedImage {
    DecodeOutcome outcome = DecodeOutcome::unavailable;
    int width = 0;
    int height = 0;
    std::string rgba;
    std::string reason;
    // Not decoded for its size: more pixels than the request allows, more memory than its
    // decoder may take, or more than the decode budget lets the program hold.
    bool tooLarge = false;
    // The peak resident memory of the decoder that made it, in kB (0 when none ran).
    long decoderPeakKilobytes = 0;
    // Keeps the pixels counted in the decode budget (DecodeBudget.h) while this image, or a copy
    // of it, lives.
    std::shared_ptr<const void> held;
};

// Decodes a picture in a decoder process of its own, under `limits` (the memory cap and the
// time limit), through the program's decode budget (DecodeBudget::shared(): it may wait for
// other decodes first): whatever the file says, this process only ever receives width × height
// × 4 bytes within the request's pixel limit. No thread waits for it; the task resumes on the
// main thread. `command` is the decoder to run (decoderCommand("image") when none is given).
Task<CappedImage> decodeImageCapped(CappedImageRequest request, DecoderLimits limits = {},
                                    std::optional<std::vector<std::string>> command = std::nullopt);

// The same decode, waited for on the calling thread: for work that already runs off the main
// thread (a loader's worker).
CappedImage decodeImageCappedNow(CappedImageRequest request, const DecoderLimits& limits = {},
                                 std::optional<std::vector<std::string>> command = std::nullopt);

// One decode in a decoder process of its own, started at once outside the budget: what the
// budget runs. Blocking.
CappedImage decodeImageInDecoder(const CappedImageRequest& request, const DecoderLimits& limits,
                                 std::vector<std::string> command);

// Why the quick scan turns `bytes` away before any decoder sees them (ImagePixels: more pixels
// declared than ImagePixels::maximumPixels, or a size that cannot be read); none when it lets
// them through.
std::optional<std::string> pictureScanRefusal(std::string_view bytes);

// A picture from outside as pixels: the quick scan first (a refusal comes back as refused, with
// the scan's reason), then the decoder under its cap and pixel limit. Blocking: for a worker.
CappedImage decodePictureCappedNow(std::string bytes);

// The same without the quick scan, for a format the scan cannot size (a TIFF): only the
// decoder's own pixel limit and memory cap decide. Blocking: for a worker.
CappedImage decodeUnscannedPictureCappedNow(std::string bytes);

// Why a decode gave no pixels, for a log line: the decoder's (or the scan's) reason when it
// refused, else "the decoder ended: " and the outcome's name.
std::string cappedImageFailure(const CappedImage& image);

} // namespace penvarro::platform
