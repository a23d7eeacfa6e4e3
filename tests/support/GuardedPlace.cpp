/*
 * Catches a touch of retired memory by page protection. guard() zeroes the mapping, records its
 * range in file-level atomics, installs a SIGSEGV handler and takes all access away. The handler
 * gives access back and sets the flag that touched() reads; the destructor puts the former handler
 * back before it unmaps the pages.
 */
#include "GuardedPlace.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

#include <atomic>
#include <cstring>
#include <stdexcept>

namespace penvarro::test {

namespace {

// The guarded pages (one place at a time) and the fault handler that was there before.
std::atomic<char*> guardedBegin{nullptr};
std::atomic<std::size_t> guardedSize{0};
std::atomic<bool> guardedTouched{false};
struct sigaction previousAction {};

void onFault(int, siginfo_t* info, void*) {
    auto* address = static_cast<char*>(info->si_addr);
    char* begin = guardedBegin.load();
    const std::size_t size = guardedSize.load();
    if (begin && address >= begin && address < begin + size) {
        ::mprotect(begin, size, PROT_READ | PROT_WRITE);
        guardedTouched = true;
        return; // the touch runs again, on zeros
    }
    // Not ours: the same fault again, under the handler that was there before.
    ::sigaction(SIGSEGV, &previousAction, nullptr);
}

// Rounds up, since protection applies to whole pages: with pages of 4096 bytes, 1 gives 4096, 4096
// stays as it is and 4097 gives 8192.
std::size_t roundedToPages(std::size_t size) {
    const auto page = static_cast<std::size_t>(::sysconf(_SC_PAGESIZE));
    return (size + page - 1) / page * page;
}

} // namespace

GuardedPages::GuardedPages(std::size_t size) : size_(roundedToPages(size)) {
    memory_ = ::mmap(nullptr, size_, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory_ == MAP_FAILED) throw std::runtime_error("GuardedPages: no memory");
}

GuardedPages::~GuardedPages() {
    if (guarding_) {
        ::sigaction(SIGSEGV, &previousAction, nullptr);
        guardedBegin = nullptr;
        guardedSize = 0;
    }
    ::munmap(memory_, size_);
}

void GuardedPages::guard() {
    if (guardedBegin.load()) throw std::logic_error("GuardedPages: one place is guarded already");
    // Must come before the protection below, which would make this write fault as well.
    std::memset(memory_, 0, size_);
    guardedTouched = false;
    // Stored before the begin, which the handler tests first, so a begin that is set has its size.
    guardedSize = size_;
    guardedBegin = static_cast<char*>(memory_);
    struct sigaction action {};
    action.sa_sigaction = onFault;
    action.sa_flags = SA_SIGINFO;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGSEGV, &action, &previousAction);
    guarding_ = true;
    ::mprotect(memory_, size_, PROT_NONE);
}

bool GuardedPages::touched() const {
    return guarding_ && guardedTouched.load();
}

} // namespace penvarro::test
