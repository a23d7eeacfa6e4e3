#pragma once

#include "platform/DecoderProtocol.h"

#include <csignal>
#include <cstdint>
#include <string>
#include <string_view>

namespace penvarro::decodetool {

// Where a decoder's answers go: whole messages, or pixels written row by row after their
// header (a picture is never copied whole into a message). When an allocation failed while the
// answer was being made (`allocationFailed`, set by the program's allocator), whatever was made
// may be partial: memoryCap goes out in its place and the decoder ends with
// platform::decoder::kExitMemoryCap.
class AnswerSink {
public:
    AnswerSink(int fd, const volatile std::sig_atomic_t& allocationFailed)
        : fd_(fd), allocationFailed_(allocationFailed) {}
    // False once the program went away (the decoder then ends).
    bool send(platform::decoder::MessageKind kind, std::string_view payload);
    // A pixels answer: width, height, then `height` rows of width × 4 bytes, row r at
    // rows + r × stride.
    bool sendPixels(std::uint32_t width, std::uint32_t height, const unsigned char* rows, std::size_t stride);

private:
    bool writeAll(std::string_view bytes);
    void endWhenAllocationFailed();
    int fd_;
    const volatile std::sig_atomic_t& allocationFailed_;
};

// What the decoder does with one request; the session turns it into the answer.
class RequestHandler {
public:
    virtual ~RequestHandler() = default;
    // Handles one request of `kind` and sends its answer (false once the program went away).
    virtual bool handle(platform::decoder::MessageKind kind, std::string payload, AnswerSink& answers) = 0;
};

// Writes a memoryCap or fault message with this process's peak resident memory to `fd`.
// Async-signal-safe: it allocates nothing (a fault handler sends it after a failed allocation).
void sendEnding(int fd, platform::decoder::MessageKind kind);

// Runs the decoder of `mode` ("image", "pdf") on the session: 0 when its input ended, 2 for
// an unknown mode or a malformed request.
int runDecoder(std::string_view mode, int in, int out, const volatile std::sig_atomic_t& allocationFailed);

} // namespace penvarro::decodetool
