// The built program on a busy machine: every core taken by a spinning process while it starts.
// A slow start is not a failed one: the editors become ready without giving up, and the pages
// it replaces do not make it refuse messages as foreign.

#include "AppEndToEndSupport.h"

#include <thread>

namespace busyMachineEndToEndTests {

namespace {

// One process spinning on each core for as long as the object lives.
class Spinners {
public:
    explicit Spinners(unsigned count) {
        for (unsigned i = 0; i < count; ++i) {
            const pid_t pid = ::fork();
            if (pid == 0) {
                // The child only spins until it is killed: nothing of the parent's state is touched.
                volatile unsigned long n = 0;
                for (;;) n = n + 1;
            }
            if (pid > 0) pids_.push_back(pid);
        }
    }
    ~Spinners() {
        for (auto pid : pids_) ::kill(pid, SIGKILL);
        for (auto pid : pids_) ::waitpid(pid, nullptr, 0);
    }
    std::size_t size() const { return pids_.size(); }

private:
    std::vector<pid_t> pids_;
};

using BusyMachineEndToEndTest = AppEndToEndTest;

TEST_F(BusyMachineEndToEndTest, TheEditorBecomesReadyWithoutGivingUp) {
    const auto a = file("a.md", "# A\n\nFirst note.\n");
    const auto b = file("b.md", "# B\n\nSecond note.\n");
    busyByDesign = true;
    Spinners spinners(std::max(1u, std::thread::hardware_concurrency()));
    ASSERT_GT(spinners.size(), 0u);

    auto program = launch({a.string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    // A second document from a second instance: another page, from the pool or made afresh.
    auto second = launch({b.string()});
    ASSERT_TRUE(second->waitForExit()) << second->log();
    ASSERT_TRUE(editorFocused(*program, 2)) << program->log();
    const auto log = program->log();
    EXPECT_EQ(log.find("giving up"), std::string::npos) << log;
    EXPECT_EQ(log.find("Editor failed"), std::string::npos) << log;
    EXPECT_EQ(log.find("Refused a message without this page's sender token"), std::string::npos) << log;
    ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
}

// Keys pressed the moment the version chip takes the keyboard, before it is on screen (as on a
// machine too busy to draw it yet), reach it once it shows: Tab and Return revert the document
// to the stored version, which Ctrl+S then writes.
TEST_F(BusyMachineEndToEndTest, KeysPressedAsTheVersionChipAppearsReachIt) {
    const std::string original = "# Notes\n\nfirst draft\n";
    const auto notes = file("notes.md", original);
    auto program = launch({notes.string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    keyboard.type("typed ");
    keyboard.press({XK_Control_L}, XK_s);
    ASSERT_TRUE(eventually([&] { return readText(notes) != original; })) << program->log();
    ASSERT_TRUE(eventually([&] { return actionEnabled("browseVersions") == true; })) << program->log();

    ASSERT_TRUE(activateAction("browseVersions"));
    ASSERT_TRUE(program->logs("[VersionCompare] Chip shown for notes.md")) << program->log();
    keyboard.press({}, XK_Tab);
    keyboard.press({}, XK_Return);
    ASSERT_TRUE(program->logs("[VersionCompare] Reverted notes.md to its version of ")) << program->log();
    keyboard.press({XK_Control_L}, XK_s);
    ASSERT_TRUE(eventually([&] { return readText(notes) == original; })) << readText(notes) << "\n" << program->log();
    ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
}

} // namespace

} // namespace busyMachineEndToEndTests
