/*
 * Exercises the command link's whole life: checking it, installing it silently at launch, and
 * installing it on request for the user or system-wide. One table of starting conditions runs
 * twice, against an in-memory file system and against real files in a temporary folder, so both
 * must give the same states. Further tests use real links to tell the program's own link from one
 * the user made, which needs the same record path handed to successive service instances. The
 * system-wide tests swap the process runner for a coroutine that notes its arguments. State is
 * read after a check or after runBlocking has finished the service's task.
 */
#include "cli/CLIInstallService.h"

#include <gtest/gtest.h>

#include <fstream>
#include <map>
#include <tuple>
#include <sys/stat.h>

#include "TestSupport.h"
#include "platform/Log.h"

using penvarro::cli::CLIFileSystemProvider;
using penvarro::cli::CLIInstallService;
using penvarro::cli::DefaultCLIFileSystemProvider;
using penvarro::platform::LogCapture;
using penvarro::platform::runBlocking;
using penvarro::platform::Task;
using penvarro::test::TempDir;
using InstallState = CLIInstallService::InstallState;
using ItemKind = CLIFileSystemProvider::ItemKind;
using ItemIdentity = CLIFileSystemProvider::ItemIdentity;
namespace fs = std::filesystem;

namespace {

// A file system of a few items, answering the installer's questions from a table.
class FakeFileSystem final : public CLIFileSystemProvider {
public:
    // Rows give kind and destination and leave the inode at 0, so a seeded item differs in
    // identity from a link the fake creates later.
    struct Item {
        ItemKind kind = ItemKind::regularFile;
        std::string destination; // for links
        // Its inode: each item the installer makes gets a new one.
        std::uint64_t inode = 0;
    };
    // Keys are compared as path text, with no links or ".." resolved. Parent folders need no
    // entry: kLink can be created although its folder is not in the table.
    std::map<fs::path, Item> items;
    bool failCreate = false;
    // Incremented before use, so the first link created gets inode 1001.
    std::uint64_t lastInode = 1000;

