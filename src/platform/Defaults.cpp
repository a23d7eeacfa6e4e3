/*
 * Keeps the settings of one JSON file in memory, loads them on first use and writes them back from
 * a background thread. Getters copy a value out under the store's mutex and convert the copy
 * afterwards. Setters change the object under the same mutex, count the change and start or wake
 * the writer. The writer copies the object while it holds the mutex but formats and saves it
 * without, so a caller does not wait for a save unless it calls flush() or destroys the store.
 */
#include "platform/Defaults.h"

#include "platform/AtomicFileWriter.h"
#include "platform/Log.h"
#include "platform/Paths.h"

#include <nlohmann/json.hpp>

#include <glib.h>

#include <cerrno>
#include <condition_variable>
#include <charconv>
#include <chrono>
#include <fcntl.h>
#include <fstream>
#include <map>
#include <memory>
#include <sstream>
#include <stdexcept>
#include <thread>
#include <unistd.h>

namespace penvarro::platform {

namespace {

const Logger& defaultsLog() {
    static const Logger log{"com.penvarro.app", "Defaults"};
    return log;
}

// The only member of an object that stands for bytes, as JSON has no type for them: the two bytes
// of "hi" are stored as {"$data": "aGk="}.
constexpr const char* kDataKey = "$data";

// The whole text must be a number: for "12px" stod uses 2 of 4 characters, so there is no result.
// stod throws on empty or out-of-range text, which ends the same way.
std::optional<double> parseNumber(const std::string& s) {
    try {
        size_t used = 0;
        double d = std::stod(s, &used);
        if (used == s.size()) return d;
    } catch (...) {}
    return std::nullopt;
}

} // namespace

std::filesystem::path Defaults::standardFile() {
    return Paths::configDir() / "defaults.json";
}

std::filesystem::path Defaults::suiteFile(std::string_view name) {
    return Paths::configDir() / (std::string(name) + ".json");
}

std::unique_ptr<Defaults> Defaults::openReadOnly(std::filesystem::path file) {
    auto store = std::make_unique<Defaults>(std::move(file));
    // Setting this after construction is early enough, since the constructor neither reads the
    // file nor starts the writer.
    store->readOnly_ = true;
    return store;
}

Defaults& Defaults::standard() {
    static Defaults defaults(standardFile());
    return defaults;
}

// One name gives one store for the whole program, so its users share one set of values and one
// writer. The name becomes a file name: a slash could lead out of the config directory, and a NUL
// would cut the path short in system calls. Stores are held by pointer and not removed before
// exit, so the reference stays valid.
Defaults& Defaults::suite(std::string_view name) {
    if (name.empty() || name == "." || name == ".." || name.find('/') != std::string_view::npos ||
        name.find('\0') != std::string_view::npos) {
        throw std::invalid_argument("invalid defaults suite name");
    }
    (void)defaultsLog(); // built before the suites, so it outlives their last writes at exit
    static std::mutex m;
    static std::map<std::string, std::unique_ptr<Defaults>, std::less<>> suites;
    std::lock_guard lock(m);
    auto it = suites.find(name);
    if (it == suites.end()) {
        auto file = Paths::configDir() / (std::string(name) + ".json");
        it = suites.emplace(std::string(name), std::make_unique<Defaults>(file)).first;
    }
    return *it->second;
}

struct Defaults::Values {
    nlohmann::json stored = nlohmann::json::object();
    // The writer thread waits on `wake`; flush() waits on `written`. All under the store's mutex.
    std::condition_variable wake;
    std::condition_variable written;
    // writtenChanges never exceeds changes, and the two are equal when nothing waits to be
    // written.
    std::uint64_t changes = 0;        // changes made so far
    std::uint64_t writtenChanges = 0; // changes the writer has handled
    bool stopping = false;
    std::thread writer;
};

Defaults::Defaults(std::filesystem::path file) : file_(std::move(file)), values_(std::make_unique<Values>()) {
    // The writer may log while a function-static store is destroyed at exit: make sure the
    // logger is built first, so that it is destroyed after every store.
    (void)defaultsLog();
}

Defaults::~Defaults() {
    {
        // Set under the mutex, or the writer could miss it between testing its condition and going
        // to sleep. The lock ends before the join because the writer needs it to finish.
        std::lock_guard lock(mutex_);
        values_->stopping = true;
    }
    values_->wake.notify_all();
    // The writer writes what is pending before it stops.
    if (values_->writer.joinable()) values_->writer.join();
}

void Defaults::loadLocked() const {
    if (loaded_) return;
    // Set before the file is opened, so a missing or unreadable file is not tried again, and later
    // edits to it by others are not seen.
    loaded_ = true;
    values_->stored = nlohmann::json::object();
    std::ifstream in(file_, std::ios::binary);
    if (!in) return; // No file yet: empty.
    std::stringstream buffer;
    buffer << in.rdbuf();
    std::string text = buffer.str();
    auto parsed = nlohmann::json::parse(text, nullptr, /*allow_exceptions=*/false);
    // Valid JSON that is not an object, such as a list, is treated like text that does not parse.
    if (!parsed.is_discarded() && parsed.is_object()) {
        values_->stored = std::move(parsed);
        return;
    }
    if (readOnly_) return; // another program's file: left exactly as it is
    // Keep the unreadable file for inspection rather than overwriting it on the next set.
    auto stamp = std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch())
                     .count();
    auto aside = file_;
    aside += ".corrupt-" + std::to_string(stamp);
    std::error_code ec;
    std::filesystem::rename(file_, aside, ec);
    defaultsLog().error("Unreadable defaults file {} moved aside to {}", priv(file_), priv(aside));
}

