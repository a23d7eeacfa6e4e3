#include "documents/DefaultAtomicDocumentFileReplacer.h"
#include "documents/DefaultInPlaceDocumentFileWriter.h"
#include "documents/DocumentContentBuffer.h"
#include "documents/DocumentFileWriter.h"
#include "platform/FileCoordination.h"
#include "platform/Log.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <grp.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <thread>

namespace documentFileWriterTests {

using namespace penvarro;
using namespace penvarro::documents;
namespace fs = std::filesystem;

namespace {

constexpr uid_t kNobody = 65534;
constexpr gid_t kNogroup = 65534;

std::vector<std::string> temporaryFilesIn(const fs::path& folder) {
    std::vector<std::string> found;
    for (const auto& entry : fs::directory_iterator(folder)) {
        auto name = entry.path().filename().string();
        if (name.find(".penvarro-write-") != std::string::npos) {
            found.push_back(name);
        }
    }
    return found;
}

ino_t inodeOf(const fs::path& path) {
    struct stat info {};
    ::stat(path.c_str(), &info);
    return info.st_ino;
}

void makeSparseFile(const fs::path& path, off_t size) {
    int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0644);
    ASSERT_GE(fd, 0);
    ASSERT_EQ(::ftruncate(fd, size), 0);
    ::close(fd);
}

// The tests that give a file to another user or run a step as one need root; an ordinary
// user's run skips them, saying so.
#define SKIP_UNLESS_ROOT()                                                                                             \
    do {                                                                                                               \
        if (::geteuid() != 0) GTEST_SKIP() << "runs as root only: it gives files to another user";                     \
    } while (false)

// Runs `body` in a forked child and returns what it wrote into its result string. With
// `asNobody` the child first drops to nobody/nogroup, so permissions bite as they do for a user
// (the tests run as root). `fileSizeLimit` caps what the child may write to any file (writes
// past it fail with EFBIG), which makes a write fail for real after truncation.
std::string runInChild(const std::function<std::string()>& body, bool asNobody, rlim_t fileSizeLimit = RLIM_INFINITY) {
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        return "pipe failed";
    }
    // nobody's own program folders (recovery copies go there), as a user has them.
    std::string nobodyHome = (fs::temp_directory_path() / "penvarro-nobody-XXXXXX").string();
    if (asNobody && (!::mkdtemp(nobodyHome.data()) || ::chown(nobodyHome.c_str(), kNobody, kNogroup) != 0)) {
        return "no home for nobody";
    }
    pid_t pid = ::fork();
    if (pid == 0) {
        ::close(pipeFds[0]);
        std::string result;
        bool ready = true;
        if (asNobody) {
            ::setenv("PENVARRO_HOME", nobodyHome.c_str(), 1);
            ready = ::setgroups(0, nullptr) == 0 && ::setresgid(kNogroup, kNogroup, kNogroup) == 0 &&
                    ::setresuid(kNobody, kNobody, kNobody) == 0;
        }
        if (fileSizeLimit != RLIM_INFINITY) {
            ::signal(SIGXFSZ, SIG_IGN);
            struct rlimit limit {
                fileSizeLimit, fileSizeLimit
            };
            ready = ready && ::setrlimit(RLIMIT_FSIZE, &limit) == 0;
        }
        result = ready ? body() : "could not drop privileges";
        (void)!::write(pipeFds[1], result.data(), result.size());
        ::close(pipeFds[1]);
        ::_exit(0);
    }
    ::close(pipeFds[1]);
    std::string output;
    char buffer[4096];
    ssize_t n;
    while ((n = ::read(pipeFds[0], buffer, sizeof buffer)) > 0) {
        output.append(buffer, static_cast<std::size_t>(n));
    }
    ::close(pipeFds[0]);
    int status = 0;
    ::waitpid(pid, &status, 0);
    if (asNobody) {
        std::error_code ignored;
        fs::remove_all(nobodyHome, ignored);
    }
    return output;
}

std::string describe(const platform::Result<void, SaveError>& result) {
    if (result) {
        return "saved";
    }
    const auto& error = result.error();
    std::string text;
    switch (error.kind()) {
    case SaveError::Kind::saveFailedButRestoredOriginal: text = "restored"; break;
    case SaveError::Kind::saveFailedAndFileMayBeCorrupted: text = "corrupted"; break;
    case SaveError::Kind::saveFailedFileUnchanged: text = "unchanged"; break;
    }
    text += " u=" + std::to_string(error.underlying().code());
    if (error.rollbackSkippedReason()) {
        text += " skip=" + std::string(rawValue(*error.rollbackSkippedReason()));
    }
    return text;
}

