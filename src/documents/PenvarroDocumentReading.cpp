// Reading a document's text: the text a window's read brings, and Revert to Saved.

#include "documents/PenvarroDocument.h"

#include <sys/stat.h>
namespace penvarro::documents {

using platform::FileModificationDate;
using platform::FileURL;
using platform::SaveOperation;
using platform::Task;

void PenvarroDocument::applyLoadedContent(const std::string& content, const std::optional<FileEncoding>& encoding,
                                          const std::optional<LineEnding>& lineEnding) {
    applyLoadedText(std::make_shared<const std::string>(content), encoding, lineEnding);
    // Which version of the file `content` came from is unknown: a write may have landed since
    // the caller read it. The date is taken, but not the version itself, so the next look at
    // the disk compares the text instead of taking the file as seen.
    coordinator_->noteRead(watchedFile(), std::nullopt);
}

bool PenvarroDocument::isSymbolicLink(const FileURL& url) {
    struct stat info {};
    return ::lstat(url.path().c_str(), &info) == 0 && S_ISLNK(info.st_mode);
}

void PenvarroDocument::applyLoadedContent(const TextFileAndState& loaded, std::shared_ptr<const std::string> shared) {
    if (!shared) shared = std::make_shared<const std::string>(loaded.read.content);
    applyLoadedText(std::move(shared), loaded.read.encoding, loaded.read.lineEnding);
    fileFidelity_ = loaded.fidelity;
    coordinator_->noteRead(watchedFile(), loaded.signature);
}

void PenvarroDocument::applyLoadedText(std::shared_ptr<const std::string> content,
                                       const std::optional<FileEncoding>& encoding,
                                       const std::optional<LineEnding>& lineEnding) {
    if (encoding && lineEnding) textFileSaveState_->set(*encoding, *lineEnding);
    fileWasLink_ = hasFileURL() && isSymbolicLink(fileURL());
    savedContent_ = std::move(content);
    coordinator_->noteRead(std::nullopt, std::nullopt);
}

platform::Task<platform::Result<void, FileError>> PenvarroDocument::revertToContentsOfURL(FileURL url) {
    auto keepAlive = self();
    const std::uint64_t generation = ++revertGeneration_;
    // Read on the background pool: a long file takes a while, and the window stays live. The
    // state recorded is the one of the version read (from the same descriptor): a write
    // landing right after the read is then still seen as a change, not taken as known.
    auto reading = platform::runInBackground(
        [url, encoding = textFileSaveState_->snapshot().encoding] { return readTextFileAndState(url, encoding); });
    auto loaded = co_await std::move(reading);
    // A later revert, or the document's close (another file shown in its window), took over.
    if (generation != revertGeneration_ || isClosed()) co_return platform::Result<void, FileError>{};
    if (!loaded) co_return platform::failure(loaded.error());
    applyRevert(std::move(*loaded));
    co_return platform::Result<void, FileError>{};
}

void PenvarroDocument::applyRevert(TextFileAndState loaded) {
    fileWasLink_ = isSymbolicLink(fileURL());
    fileFidelity_ = loaded.fidelity;
    auto& read = loaded.read;
    auto text = std::make_shared<const std::string>(std::move(read.content));
    replaceTextWithSaved(text);
    textFileSaveState_->set(read.encoding, read.lineEnding);
    coordinator_->noteRead(fileURL(), loaded.signature);
    syncJournal();
    if (onExternalChange) onExternalChange(*text);
}

void PenvarroDocument::takeTextFromDisk(const TextFileReadResult& read, const FileURL& url) {
    if (services_.versionHistory) services_.versionHistory->stageSnapshot(*contentBuffer_->sharedContent(), url);
    // The text now is what the file holds, link or not, and the user saw it come in.
    fileWasLink_ = isSymbolicLink(url);
    replaceTextWithSaved(std::make_shared<const std::string>(read.content));
    textFileSaveState_->set(read.encoding, read.lineEnding);
}

void PenvarroDocument::announceReloadedText() {
    // Held here: a callback may replace the saved text while it reads this one.
    auto text = savedContent_;
    if (onExternalChange) onExternalChange(*text);
}

void PenvarroDocument::replaceTextWithSaved(std::shared_ptr<const std::string> text) {
    savedContent_ = text;
    contentBuffer_->setSharedContent(std::move(text));
    discardJournalEntry();
}

} // namespace penvarro::documents
