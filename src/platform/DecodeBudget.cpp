#include "platform/DecodeBudget.h"

#include "platform/BackgroundWork.h"
#include "platform/ImagePixels.h"
#include "platform/Log.h"

#include <algorithm>
#include <condition_variable>
#include <limits>
#include <list>
#include <mutex>
#include <thread>

namespace penvarro::platform {

namespace {

const Logger& decodeBudgetLog() {
    static const Logger log{"com.penvarro.app", "Decoder"};
    return log;
}

// What a decoder takes beyond the pixels it makes: its libraries, the request's bytes, the
// loader's own buffers.
constexpr std::uint64_t kDecoderOwnBytes = std::uint64_t{64} << 20;

// The pixels a picture whose bytes do not say its size is taken to have.
constexpr std::uint64_t kUnsizedPixels = 32'000'000;

// A decoder may take this much address space beyond its reckoning (its libraries, stacks and
// what an allocator keeps are mapped before they are used), and no more: a picture that
// understates what it decodes to ends its decoder at that cap, not the program's memory.
constexpr std::uint64_t kAddressSpaceBeyondReckoning = std::uint64_t{128} << 20;

// A decode that waited while this many later ones started goes next: no stream of small
// pictures keeps a large one waiting for ever.
constexpr int kMostOvertaken = 8;

std::uint64_t nonNegative(std::int64_t value) {
    return value > 0 ? static_cast<std::uint64_t>(value) : 0;
}

CappedImage endedWith(DecodeOutcome outcome, std::string reason = {}, bool tooLarge = false) {
    CappedImage image;
    image.outcome = outcome;
    image.reason = std::move(reason);
    image.tooLarge = tooLarge;
    return image;
}

} // namespace

struct DecodeBudget::State : std::enable_shared_from_this<DecodeBudget::State> {
    struct Job {
        CappedImageRequest request;
        DecoderLimits limits;
        std::vector<std::string> command;
        std::vector<Done> waiters;
        std::uint64_t decoderBytes = 0;
        std::uint64_t answerBytes = 0;
        int overtaken = 0;
        bool running = false;

        bool sameDecode(const CappedImageRequest& other, const DecoderLimits& otherLimits,
                        const std::vector<std::string>& otherCommand) const {
            return request.targetWidth == other.targetWidth && request.targetHeight == other.targetHeight &&
                   request.maximumPixels == other.maximumPixels && request.fitDrawings == other.fitDrawings &&
                   limits.addressSpaceBytes == otherLimits.addressSpaceBytes &&
                   limits.timeLimit == otherLimits.timeLimit && command == otherCommand && request.bytes == other.bytes;
        }
    };

    explicit State(DecodeBudgetLimits l) : limits(l) {}

    DecodeBudgetLimits limits;
    mutable std::mutex lock;
    std::condition_variable idle;
    std::list<std::shared_ptr<Job>> jobs; // waiting and running, in the order they came
    std::uint64_t decoderBytesInUse = 0;
    bool closing = false;
    Census census;

    // Starts what fits, in the order the decodes came (a later one may pass one that does not
    // fit yet, unless that one has been passed often enough). Under the lock.
    void startWhatFits() {
        bool blocked = false;
        for (auto& job : jobs) {
            if (census.running >= limits.helpers) return;
            if (job->running) continue;
            const bool alone = census.running == 0;
            const bool decoderFits = decoderBytesInUse + job->decoderBytes <= limits.decoderBytes || alone;
            const bool heldFits = census.held + job->answerBytes <= limits.heldBytes;
            if (blocked || !decoderFits || !heldFits) {
                if (!blocked && job->overtaken >= kMostOvertaken) blocked = true;
                continue;
            }
            for (auto& earlier : jobs) {
                if (earlier == job) break;
                if (!earlier->running) ++earlier->overtaken;
            }
            start(job);
        }
    }

    void start(const std::shared_ptr<Job>& job) {
        job->running = true;
        decoderBytesInUse += job->decoderBytes;
        census.held += job->answerBytes;
        census.mostHeld = std::max(census.mostHeld, census.held);
        census.mostDecoderBytes = std::max(census.mostDecoderBytes, decoderBytesInUse);
        ++census.running;
        --census.waiting;
        ++census.decodes;
        census.mostRunning = std::max(census.mostRunning, census.running);
        decodeBudgetLog().info("Picture decode started ({} running, {} waiting)", census.running, census.waiting);
        std::thread([self = shared_from_this(), job] { self->run(job); }).detach();
    }

