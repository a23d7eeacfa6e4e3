/*
 * Covers the editable document title: cleaning what was typed into a file name, renaming the file
 * through a move function passed in by the caller, deciding which key events commit, and choosing
 * the font and caret colour. A commit cleans the name, keeps the file's last extension, and tries
 * numbered names when the target is taken. The tests swap the move function to count calls, to
 * create a rival file or to refuse each attempt, so those cases do not depend on timing.
 */
#include <gtest/gtest.h>

#include <cerrno>
#include <filesystem>
#include <string>

#include <nlohmann/json.hpp>

#include "detail/DocumentTitleRules.h"
#include "platform/FileMove.h"
#include "TestSupport.h"

namespace documentTitleNameTests {

using namespace penvarro;
using namespace penvarro::detail;
using platform::FileURL;
using Outcome = TitleCommitResult::Outcome;

namespace {

// Adapts the file move to the two-URL form commitTitle expects. The move refuses an existing
// target, and the numbering tests depend on that.
TitleRenameFunction realMove() {
    return [](const FileURL& from, const FileURL& to) {
        return platform::FileMove::moveNoReplace(from.path(), to.path());
    };
}

} // namespace

TEST(DocumentTitleNameTests, NameCleaningTable) {
    struct Case {
        std::string typed;
        std::string name;
    };
    // Spaces and line breaks at the ends go first and the rest is replaced afterwards, so "\n Plan
    // \t" gives "Plan" without dashes. Inside the name each slash, colon or control character
    // becomes one dash, so "\r\n" gives two, and runs of spaces shrink to one. Names that come out
    // empty or as one or two dots become "Untitled", while three dots are an ordinary name. The
    // literal with \x7f is split because the b after it would otherwise be read as part of the hex
    // escape.
    const Case cases[] = {
        {"  My: notes/plan  ", "My- notes-plan"},
        {"   ", "Untitled"},
        {"", "Untitled"},
        {".", "Untitled"},
        {"..", "Untitled"},
        {" . ", "Untitled"},
        {"a\tb", "a-b"},
        {"a\nb", "a-b"},
        {"a\r\nb", "a--b"},
        {"a\x7f"
         "b",
         "a-b"},
        {"a\u2028b", "a-b"},
        {"a   b", "a b"},
        {"a     b", "a b"},
        {"\n Plan \t", "Plan"},
        {"Café: Übersicht", "Café- Übersicht"},
        {"a\u00a0", "a"},
        {"...", "..."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(cleanedTitleName(c.typed), c.name) << "typed: [" << c.typed << "]";
    }
}

TEST(DocumentTitleNameTests, CleanedNamesAreNeverEmptyDotsSlashesOrControls) {
    // These inputs consist mostly of characters that must not reach a file name. The test checks
    // the rules on the result and not one exact spelling.
    const std::string hostile[] = {"/", "//", ":", "\x01", "../..", "\x1b[31m", " / ", "\t\t", "a/../b"};
    for (const auto& typed : hostile) {
        const auto name = cleanedTitleName(typed);
        EXPECT_FALSE(name.empty());
        EXPECT_NE(name, ".");
        EXPECT_NE(name, "..");
        EXPECT_EQ(name.find('/'), std::string::npos) << name;
        // Read as unsigned, because a byte above 0x7f could otherwise be negative and fail the
        // lower bound.
        for (unsigned char c : name) {
            EXPECT_GE(c, 0x20) << typed;
            EXPECT_NE(c, 0x7f) << typed;
        }
    }
}

TEST(DocumentTitleNameTests, TitleShownIsTheNameWithoutTheLastExtension) {
    EXPECT_EQ(titleForURL(FileURL("/d/Untitled.md")), "Untitled");
    // Only the last extension is taken off, so "tar" stays part of the title.
    EXPECT_EQ(titleForURL(FileURL("/d/report.tar.gz")), "report.tar");
    EXPECT_EQ(titleForURL(FileURL("/d/README")), "README");
    EXPECT_EQ(titleForURL(std::nullopt), "");
}

TEST(DocumentTitleNameTests, CommitRenamesTheFileOnDisk) {
    test::TempDir dir;
    const auto untitled = dir.write("Untitled.md", "text");
    // The typed title has no extension; the result gets ".md" from the old file.
    const auto result = commitTitle(FileURL(untitled), "  My: notes/plan  ", realMove());
    EXPECT_EQ(result.outcome, Outcome::renamed);
    EXPECT_EQ(result.to, FileURL(dir / "My- notes-plan.md"));
    EXPECT_EQ(result.title, "My- notes-plan");
    EXPECT_FALSE(std::filesystem::exists(untitled));
    EXPECT_EQ(test::readFile(dir / "My- notes-plan.md"), "text");
}

TEST(DocumentTitleNameTests, ANameThatCleansUpToTheCurrentOneRenamesNothing) {
    test::TempDir dir;
    const auto untitled = dir.write("Untitled.md", "");
    int calls = 0;
    // Reports success without moving anything, so a call made by mistake would show both in the
    // count and in the outcome.
    auto counting = [&](const FileURL&, const FileURL&) -> platform::Result<void, platform::FileSystemError> {
        ++calls;
        return {};
    };
    // The blank and dotted entries are cleaned to "Untitled", which is already the file's title,
    // so the move function is not called.
    for (const char* typed : {"   ", ".", "..", "  Untitled ", "Untitled"}) {
        const auto result = commitTitle(FileURL(untitled), typed, counting);
        EXPECT_EQ(result.outcome, Outcome::unchanged) << typed;
        EXPECT_EQ(result.to, FileURL(untitled));
        EXPECT_EQ(result.title, "Untitled");
    }
    EXPECT_EQ(calls, 0);
    // Without a URL there is no file to rename, and the commit ends before the move function is
    // reached.
    EXPECT_EQ(commitTitle(std::nullopt, "Plan", counting).outcome, Outcome::noURL);
    EXPECT_EQ(calls, 0);
}

TEST(DocumentTitleNameTests, ExtensionsAreKeptOrStayAbsent) {
    test::TempDir dir;
    const auto report = dir.write("report.tar.gz", "z");
    auto result = commitTitle(FileURL(report), "x", realMove());
    EXPECT_EQ(result.outcome, Outcome::renamed);
    // The shown title was "report.tar", and that whole part is replaced. Only ".gz" is carried
    // over.
    EXPECT_EQ(result.to, FileURL(dir / "x.gz"));
    EXPECT_EQ(result.title, "x");

    const auto plain = dir.write("notes", "n");
    // A file without an extension does not gain one.
    result = commitTitle(FileURL(plain), "ideas", realMove());
    EXPECT_EQ(result.outcome, Outcome::renamed);
    EXPECT_EQ(result.to, FileURL(dir / "ideas"));
    EXPECT_TRUE(std::filesystem::exists(dir / "ideas"));
}

TEST(DocumentTitleNameTests, ATakenNameTakesTheNextFreeNumber) {
    test::TempDir dir;
    dir.write("Notes.md", "theirs");
    dir.write("Notes 2.md", "theirs too");
    const auto mine = dir.write("Untitled.md", "mine");
    // "Notes" and "Notes 2" are both taken, so the numbering, which starts at 2, arrives at 3. The
    // returned title carries the number too, so that it matches the file on disk.
    const auto result = commitTitle(FileURL(mine), "Notes", realMove());
    EXPECT_EQ(result.outcome, Outcome::renamed);
    EXPECT_EQ(result.to, FileURL(dir / "Notes 3.md"));
    EXPECT_EQ(result.title, "Notes 3");
    EXPECT_EQ(test::readFile(dir / "Notes.md"), "theirs");
    EXPECT_EQ(test::readFile(dir / "Notes 2.md"), "theirs too");
    EXPECT_EQ(test::readFile(dir / "Notes 3.md"), "mine");
}

TEST(DocumentTitleNameTests, ANameTakenBetweenTheCheckAndTheMoveIsNotOverwritten) {
    test::TempDir dir;
    const auto mine = dir.write("Untitled.md", "mine");
    bool raced = false;
    auto racing = [&](const FileURL& from, const FileURL& to) {
        // The rival file is written on the first attempt only. Writing one each time would take
        // every numbered name as well, and the commit would end in a failure.
        if (!raced) {
            raced = true;
            dir.write(to.lastPathComponent(), "another program");
        }
        // The first call now meets the rival "Plan.md" and is refused. The commit must treat that
        // as a taken name and go on to "Plan 2.md".
        return platform::FileMove::moveNoReplace(from.path(), to.path());
    };
    const auto result = commitTitle(FileURL(mine), "Plan", racing);
    EXPECT_EQ(result.outcome, Outcome::renamed);
    EXPECT_EQ(result.to, FileURL(dir / "Plan 2.md"));
    EXPECT_EQ(test::readFile(dir / "Plan.md"), "another program");
    EXPECT_EQ(test::readFile(dir / "Plan 2.md"), "mine");
}

TEST(DocumentTitleNameTests, FailuresKeepTheOldNameAndTheFile) {
    test::TempDir dir;
    const auto mine = dir.write("Untitled.md", "mine");
    // A name longer than the file system allows.
    auto result = commitTitle(FileURL(mine), std::string(300, 'n'), realMove());
    EXPECT_EQ(result.outcome, Outcome::failed);
    EXPECT_EQ(result.title, "Untitled");
    ASSERT_TRUE(result.error.has_value());
    // 300 characters exceed the usual limit of 255 for one name. The system's error code is passed
    // on, so the caller can tell why the rename failed.
    EXPECT_EQ(result.error->code, ENAMETOOLONG);
    EXPECT_EQ(test::readFile(mine), "mine");
    // Exactly one entry is left, so the failed attempt leaves no partial or temporary file behind.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(dir.path()), std::filesystem::directory_iterator()), 1);

    // The file vanished meanwhile.
    std::filesystem::remove(mine);
    result = commitTitle(FileURL(mine), "Plan", realMove());
    // A missing source is an error of its own kind and not a taken name, so no other name can
    // help.
    EXPECT_EQ(result.outcome, Outcome::failed);
    EXPECT_FALSE(std::filesystem::exists(dir / "Plan.md"));

    // A name always taken: a few tries, then a failure.
    dir.write("Untitled.md", "again");
    int tries = 0;
    // Nothing named "Plan" exists on disk; only the move function claims so. A check of the
    // directory alone would therefore never see the clash.
    auto alwaysTaken = [&](const FileURL&, const FileURL& to) -> platform::Result<void, platform::FileSystemError> {
        ++tries;
        return platform::failure(platform::FileSystemError{EEXIST, "move", to.path()});
    };
    result = commitTitle(FileURL(dir / "Untitled.md"), "Plan", alwaysTaken);
    EXPECT_EQ(result.outcome, Outcome::failed);
    // The limit on attempts is what ends the loop, since each new number is refused as well.
    EXPECT_EQ(tries, titleRenameAttempts);
}

TEST(DocumentTitleKeyTests, ReturnCommitsOnceAndItsEndOfEditingDoesNot) {
    const auto first = model::UUID::random();
    TitleEditKeys keys(first);
    keys.beginEditing();
    // True tells the caller to commit now. After that the other events answer false until settle()
    // marks the end of the turn, so one Return does not rename twice.
    EXPECT_TRUE(keys.submit());
    EXPECT_FALSE(keys.submit());     // a second Return in the same turn
    EXPECT_FALSE(keys.cancel());     // an Escape in the same turn
    EXPECT_FALSE(keys.endEditing()); // the end of editing the Return caused
    keys.settle();
    EXPECT_TRUE(keys.endEditing()); // a later focus loss commits again
}

TEST(DocumentTitleKeyTests, EscapeSuppressesTheCommitOfItsEndOfEditing) {
    TitleEditKeys keys(model::UUID::random());
    keys.beginEditing();
    EXPECT_TRUE(keys.cancel());
    // After an Escape neither a Return nor the loss of focus may commit, or the text just given up
    // would become the file's name.
    EXPECT_FALSE(keys.submit());
    EXPECT_FALSE(keys.endEditing());
    keys.settle();
    // A new edit clears a suppression that no end of editing consumed.
    EXPECT_TRUE(keys.cancel());
    keys.settle();
    keys.beginEditing();
    EXPECT_TRUE(keys.endEditing());
}

TEST(DocumentTitleKeyTests, FocusLeavingCommits) {
    TitleEditKeys keys(model::UUID::random());
    keys.beginEditing();
    EXPECT_TRUE(keys.endEditing());
    // The keys do not remember that a commit was made. A repeat does no renaming, because
    // commitTitle answers unchanged for the current name.
    EXPECT_TRUE(keys.endEditing());
}

TEST(DocumentTitleKeyTests, EachEditTokenStartsOneEditAndTheFirstNone) {
    const auto first = model::UUID::random();
    TitleEditKeys keys(first);
    // The token given at construction counts as already taken, so a title that has just appeared
    // does not start an edit by itself.
    EXPECT_FALSE(keys.takeEditToken(first));
    const auto second = model::UUID::random();
    EXPECT_TRUE(keys.takeEditToken(second));
    // Taking a token uses it up, so seeing the same one again does not reopen the edit.
    EXPECT_FALSE(keys.takeEditToken(second));
}

TEST(DocumentTitleNameTests, FontFamiliesFallBackThroughTheList) {
    using model::EditorFontChoice;
    EXPECT_EQ(titleFontFamily(EditorFontChoice::charter, {"DejaVu Sans", "Georgia"}), "Georgia");
    // Installed names match in any letter case and come back as installed. The choice's own order
    // decides, so this family wins over Georgia.
    EXPECT_EQ(titleFontFamily(EditorFontChoice::charter, {"iowan old style", "Georgia"}), "iowan old style");
    EXPECT_EQ(titleFontFamily(EditorFontChoice::palatino, {"DejaVu Sans"}), std::nullopt);
    // The system choice names no family, even when a likely one is installed.
    EXPECT_EQ(titleFontFamily(EditorFontChoice::system, {"Helvetica"}), std::nullopt);
    EXPECT_EQ(titleFontFamilies(EditorFontChoice::newYork), (std::vector<std::string>{"New York", "Georgia"}));
}

// The title is drawn in the family the text is: a picked family as installed, and an older
// choice none of whose own families is here in what the editor draws it with.
TEST(DocumentTitleNameTests, TheTitleFollowsAPickedFamilyAndWhatAnOlderChoiceIsDrawnWith) {
    using model::EditorFontChoice;
    using model::EditorFontPreference;
    const std::vector<std::string> installed = {"DejaVu Sans", "DejaVu Serif", "Georgia"};
    // Stands in for asking the editor which font it really draws. The longer "sans-serif" is
    // searched for, because "serif" alone is contained in both.
    const auto drawn = [](std::string_view stack) -> std::string {
        return stack.find("sans-serif") != std::string_view::npos ? "DejaVu Sans" : "DejaVu Serif";
    };
    struct Case {
        EditorFontPreference preference;
        std::optional<std::string> family;
    };
    // A picked family that is not installed gives nothing, without asking what is drawn. Charter
    // finds Georgia in its own list, while Palatino and Helvetica Neue find none of theirs and
    // take the drawn family. The app default is also answered by what is drawn, and the system
    // choice stays empty.
    const std::vector<Case> cases = {
        {EditorFontPreference::family("DejaVu Serif"), "DejaVu Serif"},
        {EditorFontPreference::family("dejavu serif"), "DejaVu Serif"},
        {EditorFontPreference::family("Uninstalled Sans"), std::nullopt},
        {EditorFontPreference::custom(EditorFontChoice::charter), "Georgia"},
        {EditorFontPreference::custom(EditorFontChoice::palatino), "DejaVu Serif"},
        {EditorFontPreference::custom(EditorFontChoice::helveticaNeue), "DejaVu Sans"},
        {EditorFontPreference::appDefault(), "DejaVu Sans"},
        {EditorFontPreference::custom(EditorFontChoice::system), std::nullopt},
    };
    for (const auto& [preference, family] : cases)
        EXPECT_EQ(titleFontFamily(preference, installed, drawn), family) << preference.toJSON().dump();
    // Nothing drawn known: the bold default font.
    EXPECT_EQ(titleFontFamily(EditorFontPreference::custom(EditorFontChoice::palatino), installed,
                              [](std::string_view) { return std::string(); }),
              std::nullopt);
}

TEST(DocumentTitleNameTests, CaretColourFollowsTheAppearance) {
    // The lighter blue belongs to true and the darker one to false.
    EXPECT_EQ(titleCaretColor(true), (TitleRGB{139, 191, 255}));
    EXPECT_EQ(titleCaretColor(false), (TitleRGB{42, 96, 209}));
}

} // namespace documentTitleNameTests
