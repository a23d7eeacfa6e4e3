/*
 * Tests the three steps of editing a mimeapps.list one by one: working out the new text, finding
 * the file behind any links, and putting the new contents in place. The first works purely on
 * strings, while the other two use a temporary folder. Mind the results: withDefault and
 * editTarget answer nothing when they cannot do their work, whereas replaceContents answers
 * something when it fails.
 */
#include "cli/MimeAppsList.h"

#include <gtest/gtest.h>

#include <sys/stat.h>

#include "TestSupport.h"

namespace mimeAppsListTests {

namespace {

namespace MimeAppsList = penvarro::cli::MimeAppsList;
namespace fs = std::filesystem;
using penvarro::test::TempDir;

// Each row: the list before, the edit making "browser.desktop" the default for text/html, and
// what must be in the list after (and what must not).
TEST(MimeAppsList, MakingADefaultKeepsEverythingElseTheUserWrote) {
    // The texts are looked for anywhere in the result, so a case spells out line ends and group
    // headings where the position matters.
    struct Case {
        const char* name;
        std::string before;
        std::vector<std::string> contains;
        std::vector<std::string> lacks;
    };
    // A new default is also added to the type's associations, unless it is listed there or was the
    // default already, and is taken out of the removed ones. In the fourth case
    // browser.desktop;other.desktop; shrinks to other.desktop; for text/html, while image/png
    // keeps its entry.
    const std::vector<Case> cases = {
        {"a leading comment and another group",
         "# Kept by hand\n[Default Applications]\ntext/html=com.penvarro.app.desktop\nimage/png=viewer.desktop\n\n"
         "# Mine too\n[Other]\nName[de]=Andere\n",
         {"# Kept by hand\n", "text/html=browser.desktop\n", "image/png=viewer.desktop\n", "# Mine too\n",
          "[Other]\nName[de]=Andere\n", "[Added Associations]\ntext/html=browser.desktop;\n"},
         {"com.penvarro.app.desktop"}},
        {"already added: not twice",
         "[Added Associations]\ntext/html=other.desktop;browser.desktop;\n",
         {"text/html=other.desktop;browser.desktop;\n", "[Default Applications]\ntext/html=browser.desktop\n"},
         {"browser.desktop;browser.desktop"}},
        {"already the default: associations as they were",
         "[Default Applications]\ntext/html=browser.desktop\n",
         {"text/html=browser.desktop\n"},
         {"[Added Associations]"}},
        {"removed before: no longer",
         "[Removed Associations]\ntext/html=browser.desktop;other.desktop;\nimage/png=browser.desktop;\n",
         {"[Removed Associations]\ntext/html=other.desktop;\nimage/png=browser.desktop;\n"},
         {"text/html=browser.desktop;other"}},
        {"removed only that one: the key goes",
         "[Removed Associations]\ntext/html=browser.desktop;\n",
         {"[Default Applications]\ntext/html=browser.desktop\n"},
         {"[Removed Associations]\ntext/html"}},
        {"no list yet", "", {"[Default Applications]\ntext/html=browser.desktop\n"}, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto after = MimeAppsList::withDefault(c.before, "browser.desktop", "text/html");
        // Ends the whole test on failure, since the checks below read the text inside the
        // optional.
        ASSERT_TRUE(after);
        for (const auto& text : c.contains) EXPECT_NE(after->find(text), std::string::npos) << text << "\n" << *after;
        for (const auto& text : c.lacks) EXPECT_EQ(after->find(text), std::string::npos) << text << "\n" << *after;
        // What comes first stays first (a key file may set a blank line after a comment).
        if (c.before.starts_with("#")) {
            EXPECT_TRUE(after->starts_with("# Kept by hand\n")) << *after;
        }
    }
    // Text that cannot be parsed gives no result, so a caller has nothing to overwrite the list
    // with. An empty list is different: it parses, and gains its first group.
    EXPECT_FALSE(MimeAppsList::withDefault("not [a key file\n\x01", "browser.desktop", "text/html"));
}

// An edit goes to the file the links lead to, however they are written; a loop has none.
TEST(MimeAppsList, AnEditGoesWhereTheLinksLead) {
    TempDir dir;
    const auto file = dir.write("dotfiles/mimeapps.list", "");
    fs::create_directories(dir / "config");
    fs::create_directories(dir / "other");
    EXPECT_EQ(MimeAppsList::editTarget(file), file);
    // The first link is relative and counts from its own folder, other; the second is absolute.
    // Following both leaves a .. in the path, which is why the comparison below normalizes it.
    fs::create_symlink("../dotfiles/mimeapps.list", dir / "other/hop");
    fs::create_symlink(dir / "other/hop", dir / "config/mimeapps.list");
    EXPECT_EQ(fs::weakly_canonical(*MimeAppsList::editTarget(dir / "config/mimeapps.list")), file);
    fs::create_symlink("not-yet.list", dir / "config/dangling");
    // A link to a file that does not exist yet still has a target, the place where the file would
    // be created.
    EXPECT_EQ(MimeAppsList::editTarget(dir / "config/dangling"), dir / "config/not-yet.list");
    fs::create_symlink("loop", dir / "config/loop");
    EXPECT_FALSE(MimeAppsList::editTarget(dir / "config/loop"));
    EXPECT_EQ(MimeAppsList::editTarget(dir / "config/none"), dir / "config/none");
}

// A replacement is whole, with the permissions asked for, and leaves nothing beside the file.
TEST(MimeAppsList, ReplacingContentsIsOneStepWithTheGivenPermissions) {
    TempDir dir;
    const auto file = dir.write("lists/mimeapps.list", "old");
    // False means that no error came back.
    EXPECT_FALSE(MimeAppsList::replaceContents(file, "new text\n", 0640));
    EXPECT_EQ(penvarro::test::readFile(file), "new text\n");
    struct stat info {};
    ASSERT_EQ(::stat(file.c_str(), &info), 0);
    EXPECT_EQ(info.st_mode & 0777, 0640u);
    // A single entry in the folder shows that no temporary file was left.
    EXPECT_EQ(std::distance(fs::directory_iterator(dir / "lists"), fs::directory_iterator()), 1);
    // The folder is missing, so the write fails and the error is reported.
    EXPECT_TRUE(MimeAppsList::replaceContents(dir / "missing/mimeapps.list", "x", 0600));
}

} // namespace

} // namespace mimeAppsListTests
