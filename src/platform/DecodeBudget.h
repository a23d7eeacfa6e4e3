#pragma once

#include "platform/CappedImageDecode.h"

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace penvarro::platform {

// What the decodes the program starts for pictures may take together.
struct DecodeBudgetLimits {
    // Decoder processes at once.
    int helpers = 2;
    // What the running decoders may take together, counted as each decode's reckoning
    // (DecodeBudget::decoderBytes). A decode reckoned at more is refused; each decoder's address
    // space is capped at its reckoning and a little more.
    std::uint64_t decoderBytes = std::uint64_t{512} << 20;
    // The decoded pixels this process holds at once: each decode's answer from its start until
    // the last holder of its pixels lets them go. A decode that would hold more on its own is
    // refused.
    std::uint64_t heldBytes = std::uint64_t{512} << 20;
};

// One budget for every picture the program decodes (a note's pictures and those of its HTML
// blocks, the image viewer, export, the clipboard's pictures): at most `helpers` decoder
// processes run at once and within `decoderBytes`, the rest wait in the order they came; the
// pixels they hand back count against `heldBytes` until they are let go. The same picture asked
// for again while it waits or is decoded (the same bytes, size and limits) is decoded once and
// its pixels shared. Nothing blocks the main thread: decode() answers on a thread of the budget.
// Thread-safe.
class DecodeBudget {
public:
    using Decoded = std::shared_ptr<const CappedImage>;
    using Done = std::function<void(Decoded)>;

    explicit DecodeBudget(DecodeBudgetLimits limits = {});
    // Decodes that wait end unavailable; those that run are waited for.
    ~DecodeBudget();
    DecodeBudget(const DecodeBudget&) = delete;
    DecodeBudget& operator=(const DecodeBudget&) = delete;

    // The program's one budget.
    static DecodeBudget& shared();

    // Queues a decode of `request` in a decoder run under `limits` (`command`: the decoder to
    // run, decoderCommand("image") when none). `done` runs once, on a thread of the budget (or
    // in this call, when the decode is refused at once), with what came back.
    void decode(CappedImageRequest request, Done done, DecoderLimits limits = {},
                std::optional<std::vector<std::string>> command = std::nullopt);
    // The same, waited for on the calling thread (a worker's, never the main thread).
    Decoded decodeNow(CappedImageRequest request, DecoderLimits limits = {},
                      std::optional<std::vector<std::string>> command = std::nullopt);

    // How the budget is used now and has been.
    struct Census {
        int running = 0;
        int waiting = 0;
        int mostRunning = 0;
        std::uint64_t held = 0;
        std::uint64_t mostHeld = 0;
        std::uint64_t mostDecoderBytes = 0;
        // Decoders started, requests answered by another's decode, and refused for their size.
        int decodes = 0;
        int joined = 0;
        int refused = 0;
    };
    Census census() const;

    // What a decode of `request` is reckoned to take in its decoder: the pixels it decodes (the
    // size its header declares, none beyond the pixel limit, which the decoder refuses from the
    // header; a drawing with a target at most the target's and its embedded bitmaps; 32 million
    // when the bytes do not say), an animation's frames, its answer, its bytes, and the
    // decoder's own memory.
    static std::uint64_t decoderBytes(const CappedImageRequest& request);
    // The answer a decode of `request` is reckoned to give, in bytes of pixels: the pixels it
    // decodes, at most the target's.
    static std::uint64_t answerBytes(const CappedImageRequest& request);

    struct State;

private:
    std::shared_ptr<State> state_;
};

} // namespace penvarro::platform