// The document's write path: atomic replacement, and in place only on a permission denial.
std::string saveLikeTheDocument(const fs::path& target, const std::string& bytes) {
    DocumentFileWriter writer;
    platform::FileURL url(target);
    auto replaced = writer.atomicReplacer().replace(bytes, url, nullptr);
    if (replaced) {
        return "replaced";
    }
    if (!DocumentFileWriter::isPermissionDenied(replaced.error())) {
        return "replace failed " + std::to_string(replaced.error().code());
    }
    return "in place: " + describe(writer.writeInPlace(bytes, url, nullptr));
}

// A folder that nobody may enter but not write into, holding files the test sets up.
class LockedFolder {
public:
    LockedFolder() {
        fs::permissions(dir.path(), fs::perms(0755));
        folder = dir / "locked";
        fs::create_directory(folder);
        fs::permissions(folder, fs::perms(0755)); // root's, not writable by nobody
    }
    fs::path file(const std::string& name, const std::string& content, fs::perms mode) const {
        auto path = dir.write("locked/" + name, content);
        fs::permissions(path, mode);
        return path;
    }

    test::TempDir dir{test::TempDir::Reach::everyUser}; // nobody must reach the folder
    fs::path folder;
};

// An in-place writer whose calls follow a script: each call may touch the real file first, then
// fails as scripted or really writes the bytes.
class ScriptedInPlaceWriter : public InPlaceDocumentFileWriting {
public:
    struct Step {
        std::function<void(const platform::FileURL&)> effect;
        std::optional<InPlaceWriteError> error;
    };
    std::vector<Step> steps;
    std::vector<std::string> writes;

    platform::Result<void, InPlaceWriteError> write(std::string_view bytes, const platform::FileURL& url,
                                                    const platform::FilePresenter*) override {
        writes.emplace_back(bytes);
        auto index = writes.size() - 1;
        if (index < steps.size()) {
            if (steps[index].effect) {
                steps[index].effect(url);
            }
            if (steps[index].error) {
                return platform::failure(*steps[index].error);
            }
        }
        std::ofstream(url.fsPath(), std::ios::binary | std::ios::trunc) << bytes;
        return {};
    }
};

class UnusedReplacer : public AtomicDocumentFileReplacing {
public:
    platform::Result<void, FileError> replace(std::string_view, const platform::FileURL&,
                                              const platform::FilePresenter*) override {
        return platform::failure(FileError(EIO, "replace"));
    }
};

class CountingPresenter : public platform::FilePresenter {
public:
    explicit CountingPresenter(platform::FileURL url) : url_(std::move(url)) {}
    platform::FileURL presentedItemURL() const override { return url_; }
    void presentedItemDidChange() override { ++changes; }
    std::atomic<int> changes{0};

private:
    platform::FileURL url_;
};

bool userXattrsSupported(const fs::path& file) {
    if (::setxattr(file.c_str(), "user.penvarro.probe", "1", 1, 0) != 0) {
        return false;
    }
    ::removexattr(file.c_str(), "user.penvarro.probe");
    return true;
}

} // namespace

// ---- DefaultAtomicDocumentFileReplacer ----

TEST(AtomicReplacer, ReplacesAndKeepsModeOwnerAndUserAttributes) {
    SKIP_UNLESS_ROOT();
    test::TempDir dir;
    auto file = dir.write("notes.md", "old");
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    ASSERT_EQ(::chown(file.c_str(), kNobody, kNogroup), 0);
    bool xattrs = userXattrsSupported(file);
    if (xattrs) {
        ASSERT_EQ(::setxattr(file.c_str(), "user.xdg.tags", "Red", 3, 0), 0);
    }
    auto oldInode = inodeOf(file);

    platform::LogCapture capture;
    DefaultAtomicDocumentFileReplacer replacer;
    ASSERT_TRUE(replacer.replace("new text", platform::FileURL(file), nullptr));

    EXPECT_EQ(test::readFile(file), "new text");
    EXPECT_NE(inodeOf(file), oldInode); // a new file was renamed over the old one
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 07777, 0640u);
    EXPECT_EQ(info.st_uid, kNobody);
    EXPECT_EQ(info.st_gid, kNogroup);
    if (xattrs) {
        char value[8] = {};
        EXPECT_EQ(::getxattr(file.c_str(), "user.xdg.tags", value, sizeof value), 3);
        EXPECT_EQ(std::string(value, 3), "Red");
    } else {
        std::cout << "[  NOTE    ] user xattrs unsupported here; attribute copy not checked\n";
    }
    EXPECT_TRUE(temporaryFilesIn(dir.path()).empty());
    EXPECT_TRUE(capture.contains(platform::LogLevel::Default, "Replacing existing file notes.md"));
}