    // Lets `bytes` of held pixels go (the last holder of a decode's pixels went).
    void release(std::uint64_t bytes) {
        std::lock_guard guard(lock);
        census.held -= std::min(census.held, bytes);
        startWhatFits();
    }

    void run(const std::shared_ptr<Job>& job) {
        auto image = std::make_shared<CappedImage>();
        {
            BackgroundJobScope scope;
            if (scope.refused()) {
                *image = endedWith(DecodeOutcome::unavailable);
            } else {
                DecoderLimits capped = job->limits;
                capped.addressSpaceBytes = std::min(capped.addressSpaceBytes,
                                                    job->decoderBytes + kAddressSpaceBeyondReckoning);
                *image = decodeImageInDecoder(job->request, capped, job->command);
            }
        }
        // The pixels count until the last holder lets them go; the rest of the reckoning goes now.
        const std::uint64_t kept = image->rgba.size();
        if (kept > 0) {
            std::weak_ptr<State> weak = weak_from_this();
            image->held = std::shared_ptr<const void>(nullptr, [weak, kept](const void*) {
                if (auto state = weak.lock()) state->release(kept);
            });
        }
        decodeBudgetLog().info("Picture decode ended: {}, {} x {}, decoder peak {} kB",
                               decodeOutcomeName(image->outcome), image->width, image->height,
                               image->decoderPeakKilobytes);
        std::vector<Done> waiters;
        {
            std::lock_guard guard(lock);
            // Counted as what came back, not as what was reckoned.
            census.held = census.held - std::min(census.held, job->answerBytes) + kept;
            census.mostHeld = std::max(census.mostHeld, census.held);
            waiters = std::move(job->waiters);
            jobs.remove(job);
        }
        {
            // The last waiter is handed the only holder, so it may take the pixels without a copy.
            Decoded decoded = std::move(image);
            for (std::size_t i = 0; i + 1 < waiters.size(); ++i) waiters[i](decoded);
            if (!waiters.empty()) waiters.back()(std::move(decoded));
        }
        // Counted as running until its waiters have their answer: a budget that goes waits for
        // them.
        std::lock_guard guard(lock);
        decoderBytesInUse -= job->decoderBytes;
        --census.running;
        if (!closing) startWhatFits();
        if (census.running == 0) idle.notify_all();
    }
};

DecodeBudget::DecodeBudget(DecodeBudgetLimits limits) : state_(std::make_shared<State>(limits)) {}

DecodeBudget::~DecodeBudget() {
    std::vector<Done> waiting;
    {
        std::unique_lock guard(state_->lock);
        state_->closing = true;
        for (auto it = state_->jobs.begin(); it != state_->jobs.end();) {
            if ((*it)->running) {
                ++it;
                continue;
            }
            for (auto& done : (*it)->waiters) waiting.push_back(std::move(done));
            --state_->census.waiting;
            it = state_->jobs.erase(it);
        }
    }
    const auto unavailable = std::make_shared<const CappedImage>(endedWith(DecodeOutcome::unavailable));
    for (auto& done : waiting) done(unavailable);
    std::unique_lock guard(state_->lock);
    state_->idle.wait(guard, [this] { return state_->census.running == 0; });
}

DecodeBudget& DecodeBudget::shared() {
    // Never destroyed: decodes may still end while the program exits.
    static auto* budget = new DecodeBudget();
    return *budget;
}

namespace {

// What a decode of `request` makes, in pixels: what it decodes (and keeps while it scales) and
// what it answers.
struct Reckoning {
    std::uint64_t decoded = 0;
    std::uint64_t answered = 0;
};

Reckoning reckon(const CappedImageRequest& request) {
    const std::uint64_t limit = nonNegative(request.maximumPixels);
    const bool targeted = request.targetWidth > 0 && request.targetHeight > 0;
    const std::uint64_t target = targeted ? std::uint64_t(request.targetWidth) * std::uint64_t(request.targetHeight)
                                          : std::numeric_limits<std::uint64_t>::max();
    const auto declared = ImagePixels::declared(request.bytes);
    const std::uint64_t own = nonNegative(declared.size.pixels());
    if (declared.kind == ImagePixels::Kind::raster) {
        // More than the limit is refused from the header, before anything is decoded.
        if (own > limit) return {};
        return {own, std::min(own, target)};
    }
    if (declared.kind == ImagePixels::Kind::vector && targeted) {
        // Drawn at most at the size asked, its embedded bitmaps decoded whole.
        const std::uint64_t drawn = std::min(limit, target);
        return {std::min(limit, drawn + own), drawn};
    }
    // The bytes do not say (a TIFF, a drawing without a target): a picture of moderate size is
    // assumed, and the decoder's cap holds the rest.
    const std::uint64_t assumed = std::min(limit, kUnsizedPixels);
    return {assumed, std::min(assumed, target)};
}

} // namespace

std::uint64_t DecodeBudget::answerBytes(const CappedImageRequest& request) {
    return reckon(request).answered * 4;
}

std::uint64_t DecodeBudget::decoderBytes(const CappedImageRequest& request) {
    const std::string_view bytes = request.bytes;
    // An AVIF or HEIF picture passes through planes of its own and a copy in another layout
    // before gdk-pixbuf's: about twice what the others take a pixel.
    const bool isoMedia = bytes.size() >= 12 && bytes.compare(4, 4, "ftyp") == 0;
    const std::uint64_t bytesAPixel = isoMedia ? 8 : 4;
    const auto pixels = reckon(request);
    // An animation's frames are kept: a GIF's as a byte a pixel, a WebP's as four.
    const std::uint64_t frames = nonNegative(ImagePixels::framePixels(bytes));
    const std::uint64_t frameBytes = bytes.compare(0, 3, "GIF") == 0 ? frames : frames * 4;
    // The request's bytes are held twice: as they came, and in the loader.
    return pixels.decoded * bytesAPixel + frameBytes + pixels.answered * 4 + 2 * std::uint64_t(bytes.size()) +
           kDecoderOwnBytes;
}

void DecodeBudget::decode(CappedImageRequest request, Done done, DecoderLimits limits,
                          std::optional<std::vector<std::string>> command) {
    if (!command) command = decoderCommand("image");
    if (!command) {
        decodeBudgetLog().error("No decoder program: the picture is not decoded");
        done(std::make_shared<const CappedImage>(endedWith(DecodeOutcome::unavailable)));
        return;
    }
    const std::uint64_t answer = answerBytes(request);
    const std::uint64_t reckoned = decoderBytes(request);
    std::unique_lock guard(state_->lock);
    if (state_->closing || backgroundWorkStopping()) {
        guard.unlock();
        done(std::make_shared<const CappedImage>(endedWith(DecodeOutcome::unavailable)));
        return;
    }
    std::string tooLarge;
    if (answer > state_->limits.heldBytes)
        tooLarge = "its pixels need more memory than pictures may hold at once (" + std::to_string(answer >> 20) +
                   " MiB)";
    else if (reckoned > state_->limits.decoderBytes)
        tooLarge = "decoding it would take more memory than a picture may (" + std::to_string(reckoned >> 20) + " MiB)";
    if (!tooLarge.empty()) {
        ++state_->census.refused;
        guard.unlock();
        done(std::make_shared<const CappedImage>(endedWith(DecodeOutcome::refused, std::move(tooLarge), true)));
        return;
    }
    for (auto& job : state_->jobs) {
        if (!job->sameDecode(request, limits, *command)) continue;
        job->waiters.push_back(std::move(done));
        ++state_->census.joined;
        return;
    }
    auto job = std::make_shared<State::Job>();
    job->decoderBytes = reckoned;
    job->answerBytes = answer;
    job->request = std::move(request);
    job->limits = limits;
    job->command = std::move(*command);
    job->waiters.push_back(std::move(done));
    state_->jobs.push_back(std::move(job));
    ++state_->census.waiting;
    state_->startWhatFits();
}

DecodeBudget::Decoded DecodeBudget::decodeNow(CappedImageRequest request, DecoderLimits limits,
                                              std::optional<std::vector<std::string>> command) {
    struct Wait {
        std::mutex lock;
        std::condition_variable ended;
        Decoded decoded;
    };
    auto wait = std::make_shared<Wait>();
    decode(
        std::move(request),
        [wait](Decoded decoded) {
            std::lock_guard guard(wait->lock);
            wait->decoded = std::move(decoded);
            wait->ended.notify_all();
        },
        limits, std::move(command));
    std::unique_lock guard(wait->lock);
    wait->ended.wait(guard, [&] { return wait->decoded != nullptr; });
    return std::move(wait->decoded);
}

DecodeBudget::Census DecodeBudget::census() const {
    std::lock_guard guard(state_->lock);
    return state_->census;
}

} // namespace penvarro::platform