void Defaults::scheduleWriteLocked() {
    // Nothing is counted for a read-only store, so its changes stay in memory and flush() returns
    // at once.
    if (readOnly_) return;
    ++values_->changes;
    // The thread starts with the first change, so a store that is only read has none. It needs no
    // wake-up then, since it tests its condition before it sleeps.
    if (!values_->writer.joinable()) {
        values_->writer = std::thread([this] { writerLoop(); });
    } else {
        values_->wake.notify_one();
    }
}

void Defaults::flushLocked(std::unique_lock<std::mutex>& lock) {
    // Fixed on entry, so changes made by other threads during the wait do not prolong it. A failed
    // write counts as handled too: returning does not prove that the file was saved.
    const auto target = values_->changes;
    values_->written.wait(lock, [&] { return values_->writtenChanges >= target; });
}

void Defaults::flush() {
    std::unique_lock lock(mutex_);
    flushLocked(lock);
}

void Defaults::writerLoop() {
    std::unique_lock lock(mutex_);
    for (;;) {
        values_->wake.wait(lock, [&] { return values_->stopping || values_->writtenChanges != values_->changes; });
        // When stopping with changes pending, the loop writes them first and returns on the next
        // round.
        if (values_->writtenChanges == values_->changes) return; // stopping with nothing pending
        // Everything changed until now goes out in this one write.
        const auto target = values_->changes;
        // Copied under the same lock as target, so the two match. If target is 3 and two more
        // changes come during the write, changes is 5 and writtenChanges becomes 3, which starts
        // another round.
        nlohmann::json snapshot = values_->stored;
        lock.unlock();
        // With replace, invalid UTF-8 becomes a replacement character. The strict default would
        // throw, and an exception leaving this thread would end the program.
        std::string text = snapshot.dump(2, ' ', false, nlohmann::json::error_handler_t::replace);
        text += '\n';
        // Frees the copy, so only the text is held during the write.
        snapshot = nlohmann::json();
        writeFile(text);
        lock.lock();
        values_->writtenChanges = target;
        values_->written.notify_all();
    }
}

// Runs without the mutex, so it may use file_ but not the stored values. A failure is logged and
// not retried by itself; the next change writes the whole object again.
void Defaults::writeFile(const std::string& text) const {
    std::error_code ec;
    std::filesystem::create_directories(file_.parent_path(), ec);
    auto written = AtomicFileWriter::replace(file_, text);
    if (!written) {
        const auto& error = written.error();
        if (error.step == AtomicFileWriter::Error::Step::createTemporary)
            defaultsLog().error("Cannot create temporary defaults file beside {}: errno {}", priv(file_), error.code);
        else
            defaultsLog().error("Cannot write defaults file {}: errno {}", priv(file_), error.code);
    }
}

std::optional<nlohmann::json> Defaults::lookupLocked(std::string_view key) const {
    loadLocked();
    auto it = values_->stored.find(key);
    // Returns a copy, which stays usable once the caller lets go of the mutex.
    if (it != values_->stored.end()) return *it;
    return std::nullopt;
}

std::optional<nlohmann::json> Defaults::objectForKey(std::string_view key) const {
    std::lock_guard lock(mutex_);
    return lookupLocked(key);
}

