#include "platform/MainThread.h"

#include <gtest/gtest.h>

#include <cstdlib>

namespace penvarro::test {
void setUpTestHome();
void tearDownTestHome();
} // namespace penvarro::test

namespace {

// A CTest test may run one share of a program's cases (GoogleTest's sharding variables). The
// share is chosen before any case runs; the variables then go, so that a case that runs cases
// of its own in a child program gets them all.
class ShardVariablesCleared : public testing::Environment {
public:
    void SetUp() override {
        unsetenv("GTEST_TOTAL_SHARDS");
        unsetenv("GTEST_SHARD_INDEX");
    }
};

} // namespace

// Every test binary gets its own PENVARRO_HOME so settings and caches never touch the
// user's folders and parallel test binaries never share state.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    testing::AddGlobalTestEnvironment(new ShardVariablesCleared);
    // Main-thread checks run in tests whatever the build type.
    penvarro::platform::setMainThreadChecksEnabled(true);
    penvarro::test::setUpTestHome();
    int rc = RUN_ALL_TESTS();
    penvarro::test::tearDownTestHome();
    return rc;
}
