#include "platform/MainThread.h"

#include <gtest/gtest.h>

namespace penvarro::test {
void setUpTestHome();
void tearDownTestHome();
} // namespace penvarro::test

// Every test binary gets its own PENVARRO_HOME so settings and caches never touch the
// user's folders and parallel test binaries never share state.
int main(int argc, char** argv) {
    testing::InitGoogleTest(&argc, argv);
    // Main-thread checks run in tests whatever the build type.
    penvarro::platform::setMainThreadChecksEnabled(true);
    penvarro::test::setUpTestHome();
    int rc = RUN_ALL_TESTS();
    penvarro::test::tearDownTestHome();
    return rc;
}