TEST(AtomicReplacer, ReadOnlyFileKeepsItsUserAttributesForItsOwner) {
    SKIP_UNLESS_ROOT();
    // The user owns a read-only file in a folder of their own: the replace goes ahead, and the
    // attributes (tags, the recorded encoding) must come along although the file's mode
    // forbids writing them once it is applied.
    test::TempDir dir(test::TempDir::Reach::everyUser);
    fs::permissions(dir.path(), fs::perms(0755));
    auto folder = dir / "mine";
    fs::create_directory(folder);
    auto file = dir.write("mine/readonly.txt", "old");
    if (!userXattrsSupported(file)) {
        GTEST_SKIP() << "user extended attributes are not supported on " << folder;
    }
    ASSERT_EQ(::setxattr(file.c_str(), "user.xdg.tags", "Red", 3, 0), 0);
    ASSERT_EQ(::setxattr(file.c_str(), "user.com.apple.TextEncoding", "windows-1251;1282", 17, 0), 0);
    ASSERT_EQ(::chown(folder.c_str(), kNobody, kNogroup), 0);
    ASSERT_EQ(::chown(file.c_str(), kNobody, kNogroup), 0);
    ASSERT_EQ(::chmod(file.c_str(), 0444), 0);
    auto outcome = runInChild(
        [&] {
            DefaultAtomicDocumentFileReplacer replacer;
            auto result = replacer.replace("new", platform::FileURL(file), nullptr);
            return result ? std::string("replaced") : std::to_string(result.error().code());
        },
        true);
    EXPECT_EQ(outcome, "replaced");
    EXPECT_EQ(test::readFile(file), "new");
    EXPECT_EQ(fs::status(file).permissions(), fs::perms(0444));
    char value[32] = {};
    EXPECT_EQ(::getxattr(file.c_str(), "user.xdg.tags", value, sizeof value), 3);
    EXPECT_EQ(std::string(value, 3), "Red");
    EXPECT_EQ(::getxattr(file.c_str(), "user.com.apple.TextEncoding", value, sizeof value), 17);
    EXPECT_EQ(std::string(value, 17), "windows-1251;1282");
    EXPECT_TRUE(temporaryFilesIn(folder).empty());
}

TEST(AtomicReplacer, KeepsTheAccessControlList) {
    // 0640 for the owning group, plus read-write for nobody: the mode then reads 0660 (the group
    // bits show the list's mask). Dropping the list would give the owning group write access.
    test::TempDir dir;
    auto file = dir.write("shared.md", "old");
    ASSERT_EQ(::chmod(file.c_str(), 0640), 0);
    auto entry = [](std::uint16_t tag, std::uint16_t perm, std::uint32_t id) {
        std::string bytes(8, '\0');
        std::memcpy(&bytes[0], &tag, 2);
        std::memcpy(&bytes[2], &perm, 2);
        std::memcpy(&bytes[4], &id, 4);
        return bytes;
    };
    constexpr std::uint32_t kVersion = 2, kNoId = 0xFFFFFFFF;
    std::string acl(reinterpret_cast<const char*>(&kVersion), 4);
    acl += entry(0x01, 6, kNoId) + entry(0x02, 6, kNobody) + entry(0x04, 4, kNoId) + entry(0x10, 6, kNoId) +
           entry(0x20, 0, kNoId);
    if (::setxattr(file.c_str(), "system.posix_acl_access", acl.data(), acl.size(), 0) != 0) {
        GTEST_SKIP() << "access control lists are not supported on " << dir.path();
    }
    ASSERT_EQ(fs::status(file).permissions(), fs::perms(0660));

    DefaultAtomicDocumentFileReplacer replacer;
    ASSERT_TRUE(replacer.replace("new", platform::FileURL(file), nullptr));
    EXPECT_EQ(test::readFile(file), "new");
    std::string copied(256, '\0');
    auto size = ::getxattr(file.c_str(), "system.posix_acl_access", copied.data(), copied.size());
    ASSERT_GT(size, 0) << "the access control list was dropped";
    copied.resize(static_cast<std::size_t>(size));
    EXPECT_EQ(copied, acl);
    EXPECT_EQ(fs::status(file).permissions(), fs::perms(0660));
}

