#pragma once

#include "platform/DecoderProtocol.h"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <sys/types.h>
#include <vector>

namespace penvarro::platform {

// How a request to a decoder process ended.
enum class DecodeOutcome {
    decoded,     // it answered
    refused,     // it could not read the input (not a format it reads, corrupt, locked)
    memoryCap,   // the work needed more memory than the decoder may take
    timeLimit,   // it took longer than it may and was killed
    crashed,     // it ended otherwise (a signal, an exit) before it answered
    badAnswer,   // its answer was malformed or longer than the request allows; it was stopped
    unavailable, // no decoder could be started, or the program is ending
};

// "decoded", "refused", "memory cap", "time limit", "crashed", "bad answer", "unavailable".
std::string_view decodeOutcomeName(DecodeOutcome outcome);

// What a decoder runs under: an address-space limit set in the child before it runs the
// program (whatever a file says, an allocation past it fails), and a time each request may take.
struct DecoderLimits {
    static constexpr std::uint64_t kDefaultAddressSpaceBytes = std::uint64_t{1} << 30;
    std::uint64_t addressSpaceBytes = kDefaultAddressSpaceBytes;
    std::chrono::milliseconds timeLimit{20'000};
};

// One request's end.
struct DecoderReply {
    DecodeOutcome outcome = DecodeOutcome::unavailable;
    decoder::MessageKind kind{};
    // decoded: the answer's payload; refused: the decoder's reason.
    std::string payload;
    // The peak resident memory of a decoder that ended with this request, in kB (0 while it
    // runs on).
    long peakKilobytes = 0;
};

// The command that runs penvarro-decode in `mode` ("image", "pdf"): the program installed in
// <prefix>/libexec/penvarro beside <prefix>/bin/penvarro, else the one in the build tree; none
// when neither exists.
std::optional<std::vector<std::string>> decoderCommand(std::string_view mode);

// A decoder program run under DecoderLimits, given one request at a time over a socket (its
// standard input and output). It starts with the first request and again with the first after
// it ended; any outcome but decoded and refused leaves none running. Every length it reads is
// bounded by the request, and a wait ends at the time limit or as the program ends
// (platform::stopBackgroundWork). Blocking: for a worker thread, one caller at a time; it stops
// the decoder when it goes.
class DecoderProcess {
public:
    // `command`: the program and its arguments, e.g. decoderCommand("pdf").
    explicit DecoderProcess(std::vector<std::string> command, DecoderLimits limits = {});
    ~DecoderProcess();
    DecoderProcess(const DecoderProcess&) = delete;
    DecoderProcess& operator=(const DecoderProcess&) = delete;

    // Sends a request and waits for its answer, whose payload may be at most `maximumAnswer`
    // bytes long, for the limits' time or `timeLimit` when given (work known to be long).
    DecoderReply exchange(decoder::MessageKind kind, std::string_view payload, std::uint64_t maximumAnswer,
                          std::optional<std::chrono::milliseconds> timeLimit = std::nullopt);
    // True while a decoder runs (it started and has not been seen to end).
    bool isRunning() const { return pid_ > 0; }
    // Ends the decoder, when one runs (the caller found its answer wrong).
    void stop();
    // The peak resident memory of the decoder that runs, in kB (0 when none runs).
    long peakKilobytes() const;
    const DecoderLimits& limits() const { return limits_; }

private:
    bool start();
    // Kills the decoder, waits for it and gives the outcome its end means: `killedAs` when the
    // kill ended it, memoryCap for the decoder's own exit at the cap, crashed for any other end.
    DecodeOutcome finish(DecodeOutcome killedAs, long& peakKilobytes);

    std::vector<std::string> command_;
    DecoderLimits limits_;
    pid_t pid_ = -1;
    int socket_ = -1;
};

} // namespace penvarro::platform
