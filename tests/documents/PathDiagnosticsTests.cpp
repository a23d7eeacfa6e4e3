/*
 * Checks the fingerprint and the home-folder facts that stand in for a path in diagnostics. The
 * home test sets HOME first, then compares the described properties with a table, using
 * pathFingerprint as the expected value; the fingerprint itself is pinned by known results.
 */
#include "documents/PathDiagnostics.h"

#include <cstdlib>
#include <optional>

#include <gtest/gtest.h>

namespace pathDiagnosticsTests {

namespace {

using penvarro::documents::describePathForDiagnostics;
using penvarro::documents::pathFingerprint;
using penvarro::platform::FileURL;

// Sets HOME for one test and puts the old value back.
class HomeOverride {
public:
    explicit HomeOverride(const char* home) {
        // An unset HOME leaves `old_` empty, so the destructor can tell it from an empty value and
        // unset it again.
        if (const char* old = std::getenv("HOME")) old_ = old;
        setenv("HOME", home, 1);
    }
    ~HomeOverride() {
        if (old_)
            setenv("HOME", old_->c_str(), 1);
        else
            unsetenv("HOME");
    }

private:
    std::optional<std::string> old_;
};

TEST(PathDiagnosticsTests, FingerprintIsFnv1a64InSixteenDigits) {
    // With no input bytes, the result is FNV-1a's starting value.
    EXPECT_EQ(pathFingerprint(""), "cbf29ce484222325");
    EXPECT_EQ(pathFingerprint("a"), "af63dc4c8601ec8c");
    EXPECT_EQ(pathFingerprint("foobar"), "85944171f73967e8");
    EXPECT_EQ(pathFingerprint("/home/me/notes.md").size(), 16u);
}

TEST(PathDiagnosticsTests, HomeFolderIsComparedByWholeNames) {
    HomeOverride home("/home/me");
    struct Case {
        const char* path;
        bool inHome;
        std::int64_t depth;
    };
    // The root counts as one level, so "/home/me" has depth 3. "/home/meg/x" shares the home
    // folder's leading characters but not its last name.
    const std::vector<Case> table = {
        {"/home/me", true, 3}, {"/home/me/a.md", true, 4}, {"/home/meg/x", false, 4}, {"/home", false, 2},
        {"/", false, 1},
    };
    for (const auto& c : table) {
        auto data = describePathForDiagnostics(FileURL(c.path), "root");
        EXPECT_EQ(std::get<bool>(data["rootInHomeDirectory"]), c.inHome) << c.path;
        EXPECT_EQ(std::get<std::int64_t>(data["rootDepth"]), c.depth) << c.path;
        EXPECT_EQ(std::get<std::string>(data["rootFingerprint"]), pathFingerprint(c.path)) << c.path;
    }
}

} // namespace

} // namespace pathDiagnosticsTests