TEST(AtomicReplacer, FirstSaveCreatesTheFileWithoutReplacing) {
    test::TempDir dir;
    platform::LogCapture capture;
    DefaultAtomicDocumentFileReplacer replacer;
    ASSERT_TRUE(replacer.replace("hello", platform::FileURL(dir / "new.md"), nullptr));
    EXPECT_EQ(test::readFile(dir / "new.md"), "hello");
    EXPECT_TRUE(temporaryFilesIn(dir.path()).empty());
    mode_t mask = ::umask(0);
    ::umask(mask);
    EXPECT_EQ(fs::status(dir / "new.md").permissions(), fs::perms(0666 & ~mask)); // not the private 0600
    auto lines = capture.lines("DocumentFileWriter");
    ASSERT_EQ(lines.size(), 1u);
    EXPECT_EQ(lines[0].message, "First-save move for new.md - no snapshot (creation)");
    EXPECT_EQ(lines[0].subsystem, "com.penvarro.app");
}

TEST(AtomicReplacer, FailureLeavesTargetAndNoTemporaryFile) {
    test::TempDir dir;
    fs::create_directory(dir / "folder.md"); // a folder cannot be replaced by a file
    DefaultAtomicDocumentFileReplacer replacer;
    auto result = replacer.replace("text", platform::FileURL(dir / "folder.md"), nullptr);
    ASSERT_FALSE(result);
    EXPECT_EQ(result.error().code(), EISDIR);
    EXPECT_FALSE(DocumentFileWriter::isPermissionDenied(result.error()));
    EXPECT_TRUE(fs::is_directory(dir / "folder.md"));
    EXPECT_TRUE(temporaryFilesIn(dir.path()).empty());
}

TEST(AtomicReplacer, LargeTextsArriveWholeAndInOrder) {
    test::TempDir dir;
    auto file = dir.write("large.md", "old");
    DefaultAtomicDocumentFileReplacer replacer;
    // Around the size written in one piece and past it, ending mid-block.
    for (std::size_t size : {std::size_t{1} << 20, (std::size_t{1} << 20) + 1, (std::size_t{7} << 19) + 123}) {
        std::string text(size, ' ');
        for (std::size_t i = 0; i < size; ++i) text[i] = static_cast<char>('a' + (i / 4093 + i) % 26);
        ASSERT_TRUE(replacer.replace(text, platform::FileURL(file), nullptr)) << size;
        EXPECT_TRUE(test::readFile(file) == text) << size;
    }
    EXPECT_TRUE(temporaryFilesIn(dir.path()).empty());
}

TEST(AtomicReplacer, WriteFailureOfTheTemporaryFileRemovesIt) {
    test::TempDir dir;
    auto file = dir.write("a.md", "original");
    // The child may write at most `limit` bytes to any file: writing the temporary file fails
    // (EFBIG), in a small text and in the middle of a large one.
    struct Case {
        std::size_t size;
        rlim_t limit;
    };
    for (Case c : {Case{8192, 4096}, Case{3u << 20, (2u << 20) + 5}}) {
        auto outcome = runInChild(
            [&] {
                DefaultAtomicDocumentFileReplacer replacer;
                auto result = replacer.replace(std::string(c.size, 'x'), platform::FileURL(file), nullptr);
                return result ? std::string("saved") : std::to_string(result.error().code());
            },
            false, c.limit);
        EXPECT_EQ(outcome, std::to_string(EFBIG)) << c.size;
        EXPECT_EQ(test::readFile(file), "original");
        EXPECT_TRUE(temporaryFilesIn(dir.path()).empty());
    }
}

TEST(AtomicReplacer, SymbolicLinkKeepsPointingAtTheEditedFile) {
    test::TempDir dir;
    auto target = dir.write("real/target.md", "old");
    fs::create_directory(dir / "links");
    fs::create_symlink("../real/target.md", dir / "links" / "link.md");
    platform::LogCapture capture;
    DefaultAtomicDocumentFileReplacer replacer;
    ASSERT_TRUE(replacer.replace("through the link", platform::FileURL(dir / "links" / "link.md"), nullptr));
    EXPECT_TRUE(capture.contains(platform::LogLevel::Default, "Replacing existing file link.md"));
    EXPECT_TRUE(fs::is_symlink(dir / "links" / "link.md"));
    EXPECT_EQ(fs::read_symlink(dir / "links" / "link.md"), "../real/target.md");
    EXPECT_EQ(test::readFile(target), "through the link");
    EXPECT_TRUE(temporaryFilesIn(dir / "real").empty());
    EXPECT_TRUE(temporaryFilesIn(dir / "links").empty());
}

