/*
 * Serves requests from one descriptor and writes the answers to another, strictly in turn: header,
 * payload, handler, answer, then the next header. The handler picked by the mode lives for the
 * whole loop, so it can keep state between requests. Before the first byte of an answer the sink
 * looks at the shared allocation flag, and a set flag ends the process with a memoryCap message
 * instead. That ending is put together on the stack, apart from the normal message path, because a
 * signal handler sends it too.
 */
#include "decodetool/DecoderSession.h"

#include "decodetool/ImageDecoder.h"
#include "decodetool/PDFPageRenderer.h"

#include <cerrno>
#include <cstring>
#include <memory>

#include <fcntl.h>
#include <unistd.h>

namespace penvarro::decodetool {

using platform::decoder::MessageKind;

namespace {

// Fills `out` from `fd`; false at its end or on an error.
bool readAll(int fd, char* out, std::size_t count) {
    std::size_t have = 0;
    while (have < count) {
        const ssize_t got = ::read(fd, out + have, count - have);
        if (got > 0) {
            have += static_cast<std::size_t>(got);
        } else if (got < 0 && errno == EINTR) {
            continue;
        } else {
            // A read of 0 means the input ended, so a count cut off halfway gives false just like
            // a clean end.
            return false;
        }
    }
    return true;
}

} // namespace

bool AnswerSink::writeAll(std::string_view bytes) {
    while (!bytes.empty()) {
        const ssize_t written = ::write(fd_, bytes.data(), bytes.size());
        if (written > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(written));
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else {
            return false;
        }
    }
    return true;
}

void sendEnding(int fd, MessageKind kind) {
    // The peak from /proc/self/status, read and parsed without allocating.
    std::uint64_t peak = 0;
    const int status = ::open("/proc/self/status", O_RDONLY | O_CLOEXEC);
    if (status >= 0) {
        char text[4096];
        const ssize_t got = ::read(status, text, sizeof text - 1);
        ::close(status);
        text[got > 0 ? got : 0] = '\0';
        static const char key[] = "VmHWM:";
        // The bound keeps the six compared bytes inside what was read; if the key is not found the
        // peak stays 0.
        for (ssize_t i = 0; i + 6 < got; ++i) {
            if (std::memcmp(text + i, key, 6) != 0) continue;
            // Blanks and the unit are passed over: "VmHWM:   5120 kB" gives 5120, so the peak is a
            // number of kB.
            for (ssize_t j = i + 6; j < got && text[j] != '\n'; ++j)
                if (text[j] >= '0' && text[j] <= '9') peak = peak * 10 + static_cast<std::uint64_t>(text[j] - '0');
            break;
        }
    }
    char message[platform::decoder::kHeaderBytes + sizeof peak];
    const std::uint32_t mark = platform::decoder::kHeaderMark;
    const auto kindNumber = static_cast<std::uint32_t>(kind);
    const std::uint64_t length = sizeof peak;
    // Mark at 0, kind at 4, length at 8, peak at 16: this has to stay in step with the header that
    // messageHeader writes.
    std::memcpy(message, &mark, 4);
    std::memcpy(message + 4, &kindNumber, 4);
    std::memcpy(message + 8, &length, 8);
    std::memcpy(message + 16, &peak, 8);
    for (std::size_t sent = 0; sent < sizeof message;) {
        const ssize_t written = ::write(fd, message + sent, sizeof message - sent);
        if (written > 0) {
            sent += static_cast<std::size_t>(written);
        } else if (written < 0 && errno == EINTR) {
            continue;
        } else {
            break;
        }
    }
}

void AnswerSink::endWhenAllocationFailed() {
    if (!allocationFailed_) return;
    sendEnding(fd_, MessageKind::memoryCap);
    ::_exit(platform::decoder::kExitMemoryCap);
}

bool AnswerSink::send(MessageKind kind, std::string_view payload) {
    endWhenAllocationFailed();
    return writeAll(platform::decoder::messageHeader(kind, payload.size())) && writeAll(payload);
}

bool AnswerSink::sendPixels(std::uint32_t width, std::uint32_t height, const unsigned char* rows, std::size_t stride) {
    endWhenAllocationFailed();
    const std::size_t row = std::size_t{width} * 4;
    platform::decoder::PayloadWriter size;
    size.u32(width).u32(height);
    // The length is promised before any row is sent: 3 × 2 pixels announce 8 + 12 × 2 = 32 bytes.
    if (!writeAll(platform::decoder::messageHeader(MessageKind::pixels, 8 + row * height)) || !writeAll(size.bytes()))
        return false;
    for (std::uint32_t r = 0; r < height; ++r) {
        // The padding at the end of a row stays behind: at width 3 and stride 16, 12 bytes are
        // sent and 4 skipped.
        if (!writeAll(std::string_view(reinterpret_cast<const char*>(rows + r * stride), row))) return false;
    }
    return true;
}

int runDecoder(std::string_view mode, int in, int out, const volatile std::sig_atomic_t& allocationFailed) {
    std::unique_ptr<RequestHandler> handler;
    if (mode == "image") handler = makeImageDecoder();
    if (mode == "pdf") handler = makePDFPageRenderer();
    if (!handler) return 2;
    AnswerSink answers(out, allocationFailed);
    for (;;) {
        char headerBytes[platform::decoder::kHeaderBytes];
        // The input ending between two requests is the normal way out, hence 0.
        if (!readAll(in, headerBytes, sizeof headerBytes)) return 0;
        const auto header = platform::decoder::parseHeader(std::string_view(headerBytes, sizeof headerBytes));
        if (!header.ok) return 2;
        // A request larger than the address space cannot be held: the allocation fails and the
        // answer says so.
        std::string payload;
        payload.resize(static_cast<std::size_t>(header.length));
        if (!readAll(in, payload.data(), payload.size())) return 0;
        if (!handler->handle(static_cast<MessageKind>(header.kind), std::move(payload), answers)) return 0;
    }
}

} // namespace penvarro::decodetool
