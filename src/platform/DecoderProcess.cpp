#include "platform/DecoderProcess.h"

#include "platform/BackgroundWork.h"
#include "platform/Log.h"
#include "platform/Resources.h"

#include <algorithm>
#include <cerrno>
#include <csignal>
#include <cstdlib>
#include <cstring>

#include <fcntl.h>
#include <poll.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

namespace penvarro::platform {

namespace {

const Logger& decoderProcessLog() {
    static const Logger log{"com.penvarro.app", "Decoder"};
    return log;
}

using Clock = std::chrono::steady_clock;

enum class Transfer { done, ended, timedOut, stopping };

// Waits until `fd` is ready for `events`, the deadline passes or the program ends.
Transfer waitFor(int fd, short events, Clock::time_point deadline) {
    for (;;) {
        if (backgroundWorkStopping()) return Transfer::stopping;
        const auto left = std::chrono::ceil<std::chrono::milliseconds>(deadline - Clock::now()).count();
        if (left <= 0) return Transfer::timedOut;
        pollfd fds[2] = {{fd, events, 0}, {backgroundStopDescriptor(), POLLIN, 0}};
        const int ready = ::poll(fds, fds[1].fd >= 0 ? 2 : 1, static_cast<int>(std::min<long long>(left, 60'000)));
        if (ready < 0 && errno != EINTR) return Transfer::ended;
        if (ready > 0 && fds[1].revents) return Transfer::stopping;
        if (ready > 0 && fds[0].revents) return Transfer::done;
    }
}

Transfer sendAll(int fd, std::string_view bytes, Clock::time_point deadline) {
    while (!bytes.empty()) {
        const ssize_t sent = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL | MSG_DONTWAIT);
        if (sent > 0) {
            bytes.remove_prefix(static_cast<std::size_t>(sent));
            continue;
        }
        if (sent < 0 && errno == EINTR) continue;
        if (sent < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) {
            if (const auto waited = waitFor(fd, POLLOUT, deadline); waited != Transfer::done) return waited;
            continue;
        }
        return Transfer::ended; // the decoder went away (EPIPE, ECONNRESET)
    }
    return Transfer::done;
}

// Fills `out` (its size is what is read) from `fd`.
Transfer receiveAll(int fd, char* out, std::size_t count, Clock::time_point deadline) {
    std::size_t have = 0;
    while (have < count) {
        const ssize_t got = ::recv(fd, out + have, count - have, MSG_DONTWAIT);
        if (got > 0) {
            have += static_cast<std::size_t>(got);
            continue;
        }
        if (got == 0) return Transfer::ended;
        if (errno == EINTR) continue;
        if (errno == EAGAIN || errno == EWOULDBLOCK) {
            if (const auto waited = waitFor(fd, POLLIN, deadline); waited != Transfer::done) return waited;
            continue;
        }
        return Transfer::ended;
    }
    return Transfer::done;
}

// Reads `count` bytes into `out`, which grows with what has arrived (first a piece, then by
// doubling, never past `count`): a decoder that announces a long answer and sends less has made
// this process allocate about what it sent, not what it announced.
Transfer receiveGrowing(int fd, std::string& out, std::uint64_t count, Clock::time_point deadline) {
    constexpr std::size_t firstPiece = std::size_t{1} << 20;
    out.clear();
    while (out.size() < count) {
        const std::size_t have = out.size();
        const std::uint64_t next = std::max<std::uint64_t>(firstPiece, std::uint64_t{have} * 2);
        out.resize(static_cast<std::size_t>(std::min(next, count)));
        if (const auto got = receiveAll(fd, out.data() + have, out.size() - have, deadline); got != Transfer::done)
            return got;
    }
    return Transfer::done;
}

// The peak resident memory of a running process, in kB (0 when it cannot be read). Read while
// it runs: the peak a wait reports for a child also counts this process's memory, which the
// child shared until it ran its program.
long residentPeakKilobytes(pid_t pid) {
    const int fd = ::open(("/proc/" + std::to_string(pid) + "/status").c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) return 0;
    char text[4096];
    const ssize_t got = ::read(fd, text, sizeof text - 1);
    ::close(fd);
    if (got <= 0) return 0;
    text[got] = '\0';
    const char* line = std::strstr(text, "VmHWM:");
    return line ? std::strtol(line + 6, nullptr, 10) : 0;
}

std::string modeOf(const std::vector<std::string>& command) {
    return command.size() > 1 ? command[1] : (command.empty() ? std::string() : command[0]);
}

} // namespace

std::string_view decodeOutcomeName(DecodeOutcome outcome) {
    switch (outcome) {
    case DecodeOutcome::decoded: return "decoded";
    case DecodeOutcome::refused: return "refused";
    case DecodeOutcome::memoryCap: return "memory cap";
    case DecodeOutcome::timeLimit: return "time limit";
    case DecodeOutcome::crashed: return "crashed";
    case DecodeOutcome::badAnswer: return "bad answer";
    case DecodeOutcome::unavailable: return "unavailable";
    }
    return "unavailable";
}

std::optional<std::vector<std::string>> decoderCommand(std::string_view mode) {
    auto program = Resources::decoderExecutable();
    if (!program) return std::nullopt;
    return std::vector<std::string>{program->string(), std::string(mode)};
}

DecoderProcess::DecoderProcess(std::vector<std::string> command, DecoderLimits limits)
    : command_(std::move(command)), limits_(limits) {}

DecoderProcess::~DecoderProcess() {
    stop();
}

long DecoderProcess::peakKilobytes() const {
    return pid_ > 0 ? residentPeakKilobytes(pid_) : 0;
}

void DecoderProcess::stop() {
    if (pid_ <= 0) return;
    long peak = 0;
    finish(DecodeOutcome::decoded, peak);
}

bool DecoderProcess::start() {
    if (command_.empty() || backgroundWorkStopping()) return false;
    int pair[2] = {-1, -1};
    if (::socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return false;
    // The child's end above the standard descriptors, so duplicating it onto them never meets
    // itself.
    const int childEnd = ::fcntl(pair[1], F_DUPFD_CLOEXEC, 3);
    ::close(pair[1]);
    if (childEnd < 0) {
        ::close(pair[0]);
        return false;
    }
    // Everything the child uses is made before it exists: between vfork and exec it only makes
    // system calls.
    std::vector<char*> argv;
    for (auto& argument : command_) argv.push_back(argument.data());
    argv.push_back(nullptr);
    const char* path = command_.front().c_str();
    const rlimit addressSpace{static_cast<rlim_t>(limits_.addressSpaceBytes),
                              static_cast<rlim_t>(limits_.addressSpaceBytes)};
    sigset_t all, previous;
    ::sigfillset(&all);
    // No handler of this program runs in the child, which shares its memory until exec.
    ::pthread_sigmask(SIG_SETMASK, &all, &previous);
    volatile int execError = 0;
    const pid_t pid = ::vfork();
    if (pid == 0) {
        // The child has its own table of handlers: each goes back to the default before the
        // signals are let through again.
        for (int signal = 1; signal < NSIG; ++signal) {
            if (signal == SIGKILL || signal == SIGSTOP) continue;
            struct sigaction action {};
            action.sa_handler = SIG_DFL;
            ::sigaction(signal, &action, nullptr);
        }
        ::dup2(childEnd, STDIN_FILENO);
        ::dup2(childEnd, STDOUT_FILENO);
        // The cap holds before the decoder reads a byte, whatever the input says.
        ::setrlimit(RLIMIT_AS, &addressSpace);
        ::sigprocmask(SIG_SETMASK, &previous, nullptr);
        ::execv(path, argv.data());
        execError = errno;
        ::_exit(127);
    }
    ::pthread_sigmask(SIG_SETMASK, &previous, nullptr);
    ::close(childEnd);
    if (pid < 0 || execError != 0) {
        decoderProcessLog().error("Decoder {} could not be started: {}", modeOf(command_),
                                  std::strerror(pid < 0 ? errno : execError));
        if (pid > 0) ::waitpid(pid, nullptr, 0);
        ::close(pair[0]);
        return false;
    }
    pid_ = pid;
    socket_ = pair[0];
    decoderProcessLog().info("Decoder {} started: pid {}", modeOf(command_), pid);
    return true;
}

DecodeOutcome DecoderProcess::finish(DecodeOutcome killedAs, long& peakKilobytes) {
    if (socket_ >= 0) ::close(socket_);
    socket_ = -1;
    peakKilobytes = std::max(peakKilobytes, residentPeakKilobytes(pid_));
    // Killed even when it is seen to end: once its socket closed as it exits, its status is
    // set, and one that closed it but runs on must go anyway.
    ::kill(pid_, SIGKILL);
    int status = 0;
    while (::waitpid(pid_, &status, 0) < 0 && errno == EINTR) {}
    pid_ = -1;
    if (WIFEXITED(status) && WEXITSTATUS(status) == decoder::kExitMemoryCap) return DecodeOutcome::memoryCap;
    if (WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) return killedAs;
    return DecodeOutcome::crashed;
}

DecoderReply DecoderProcess::exchange(decoder::MessageKind kind, std::string_view payload, std::uint64_t maximumAnswer,
                                      std::optional<std::chrono::milliseconds> timeLimit) {
    DecoderReply reply;
    if (pid_ <= 0 && !start()) return reply;
    const auto began = Clock::now();
    const auto deadline = began + timeLimit.value_or(limits_.timeLimit);
    // Why the decoder must go, and what its end then means when it did not end by itself.
    auto end = [&](Transfer why, DecodeOutcome otherwise) {
        DecodeOutcome killedAs = otherwise;
        if (why == Transfer::timedOut) killedAs = DecodeOutcome::timeLimit;
        if (why == Transfer::stopping) killedAs = DecodeOutcome::unavailable;
        reply.outcome = finish(killedAs, reply.peakKilobytes);
        reply.payload.clear();
        const auto took = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - began).count();
        decoderProcessLog().notice("Decoder {} ended: {} after {} ms, peak {} kB", modeOf(command_),
                                   decodeOutcomeName(reply.outcome), took, reply.peakKilobytes);
        return reply;
    };

    const std::string header = decoder::messageHeader(kind, payload.size());
    Transfer sent = sendAll(socket_, header, deadline);
    if (sent == Transfer::done) sent = sendAll(socket_, payload, deadline);
    // A decoder that ended while the request went out may have said why.
    if (sent != Transfer::done && sent != Transfer::ended) return end(sent, DecodeOutcome::crashed);

    char headerBytes[decoder::kHeaderBytes];
    const Transfer headerRead = receiveAll(socket_, headerBytes, sizeof headerBytes, deadline);
    if (headerRead != Transfer::done) return end(headerRead, DecodeOutcome::crashed);
    const auto answer = decoder::parseHeader(std::string_view(headerBytes, sizeof headerBytes));
    const bool ending = answer.kind == static_cast<std::uint32_t>(decoder::MessageKind::memoryCap) ||
                        answer.kind == static_cast<std::uint32_t>(decoder::MessageKind::fault);
    if (answer.ok && ending && answer.length <= decoder::kEndingPayloadBytes) {
        // The decoder is ending, and says how much memory it took.
        char peak[decoder::kEndingPayloadBytes] = {};
        if (receiveAll(socket_, peak, static_cast<std::size_t>(answer.length), deadline) == Transfer::done &&
            answer.length == sizeof peak)
            reply.peakKilobytes = static_cast<long>(decoder::PayloadReader(std::string_view(peak, sizeof peak)).u64());
        return end(Transfer::ended, answer.kind == static_cast<std::uint32_t>(decoder::MessageKind::memoryCap)
                                        ? DecodeOutcome::memoryCap
                                        : DecodeOutcome::crashed);
    }
    if (!answer.ok || answer.length > maximumAnswer) {
        decoderProcessLog().error("Decoder {} answered {} bytes of kind {}, where at most {} may come",
                                  modeOf(command_), answer.length, answer.kind, maximumAnswer);
        return end(Transfer::ended, DecodeOutcome::badAnswer);
    }
    reply.kind = static_cast<decoder::MessageKind>(answer.kind);
    const Transfer payloadRead = receiveGrowing(socket_, reply.payload, answer.length, deadline);
    if (payloadRead != Transfer::done) return end(payloadRead, DecodeOutcome::crashed);
    const bool refused = reply.kind == decoder::MessageKind::refused ||
                         reply.kind == decoder::MessageKind::refusedTooLarge;
    reply.outcome = refused ? DecodeOutcome::refused : DecodeOutcome::decoded;
    return reply;
}

} // namespace penvarro::platform