TEST(AtomicReplacer, DanglingLinkCreatesItsTarget) {
    test::TempDir dir;
    fs::create_symlink("later.md", dir / "link.md");
    platform::LogCapture capture;
    DefaultAtomicDocumentFileReplacer replacer;
    ASSERT_TRUE(replacer.replace("made", platform::FileURL(dir / "link.md"), nullptr));
    EXPECT_TRUE(capture.contains(platform::LogLevel::Default, "First-save move for link.md - no snapshot (creation)"));
    EXPECT_TRUE(fs::is_symlink(dir / "link.md"));
    EXPECT_EQ(test::readFile(dir / "later.md"), "made");
}

TEST(AtomicReplacer, TemporaryNameIsHiddenUniqueAndFitsLongNames) {
    auto name = DefaultAtomicDocumentFileReplacer::temporaryFileName("notes.md");
    ASSERT_EQ(name.size(), 1 + 8 + 16 + 36);
    EXPECT_EQ(name.substr(0, 25), ".notes.md.penvarro-write-");
    auto uuid = name.substr(25);
    EXPECT_EQ(uuid[8], '-');
    for (char c : uuid) {
        EXPECT_TRUE(c == '-' || (c >= '0' && c <= '9') || (c >= 'A' && c <= 'F')) << uuid;
    }
    EXPECT_NE(name, DefaultAtomicDocumentFileReplacer::temporaryFileName("notes.md"));

    std::string longName;
    for (int i = 0; i < 120; ++i) {
        longName += "\xC3\xA9"; // 240 bytes
    }
    auto shortened = DefaultAtomicDocumentFileReplacer::temporaryFileName(longName);
    EXPECT_LE(shortened.size(), 255u);
    EXPECT_NE(shortened.find(".penvarro-write-"), std::string::npos);
    test::TempDir dir;
    auto file = dir.write(longName, "x");
    DefaultAtomicDocumentFileReplacer replacer;
    EXPECT_TRUE(replacer.replace("y", platform::FileURL(file), nullptr));
    EXPECT_EQ(test::readFile(file), "y");
}

TEST(AtomicReplacer, OwnPresenterIsNotToldOthersAre) {
    test::TempDir dir;
    auto file = dir.write("p.md", "a");
    auto own = std::make_shared<CountingPresenter>(platform::FileURL(file));
    auto other = std::make_shared<CountingPresenter>(platform::FileURL(file));
    platform::FileCoordinator::addFilePresenter(own);
    platform::FileCoordinator::addFilePresenter(other);
    DefaultAtomicDocumentFileReplacer replacer;
    ASSERT_TRUE(replacer.replace("b", platform::FileURL(file), own.get()));
    EXPECT_EQ(own->changes.load(), 0);
    EXPECT_EQ(other->changes.load(), 1);
    platform::FileCoordinator::removeFilePresenter(own.get());
    platform::FileCoordinator::removeFilePresenter(other.get());
}

// ---- the permission fallback, for real ----

TEST(DocumentWritePath, UnwritableFolderFallsBackToInPlaceWrite) {
    SKIP_UNLESS_ROOT();
    LockedFolder locked;
    auto file = locked.file("shared.md", "before", fs::perms(0666));
    auto inode = inodeOf(file);
    EXPECT_EQ(runInChild([&] { return saveLikeTheDocument(file, "after"); }, true), "in place: saved");
    EXPECT_EQ(test::readFile(file), "after");
    EXPECT_EQ(inodeOf(file), inode); // same file, written in place
    EXPECT_TRUE(temporaryFilesIn(locked.folder).empty());
}

