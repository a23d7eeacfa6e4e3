// PDFs and images through the built program: started as a child process on the test's X
// display with a fresh home folder and a private session bus, checked by its log and its
// memory.

#include <gtest/gtest.h>

#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include "../../preview/PDFTestSupport.h"
#include "TestSupport.h"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// Generous: the machines that run these are busy, and the program starts WebKit processes.
constexpr auto patience = 180s;

std::string readText(const fs::path& file) {
    std::ifstream in(file, std::ios::binary);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

bool eventually(const std::function<bool()>& done, std::chrono::seconds limit = patience) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return done();
        std::this_thread::sleep_for(20ms);
    }
    return true;
}

pid_t spawn(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& env, int out) {
    std::map<std::string, std::string> environment;
    for (char** e = environ; *e; ++e) {
        const std::string entry = *e;
        const auto eq = entry.find('=');
        if (eq != std::string::npos) environment[entry.substr(0, eq)] = entry.substr(eq + 1);
    }
    for (const auto& [key, value] : env) environment[key] = value;
    std::vector<std::string> args = arguments;
    std::vector<std::string> envText;
    for (const auto& [key, value] : environment) envText.push_back(key + "=" + value);
    std::vector<char*> argv, envp;
    for (auto& a : args) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : envText) envp.push_back(e.data());
    envp.push_back(nullptr);
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    posix_spawn_file_actions_adddup2(&actions, out, 1);
    posix_spawn_file_actions_adddup2(&actions, out, 2);
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    pid_t pid = -1;
    if (posix_spawnp(&pid, argv[0], &actions, nullptr, argv.data(), envp.data()) != 0) pid = -1;
    posix_spawn_file_actions_destroy(&actions);
    return pid;
}

