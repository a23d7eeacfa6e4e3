#include "documents/UnsavedTextJournal.h"

#include <fcntl.h>
#include <pthread.h>
#include <sched.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <string_view>

#include <glib.h>

#include <nlohmann/json.hpp>

#include "documents/FileError.h"
#include "documents/SaveError.h"
#include "documents/TextFileReader.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/Paths.h"

namespace penvarro::documents {

namespace {

const platform::Logger& unsavedTextJournalLog() {
    static const platform::Logger log{"com.penvarro.app", "UnsavedTextJournal"};
    return log;
}

// The first line of every entry; the header (one line of JSON) and the text follow.
constexpr std::string_view kMagic = "penvarro-unsaved-text 1\n";
constexpr const char* kSuffix = ".entry";

bool writeAll(int fd, std::string_view bytes) {
    while (!bytes.empty()) {
        ssize_t n = ::write(fd, bytes.data(), bytes.size());
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        bytes.remove_prefix(static_cast<std::size_t>(n));
    }
    return true;
}

// Writes many small pieces with few system calls; a large piece goes out as it is.
class BufferedWriter {
public:
    explicit BufferedWriter(int fd) : fd_(fd) { buffer_.reserve(kSize); }
    void add(std::string_view bytes) {
        if (!ok_) return;
        if (buffer_.size() + bytes.size() > kSize && !flush()) return;
        if (bytes.size() >= kSize) {
            note(writeAll(fd_, bytes));
        } else {
            buffer_.append(bytes);
        }
    }
    // True when everything added is written.
    bool finish() { return flush(); }
    // Why a write failed (an errno value).
    int error() const { return error_; }

private:
    static constexpr std::size_t kSize = std::size_t{1} << 20;
    bool flush() {
        if (ok_ && !buffer_.empty()) note(writeAll(fd_, buffer_));
        buffer_.clear();
        return ok_;
    }
    void note(bool written) {
        if (!written && ok_) error_ = errno;
        ok_ = ok_ && written;
    }
    int fd_;
    std::string buffer_;
    bool ok_ = true;
    int error_ = 0;
};

std::string reasonFor(int code, const char* operation, const std::filesystem::path& path) {
    return saveFailureCause(FileError(code, operation, path.string()));
}

void syncJournalFolder(const std::filesystem::path& folder) {
    int fd = ::open(folder.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

} // namespace

std::string UnsavedTextEntry::key() const {
    return file ? UnsavedTextJournal::keyForFile(*file) : UnsavedTextJournal::keyForUntitled(untitledID);
}

UnsavedTextJournal::UnsavedTextJournal(std::filesystem::path folder) : folder_(std::move(folder)) {
    thread_ = std::thread([this] { run(); });
}

UnsavedTextJournal::~UnsavedTextJournal() {
    {
        std::lock_guard guard(lock_);
        stopping_ = true;
    }
    wake_.notify_all();
    thread_.join();
}

std::filesystem::path UnsavedTextJournal::defaultFolder() {
    return platform::Paths::stateDir() / "unsaved";
}

const std::shared_ptr<UnsavedTextJournal>& UnsavedTextJournal::shared() {
    static const std::shared_ptr<UnsavedTextJournal> journal = std::make_shared<UnsavedTextJournal>(defaultFolder());
    return journal;
}

std::string UnsavedTextJournal::hashOf(std::string_view text) {
    gchar* hex = g_compute_checksum_for_data(G_CHECKSUM_SHA256, reinterpret_cast<const guchar*>(text.data()),
                                             text.size());
    std::string result(hex);
    g_free(hex);
    return result;
}

std::string UnsavedTextJournal::keyForFile(const platform::FileURL& file) {
    // A name of fixed length that says nothing of the path to someone listing the folder.
    return "file-" + hashOf(file.standardized().path()).substr(0, 32);
}

std::string UnsavedTextJournal::keyForUntitled(const std::string& untitledID) {
    return "untitled-" + hashOf(untitledID).substr(0, 32);
}

void UnsavedTextJournal::record(UnsavedTextEntry entry) {
    auto key = entry.key();
    {
        std::lock_guard guard(lock_);
        claimed_.insert(key);
        queue_.insert_or_assign(std::move(key), Work{std::move(entry)});
    }
    wake_.notify_one();
}

bool UnsavedTextJournal::claim(const std::string& key) {
    std::lock_guard guard(lock_);
    return claimed_.insert(key).second;
}

void UnsavedTextJournal::release(const std::string& key) {
    std::lock_guard guard(lock_);
    claimed_.erase(key);
}

bool UnsavedTextJournal::isClaimed(const std::string& key) {
    std::lock_guard guard(lock_);
    return claimed_.contains(key);
}

void UnsavedTextJournal::remove(const std::string& key) {
    {
        std::lock_guard guard(lock_);
        claimed_.erase(key);
        queue_.insert_or_assign(key, Work{std::nullopt});
    }
    wake_.notify_one();
}

void UnsavedTextJournal::flush() {
    std::unique_lock guard(lock_);
    idle_.wait(guard, [this] { return queue_.empty() && !busy_; });
}

void UnsavedTextJournal::setWriteFailureHandler(std::function<void(const std::string&)> handler) {
    std::lock_guard guard(lock_);
    onWriteFailure_ = handler ? std::make_shared<std::function<void(const std::string&)>>(std::move(handler)) : nullptr;
}

std::uint64_t UnsavedTextJournal::addWriteFailureObserver(std::function<void(const std::string&)> observer) {
    std::lock_guard guard(lock_);
    const auto id = nextObserverID_++;
    failureObservers_.emplace(id, std::make_shared<std::function<void(const std::string&)>>(std::move(observer)));
    return id;
}

void UnsavedTextJournal::removeWriteFailureObserver(std::uint64_t id) {
    std::lock_guard guard(lock_);
    failureObservers_.erase(id);
}

void UnsavedTextJournal::run() {
    ::pthread_setname_np(::pthread_self(), "unsaved-text");
    // A batch thread: its wake-up does not preempt the main thread that queued the work (on a
    // busy machine that cost the typing thread up to a time slice per recorded entry), yet it
    // gets its fair share of the processor, so entries are still written promptly under load.
    const sched_param batch{};
    ::pthread_setschedparam(::pthread_self(), SCHED_BATCH, &batch);
    std::unique_lock guard(lock_);
    for (;;) {
        wake_.wait(guard, [this] { return stopping_ || !queue_.empty(); });
        if (queue_.empty()) {
            if (stopping_) return;
            continue;
        }
        auto node = queue_.extract(queue_.begin());
        busy_ = true;
        guard.unlock();
        std::string failure;
        if (node.mapped().entry) {
            failure = write(*node.mapped().entry);
        } else {
            erase(node.key());
        }
        guard.lock();
        busy_ = false;
        if (node.mapped().entry) {
            const bool report = !failure.empty() && !failing_;
            failing_ = !failure.empty();
            if (report) {
                std::vector<std::shared_ptr<std::function<void(const std::string&)>>> told;
                if (onWriteFailure_) told.push_back(onWriteFailure_);
                for (const auto& [id, observer] : failureObservers_) told.push_back(observer);
                if (!told.empty()) {
                    platform::dispatchToMain([told = std::move(told), failure] {
                        for (const auto& handler : told) (*handler)(failure);
                    });
                }
            }
        }
        if (queue_.empty()) idle_.notify_all();
    }
}

std::string UnsavedTextJournal::write(UnsavedTextEntry& entry) {
    if (!platform::Paths::ensureFolder(folder_)) return reasonFor(errno, "create", folder_);
    // Only the user may look at what they typed, whatever the folder was made with.
    ::chmod(folder_.c_str(), 0700);
    // The text as it came: a whole string, or the document's buffer as it held it, taken piece
    // by piece so that an entry of a long text costs no whole copy of it for each write.
    auto eachPiece = [&entry](const std::function<void(std::string_view)>& piece) {
        if (entry.text) {
            if (!entry.text->empty()) piece(*entry.text);
        } else {
            entry.pendingText.forEachPiece(piece);
        }
    };
    if (entry.savedText) entry.base.textHash = savedTextHash(entry.savedText);

    // The header gives the text's length and hash, so they are taken in a first pass.
    GChecksum* checksum = g_checksum_new(G_CHECKSUM_SHA256);
    std::size_t textBytes = 0;
    eachPiece([&](std::string_view piece) {
        g_checksum_update(checksum, reinterpret_cast<const guchar*>(piece.data()), static_cast<gssize>(piece.size()));
        textBytes += piece.size();
    });
    const std::string textHash = g_checksum_get_string(checksum);
    g_checksum_free(checksum);

    nlohmann::json header;
    if (entry.file) header["path"] = entry.file->path();
    if (!entry.untitledID.empty()) header["untitledID"] = entry.untitledID;
    header["displayName"] = entry.displayName;
    header["encoding"] = static_cast<std::uint64_t>(entry.encoding.encoding);
    header["byteOrderMark"] = entry.encoding.byteOrderMark ? static_cast<int>(*entry.encoding.byteOrderMark) : -1;
    header["lossy"] = entry.encoding.isLossyFallback;
    header["lineEnding"] = static_cast<int>(entry.lineEnding);
    header["baseSize"] = entry.base.size;
    header["baseMtimeSec"] = entry.base.mtimeSec;
    header["baseMtimeNsec"] = entry.base.mtimeNsec;
    header["baseTextHash"] = entry.base.textHash;
    header["textBytes"] = textBytes;
    header["textHash"] = textHash;
    const std::string head = std::string(kMagic) +
                             header.dump(-1, ' ', false, nlohmann::json::error_handler_t::replace) + "\n";

    const auto target = folder_ / (entry.key() + kSuffix);
    auto temporary = (folder_ / ("." + entry.key() + ".XXXXXX")).string();
    int fd = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (fd < 0) return reasonFor(errno, "create", folder_);
    ::fchmod(fd, 0600);
    BufferedWriter out(fd);
    out.add(head);
    eachPiece([&out](std::string_view piece) { out.add(piece); });
    bool ok = out.finish();
    int code = out.error();
    if (ok && ::fsync(fd) != 0) {
        ok = false;
        code = errno;
    }
    if (::close(fd) != 0 && ok) {
        ok = false;
        code = errno;
    }
    if (ok && ::rename(temporary.c_str(), target.c_str()) != 0) {
        ok = false;
        code = errno;
    }
    if (!ok) {
        ::unlink(temporary.c_str());
        unsavedTextJournalLog().error("Cannot keep the unsaved text of {}: {}", platform::priv(entry.displayName),
                                      platform::pub(std::strerror(code)));
        return reasonFor(code, "write", target);
    }
    syncJournalFolder(folder_);
    return {};
}

const std::string& UnsavedTextJournal::savedTextHash(const std::shared_ptr<const std::string>& text) {
    if (hashedSavedText_.lock() != text) {
        hashedSavedTextHash_ = hashOf(*text);
        hashedSavedText_ = text;
    }
    return hashedSavedTextHash_;
}

void UnsavedTextJournal::erase(const std::string& key) {
    const auto target = folder_ / (key + kSuffix);
    if (::unlink(target.c_str()) == 0) {
        syncJournalFolder(folder_);
    } else if (errno != ENOENT) {
        unsavedTextJournalLog().error("Cannot remove the unsaved-text entry {}: {}", platform::pub(key),
                                      platform::pub(std::strerror(errno)));
    }
}

std::optional<UnsavedTextEntry> UnsavedTextJournal::read(const std::string& key) {
    flush();
    const auto file = folder_ / (key + kSuffix);
    std::error_code ec;
    if (!std::filesystem::exists(file, ec)) return std::nullopt;
    return readFile(file);
}

std::vector<UnsavedTextEntry> UnsavedTextJournal::readAll() {
    flush();
    std::vector<UnsavedTextEntry> entries;
    std::error_code ec;
    std::vector<std::filesystem::path> files;
    for (const auto& item : std::filesystem::directory_iterator(folder_, ec)) {
        const auto name = item.path().filename().string();
        if (name.starts_with(".") || !name.ends_with(kSuffix)) continue;
        files.push_back(item.path());
    }
    std::sort(files.begin(), files.end());
    for (const auto& file : files) {
        if (auto entry = readFile(file)) entries.push_back(std::move(*entry));
    }
    return entries;
}

std::optional<UnsavedTextEntry> UnsavedTextJournal::readFile(const std::filesystem::path& file) {
    int fd = ::open(file.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        keepAside(file, std::strerror(errno));
        return std::nullopt;
    }
    struct stat info {};
    if (::fstat(fd, &info) != 0 || static_cast<std::uint64_t>(info.st_size) > kMaximumTextFileSize + 65536) {
        ::close(fd);
        keepAside(file, "larger than the largest file that opens");
        return std::nullopt;
    }
    std::string bytes(static_cast<std::size_t>(info.st_size), '\0');
    std::size_t got = 0;
    while (got < bytes.size()) {
        ssize_t n = ::read(fd, bytes.data() + got, bytes.size() - got);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        got += static_cast<std::size_t>(n);
    }
    ::close(fd);
    bytes.resize(got);

    if (!bytes.starts_with(kMagic)) {
        keepAside(file, "not an unsaved-text entry");
        return std::nullopt;
    }
    const auto headerEnd = bytes.find('\n', kMagic.size());
    if (headerEnd == std::string::npos) {
        keepAside(file, "cut short");
        return std::nullopt;
    }
    auto header = nlohmann::json::parse(bytes.begin() + static_cast<std::ptrdiff_t>(kMagic.size()),
                                        bytes.begin() + static_cast<std::ptrdiff_t>(headerEnd), nullptr, false);
    if (header.is_discarded() || !header.is_object()) {
        keepAside(file, "damaged header");
        return std::nullopt;
    }
    try {
        UnsavedTextEntry entry;
        auto text = bytes.substr(headerEnd + 1);
        if (text.size() != header.at("textBytes").get<std::size_t>() ||
            hashOf(text) != header.at("textHash").get<std::string>()) {
            keepAside(file, "cut short or damaged text");
            return std::nullopt;
        }
        if (header.contains("path")) entry.file = platform::FileURL(header.at("path").get<std::string>());
        entry.untitledID = header.value("untitledID", std::string());
        if (!entry.file && entry.untitledID.empty()) {
            keepAside(file, "names no document");
            return std::nullopt;
        }
        entry.displayName = header.value("displayName", std::string());
        entry.encoding.encoding = static_cast<StringEncoding>(header.at("encoding").get<std::uint64_t>());
        const int mark = header.value("byteOrderMark", -1);
        if (mark >= 0 && mark < static_cast<int>(FileEncoding::allByteOrderMarks().size())) {
            entry.encoding.byteOrderMark = FileEncoding::allByteOrderMarks()[static_cast<std::size_t>(mark)];
        }
        entry.encoding.isLossyFallback = header.value("lossy", false);
        const int ending = header.value("lineEnding", 0);
        entry.lineEnding = ending >= 0 && ending < 3 ? allLineEndings()[static_cast<std::size_t>(ending)]
                                                     : LineEnding::lf;
        entry.base.size = header.value("baseSize", -1LL);
        entry.base.mtimeSec = header.value("baseMtimeSec", 0LL);
        entry.base.mtimeNsec = header.value("baseMtimeNsec", 0LL);
        entry.base.textHash = header.value("baseTextHash", std::string());
        entry.text = std::make_shared<const std::string>(std::move(text));
        return entry;
    } catch (const nlohmann::json::exception&) {
        keepAside(file, "damaged header");
        return std::nullopt;
    }
}

void UnsavedTextJournal::keepAside(const std::filesystem::path& file, const std::string& why) {
    // Never deleted: what the user typed may still be in there.
    const auto aside = keptAsideFolder();
    std::error_code ec;
    platform::Paths::ensureFolder(aside);
    std::filesystem::rename(file, aside / file.filename(), ec);
    unsavedTextJournalLog().error("Skipped the unsaved-text entry {} ({}); kept in {}",
                                  platform::pub(file.filename().string()), platform::pub(why),
                                  platform::priv(aside.string()));
}

} // namespace penvarro::documents
