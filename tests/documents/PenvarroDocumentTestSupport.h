#pragma once

#include <gtest/gtest.h>

#include <mutex>
#include <thread>

#include "TestSupport.h"
#include "documents/DefaultAtomicDocumentFileReplacer.h"
#include "documents/DefaultInPlaceDocumentFileWriter.h"
#include "documents/PenvarroDocument.h"
#include "ScriptedAlertPresenter.h"
#include "ScriptedVersionHistoryService.h"
#include "documents/TextFileReader.h"

namespace penvarro::documents {

// The document's internal steps, for the tests that pin them down.
struct PenvarroDocumentTestAccess {
    PenvarroDocument& document;
    std::optional<std::string> lastSavedContent() const {
        const auto& text = document.externalChangeCoordinator().lastSavedContent();
        if (!text) return std::nullopt;
        return *text;
    }
    const std::optional<platform::FileModificationDate>& lastSavedModDate() const {
        return document.externalChangeCoordinator().lastSavedModDate();
    }
    bool isInPlaceSave(const platform::FileURL& url, platform::SaveOperation operation) const {
        return document.isInPlaceSave(url, operation);
    }
    void presentedItemDidChange() { document.presentedItemDidChange(); }
    PenvarroDocument::ClosePromptTexts makeClosePromptAlert() const { return document.makeClosePromptAlert(); }
};

inline PenvarroDocumentTestAccess internals(PenvarroDocument& document) {
    return {document};
}
inline PenvarroDocumentTestAccess internals(const std::shared_ptr<PenvarroDocument>& document) {
    return {*document};
}

} // namespace penvarro::documents

namespace penvarro::documents::testing {

using namespace std::chrono_literals;
using platform::FileURL;

// A replacer that refuses like a folder the user may not write into, then defers to the real one.
struct DenyingReplacer : AtomicDocumentFileReplacing {
    bool deny = true;
    int calls = 0;
    platform::Result<void, FileError> replace(std::string_view bytes, const FileURL& url,
                                              const platform::FilePresenter* presenter) override {
        ++calls;
        if (deny) return platform::failure(FileError(EACCES, "rename", url.path()));
        return real.replace(bytes, url, presenter);
    }
    DefaultAtomicDocumentFileReplacer real;
};

// An in-place writer that fails as told, after writing part of the bytes when "after mutation".
struct FailingInPlaceWriter : InPlaceDocumentFileWriting {
    std::optional<InPlaceWriteFailure::Stage> failAt;
    int failuresLeft = 1;
    platform::Result<void, InPlaceWriteError> write(std::string_view bytes, const FileURL& url,
                                                    const platform::FilePresenter* presenter) override {
        if (failAt && failuresLeft > 0) {
            --failuresLeft;
            if (*failAt == InPlaceWriteFailure::Stage::afterMutation) {
                (void)real.write(bytes.substr(0, bytes.size() / 2), url, presenter);
                return platform::failure(
                    InPlaceWriteError(InPlaceWriteFailure::afterMutation(FileError(ENOSPC, "write", url.path()))));
            }
            return platform::failure(
                InPlaceWriteError(InPlaceWriteFailure::beforeMutation(FileError(EACCES, "open", url.path()))));
        }
        return real.write(bytes, url, presenter);
    }
    DefaultInPlaceDocumentFileWriter real;
};

struct DocumentFixture : ::testing::Test {
    test::TempDir dir;
    std::shared_ptr<ScriptedVersionHistoryService> versions = std::make_shared<ScriptedVersionHistoryService>();
    std::shared_ptr<ScriptedAlertPresenter> alerts = std::make_shared<ScriptedAlertPresenter>();
    std::mutex eventsLock;
    std::vector<std::pair<std::string, platform::TelemetryProperties>> events;
    std::vector<CapturedSaveError> capturedErrors;
    std::shared_ptr<DocumentFileWriter> writer;  // null: the program's writer
    std::shared_ptr<UnsavedTextJournal> journal; // null: nothing is kept
    std::chrono::milliseconds debounce = 50ms;
    std::chrono::milliseconds reconciliationTimeout = 30s;
    // Times the debounce and the timeout above; the main loop's clock when empty.
    ExternalChangeCoordinator::Sleep externalChangeSleep;
    // How long after the first change of a burst the journal writes its entry.
    std::chrono::milliseconds journalDelay = 50ms;

    PenvarroDocumentServices services() {
        PenvarroDocumentServices s;
        s.versionHistory = versions;
        s.alerts = alerts;
        s.captureTelemetry = [this](const std::string& name, const platform::TelemetryProperties& properties) {
            std::lock_guard guard(eventsLock);
            events.emplace_back(name, properties);
        };
        s.captureError = [this](const CapturedSaveError& error) { capturedErrors.push_back(error); };
        s.fileWriter = writer;
        s.journal = journal;
        s.journalDelay = journalDelay;
        s.debounceInterval = debounce;
        s.reconciliationTimeout = reconciliationTimeout;
        s.externalChangeSleep = externalChangeSleep;
        return s;
    }

    std::vector<std::string> eventNames() {
        std::lock_guard guard(eventsLock);
        std::vector<std::string> names;
        for (auto& e : events) names.push_back(e.first);
        return names;
    }

    // Opens the file the way the window's controller does: read, fill the buffer, apply.
    std::shared_ptr<PenvarroDocument> open(const std::filesystem::path& path) {
        auto document = PenvarroDocument::create(services());
        FileURL url(path);
        document->setFileURL(url);
        document->setFileType(documentTypeIdentifier(url));
        auto read = readTextFileAndState(url);
        if (read) {
            document->contentBuffer().setContent(read->read.content);
            document->applyLoadedContent(*read);
        } else {
            document->applyLoadedContent("", FileEncoding::utf8(), LineEnding::lf);
        }
        return document;
    }

    // What the editor does on a change: new text, document marked changed.
    static void edit(PenvarroDocument& document, const std::string& text) {
        document.contentBuffer().setContent(text);
        document.updateChangeCount(platform::DocumentChange::done);
    }

    static DocumentSaveResult save(PenvarroDocument& document, SaveReason reason) {
        return platform::runBlocking(document.save(reason));
    }

    // Writes as another program would, from another thread.
    static void writeFromOtherThread(const std::filesystem::path& path, const std::string& text) {
        std::thread([&] {
            FILE* f = std::fopen(path.c_str(), "wb");
            std::fwrite(text.data(), 1, text.size(), f);
            std::fclose(f);
        }).join();
    }

    // Lets the file's modification time move on between two writes.
    static void tick() { std::this_thread::sleep_for(15ms); }
};

} // namespace penvarro::documents::testing