TEST(DocumentWritePath, StickyFolderRefusesTheRenameAndTheTemporaryFileGoes) {
    SKIP_UNLESS_ROOT();
    // Anyone may create files in a sticky folder, but only the owner may replace them: the
    // temporary file is written, the rename is refused (EPERM), and the save goes in place.
    test::TempDir dir(test::TempDir::Reach::everyUser);
    fs::permissions(dir.path(), fs::perms(0755));
    auto sticky = dir / "sticky";
    fs::create_directory(sticky);
    ASSERT_EQ(::chmod(sticky.c_str(), 01777), 0);
    auto file = dir.write("sticky/theirs.md", "before");
    fs::permissions(file, fs::perms(0666));
    auto outcome = runInChild(
        [&] {
            DefaultAtomicDocumentFileReplacer replacer;
            auto replaced = replacer.replace("after", platform::FileURL(file), nullptr);
            std::string text = replaced ? "replaced" : "refused " + std::to_string(replaced.error().code());
            text += temporaryFilesIn(sticky).empty() ? " clean" : " temporary file left";
            return text + "; " + saveLikeTheDocument(file, "after");
        },
        true);
    EXPECT_EQ(outcome, "refused " + std::to_string(EPERM) + " clean; in place: saved");
    EXPECT_EQ(test::readFile(file), "after");
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_uid, 0u); // still root's file
    EXPECT_TRUE(temporaryFilesIn(sticky).empty());
}

TEST(DocumentWritePath, UnwritableFileIsLeftUnchanged) {
    SKIP_UNLESS_ROOT();
    LockedFolder locked;
    auto file = locked.file("readonly.md", "before", fs::perms(0644));
    auto outcome = runInChild([&] { return saveLikeTheDocument(file, "after"); }, true);
    EXPECT_EQ(outcome, "in place: unchanged u=" + std::to_string(EACCES));
    EXPECT_EQ(test::readFile(file), "before");
}

TEST(DocumentWritePath, WriteThatDoesNotFitLeavesTheOriginalUntouched) {
    SKIP_UNLESS_ROOT();
    LockedFolder locked;
    auto file = locked.file("grow.md", "original bytes", fs::perms(0666));
    // Writes past 4 KiB fail: the space for the new 8 KiB cannot be reserved, so nothing of the
    // file is touched (it is never emptied first).
    auto outcome = runInChild([&] { return saveLikeTheDocument(file, std::string(8192, 'n')); }, true, 4096);
    EXPECT_EQ(outcome, "in place: unchanged u=" + std::to_string(EFBIG));
    EXPECT_EQ(test::readFile(file), "original bytes");
}

TEST(DocumentWritePath, NoRecoveryCopyMeansNoWrite) {
    SKIP_UNLESS_ROOT();
    LockedFolder locked;
    std::string original(6000, 'o'); // larger than the child may write: not even its copy fits
    auto file = locked.file("big.md", original, fs::perms(0666));
    auto outcome = runInChild([&] { return saveLikeTheDocument(file, std::string(8192, 'n')); }, true, 4096);
    EXPECT_EQ(outcome, "in place: unchanged u=" + std::to_string(EFBIG));
    EXPECT_EQ(test::readFile(file), original);
}

TEST(DocumentWritePath, OversizedOriginalThatCannotBeCopiedIsLeftAlone) {
    test::TempDir dir;
    auto file = dir / "huge.md";
    makeSparseFile(file, static_cast<off_t>(DocumentFileWriter::kRollbackLimitBytes + 1));
    auto outcome = runInChild(
        [&] {
            DocumentFileWriter writer;
            return describe(writer.writeInPlace(std::string(8192, 'n'), platform::FileURL(file), nullptr));
        },
        false, 4096);
    EXPECT_EQ(outcome, "unchanged u=" + std::to_string(EFBIG));
    EXPECT_EQ(fs::file_size(file), DocumentFileWriter::kRollbackLimitBytes + 1);
}

// ---- DocumentFileWriter.writeInPlace: the outcome table ----