    // Reports the item itself, as lstat would: a link is a symbolicLink even when its destination
    // is missing or is a folder.
    ItemKind itemKind(const fs::path& path) const override {
        auto found = items.find(path);
        return found == items.end() ? ItemKind::none : found->second.kind;
    }
    // Device and change time are constants, so in the fake two items differ in identity by inode
    // alone.
    std::optional<ItemIdentity> identity(const fs::path& path) const override {
        auto found = items.find(path);
        if (found == items.end()) return std::nullopt;
        return ItemIdentity{1, found->second.inode, 1'700'000'000, 0};
    }
    // A missing path and an item that is no link give the same error. On success the error is left
    // as the caller passed it.
    std::optional<std::string> destinationOfSymbolicLink(const fs::path& path, std::error_code& error) const override {
        auto found = items.find(path);
        if (found == items.end() || found->second.kind != ItemKind::symbolicLink) {
            error = std::make_error_code(std::errc::invalid_argument);
            return std::nullopt;
        }
        return found->second.destination;
    }
    bool createSymbolicLink(const fs::path& link, const std::string& destination, std::error_code& error) override {
        // An occupied path is refused, as the real call does, so a caller has to move or remove
        // what is there to replace it.
        if (failCreate || items.contains(link)) {
            error = std::make_error_code(failCreate ? std::errc::permission_denied : std::errc::file_exists);
            return false;
        }
        items[link] = {ItemKind::symbolicLink, destination, ++lastInode};
        return true;
    }
    bool rename(const fs::path& from, const fs::path& to, std::error_code& error) override {
        auto found = items.find(from);
        if (found == items.end()) {
            error = std::make_error_code(std::errc::no_such_file_or_directory);
            return false;
        }
        // Whatever was at the target is overwritten. The whole Item is copied, inode included, so
        // a link made under a temporary name keeps its identity after being moved into place.
        items[to] = found->second;
        items.erase(from);
        return true;
    }
    bool removeItem(const fs::path& path, std::error_code& error) override {
        // Folders are refused, so a caller that tries to clear one out of the link's way gets an
        // error and the folder stays.
        if (itemKind(path) == ItemKind::folder) {
            error = std::make_error_code(std::errc::is_a_directory);
            return false;
        }
        ++removals;
        return items.erase(path) > 0;
    }
    bool createFolder(const fs::path& folder, std::error_code&) override {
        items[folder] = {ItemKind::folder, {}};
        return true;
    }
    int removals = 0;
};

// Besides being the fake companion's path, this string marks "the program's companion" in the
// table; the test on real files swaps it for the path it created.
const std::string kCompanion = "/opt/penvarro/lib/penvarro/bin/penvarro";
const fs::path kLink = "/home/u/.local/bin/penvarro";

// One row: what is at the link path beforehand, the state a plain check reports, then the item and
// state after a launch. An empty optional means nothing is at the path.
struct InstallCase {
    const char* name;
    std::optional<FakeFileSystem::Item> atLink;
    bool hasCompanion;
    InstallState checked;
    // What is at the link path after the silent install that launch runs when needed.
    std::optional<FakeFileSystem::Item> afterLaunch;
    InstallState afterState;
};

std::vector<InstallCase> installCases() {
    using I = FakeFileSystem::Item;
    // The destination equals the companion path character for character, which is what the rows
    // expect for the state installed.
    const I ours{ItemKind::symbolicLink, kCompanion};
    // A link the user made is theirs, at every launch, whatever it points at: their own build
    // tree's companion, another installed copy, this copy's companion by another path.
    const I buildTree{ItemKind::symbolicLink, "/home/u/src/p/build/tools/penvarro/penvarro"};
    const I anotherCopy{ItemKind::symbolicLink, "/old/lib/penvarro/bin/penvarro"};
    // Without the ".." this is kCompanion itself, yet its row expects outdated: the link's text
    // counts, not the file it leads to.
    const I anotherPath{ItemKind::symbolicLink, "/opt/penvarro/lib/../lib/penvarro/bin/penvarro"};
    // Only the first row changes anything at the link path. In the others the item after launch
    // equals the one before, because a silent install may fill an empty place but not take over an
    // occupied one.
    return {
        {"Nothing", std::nullopt, true, InstallState::notInstalled, ours, InstallState::installed},
        {"OurLink", ours, true, InstallState::installed, ours, InstallState::installed},
        {"UsersLinkToAnotherCopyLeftAlone", anotherCopy, true, InstallState::outdated, anotherCopy,
         InstallState::outdated},
        {"UsersLinkToABuildTreesCompanionLeftAlone", buildTree, true, InstallState::outdated, buildTree,
         InstallState::outdated},
        {"UsersOwnLinkLeftAlone", I{ItemKind::symbolicLink, "/home/u/scripts/penvarro-wrapper"}, true,
         InstallState::outdated, I{ItemKind::symbolicLink, "/home/u/scripts/penvarro-wrapper"}, InstallState::outdated},
        {"UsersLinkToTheProgramLeftAlone", I{ItemKind::symbolicLink, "/usr/bin/penvarro"}, true, InstallState::outdated,
         I{ItemKind::symbolicLink, "/usr/bin/penvarro"}, InstallState::outdated},
        {"UsersLinkToTheCompanionByAnotherPathLeftAlone", anotherPath, true, InstallState::outdated, anotherPath,
         InstallState::outdated},
        {"RegularFileLeftAlone", I{ItemKind::regularFile, ""}, true, InstallState::outdated,
         I{ItemKind::regularFile, ""}, InstallState::outdated},
        {"FolderLeftAlone", I{ItemKind::folder, ""}, true, InstallState::outdated, I{ItemKind::folder, ""},
         InstallState::outdated},
        {"LinkToAFolderLeftAlone", I{ItemKind::symbolicLink, "/usr/share"}, true, InstallState::outdated,
         I{ItemKind::symbolicLink, "/usr/share"}, InstallState::outdated},
        {"NoCompanionPath", std::nullopt, false, InstallState::unknown, std::nullopt, InstallState::unknown},
    };
}

// The launch's step: check, then install silently only when not installed or outdated, with
// the file system touched on a background thread.
void launch(CLIInstallService& service) {
    // Blocks until the task is done, so callers can read the state and the file system straight
    // afterwards.
    runBlocking(service.checkAndInstallSilently());
}

// Both tests on this fixture take the same rows, so a difference between the fake and the real
// file system shows as one of the pair failing.
class CLIInstallTable : public testing::TestWithParam<InstallCase> {};

TEST_P(CLIInstallTable, CheckThenSilentInstallWithAFakeFileSystem) {
    const auto& row = GetParam();
    // A new folder for each row, so no record left by another row can make a link look like the
    // program's.
    TempDir state;
    auto fileSystem = std::make_shared<FakeFileSystem>();
    // Present in every row, also where no companion path is passed. The unknown state in that row
    // therefore comes from the missing argument, not from a missing file.
    fileSystem->items[kCompanion] = {ItemKind::regularFile, {}};
    if (row.atLink) fileSystem->items[kLink] = *row.atLink;
    CLIInstallService service(kLink, row.hasCompanion ? std::optional(kCompanion) : std::nullopt,
                              state / "command-link", fileSystem);
    EXPECT_EQ(service.state(), InstallState::unknown);

    service.checkInstallation();
    EXPECT_EQ(service.state(), row.checked);
    launch(service);
    EXPECT_EQ(service.state(), row.afterState);
    auto found = fileSystem->items.find(kLink);
    if (row.afterLaunch) {
        // Stops the test here if the link is absent, since the next lines dereference the
        // iterator.
        ASSERT_NE(found, fileSystem->items.end());
        EXPECT_EQ(found->second.kind, row.afterLaunch->kind);
        EXPECT_EQ(found->second.destination, row.afterLaunch->destination);
    } else {
        EXPECT_EQ(found, fileSystem->items.end());
    }
    // The companion is one item and whatever is at the link path the other: 2 for the "Nothing"
    // row once its link is made, 1 for "NoCompanionPath".
    EXPECT_EQ(fileSystem->items.size(), (row.afterLaunch ? 2u : 1u)) << "no temporary link left behind";
}

// The same table on real files: links and folders in a temporary folder.
TEST_P(CLIInstallTable, CheckThenSilentInstallOnRealFiles) {
    const auto& row = GetParam();
    TempDir dir;
    auto companion = dir.write("prefix/lib/penvarro/bin/penvarro", "#!/bin/sh\n");
    auto link = dir / "bin/penvarro";
    // The folder has to exist beforehand, because a silent install does not create it and the
    // "Nothing" row would end as notInstalled.
    fs::create_directories(link.parent_path());
    auto realItem = [&](const FakeFileSystem::Item& item) {
        // Only the exact companion string is swapped for the real path. The spelling with ".."
        // stays as written and so remains a different destination.
        std::string destination = item.destination == kCompanion ? companion.string() : item.destination;
        switch (item.kind) {
        case ItemKind::symbolicLink: fs::create_symlink(destination, link); break;
        case ItemKind::regularFile: std::ofstream(link) << "user script"; break;
        case ItemKind::folder: fs::create_directory(link); break;
        default: break;
        }
    };
    if (row.atLink) realItem(*row.atLink);
    // Lies outside the link's folder, to show that neither the check nor the launch disturbs
    // neighbouring files.
    auto sentinel = dir.write("keep/inside.txt", "keep");
    CLIInstallService service(link, row.hasCompanion ? std::optional(companion.string()) : std::nullopt,
                              dir / "state/command-link");
    service.checkInstallation();
    EXPECT_EQ(service.state(), row.checked);
    launch(service);
    EXPECT_EQ(service.state(), row.afterState);

    if (row.afterLaunch && row.afterLaunch->kind == ItemKind::symbolicLink) {
        ASSERT_TRUE(fs::is_symlink(link));
        EXPECT_EQ(fs::read_symlink(link),
                  row.afterLaunch->destination == kCompanion ? companion : fs::path(row.afterLaunch->destination));
    } else if (row.afterLaunch && row.afterLaunch->kind == ItemKind::regularFile) {
        EXPECT_EQ(penvarro::test::readFile(link), "user script");
    } else if (row.afterLaunch && row.afterLaunch->kind == ItemKind::folder) {
        EXPECT_TRUE(fs::is_directory(fs::symlink_status(link)));
    } else {
        // Uses symlink_status because exists(link) follows links and would report false for a
        // dangling link left behind.
        EXPECT_FALSE(fs::exists(fs::symlink_status(link)));
    }
    EXPECT_EQ(penvarro::test::readFile(sentinel), "keep");
    EXPECT_EQ(std::distance(fs::directory_iterator(link.parent_path()), fs::directory_iterator()),
              row.afterLaunch ? 1 : 0)
        << "only the link is in its folder";
}

// The row names become part of the test names, so they must be unique and free of spaces and
// punctuation.
INSTANTIATE_TEST_SUITE_P(CLIInstall, CLIInstallTable, testing::ValuesIn(installCases()),
                         [](const auto& info) { return std::string(info.param.name); });

// Each test gets its own instance and so its own folder and record. The member order matters:
// companion and record are initialised from dir, which must be declared before them.
class CLIInstall : public testing::Test {
protected:
    TempDir dir;
    fs::path companion = dir.write("prefix/lib/penvarro/bin/penvarro", "#!/bin/sh\n");
    // Just a path: neither the file nor its folder is created here, so each test starts with no
    // record of a link made by the program.
    fs::path record = dir / "state/command-link";
};

// The lstat identity of `item`: device, inode and change time.
std::tuple<dev_t, ino_t, std::int64_t, std::int64_t> identityOf(const fs::path& item) {
    struct stat st {};
    // An ASSERT cannot be used in a function that returns a value. If lstat fails, the test is
    // marked failed and the zeroed struct is returned.
    EXPECT_EQ(::lstat(item.c_str(), &st), 0) << item;
    return {st.st_dev, st.st_ino, st.st_ctim.tv_sec, st.st_ctim.tv_nsec};
}

// Waits until a change made now gets a later change time than `item`'s (the kernel's file clock
// moves in steps of a few milliseconds), so that a link the test makes as the user never shares
// the program's link's identity, even where the file system hands its inode number out again.
void waitUntilTheFileClockPasses(const fs::path& item, const fs::path& probe) {
    const auto [device, inode, seconds, nanoseconds] = identityOf(item);
    for (;;) {
        // The temporary stream is closed at the end of this statement, so the write and its new
        // change time are in place before the probe is read.
        std::ofstream(probe) << "tick";
        const auto [d, i, s, n] = identityOf(probe);
        // Seconds decide first, nanoseconds only on a tie. With the item at 100 s and 500 ns, a
        // probe at 100 s and 500 ns loops again, while 100 s and 900 ns or 101 s and 0 ns returns.
        if (s > seconds || (s == seconds && n > nanoseconds)) return;
    }
}

// The program's own link follows its companion wherever the program runs from; a link the user
// made stays at every launch, whatever it points at, also one holding exactly what the program's
// link held. The Install button replaces the user's link, and the link it makes is the program's.
TEST_F(CLIInstall, TheLaunchRefreshesTheLinkItMadeAndNoLinkTheUserMade) {
    const auto link = dir / "bin/penvarro";
    fs::create_directories(link.parent_path());
    const auto moved = dir.write("moved/lib/penvarro/bin/penvarro", "#!/bin/sh\n");
    // Builds a new service each time, as a new process would, so the link on disk and the record
    // path are all that one launch hands to the next.
    auto launchFrom = [&](const fs::path& from) {
        CLIInstallService service(link, from.string(), record);
        launch(service);
        return service.state();
    };
    EXPECT_EQ(launchFrom(companion), InstallState::installed);
    EXPECT_EQ(launchFrom(moved), InstallState::installed);
    EXPECT_EQ(fs::read_symlink(link), moved);
    EXPECT_EQ(launchFrom(companion), InstallState::installed);
    EXPECT_EQ(fs::read_symlink(link), companion);

    // The user's link points at usersDestination while the service is given programRunsFrom as its
    // companion; the state follows from whether the two agree.
    struct Case {
        const char* name;
        fs::path usersDestination;
        fs::path programRunsFrom;
        InstallState state;
    };
    const std::vector<Case> cases = {
        {"what the program's link held", companion, moved, InstallState::outdated},
        {"a build tree's companion", dir / "src/build/tools/penvarro/penvarro", companion, InstallState::outdated},
        {"another installed copy", dir / "other/lib/penvarro/bin/penvarro", companion, InstallState::outdated},
        {"this very companion", companion, companion, InstallState::installed},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Must come before the removal, as it reads the change time of the link that is about to
        // go.
        waitUntilTheFileClockPasses(link, dir / "probe");
        fs::remove(link);
        fs::create_symlink(c.usersDestination, link);
        // Comparing destinations would not reveal a link replaced by an identical one, as could
        // happen in the last case, so the identity is compared too.
        const auto before = identityOf(link);
        LogCapture capture;
        EXPECT_EQ(launchFrom(c.programRunsFrom), c.state);
        EXPECT_EQ(fs::read_symlink(link), c.usersDestination);
        EXPECT_EQ(identityOf(link), before) << "the user's link was replaced";
        if (c.state == InstallState::outdated) {
            EXPECT_TRUE(capture.contains("silent install skipped: not the program's own link, left alone"));
        }
        // Still theirs at the next launch.
        EXPECT_EQ(launchFrom(c.programRunsFrom), c.state);
        EXPECT_EQ(identityOf(link), before);
    }

    CLIInstallService button(link, companion.string(), record);
    fs::remove(link);
    fs::create_symlink(dir / "mine", link);
    runBlocking(button.installElevated());
    EXPECT_FALSE(button.installFailed());
    EXPECT_EQ(fs::read_symlink(link), companion);
    // In the first case above a link with this same text stayed when the program ran from moved.
    // Here it is refreshed, because the install on request made it and it now counts as the
    // program's.
    EXPECT_EQ(launchFrom(moved), InstallState::installed);
    EXPECT_EQ(fs::read_symlink(link), moved);
}

TEST_F(CLIInstall, SilentInstallDoesNotCreateTheFolderButTheInstallButtonDoes) {
    auto link = dir / "home/.local/bin/penvarro";
    CLIInstallService service(link, companion.string(), record);
    LogCapture capture;
    launch(service);
    EXPECT_EQ(service.state(), InstallState::notInstalled);
    EXPECT_TRUE(capture.contains("silent install failed"));
    EXPECT_FALSE(fs::exists(link.parent_path()));

    runBlocking(service.installElevated());
    EXPECT_EQ(service.state(), InstallState::installed);
    EXPECT_FALSE(service.installFailed());
    EXPECT_EQ(fs::read_symlink(link), companion);
    struct stat st;
    ASSERT_EQ(stat(link.parent_path().c_str(), &st), 0);
    // The mask drops the file type bits, leaving the permissions to compare.
    EXPECT_EQ(st.st_mode & 0777, 0755u);
}

TEST_F(CLIInstall, BadLinkPathsAreReportedAndNothingIsRemoved) {
    struct Case {
        const char* name;
        // Run inside the loop, so each obstacle is set up just before its service is built; it
        // returns the link path to use.
        std::function<fs::path()> arrange;
        InstallState checked;
        bool installFails;
    };
    std::vector<Case> cases = {
        {"folder is a file",
         [&] {
             dir.write("file-folder", "data");
             return dir / "file-folder/penvarro";
         },
         InstallState::notInstalled, true},
        {"dangling link",
         [&] {
             fs::create_directories(dir / "dangling");
             fs::create_symlink(dir / "nowhere/penvarro", dir / "dangling/penvarro");
             return dir / "dangling/penvarro";
         },
         InstallState::outdated, false},
        {"link loop",
         [&] {
             fs::create_directories(dir / "loop");
             fs::create_symlink(dir / "loop/penvarro", dir / "loop/penvarro");
             return dir / "loop/penvarro";
         },
         InstallState::outdated, false},
    };
    // The dangling link and the loop can both be replaced because the link itself is examined, not
    // followed. A plain file where the folder should be cannot be worked around, so that install
    // fails and the file must survive.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto link = c.arrange();
        CLIInstallService service(link, companion.string(), record);
        service.checkInstallation();
        EXPECT_EQ(service.state(), c.checked);
        runBlocking(service.installElevated());
        EXPECT_EQ(service.installFailed(), c.installFails);
        if (!c.installFails) {
            EXPECT_EQ(fs::read_symlink(link), companion);
        }
    }
    EXPECT_EQ(penvarro::test::readFile(dir / "file-folder"), "data");
}

TEST_F(CLIInstall, UnwritableFolderFailsAndIsLogged) {
    // /proc takes no links from anybody, root included.
    CLIInstallService service("/proc/penvarro", companion.string(), record);
    LogCapture capture;
    // Both ways of installing are tried on the same service: the silent one logs its failure, the
    // requested one also sets installFailed, and the state stays notInstalled.
    launch(service);
    EXPECT_TRUE(capture.contains("silent install failed"));
    runBlocking(service.installElevated());
    EXPECT_TRUE(service.installFailed());
    EXPECT_EQ(service.state(), InstallState::notInstalled);
    EXPECT_TRUE(capture.contains("[CLIInstall] elevated install failed (user cancelled or error), symlink:"));
}

TEST_F(CLIInstall, MissingCompanionIsUnknownAndLaunchTouchesNothing) {
    auto link = dir / "bin/penvarro";
    fs::create_directories(link.parent_path());
    fs::create_symlink("/old/penvarro", link);
    // A companion path is given but no file exists there, which must give unknown, as opposed to
    // outdated for the foreign link.
    CLIInstallService service(link, (dir / "gone/penvarro").string(), record);
    LogCapture capture;
    launch(service);
    EXPECT_EQ(service.state(), InstallState::unknown);
    EXPECT_TRUE(capture.contains("[CLIInstall] companion missing"));
    EXPECT_TRUE(capture.contains("[CLIInstall] link checked: unknown"));
    // This fragment also begins the "failed" and "skipped" messages, so its absence shows that the
    // launch did not get as far as attempting an install.
    EXPECT_FALSE(capture.contains("silent install"));
    EXPECT_EQ(fs::read_symlink(link), "/old/penvarro");
}

TEST_F(CLIInstall, UserLinkInstallWithoutCompanionFails) {
    CLIInstallService service(dir / "bin/penvarro", std::nullopt, record);
    LogCapture capture;
    runBlocking(service.installElevated());
    EXPECT_TRUE(service.installFailed());
    EXPECT_TRUE(capture.contains("[CLIInstall] bundled CLI binary not found"));
}

TEST(CLIInstallSystemWide, RunsLnThroughPkexecWithAnArgumentVector) {
    struct Case {
        const char* name;
        std::string companion;
        int exitStatus;
        bool linkAlreadyRight;
        bool installFailed;
    };
    // The second path starts with a dash and holds quotes, spaces and shell syntax; it must arrive
    // as a single argument. The last two rows share a non-zero exit status and differ only in
    // whether the right link is already there, which decides if the install counts as failed.
    std::vector<Case> cases = {
        {"success", "/opt/penvarro/lib/penvarro/bin/penvarro", 0, false, false},
        {"odd path passes unchanged", "-n 'quoted' \"dq\" $(x) a b/penvarro", 0, false, false},
        {"cancelled, link already right", "/opt/penvarro/lib/penvarro/bin/penvarro", 126, true, false},
        {"cancelled, no link", "/opt/penvarro/lib/penvarro/bin/penvarro", 126, false, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto fileSystem = std::make_shared<FakeFileSystem>();
        fileSystem->items[c.companion] = {ItemKind::regularFile, {}};
        if (c.linkAlreadyRight) {
            fileSystem->items[CLIInstallService::systemSymlinkPath()] = {ItemKind::symbolicLink, c.companion};
        }
        std::vector<std::vector<std::string>> runs;
        // Captures by reference, which holds because runBlocking finishes the task within this
        // iteration. The arguments are taken by value so that they live in the coroutine's frame.
        auto runner = [&](std::vector<std::string> argv) -> Task<int> {
            runs.push_back(argv);
            // A successful ln leaves the link in place.
            if (c.exitStatus == 0) {
                // Index 4 is the link's destination, after pkexec, ln, the flags and "--".
                fileSystem->items[CLIInstallService::systemSymlinkPath()] = {ItemKind::symbolicLink, argv[4]};
            }
            co_return c.exitStatus;
        };
        TempDir state;
        CLIInstallService service(kLink, c.companion, state / "command-link", fileSystem, runner);
        // Set by hand so the result does not depend on pkexec being installed on the test machine;
        // the runner above starts no process.
        service.pkexecPath = "/usr/bin/pkexec";
        runBlocking(service.installSystemWide());
        ASSERT_EQ(runs.size(), 1u);
        // The "--" keeps a companion path that begins with a dash from being read as an option,
        // and -n with -T makes ln replace a link to a folder instead of creating the new link
        // inside it.
        EXPECT_EQ(runs[0], (std::vector<std::string>{"/usr/bin/pkexec", "/usr/bin/ln", "-sfnT", "--", c.companion,
                                                     "/usr/local/bin/penvarro"}));
        EXPECT_EQ(service.installFailed(), c.installFailed);
    }
}

TEST(CLIInstallSystemWide, NotOfferedWithoutPkexec) {
    auto fileSystem = std::make_shared<FakeFileSystem>();
    int runs = 0;
    TempDir state;
    CLIInstallService service(kLink, kCompanion, state / "command-link", fileSystem,
                              [&](std::vector<std::string>) -> Task<int> {
                                  ++runs;
                                  co_return 0;
                              });
    // Cleared after construction, so the test also holds on a machine that has pkexec. The install
    // must then fail without calling the runner.
    service.pkexecPath.reset();
    runBlocking(service.installSystemWide());
    EXPECT_EQ(runs, 0);
    EXPECT_TRUE(service.installFailed());
}

} // namespace

#include "platform/Resources.h"

namespace {

TEST(CLIInstallCompanionPath, BuildTreeCompanionIsFound) {
    auto companion = penvarro::platform::Resources::companionExecutable();
    // Ends the test when nothing is found, since the next line dereferences the result.
    ASSERT_TRUE(companion);
    // Compares the files themselves, so two spellings of the same path pass.
    EXPECT_TRUE(fs::equivalent(*companion, PENVARRO_COMPANION_PATH));
}

} // namespace
