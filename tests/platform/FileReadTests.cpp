/*
 * Reads an open descriptor to its end, given a size hint and an optional limit. The tests show
 * that the hint never changes the result, that content beyond the limit is refused with EFBIG, and
 * that errors from reading come back as plain errno values.
 */
#include "platform/FileRead.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "TestSupport.h"

namespace fileReadTests {

using penvarro::platform::readToEnd;

namespace {

// Owns the descriptor, since readToEnd is handed only the number. Opening anew for each read also
// puts the position back to the start.
struct Fd {
    int fd;
    explicit Fd(const std::filesystem::path& p) : fd(::open(p.c_str(), O_RDONLY | O_CLOEXEC)) {}
    ~Fd() {
        if (fd >= 0) ::close(fd);
    }
};

} // namespace

TEST(FileRead, ReadsWholeFilesWhateverTheHint) {
    penvarro::test::TempDir dir;
    std::string content(200000, 'x');
    // The last byte differs from the rest, so a lost or misplaced tail shows up in the comparison.
    content[199999] = 'y';
    auto path = dir.write("f.bin", content);
    // The hints are none, far too small, exact, and 2^40 bytes. A hint taken as the true size
    // would cut the content to 10 bytes or ask for a terabyte.
    for (std::uint64_t hint : {std::uint64_t{0}, std::uint64_t{10}, std::uint64_t{200000}, std::uint64_t{1} << 40}) {
        Fd f(path);
        auto data = readToEnd(f.fd, hint);
        ASSERT_TRUE(data) << hint;
        EXPECT_EQ(*data, content) << hint;
    }
    Fd empty(dir.write("empty", ""));
    EXPECT_EQ(*readToEnd(empty.fd, 0), "");
}

TEST(FileRead, StopsPastTheLimitAndReportsReadErrors) {
    penvarro::test::TempDir dir;
    auto path = dir.write("f.bin", std::string(1000, 'a'));
    {
        Fd f(path);
        auto data = readToEnd(f.fd, 0, 999);
        ASSERT_FALSE(data);
        EXPECT_EQ(data.error(), EFBIG);
    }
    {
        // The limit is inclusive: 1000 bytes pass with a limit of 1000, while the 999 above
        // refuses them.
        Fd f(path);
        EXPECT_TRUE(readToEnd(f.fd, 1000, 1000));
    }
    // A folder can be opened for reading, and only the read itself fails, with EISDIR.
    Fd folder(dir.path());
    auto data = readToEnd(folder.fd, 0);
    ASSERT_FALSE(data);
    EXPECT_EQ(data.error(), EISDIR);
}

TEST(FileRead, AHugeSparseFileIsRefusedWithinTheLimitsMemory) {
    // A file that claims gigabytes is refused after limit + 1 bytes, not read whole first.
    penvarro::test::TempDir dir;
    auto path = dir.path() / "big.png";
    {
        int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_CLOEXEC, 0644);
        ASSERT_GE(fd, 0);
        // Extending the empty file gives it a size of 2 GiB without writing any data, so the test
        // needs hardly any disk space.
        ASSERT_EQ(::ftruncate(fd, off_t{2} << 30), 0);
        ::close(fd);
    }
    for (std::uint64_t hint : {std::uint64_t{0}, std::uint64_t{2} << 30}) {
        Fd f(path);
        auto data = readToEnd(f.fd, hint, 1 << 20);
        ASSERT_FALSE(data);
        EXPECT_EQ(data.error(), EFBIG);
        // Exactly limit + 1 bytes were consumed.
        EXPECT_EQ(::lseek(f.fd, 0, SEEK_CUR), (1 << 20) + 1);
    }
}

} // namespace fileReadTests