TEST(WriteInPlace, OutcomeTable) {
    test::TempDir dir;
    auto file = dir.write("doc.md", "original");
    platform::FileURL url(file);
    auto truncate = [](const platform::FileURL& u) { ::truncate(u.path().c_str(), 0); };
    auto before = InPlaceWriteFailure::beforeMutation(FileError(EACCES, "open"));
    auto after = InPlaceWriteFailure::afterMutation(FileError(ENOSPC, "write"));

    struct Case {
        const char* name;
        std::vector<ScriptedInPlaceWriter::Step> steps;
        std::string expected;
        std::string fileAfter;
    };
    std::vector<Case> cases{
        {"beforeMutation", {{nullptr, before}}, "unchanged u=13", "original"},
        {"afterMutationRestored", {{truncate, after}, {nullptr, std::nullopt}}, "restored u=28", "original"},
        {"plainErrorCountsAsAfter", {{truncate, FileError(EIO, "write")}, {}}, "restored u=5", "original"},
        {"restoreFails",
         {{truncate, after}, {nullptr, InPlaceWriteFailure::beforeMutation(FileError(EROFS, "open"))}},
         "corrupted u=28",
         ""},
        {"restoreFailsWithPlainError", {{truncate, after}, {nullptr, FileError(EBADF, "write")}}, "corrupted u=28", ""},
        {"success", {{nullptr, std::nullopt}}, "saved", "new"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        dir.write("doc.md", "original");
        auto scripted = std::make_shared<ScriptedInPlaceWriter>();
        scripted->steps = c.steps;
        DocumentFileWriter writer(std::make_shared<UnusedReplacer>(), scripted);
        EXPECT_EQ(describe(writer.writeInPlace("new", url, nullptr)), c.expected);
        EXPECT_EQ(test::readFile(file), c.fileAfter);
        // One write, and a second of the original after a failure that changed the file.
        ASSERT_EQ(scripted->writes.size(), c.steps.size());
        EXPECT_EQ(scripted->writes[0], "new");
        if (scripted->writes.size() > 1) {
            EXPECT_EQ(scripted->writes[1], "original"); // the snapshot is written back
        }
    }
}

TEST(WriteInPlace, MissingTargetIsCreatedAndSkipsTheSnapshot) {
    test::TempDir dir;
    DocumentFileWriter writer;
    platform::FileURL url(dir / "gone.md");
    EXPECT_EQ(writer.captureRollbackSnapshot(url, nullptr).skippedReason(), RollbackSkippedReason::destinationMissing);
    ASSERT_TRUE(writer.writeInPlace("created", url, nullptr));
    EXPECT_EQ(test::readFile(dir / "gone.md"), "created");

    auto scripted = std::make_shared<ScriptedInPlaceWriter>();
    scripted->steps = {{nullptr, InPlaceWriteFailure::afterMutation(FileError(ENOSPC, "write"))}};
    DocumentFileWriter failing(std::make_shared<UnusedReplacer>(), scripted);
    EXPECT_EQ(describe(failing.writeInPlace("x", platform::FileURL(dir / "other.md"), nullptr)),
              "corrupted u=28 skip=destination_missing");
}

TEST(WriteInPlace, KeepsIdentityModeAndAttributes) {
    test::TempDir dir;
    auto file = dir.write("keep.md", "a much longer original text");
    ASSERT_EQ(::chmod(file.c_str(), 0604), 0);
    bool xattrs = userXattrsSupported(file);
    if (xattrs) {
        ::setxattr(file.c_str(), "user.keep", "1", 1, 0);
    }
    auto inode = inodeOf(file);
    DefaultInPlaceDocumentFileWriter writer;
    ASSERT_TRUE(writer.write("short", platform::FileURL(file), nullptr));
    EXPECT_EQ(test::readFile(file), "short");
    EXPECT_EQ(inodeOf(file), inode);
    EXPECT_EQ(fs::status(file).permissions(), fs::perms(0604));
    if (xattrs) {
        EXPECT_EQ(::getxattr(file.c_str(), "user.keep", nullptr, 0), 1);
    }
}

TEST(RollbackSnapshot, SizeLimitIsInclusive) {
    test::TempDir dir;
    DocumentFileWriter writer;
    auto atLimit = dir / "at.md";
    makeSparseFile(atLimit, static_cast<off_t>(DocumentFileWriter::kRollbackLimitBytes));
    auto snapshot = writer.captureRollbackSnapshot(platform::FileURL(atLimit), nullptr);
    ASSERT_TRUE(snapshot.isCaptured());
    EXPECT_EQ(snapshot.capturedBytes().size(), DocumentFileWriter::kRollbackLimitBytes);

    auto overLimit = dir / "over.md";
    makeSparseFile(overLimit, static_cast<off_t>(DocumentFileWriter::kRollbackLimitBytes + 1));
    EXPECT_EQ(writer.captureRollbackSnapshot(platform::FileURL(overLimit), nullptr).skippedReason(),
              RollbackSkippedReason::oversizedOriginal);
}

TEST(RollbackSnapshot, UnreadableOriginal) {
    SKIP_UNLESS_ROOT();
    LockedFolder locked;
    auto file = locked.file("secret.md", "x", fs::perms(0600));
    auto outcome = runInChild(
        [&] {
            DocumentFileWriter writer;
            auto snapshot = writer.captureRollbackSnapshot(platform::FileURL(file), nullptr);
            return snapshot.isCaptured() ? std::string("captured") : std::string(rawValue(snapshot.skippedReason()));
        },
        true);
    EXPECT_EQ(outcome, "original_read_failed");
}

// ---- errors ----

TEST(DocumentFileWriter, PermissionDenial) {
    EXPECT_TRUE(DocumentFileWriter::isPermissionDenied(FileError(EPERM, "rename")));
    EXPECT_TRUE(DocumentFileWriter::isPermissionDenied(FileError(EACCES, "open")));
    EXPECT_FALSE(DocumentFileWriter::isPermissionDenied(FileError(ENOSPC, "write")));
    EXPECT_FALSE(DocumentFileWriter::isPermissionDenied(FileError(EROFS, "write")));
}

TEST(SaveError, ExactDescriptions) {
    FileError e(EACCES, "write");
    EXPECT_EQ(SaveError::saveFailedButRestoredOriginal(e).description(),
              "The save failed, but the original file content was restored. You may not have permission to write to "
              "this location.");
    EXPECT_EQ(SaveError::saveFailedAndFileMayBeCorrupted(e, RollbackSkippedReason::oversizedOriginal).description(),
              "The save failed and the file may be incomplete. You may not have permission to write to this "
              "location.");
    EXPECT_EQ(SaveError::saveFailedFileUnchanged(e).description(),
              "The save failed, but your file was left unchanged. You may not have permission to write to this "
              "location.");
}

TEST(SaveError, DescriptionsNameTheCauseOfTheFailure) {
    struct Case {
        FileError error;
        std::string cause;
    };
    const std::vector<Case> cases = {
        {FileError(ENOSPC, "write"), "The disk is full."},
        {FileError(EDQUOT, "write"), "Your disk quota is used up."},
        {FileError(EROFS, "open"), "The file system is read-only."},
        {FileError(EFBIG, "write"), "The file is too large for this file system."},
        {FileError(EPERM, "open"), "You may not have permission to write to this location."},
        {FileError(EIO, "write"), "Input/output error."},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.cause);
        EXPECT_EQ(saveFailureCause(c.error), c.cause);
        EXPECT_EQ(SaveError::saveFailedFileUnchanged(c.error).description(),
                  "The save failed, but your file was left unchanged. " + c.cause);
        EXPECT_EQ(SaveError::saveFailedButRestoredOriginal(c.error).description(),
                  "The save failed, but the original file content was restored. " + c.cause);
        EXPECT_EQ(SaveError::saveFailedAndFileMayBeCorrupted(c.error, std::nullopt).description(),
                  "The save failed and the file may be incomplete. " + c.cause);
    }
}

