#pragma once

#include "platform/Async.h"
#include "platform/DecoderProcess.h"
#include "platform/ImagePixels.h"

#include <cstdint>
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
};

// What came back: RGBA pixels (8 bits each, not premultiplied, rows without padding) when the
// outcome is decoded; the decoder's reason when it is refused.
struct CappedImage {
    DecodeOutcome outcome = DecodeOutcome::unavailable;
    int width = 0;
    int height = 0;
    std::string rgba;
    std::string reason;
};

// Decodes a picture in a decoder process of its own, under `limits` (the memory cap and the
// time limit): whatever the file says, this process only ever receives width × height × 4
// bytes within the request's pixel limit. The work runs on the background pool; the task
// resumes on the main thread. `command` is the decoder to run (decoderCommand("image") when
// none is given).
Task<CappedImage> decodeImageCapped(CappedImageRequest request, DecoderLimits limits = {},
                                    std::optional<std::vector<std::string>> command = std::nullopt);

// The same decode, waited for on the calling thread: for work that already runs off the main
// thread (a loader's worker).
CappedImage decodeImageCappedNow(const CappedImageRequest& request, const DecoderLimits& limits = {},
                                 std::optional<std::vector<std::string>> command = std::nullopt);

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
