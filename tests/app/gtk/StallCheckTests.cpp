// How the end-to-end harness reads the stalls the program logged.

#include "AppEndToEndSupport.h"

namespace stallCheckTests {

namespace {

// The boundary is the "First window drawn" line, not "First window shown": the 906 ms stall logged
// between the two still counts as the launch's, the 62 ms one after both does not.
TEST(EndToEndStallCheck, StallsBeforeTheFirstDrawnWindowAreTheLaunchsOwn) {
    const std::string log =
        "com.penvarro.platform-Message: 10:00:00.100: [Stalls] Stall: 1640 ms in \"ApplicationShell finish "
        "launching\"\n"
        "com.penvarro-Message: 10:00:01.000: [Lifecycle] First window shown\n"
        "com.penvarro.platform-Message: 10:00:01.900: [Stalls] Stall: 906 ms in \"[gtk] gdk_frame_clock_paint_idle\"\n"
        "com.penvarro-Message: 10:00:01.901: [Lifecycle] First window drawn\n"
        "com.penvarro.platform-Message: 10:00:02.000: [Stalls] Stall: 62 ms in \"[WebKit] RunLoop work\", 60 ms of it "
        "\"bridge core.notifyContentChanged\"\n"
        "some other line mentioning no stall\n"
        "com.penvarro.platform-Message: 10:00:03.000: [Stalls] Stall: 312 ms in \"documents/Document.cpp:120\"\n";
    const auto stalls = stallsLogged(log);
    // Stops the test on a wrong count, because the loop below runs to stalls.size() and indexes
    // two arrays of four.
    ASSERT_EQ(stalls.size(), 4u);
    const long ms[] = {1640, 906, 62, 312};
    const bool atLaunch[] = {true, true, false, false};
    for (std::size_t i = 0; i < stalls.size(); ++i) {
        EXPECT_EQ(stalls[i].ms, ms[i]) << i;
        EXPECT_EQ(stalls[i].atLaunch, atLaunch[i]) << i;
        EXPECT_EQ(stalls[i].text.rfind("Stall: ", 0), 0u) << i;
    }
    // The text keeps the clause after the comma but not the log prefix or the line's end, and `ms`
    // is the whole turn's 62, not the 60 within it.
    EXPECT_EQ(stalls[2].text,
              "Stall: 62 ms in \"[WebKit] RunLoop work\", 60 ms of it \"bridge core.notifyContentChanged\"");
    EXPECT_TRUE(stallsLogged("").empty());
}

TEST(EndToEndStallCheck, TheLoadIsReadAsLoadACore) {
    const double load = loadPerCore();
    // The load differs by machine and moment, so only a wide range is checked; a NaN would fail
    // both comparisons.
    EXPECT_GE(load, 0.0);
    EXPECT_LT(load, 1000.0);
}

} // namespace

} // namespace stallCheckTests
