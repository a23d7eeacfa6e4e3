/*
 * Runs the export command's inner step to its end against a scripted editor, then checks the
 * destination folder, the alerts and the telemetry. The editor supplies the PDF text, a failure or
 * a list of left out pictures, so each test picks its outcome before it calls `exportTo`. The old
 * PDF must survive a failed export, and no temporary file may stay behind in either case.
 */
#include "MenuActionsTestSupport.h"

#include <sys/stat.h>

namespace menuActionsPDFExportTests {

using namespace penvarro;
using namespace penvarro::app;
using namespace penvarro::app::testing;
using platform::FileURL;

namespace {

struct MenuActionsPDFExportTests : MenuActionsFixture {
    // Blocks until the export coroutine has ended, so the checks can follow at once. Any alert
    // answer has to be queued before this call. The alert's window is whatever `current` holds,
    // null unless the test set it.
    void exportTo(const fs::path& destination, std::shared_ptr<MenuEditorTarget> target) {
        platform::runBlocking(
            MenuActionsTestAccess::runPDFExport(actions->file(), std::move(target), FileURL(destination), current));
    }
    static ino_t inode(const fs::path& path) {
        // Zeroed first, so a failed stat records a test failure and yields 0 instead of an
        // indeterminate number.
        struct stat info {};
        EXPECT_EQ(::stat(path.c_str(), &info), 0) << path;
        return info.st_ino;
    }
    // Names in `folder` other than `keep`.
    static std::vector<std::string> othersIn(const fs::path& folder, const std::string& keep) {
        std::vector<std::string> names;
        // Looks at one level only and in no set order, so compare the result with an empty list or
        // a single name.
        for (const auto& entry : fs::directory_iterator(folder)) {
            if (entry.path().filename() != keep) names.push_back(entry.path().filename().string());
        }
        return names;
    }
};

TEST_F(MenuActionsPDFExportTests, ASuccessfulExportReplacesTheOldPDFAtomically) {
    fs::create_directories(root / "out");
    const fs::path pdf = tmp.write("out/Notes.pdf", "%PDF-1.4 old");
    const ino_t before = inode(pdf);
    auto target = std::make_shared<TestEditor>();

    exportTo(pdf, target);

    EXPECT_EQ(test::readFile(pdf), "%PDF-1.4 new");
    // The numbers must differ if the new file was made while the old one still existed, since two
    // files present on one file system cannot share an inode.
    EXPECT_NE(inode(pdf), before) << "a new file renamed over the old one, never the old one rewritten";
    EXPECT_TRUE(othersIn(root / "out", "Notes.pdf").empty()) << "no temporary file is left";
    EXPECT_TRUE(alerts->alerts().empty());
    EXPECT_TRUE(events.empty());
}

TEST_F(MenuActionsPDFExportTests, AFailureShowsTheFileAndTheReasonAndLeavesTheOldPDF) {
    fs::create_directories(root / "out");
    const fs::path pdf = tmp.write("out/Notes.pdf", "%PDF-1.4 old");
    // Serves twice: as the parent that is no folder in the third case, and as the one other name
    // each case expects in `out`. That also shows the missing folder is not created.
    tmp.write("out/file", "not a folder");
    current = addWindow(item("Notes.md"));

    struct Case {
        const char* name;
        fs::path destination;
        std::optional<std::string> exportFailure;
        std::string reasonPart;
    };
    // The first case fails while rendering. The other two render normally and fail on the
    // destination, where the reason's wording is left open and only has to be non-empty.
    const Case cases[] = {
        {"the export fails", pdf, "PDF export is not available.", "PDF export is not available."},
        {"the folder does not exist", root / "out/missing/Notes.pdf", std::nullopt, ""},
        {"the folder is a file", root / "out/file/Notes.pdf", std::nullopt, ""},
    };
    for (const auto& c : cases) {
        auto target = std::make_shared<TestEditor>();
        target->exportFailure = c.exportFailure;
        // The presenter keeps the alerts of earlier cases, so each case counts from here.
        const std::size_t shown = alerts->alerts().size();
        alerts->queueAnswer(documents::alertFirstButton);

        exportTo(c.destination, target);

        ASSERT_EQ(alerts->alerts().size(), shown + 1) << c.name;
        const auto& alert = alerts->alerts().back();
        EXPECT_NE(alert.messageText.find("“Notes.pdf”"), std::string::npos) << c.name << ": " << alert.messageText;
        EXPECT_FALSE(alert.informativeText.empty()) << c.name;
        if (!c.reasonPart.empty()) {
            EXPECT_NE(alert.informativeText.find(c.reasonPart), std::string::npos) << c.name;
        }
        EXPECT_EQ(alert.buttons, (std::vector<std::string>{"OK"})) << c.name;
        EXPECT_EQ(alert.window, std::dynamic_pointer_cast<platform::DocumentWindowController>(current)) << c.name;
        EXPECT_EQ(test::readFile(pdf), "%PDF-1.4 old") << c.name;
        EXPECT_EQ(othersIn(root / "out", "Notes.pdf"), (std::vector<std::string>{"file"}))
            << c.name << ": no temporary file";
    }
    EXPECT_TRUE(events.empty()) << "a failed export sends no event";
}

// Pictures the page had to leave out: the PDF is written all the same, and the window says which
// and why.
TEST_F(MenuActionsPDFExportTests, PicturesLeftOutAreNamedInTheWindowOnceThePDFIsWritten) {
    fs::create_directories(root / "out");
    const fs::path pdf = root / "out/Notes.pdf";
    current = addWindow(item("Notes.md"));
    auto target = std::make_shared<TestEditor>();
    // The alert must give one line for each picture in this order, with the reason code turned
    // into a sentence: "tooLarge" becomes "it is too large to show."
    target->leftOut = {{"photo.webp", "tooLarge"}, {"gone.png", "notFound"}};
    alerts->queueAnswer(documents::alertFirstButton);

    exportTo(pdf, target);

    EXPECT_EQ(test::readFile(pdf), "%PDF-1.4 new");
    ASSERT_EQ(alerts->alerts().size(), 1u);
    const auto& alert = alerts->alerts().back();
    EXPECT_EQ(alert.messageText, "The PDF \u201CNotes.pdf\u201D was exported without 2 pictures.");
    EXPECT_EQ(alert.informativeText, "\u201Cphoto.webp\u201D: it is too large to show.\n\u201Cgone.png\u201D: it was "
                                     "not found, or is not a picture Penvarro can read.");
    EXPECT_EQ(alert.window, std::dynamic_pointer_cast<platform::DocumentWindowController>(current));
}

// A null editor must end in an alert, not a crash, and must not leave even an empty file at the
// destination.
TEST_F(MenuActionsPDFExportTests, AnExportWithoutAnEditorIsReportedToo) {
    alerts->queueAnswer(documents::alertFirstButton);
    exportTo(root / "Untitled.pdf", nullptr);
    ASSERT_EQ(alerts->alerts().size(), 1u);
    EXPECT_FALSE(fs::exists(root / "Untitled.pdf"));
}

} // namespace

} // namespace menuActionsPDFExportTests
