#pragma once

// This process's peak resident memory (VmHWM), and its reset to what is resident now, so a test
// can read what one step of it took at most.

#include <cstdlib>
#include <fstream>
#include <string>

namespace penvarro::test {

// Sets the peak to the memory resident now (Linux's clear_refs "5"); false where that is refused.
inline bool resetPeakResidentMemory() {
    std::ofstream clear("/proc/self/clear_refs");
    clear << "5";
    clear.flush();
    return static_cast<bool>(clear);
}

// The peak resident memory since the process started or the last reset, in KiB (0 if unread).
inline long peakResidentKilobytes() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmHWM:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
    }
    return 0;
}

} // namespace penvarro::test
