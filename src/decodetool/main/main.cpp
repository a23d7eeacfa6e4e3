// penvarro-decode: decodes pictures and renders PDF pages for the program, in a process of its
// own whose address space the program caps before it starts. It reads requests on standard
// input and answers on standard output (src/platform/DecoderProtocol.h); it writes no file and
// needs no display.
#include "decodetool/DecoderSession.h"

#include <cerrno>
#include <csignal>
#include <cstddef>
#include <cstdio>

#include <malloc.h>
#include <unistd.h>

namespace {

// Set once an allocation failed: past the cap, whatever allocated (a decoder, the toolkit,
// the language's own `new`) is told so, and the ending or the answer says so.
volatile std::sig_atomic_t allocationFailed = 0;

void noteFailure(const void* allocated, std::size_t size) {
    if (!allocated && size != 0) allocationFailed = 1;
}

// Where the answers go (the program reads the decoder's end there).
int answerDescriptor = -1;

// A program ends with these once a library gives up (an abort, a failed assertion, a pointer
// left null): after a failed allocation that is the cap, and the exit status says so. Either
// way the program is told the decoder's peak memory first.
void endAfterFault(int signal) {
    using penvarro::platform::decoder::MessageKind;
    if (answerDescriptor >= 0)
        penvarro::decodetool::sendEnding(answerDescriptor,
                                         allocationFailed ? MessageKind::memoryCap : MessageKind::fault);
    if (allocationFailed) ::_exit(penvarro::platform::decoder::kExitMemoryCap);
    ::signal(signal, SIG_DFL);
    ::raise(signal);
}

void catchFaults() {
    // A stack of its own, so a fault of an exhausted stack still reaches the handler.
    static char alternateStack[64 * 1024];
    stack_t stack{};
    stack.ss_sp = alternateStack;
    stack.ss_size = sizeof alternateStack;
    ::sigaltstack(&stack, nullptr);
    for (int signal : {SIGABRT, SIGSEGV, SIGBUS, SIGILL, SIGFPE, SIGTRAP}) {
        struct sigaction action {};
        action.sa_handler = endAfterFault;
        action.sa_flags = SA_ONSTACK | SA_NODEFER;
        ::sigaction(signal, &action, nullptr);
    }
}

} // namespace

// The C library's allocator, under every allocation of the process: each call goes to it and
// a failure is noted.
extern "C" {
void* __libc_malloc(std::size_t size) noexcept;
void __libc_free(void* pointer) noexcept;
void* __libc_calloc(std::size_t count, std::size_t size) noexcept;
void* __libc_realloc(void* pointer, std::size_t size) noexcept;
void* __libc_memalign(std::size_t alignment, std::size_t size) noexcept;
void* __libc_valloc(std::size_t size) noexcept;
void* __libc_pvalloc(std::size_t size) noexcept;

void* malloc(std::size_t size) noexcept {
    void* allocated = __libc_malloc(size);
    noteFailure(allocated, size);
    return allocated;
}

void free(void* pointer) noexcept {
    __libc_free(pointer);
}

void* calloc(std::size_t count, std::size_t size) noexcept {
    void* allocated = __libc_calloc(count, size);
    if (!allocated && count != 0 && size != 0) allocationFailed = 1;
    return allocated;
}

void* realloc(void* pointer, std::size_t size) noexcept {
    void* allocated = __libc_realloc(pointer, size);
    noteFailure(allocated, size);
    return allocated;
}

void* memalign(std::size_t alignment, std::size_t size) noexcept {
    void* allocated = __libc_memalign(alignment, size);
    noteFailure(allocated, size);
    return allocated;
}

void* aligned_alloc(std::size_t alignment, std::size_t size) noexcept {
    return memalign(alignment, size);
}

int posix_memalign(void** out, std::size_t alignment, std::size_t size) noexcept {
    if (alignment % sizeof(void*) != 0 || (alignment & (alignment - 1)) != 0) return EINVAL;
    void* allocated = memalign(alignment, size);
    if (!allocated && size != 0) return ENOMEM;
    *out = allocated;
    return 0;
}

void* valloc(std::size_t size) noexcept {
    void* allocated = __libc_valloc(size);
    noteFailure(allocated, size);
    return allocated;
}

void* pvalloc(std::size_t size) noexcept {
    void* allocated = __libc_pvalloc(size);
    noteFailure(allocated, size);
    return allocated;
}
}

int main(int argc, char** argv) {
    catchFaults();
    // One arena: each further one reserves 64 MB of the capped address space.
    ::mallopt(M_ARENA_MAX, 1);
    // The program blocks every signal while it starts a decoder.
    sigset_t none;
    sigemptyset(&none);
    ::sigprocmask(SIG_SETMASK, &none, nullptr);
    if (argc != 2) {
        std::fprintf(stderr, "usage: penvarro-decode image|pdf (requests on standard input)\n");
        return 2;
    }
    // The answers get a descriptor of their own; what a library prints goes to standard error.
    const int answers = ::dup(STDOUT_FILENO);
    ::dup2(STDERR_FILENO, STDOUT_FILENO);
    answerDescriptor = answers;
    return penvarro::decodetool::runDecoder(argv[1], STDIN_FILENO, answers, allocationFailed);
}