// The program, its output going to a log file; killed when the test ends.
class Program {
public:
    Program(const std::vector<std::string>& arguments, const std::map<std::string, std::string>& env, fs::path log)
        : log_(std::move(log)) {
        const int fd = ::open(log_.c_str(), O_WRONLY | O_CREAT | O_APPEND | O_CLOEXEC, 0644);
        pid_ = spawn(arguments, env, fd);
        ::close(fd);
    }
    ~Program() {
        if (running()) {
            ::kill(pid_, SIGKILL);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    bool running() {
        if (pid_ <= 0 || exited_) return false;
        if (::waitpid(pid_, nullptr, WNOHANG) == pid_) exited_ = true;
        return !exited_;
    }
    std::string log() const { return readText(log_); }
    // Waits until the log holds `text` (false when the program ended first or patience ran out).
    bool logs(const std::string& text) {
        return eventually([&] { return log().find(text) != std::string::npos || !running(); }) &&
               log().find(text) != std::string::npos;
    }
    // Resident memory in kilobytes (0 when unknown).
    long residentKilobytes() const {
        std::ifstream status("/proc/" + std::to_string(pid_) + "/status");
        std::string line;
        while (std::getline(status, line)) {
            if (line.rfind("VmRSS:", 0) == 0) return std::strtol(line.c_str() + 6, nullptr, 10);
        }
        return 0;
    }

private:
    fs::path log_;
    pid_t pid_ = -1;
    bool exited_ = false;
};

// A private session bus, so that the program's single-instance name is the test's own.
class SessionBus {
public:
    SessionBus() {
        int out[2];
        if (::pipe(out) != 0) return;
        pid_ = spawn({"dbus-daemon", "--session", "--nofork", "--print-address=1"}, {}, out[1]);
        ::close(out[1]);
        if (pid_ > 0) {
            char c = 0;
            while (::read(out[0], &c, 1) == 1 && c != '\n') address_ += c;
        }
        ::close(out[0]);
    }
    ~SessionBus() {
        if (pid_ > 0) {
            ::kill(pid_, SIGTERM);
            ::waitpid(pid_, nullptr, 0);
        }
    }
    const std::string& address() const { return address_; }

private:
    pid_t pid_ = -1;
    std::string address_;
};

struct AppPreviewEndToEndTest : ::testing::Test {
    penvarro::test::TempDir dir;
    fs::path home = dir / "home";
    fs::path files = dir / "files";
    std::unique_ptr<SessionBus> bus;
    int runs = 0;

    void SetUp() override {
        if (!std::getenv("DISPLAY")) GTEST_SKIP() << "needs an X display";
        bus = std::make_unique<SessionBus>();
        if (bus->address().empty()) GTEST_SKIP() << "needs dbus-daemon";
        fs::create_directories(home / "config");
        fs::create_directories(files);
    }

    std::unique_ptr<Program> launch(const fs::path& file) {
        const auto log = dir / ("run-" + std::to_string(++runs) + ".log");
        return std::make_unique<Program>(std::vector<std::string>{PENVARRO_EXECUTABLE, file.string()},
                                         std::map<std::string, std::string>{
                                             {"PENVARRO_HOME", home.string()},
                                             {"PENVARRO_SOCKET", (dir / "cli.sock").string()},
                                             {"XDG_DATA_HOME", (dir / "xdg-data").string()},
                                             {"XDG_STATE_HOME", (dir / "xdg-state").string()},
                                             {"DBUS_SESSION_BUS_ADDRESS", bus->address()},
                                             {"G_MESSAGES_DEBUG", "all"},
                                             {"PENVARRO_LOG_PRIVATE", "1"},
                                             {"GDK_BACKEND", "x11"},
                                             {"GTK_A11Y", "none"},
                                             {"NO_AT_BRIDGE", "1"},
                                         },
                                         log);
    }
};

} // namespace

TEST_F(AppPreviewEndToEndTest, APDFShowsItsPagesAndReloadsWhenRenamedOver) {
    penvarro::test::writeTextPDF(files / "doc.pdf", {{"one"}, {"two"}, {"three"}});
    auto program = launch(files / "doc.pdf");
    ASSERT_TRUE(program->logs("[PDFView] Showing doc.pdf: 3 pages")) << program->log();
    // Another program saves a new version by renaming it over the old one.
    penvarro::test::writeTextPDF(files / ".doc.pdf.new", {{"1"}, {"2"}, {"3"}, {"4"}, {"5"}});
    fs::rename(files / ".doc.pdf.new", files / "doc.pdf");
    ASSERT_TRUE(program->logs("[PDFView] Showing doc.pdf: 5 pages")) << program->log();
    EXPECT_TRUE(program->running());
}

TEST_F(AppPreviewEndToEndTest, ALockedPDFShowsThePasswordMessageAndTheProgramGoesOn) {
    penvarro::test::writeTextPDF(files / "plain.pdf", {{"secret words"}});
    std::ofstream(files / "locked.pdf", std::ios::binary) << penvarro::test::lockedPDFBytes(files / "plain.pdf");
    auto program = launch(files / "locked.pdf");
    ASSERT_TRUE(program->logs("Password-protected PDFs are not supported in this preview.")) << program->log();
    EXPECT_TRUE(program->running()) << program->log();
}

TEST_F(AppPreviewEndToEndTest, AnImageDeclaringTenBillionPixelsIsNeverDecoded) {
    // A PNG header declaring 100,000 × 100,000 pixels and almost nothing after it.
    auto bigEndian = [](std::uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    std::string ihdr = "IHDR" + bigEndian(100000) + bigEndian(100000) + std::string("\x08\x02\x00\x00\x00", 5);
    std::uint32_t crc = 0xffffffffu;
    for (unsigned char byte : ihdr) {
        crc ^= byte;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    std::ofstream(files / "huge.png", std::ios::binary)
        << std::string("\x89PNG\r\n\x1a\n", 8) + bigEndian(13) + ihdr + bigEndian(~crc);
    auto program = launch(files / "huge.png");
    ASSERT_TRUE(program->logs("Cannot load image")) << program->log();
    EXPECT_TRUE(program->running());
    const long kilobytes = program->residentKilobytes();
    EXPECT_GT(kilobytes, 0);
    EXPECT_LT(kilobytes, 300 * 1024) << "resident memory in kB";
}
