#include "platform/HeapMemory.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <vector>

namespace heapMemoryTests {

using namespace penvarro::platform;

namespace {

long residentKiB() {
    std::ifstream statm("/proc/self/statm");
    long size = 0, resident = 0;
    statm >> size >> resident;
    return resident * 4;
}

} // namespace

// Blocks freed between blocks still in use stay resident in the heap until they are given back.
TEST(HeapMemory, FreedBlocksBetweenBlocksInUseGoBackToTheSystem) {
    constexpr std::size_t blockSize = 4000; // small enough to come from the heap itself
    constexpr std::size_t count = (64u << 20) / blockSize;
    std::vector<char*> blocks;
    blocks.reserve(count);
    for (std::size_t i = 0; i < count; ++i) {
        auto* block = static_cast<char*>(std::malloc(blockSize));
        ASSERT_NE(block, nullptr);
        std::memset(block, 1, blockSize);
        blocks.push_back(block);
    }
    // Every sixteenth block stays in use: the freed ones lie between blocks in use, where the
    // heap cannot simply shrink from its top.
    for (std::size_t i = 0; i < count; ++i) {
        if (i % 16 != 15) std::free(blocks[i]);
    }
    const long before = residentKiB();
    releaseFreedHeapMemory();
    const long after = residentKiB();
    for (std::size_t i = 15; i < count; i += 16) std::free(blocks[i]);
    EXPECT_LT(after, before - (32 << 10)) << before << " KiB -> " << after << " KiB";
}

} // namespace heapMemoryTests
