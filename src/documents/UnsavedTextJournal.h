#pragma once

// Keeps the text of edited documents safe from a crash: each document with unsaved changes has
// one entry in a private folder ($XDG_STATE_HOME/penvarro/unsaved, 0700; entries 0600), written
// atomically by a thread of the journal's own, so typing never waits for the disk. The user's
// files are never touched. The next start offers the entries back.
//
// The folder is used only when it is a real folder of the user's own (not a link, not another
// user's): otherwise nothing is written or read, and the write-failure listeners are told once.
// Entries are opened without following links and without blocking, and only regular files are
// read. Temporary files a write left behind when the program died are removed when the journal
// starts.
//
// An entry holds which document it is (the file's path, or an untitled document's identity and
// name), the text, its encoding and line ending, and the saved version the edits started from
// (size, modification time and a hash of its text), so that a restore can tell whether the file
// changed since.

#include <chrono>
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
    // Or the buffer itself, for a write that is due later: the journal's thread takes its text
    // when the write is due, so a burst of typing costs the typing thread one record.
    std::shared_ptr<const DocumentContentBuffer> liveText;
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

// How text kept for a document can come back at start.
struct UnsavedTextReturn {
    enum class Way {
        // Into its file, which opens with the text in place of what it holds.
        intoFile,
        // As an untitled document: the document had no file, or its file no longer exists or
        // can no longer take the text (`whyNotInFile` says why, for the user).
        asUntitled,
        // Not at all: the file is not one the user could have edited.
        notOffered,
    };
    Way way = Way::intoFile;
    std::string whyNotInFile;
};

// Decides how `entry` comes back, looking at its file (and reading it, to see that it is still
// text that can be saved). Blocks on the disk: not for the main thread.
UnsavedTextReturn howUnsavedTextReturns(const UnsavedTextEntry& entry);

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
    // replaced). Costs no more than the queueing: the text is shared, not copied. With
    // `replacing` (another entry's key), that entry is removed once this one is on disk: the
    // text is never without an entry.
    // With `delay`, the write is due that long from now (or earlier, when a write of the same
    // entry already waits): the journal's own thread keeps the time, so a busy main loop does
    // not hold it back.
    void record(UnsavedTextEntry entry, std::string replacing = {},
                std::chrono::milliseconds delay = std::chrono::milliseconds(0));
    // True while a write of `key` that takes `buffer`'s text when it is made (`liveText`) is
    // queued and not yet begun: a change of `buffer` made before this call is in that write. A
    // write can be made before its time (a read makes the waiting writes first; a write keeps
    // the earlier time of the one it replaces), so only the journal can say it still waits.
    bool writeWaitsFor(const std::string& key, const DocumentContentBuffer& buffer);
    // Queues the removal of the entry with `key`.
    void remove(const std::string& key);
    // Waits until everything queued so far is on disk (writes due later are made now).
    void flush();

    // The entry with `key`, read from disk (after the queued work for it). None when there is
    // none, or when it is unreadable: such an entry is logged and moved to keptAsideFolder(),
    // under a name of its own. Blocks on the disk: not for the main thread.
    std::optional<UnsavedTextEntry> read(const std::string& key);
    // Every readable entry (the unreadable ones are logged and kept aside). Not for the main
    // thread either.
    std::vector<UnsavedTextEntry> readAll();

    // Whether the user could have edited the file at `url` (it is theirs, or they may write it):
    // only then is text kept for it offered back. True for a file that does not exist.
    static bool couldHaveEdited(const platform::FileURL& url);

    // Which entries belong to a document open in this run. An entry is claimed by the document
    // that writes it or takes it back; a claimed entry is not offered to another document (a
    // second window on the same file). False when `key` is claimed already.
    bool claim(const std::string& key);
    // The document that held `key` closed: the entry may be offered again.
    void release(const std::string& key);
    bool isClaimed(const std::string& key);

    // Tells `observer` on the main thread when a write fails, with the reason ("The disk is
    // full."), once until a write succeeds again. Any number of listeners (the windows); answers
    // what removes it again.
    std::uint64_t addWriteFailureObserver(std::function<void(const std::string& reason)> observer);
    void removeWriteFailureObserver(std::uint64_t id);
    // Told on the main thread, once per run, when an entry could not be read and was kept
    // aside, with the folder that keeps it.
    void setKeptAsideHandler(std::function<void(const std::filesystem::path& folder)> handler);

private:
    struct Work {
        std::optional<UnsavedTextEntry> entry; // none: remove
        // The entries this one replaces, removed once it is written.
        std::vector<std::string> replacing;
        // When the write is due; none: now.
        std::optional<std::chrono::steady_clock::time_point> due;
    };
    // The folder, opened for use (-1 when it is missing and `create` is false, or when it is
    // refused or cannot be made: `failure` then says why).
    int openFolder(bool create, std::string& failure) const;
    void run();
    // On the journal's thread, before its first work: removes the temporary files of writes
    // that a program that died left behind.
    void removeOrphanedTemporaries();
    // On the journal's thread. Empty on success, else the reason.
    std::string write(UnsavedTextEntry& entry, const std::vector<std::string>& replacing);
    // On the journal's thread: the hash of a saved text, computed once per text (the saved text
    // stays the same from one entry to the next until the document is saved).
    const std::string& savedTextHash(const std::shared_ptr<const std::string>& text);
    void erase(const std::string& key);
    std::optional<UnsavedTextEntry> readFile(int folder, const std::string& name);
    void keepAside(int folder, const std::string& name, const std::string& why);

    std::filesystem::path folder_;
    std::mutex lock_;
    std::condition_variable wake_;
    std::condition_variable idle_;
    std::map<std::string, Work> queue_;
    std::set<std::string> claimed_;
    // Set until the thread has tidied the folder, then while it handles a piece of work.
    bool busy_ = true;
    bool stopping_ = false;
    bool failing_ = false;
    std::map<std::uint64_t, std::shared_ptr<std::function<void(const std::string&)>>> failureObservers_;
    std::uint64_t nextObserverID_ = 1;
    std::shared_ptr<std::function<void(const std::filesystem::path&)>> onKeptAside_;
    bool toldKeptAside_ = false;
    // The journal's thread's: the saved text last hashed (by identity) and its hash.
    std::weak_ptr<const std::string> hashedSavedText_;
    std::string hashedSavedTextHash_;
    std::thread thread_;
};

} // namespace penvarro::documents