TEST(RollbackSkippedReason, RawValues) {
    for (auto [reason, raw] : {std::pair{RollbackSkippedReason::oversizedOriginal, "oversized_original"},
                               std::pair{RollbackSkippedReason::originalReadFailed, "original_read_failed"},
                               std::pair{RollbackSkippedReason::destinationMissing, "destination_missing"}}) {
        EXPECT_EQ(rawValue(reason), raw);
        EXPECT_EQ(penvarro::platform::fromRawValue<RollbackSkippedReason>(raw), reason);
    }
    EXPECT_EQ(penvarro::platform::fromRawValue<RollbackSkippedReason>("oversized"), std::nullopt);
}

// ---- DocumentContentBuffer ----

TEST(DocumentContentBuffer, StartsEmptyAndSnapshotsKeepTheirText) {
    DocumentContentBuffer buffer;
    EXPECT_EQ(*buffer.sharedContent(), "");
    buffer.setContent("draft");
    auto snapshot = buffer.sharedContent();
    buffer.setContent("edited");
    EXPECT_EQ(*snapshot, "draft"); // a snapshot does not change under later edits
    EXPECT_EQ(*buffer.sharedContent(), "edited");
}

TEST(DocumentContentBuffer, ConcurrentReadersSeeWholeTexts) {
    DocumentContentBuffer buffer;
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!stop) {
            auto text = *buffer.sharedContent();
            if (!text.empty() && text != std::string(text.size(), text[0])) {
                ++torn;
            }
        }
    });
    for (int i = 0; i < 2000; ++i) {
        buffer.setContent(std::string(1000 + i % 7, static_cast<char>('a' + i % 26)));
    }
    stop = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
}

} // namespace documentFileWriterTests