bool Defaults::boolForKey(std::string_view key) const {
    auto v = objectForKey(key);
    if (!v) return false;
    if (v->is_boolean()) return v->get<bool>();
    if (v->is_number()) return v->get<double>() != 0.0;
    if (v->is_string()) {
        const auto& s = v->get_ref<const std::string&>();
        // Only these exact spellings are true: the text "TRUE" or "2" gives false, though the
        // number 2 gives true.
        return s == "true" || s == "YES" || s == "yes" || s == "1";
    }
    return false;
}

// A missing key, text that is no number and a stored 0 all give 0.0; objectForKey tells them
// apart.
double Defaults::doubleForKey(std::string_view key) const {
    auto v = objectForKey(key);
    if (!v) return 0.0;
    if (v->is_number()) return v->get<double>();
    if (v->is_boolean()) return v->get<bool>() ? 1.0 : 0.0;
    if (v->is_string()) return parseNumber(v->get<std::string>()).value_or(0.0);
    return 0.0;
}

// Numbers are turned into text, so 3 gives "3" and 0.5 gives "0.5", but booleans, lists and
// objects give nothing.
std::optional<std::string> Defaults::stringForKey(std::string_view key) const {
    auto v = objectForKey(key);
    if (!v) return std::nullopt;
    if (v->is_string()) return v->get<std::string>();
    if (v->is_number_integer()) return std::to_string(v->get<std::int64_t>());
    if (v->is_number_float()) return v->dump();
    return std::nullopt;
}

std::optional<Defaults::Bytes> Defaults::dataForKey(std::string_view key) const {
    auto v = objectForKey(key);
    return v ? bytesFromValue(*v) : std::nullopt;
}

std::optional<nlohmann::json> Defaults::arrayForKey(std::string_view key) const {
    auto v = objectForKey(key);
    if (!v || !v->is_array()) return std::nullopt;
    return v;
}

std::optional<std::vector<std::string>> Defaults::stringArrayForKey(std::string_view key) const {
    auto v = arrayForKey(key);
    if (!v) return std::nullopt;
    std::vector<std::string> out;
    for (const auto& e : *v) {
        // One element that is not text rejects the whole list, so callers never get a shortened
        // one.
        if (!e.is_string()) return std::nullopt;
        out.push_back(e.get<std::string>());
    }
    return out;
}

void Defaults::set(std::string_view key, const nlohmann::json& value) {
    if (value.is_null()) {
        // Called before this method takes the mutex, because remove() locks it itself and it is
        // not recursive.
        remove(key);
        return;
    }
    // A key or text that is not valid UTF-8 cannot be stored as JSON; refuse it here rather
    // than let it poison every later write of this store.
    try {
        (void)nlohmann::json{{std::string(key), value}}.dump();
    } catch (const nlohmann::json::exception&) {
        defaultsLog().error("Refusing to store a value that is not valid UTF-8 under key {}", priv(std::string(key)));
        return;
    }
    std::lock_guard lock(mutex_);
    // Without loading first, the write would replace the file with this key alone and lose the
    // others.
    loadLocked();
    values_->stored[std::string(key)] = value;
    scheduleWriteLocked();
}

void Defaults::set(std::string_view key, const Bytes& value) {
    set(key, dataValue(value));
}

void Defaults::remove(std::string_view key) {
    std::lock_guard lock(mutex_);
    loadLocked();
    values_->stored.erase(std::string(key));
    // Removing a key that is not there still counts as a change and causes a write.
    scheduleWriteLocked();
}

std::vector<std::string> Defaults::keys() const {
    std::lock_guard lock(mutex_);
    loadLocked();
    std::vector<std::string> out;
    for (auto it = values_->stored.begin(); it != values_->stored.end(); ++it) out.push_back(it.key());
    return out;
}

nlohmann::json Defaults::dataValue(const Bytes& bytes) {
    gchar* encoded = g_base64_encode(bytes.data(), bytes.size());
    // The double braces make an object with one member; a single pair would make a two-element
    // list.
    nlohmann::json v = {{kDataKey, std::string(encoded)}};
    g_free(encoded);
    return v;
}

std::optional<Defaults::Bytes> Defaults::bytesFromValue(const nlohmann::json& value) {
    // The object must hold nothing else, so one that merely contains this key among others is not
    // taken for bytes.
    if (!value.is_object() || value.size() != 1) return std::nullopt;
    auto it = value.find(kDataKey);
    if (it == value.end() || !it->is_string()) return std::nullopt;
    gsize len = 0;
    guchar* raw = g_base64_decode(it->get_ref<const std::string&>().c_str(), &len);
    Bytes out(raw, raw + len);
    g_free(raw);
    return out;
}

} // namespace penvarro::platform
