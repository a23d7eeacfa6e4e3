/*
 * Drives a document through opening, editing, saving and reverting on real files, and checks that
 * four things stay in step: the buffer, the saved content, the save state (encoding and line
 * ending) and the recorded modification date. Text inside the document uses LF, while the line
 * ending read from the file is kept aside and put back on save. Smaller cases cover in-place save
 * detection, private snapshot files and path diagnostics. The last two tests place another write
 * between a read and the step that follows it, then run the main loop until the document shows the
 * newer text.
 */
#include "PenvarroDocumentTestSupport.h"

#include <fcntl.h>
#include <sys/stat.h>

#include "documents/PathDiagnostics.h"
#include "documents/FileBytes.h"
#include "documents/SnapshotTemporaryFile.h"
#include "ModificationDateOnDisk.h"

namespace penvarroDocumentTests {

using namespace penvarro::documents;
using namespace penvarro::documents::testing;
using penvarro::platform::DocumentChange;
using penvarro::platform::SaveOperation;
using penvarro::test::runMainLoopUntil;

using PenvarroDocumentTests = DocumentFixture;

TEST_F(PenvarroDocumentTests, NewDocumentIsEmptyUtf8WithLf) {
    auto document = PenvarroDocument::create(services());
    EXPECT_FALSE(document->hasFileURL());
    EXPECT_EQ(document->savedContent(), "");
    EXPECT_EQ(document->textFileSaveState().snapshot(),
              (TextFileSaveStateSnapshot{FileEncoding::utf8(), LineEnding::lf}));
    EXPECT_TRUE(document->contentMatchesSavedContent());
    // Setting the buffer directly is enough to break the match, since the text itself is compared.
    document->contentBuffer().setContent("x");
    EXPECT_FALSE(document->contentMatchesSavedContent());
}

TEST_F(PenvarroDocumentTests, ApplyLoadedContentWithoutLineEndingKeepsTheSaveState) {
    auto document = open(dir.write("a.md", "one\r\ntwo"));
    ASSERT_EQ(document->textFileSaveState().snapshot().lineEnding, LineEnding::crlf);
    edit(*document, "one\ntwo!");
    // Saving first fills the last-save record, so the later checks that it was cleared prove
    // something.
    ASSERT_TRUE(save(*document, SaveReason::manualSave));
    ASSERT_TRUE(internals(document).lastSavedContent());

    FileEncoding latin1;
    latin1.encoding = StringEncoding::isoLatin1;
    // With no line ending given, the whole save state stays, so the Latin-1 encoding passed here
    // is ignored as well and the document remains UTF-8 with CRLF.
    document->applyLoadedContent("other", latin1, std::nullopt);
    EXPECT_EQ(document->textFileSaveState().snapshot(),
              (TextFileSaveStateSnapshot{FileEncoding::utf8(), LineEnding::crlf}));
    EXPECT_EQ(document->savedContent(), "other");
    // Loaded text is not this document's own write, so the record of its last save is dropped
    // while the file's modification date is still taken from disk.
    EXPECT_FALSE(internals(document).lastSavedContent());
    EXPECT_FALSE(internals(document).lastSavedModDate());
    EXPECT_EQ(*document->fileModificationDate(), penvarro::test::modificationDateOnDisk(document->fileURL()));
}

TEST_F(PenvarroDocumentTests, ASaveRecordsTheWrittenTextAsSaved) {
    auto path = dir.write("a.md", "one");
    auto document = open(path);
    edit(*document, "written");
    ASSERT_TRUE(save(*document, SaveReason::manualSave));
    EXPECT_EQ(document->savedContent(), "written");
    EXPECT_TRUE(document->contentMatchesSavedContent());
    EXPECT_EQ(internals(document).lastSavedContent(), "written");
    EXPECT_EQ(internals(document).lastSavedModDate(), document->fileModificationDate());
    EXPECT_EQ(*document->fileModificationDate(), penvarro::test::modificationDateOnDisk(FileURL(path)));
}

TEST_F(PenvarroDocumentTests, EqualLengthTextsThatDifferDoNotMatch) {
    auto document = open(dir.write("a.md", "abc"));
    // Both texts are three bytes long, so a comparison by length alone would wrongly report a
    // match.
    document->contentBuffer().setContent("abd");
    EXPECT_FALSE(document->contentMatchesSavedContent());
}

TEST_F(PenvarroDocumentTests, InPlaceSaveNeedsTheSameFileAndAnInPlaceOperation) {
    auto document = open(dir.write("a.md", "abc"));
    FileURL same(document->fileURL().path());
    // The test does not create the directory x, so the two spellings have to match without walking
    // through it on disk.
    FileURL sameThroughDots((dir.path() / "x" / ".." / "a.md").string());
    EXPECT_TRUE(internals(document).isInPlaceSave(same, SaveOperation::save));
    EXPECT_TRUE(internals(document).isInPlaceSave(sameThroughDots, SaveOperation::autosaveInPlace));
    // The operation counts as well as the path: saveAs onto the very same file is not in place.
    EXPECT_FALSE(internals(document).isInPlaceSave(same, SaveOperation::saveAs));
    EXPECT_FALSE(internals(document).isInPlaceSave(FileURL(dir / "b.md"), SaveOperation::save));
    EXPECT_FALSE(internals(PenvarroDocument::create(services())).isInPlaceSave(same, SaveOperation::save));
}

TEST_F(PenvarroDocumentTests, RevertReadsTheFileOrChangesNothing) {
    auto path = dir.write("a.md", "one");
    auto document = open(path);
    edit(*document, "local");
    std::string externalText;
    document->onExternalChange = [&](const std::string& text) { externalText = text; };

    // A failed read must leave the buffer, the saved content and the callback untouched, so the
    // unsaved "local" survives.
    ASSERT_FALSE(penvarro::platform::runBlocking(document->revertToContentsOfURL(FileURL(dir / "missing.md"))));
    EXPECT_EQ(*document->contentBuffer().sharedContent(), "local");
    EXPECT_EQ(document->savedContent(), "one");
    EXPECT_EQ(externalText, "");

    tick();
    // The first version had no line break and this one has CRLF, so the revert has to update the
    // line ending and also hand LF text to the buffer and the callback.
    dir.write("a.md", "disk\r\ntext");
    ASSERT_TRUE(penvarro::platform::runBlocking(document->revertToContentsOfURL(document->fileURL())));
    EXPECT_EQ(*document->contentBuffer().sharedContent(), "disk\ntext");
    EXPECT_EQ(document->savedContent(), "disk\ntext");
    EXPECT_EQ(document->textFileSaveState().snapshot().lineEnding, LineEnding::crlf);
    EXPECT_EQ(externalText, "disk\ntext");
    EXPECT_EQ(*document->fileModificationDate(), penvarro::test::modificationDateOnDisk(document->fileURL()));
}

TEST_F(PenvarroDocumentTests, ASaveEncodesWithTheSaveState) {
    auto path = dir.write("a.md", "a\r\nb");
    auto document = open(path);
    // The edit holds only LF; the CRLF found when the file was opened turns "x\ny" into "x\r\ny"
    // on disk.
    edit(*document, "x\ny");
    ASSERT_TRUE(save(*document, SaveReason::manualSave));
    EXPECT_EQ(penvarro::test::readFile(path), "x\r\ny");
}

TEST_F(PenvarroDocumentTests, DocumentTypeComesFromTheFile) {
    EXPECT_EQ(documentTypeIdentifier(FileURL(dir.write("a.txt", "plain"))), "text/plain");
    EXPECT_EQ(documentTypeIdentifier(FileURL()), "text/plain");
}

TEST_F(PenvarroDocumentTests, SnapshotFilesArePrivateAndRemovedAfterUse) {
    auto file = SnapshotTemporaryFile::create("local text", dir.path());
    ASSERT_TRUE(file);
    struct stat st {};
    // lstat does not follow links, so the mode checked belongs to the entry itself; the 0777 mask
    // drops the file type bits and leaves owner read and write only.
    ASSERT_EQ(::lstat(file->path().c_str(), &st), 0);
    EXPECT_EQ(st.st_mode & 0777, 0600u);
    EXPECT_EQ(penvarro::test::readFile(file->path()), "local text");
    // The path is copied because reset() destroys the object that holds it.
    auto path = file->path();
    file.reset();
    EXPECT_FALSE(std::filesystem::exists(path)) << "removed when done";

    versions->stageSnapshot("kept", FileURL(dir / "a.md"));
    ASSERT_EQ(versions->snapshots().size(), 1u);
    EXPECT_TRUE(versions->snapshots()[0].stagedPrivately);
}

TEST_F(PenvarroDocumentTests, PathDescriptionHasNoPath) {
    auto data = describePathForDiagnostics(FileURL("/home/someone/notes/a.md"), "document");
    ASSERT_EQ(data.size(), 3u);
    // The second argument, "document", becomes the prefix of the keys, and the fingerprint stands
    // in for the path.
    EXPECT_EQ(std::get<std::string>(data["documentFingerprint"]), pathFingerprint("/home/someone/notes/a.md"));
    EXPECT_EQ(std::get<std::string>(data["documentFingerprint"]).size(), 16u);
    // The root counts as one level: "/", home, someone, notes and a.md make 5.
    EXPECT_EQ(std::get<std::int64_t>(data["documentDepth"]), 5);
    EXPECT_EQ(pathFingerprint(""), "cbf29ce484222325");
}

// ---- a write landing right after the document read the file ----

TEST_F(PenvarroDocumentTests, WriteRightAfterARevertsReadIsStillNoticed) {
    auto path = dir.write("a.md", "one");
    auto document = open(path);
    tick();
    dir.write("a.md", "two");
    std::atomic<bool> wrote{false};
    // Another program's write lands between the revert's read and whatever the revert does next.
    setAfterFileReadHookForTesting([&](const std::string& read) {
        // exchange returns the old value, so only the first read of this path triggers the write,
        // even if the hook is called again.
        if (read == path.string() && !wrote.exchange(true)) {
            tick();
            writeFromOtherThread(path, "three");
        }
    });
    auto reverted = penvarro::platform::runBlocking(document->revertToContentsOfURL(document->fileURL()));
    // The hook captures locals by reference and a failing ASSERT returns from the test at once, so
    // it is removed before the first assertion.
    setAfterFileReadHookForTesting(nullptr);
    ASSERT_TRUE(reverted);
    ASSERT_TRUE(wrote);
    // The revert delivers what it read, although the file already holds "three" by now.
    EXPECT_EQ(*document->contentBuffer().sharedContent(), "two");
    // The clean document takes the newer text once the write's notice is looked at.
    EXPECT_TRUE(runMainLoopUntil([&] { return *document->contentBuffer().sharedContent() == "three"; }, 5s))
        << "the document kept showing the text the write replaced";
    EXPECT_EQ(document->savedContent(), "three");
}

TEST_F(PenvarroDocumentTests, WriteBetweenTheCallersReadAndApplyingItIsStillNoticed) {
    auto path = dir.write("a.md", "one");
    auto document = PenvarroDocument::create(services());
    FileURL url(path);
    document->setFileURL(url);
    auto read = readTextFile(url);
    ASSERT_TRUE(read);
    tick();
    // The file changes after the caller's read but before the document is told about it, so the
    // date on disk by then belongs to "two" and not to the text being applied.
    writeFromOtherThread(path, "two");
    // The buffer gets the same text that is then applied as saved, which leaves the document clean
    // and free to take the newer text.
    document->contentBuffer().setContent(read->content);
    document->applyLoadedContent(read->content, read->encoding, read->lineEnding);
    EXPECT_TRUE(runMainLoopUntil([&] { return *document->contentBuffer().sharedContent() == "two"; }, 5s))
        << "the document kept showing the text the write replaced";
}

} // namespace penvarroDocumentTests
