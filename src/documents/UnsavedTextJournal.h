#pragma once

// Keeps the text of edited documents safe from a crash: each document with unsaved changes has
// one entry in a private folder ($XDG_STATE_HOME/penvarro/unsaved, 0700; entries 0600), written
// atomically by a thread of the journal's own, so typing never waits for the disk. The user's
// files are never touched. The next start offers the entries back.
//
// An entry holds which document it is (the file's path, or an untitled document's identity and
// name), the text, its encoding and line ending, and the saved version the edits started from
// (size, modification time and a hash of its text), so that a restore can tell whether the file
// changed since.

#include <condition_variable>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "documents/DocumentContentBuffer.h"
#include "documents/FileEncoding.h"
#include "documents/LineEnding.h"
#include "platform/FileURL.h"

namespace penvarro::documents {

struct UnsavedTextEntry {
    // The document's file; none for an untitled document.
    std::optional<platform::FileURL> file;
    // An untitled document's identity (empty for a file).
    std::string untitledID;
    // The name the document had (the file's name, or the untitled document's title).
    std::string displayName;
    // The unsaved text (LF line breaks).
    std::shared_ptr<const std::string> text;
    // When recording, the text may come as the document's buffer holds it instead (`text` then
    // empty): the journal's thread writes it piece by piece, so the main thread never walks the
    // whole text and no whole UTF-8 copy of it is made.
    DocumentContentBuffer::Snapshot pendingText;
    FileEncoding encoding = FileEncoding::utf8();
    LineEnding lineEnding = LineEnding::lf;

    // The saved version the edits started from.
    struct Base {
        // -1 when the file did not exist (or the document is untitled).
        long long size = -1;
        long long mtimeSec = 0;
        long long mtimeNsec = 0;
        // SHA-256 (hex) of the saved text. Filled by the journal's thread from `savedText`.
        std::string textHash;
        friend bool operator==(const Base&, const Base&) = default;
    };
    Base base;
    // The saved text itself, when recording: hashed off the main thread, never stored.
    std::shared_ptr<const std::string> savedText;

    // The entry's key: derived from the file's path, or from the untitled identity.
    std::string key() const;
};

class UnsavedTextJournal {
public:
    // Entries live in `folder` (created 0700 on the first write).
    explicit UnsavedTextJournal(std::filesystem::path folder);
    // Finishes the queued writes, then stops the thread.
    ~UnsavedTextJournal();
    UnsavedTextJournal(const UnsavedTextJournal&) = delete;
    UnsavedTextJournal& operator=(const UnsavedTextJournal&) = delete;

    // stateDir()/"unsaved".
    static std::filesystem::path defaultFolder();
    // The program's journal (in defaultFolder()).
    static const std::shared_ptr<UnsavedTextJournal>& shared();

    static std::string keyForFile(const platform::FileURL& file);
    static std::string keyForUntitled(const std::string& untitledID);
    // The SHA-256 of `text`, in lower-case hex.
    static std::string hashOf(std::string_view text);

    const std::filesystem::path& folder() const { return folder_; }
    // Where entries that could not be read are kept for the user.
    std::filesystem::path keptAsideFolder() const { return folder_ / "unreadable"; }

    // Queues the entry for writing (any earlier queued write or removal of the same key is
    // replaced). Costs no more than the queueing: the text is shared, not copied.
    void record(UnsavedTextEntry entry);
    // Queues the removal of the entry with `key`.
    void remove(const std::string& key);
    // Waits until everything queued so far is on disk.
    void flush();

    // The entry with `key`, read from disk (after the queued work for it). None when there is
    // none, or when it is unreadable: such an entry is logged and moved to keptAsideFolder().
    std::optional<UnsavedTextEntry> read(const std::string& key);
    // Every readable entry (the unreadable ones are logged and kept aside).
    std::vector<UnsavedTextEntry> readAll();

    // Which entries belong to a document open in this run. An entry is claimed by the document
    // that writes it or takes it back; a claimed entry is not offered to another document (a
    // second window on the same file). False when `key` is claimed already.
    bool claim(const std::string& key);
    // The document that held `key` closed: the entry may be offered again.
    void release(const std::string& key);
    bool isClaimed(const std::string& key);

    // Told on the main thread when a write fails, with the reason ("The disk is full."), once
    // until a write succeeds again.
    void setWriteFailureHandler(std::function<void(const std::string& reason)> handler);
    // The same for any number of listeners (the windows); answers what removes it again.
    std::uint64_t addWriteFailureObserver(std::function<void(const std::string& reason)> observer);
    void removeWriteFailureObserver(std::uint64_t id);

private:
    struct Work {
        std::optional<UnsavedTextEntry> entry; // none: remove
    };
    void run();
    // On the journal's thread. Empty on success, else the reason.
    std::string write(UnsavedTextEntry& entry);
    // On the journal's thread: the hash of a saved text, computed once per text (the saved text
    // stays the same from one entry to the next until the document is saved).
    const std::string& savedTextHash(const std::shared_ptr<const std::string>& text);
    void erase(const std::string& key);
    std::optional<UnsavedTextEntry> readFile(const std::filesystem::path& file);
    void keepAside(const std::filesystem::path& file, const std::string& why);
    void noteWriteResult(const std::string& failure);

    std::filesystem::path folder_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::map<std::string, Work> queue_;
    std::set<std::string> claimed_;
    bool busy_ = false;
    bool stopping_ = false;
    bool failing_ = false;
    std::shared_ptr<std::function<void(const std::string&)>> onWriteFailure_;
    std::map<std::uint64_t, std::shared_ptr<std::function<void(const std::string&)>>> failureObservers_;
    std::uint64_t nextObserverID_ = 1;
    // The journal's thread's: the saved text last hashed (by identity) and its hash.
    std::weak_ptr<const std::string> hashedSavedText_;
    std::string hashedSavedTextHash_;
    std::thread thread_;
};

} // namespace penvarro::documents
