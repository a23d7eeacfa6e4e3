#pragma once

#include <cstdint>
#include <filesystem>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json_fwd.hpp>

#include <memory>

namespace penvarro::platform {

// The user-defaults store: a typed key-value map kept in one JSON file per suite under
// Paths::configDir() — "defaults.json" for the standard suite, "<name>.json" for a named
// suite such as "group.com.penvarro". A set/remove changes the value in memory at once (every
// reader in this process sees it); the file is rewritten afterwards by the store's own writer
// thread, off the caller's thread, coalescing a burst of changes into one write of the latest
// content. Each write is atomic (temporary file, fsync, rename, folder fsync), so another
// process reading the file sees the old or the new content. flush() waits until every change
// made so far is on disk: call it before another process must see a change; destroying the
// store flushes too. A failed write is logged. A corrupt file is moved aside (logged) and
// reads as empty. Thread-safe.
//
// Values are JSON: bool, integer, double, string, arrays and objects of those; byte data is
// stored as {"$data": "<base64>"} (see dataValue / dataForKey).
class Defaults {
public:
    using Bytes = std::vector<std::uint8_t>;

    // The standard suite (defaults.json), shared by the whole program.
    static Defaults& standard();
    // A named suite (e.g. "group.com.penvarro" → group.com.penvarro.json), one object per name.
    // Throws std::invalid_argument for names that are empty, "."/".." or contain '/'.
    static Defaults& suite(std::string_view name);

    // A store over an explicit file (tests, tools). Nothing is read until first use.
    explicit Defaults(std::filesystem::path file);
    // A store that only reads `file`, for another program's view of these files: it never
    // writes, and a corrupt file reads as empty and stays where it is.
    static std::unique_ptr<Defaults> openReadOnly(std::filesystem::path file);
    // The files of the standard store and of a named suite.
    static std::filesystem::path standardFile();
    static std::filesystem::path suiteFile(std::string_view name);
    ~Defaults();
    Defaults(const Defaults&) = delete;
    Defaults& operator=(const Defaults&) = delete;

    // The file this store reads and writes.
    const std::filesystem::path& filePath() const { return file_; }

    // The stored value, else nullopt.
    std::optional<nlohmann::json> objectForKey(std::string_view key) const;
    // A bool (numbers: non-zero; strings "true"/"YES"/"1"); false when absent or other.
    bool boolForKey(std::string_view key) const;
    // A double (integers and bools convert, numeric strings parse); 0.0 when absent or other.
    double doubleForKey(std::string_view key) const;
    // A string (numbers convert to text); nullopt when absent or other.
    std::optional<std::string> stringForKey(std::string_view key) const;
    // Bytes stored with set(key, Bytes) or dataValue(); nullopt when absent or other.
    std::optional<Bytes> dataForKey(std::string_view key) const;
    // An array; nullopt when absent or not an array.
    std::optional<nlohmann::json> arrayForKey(std::string_view key) const;
    // The stored array of strings; nullopt when absent or when any element is not a string.
    std::optional<std::vector<std::string>> stringArrayForKey(std::string_view key) const;

    // Stores `value`; the file is written in the background. A null value removes the key.
    void set(std::string_view key, const nlohmann::json& value);
    // Stores any value nlohmann::json can hold (bool, numbers, strings, vectors, maps, ...).
    template <class V, class Json = nlohmann::json>
    void set(std::string_view key, const V& value) {
        set(key, Json(value));
    }
    // Stores bytes.
    void set(std::string_view key, const Bytes& value);
    // Removes `key`; the file is written in the background.
    void remove(std::string_view key);
    // The stored keys, sorted.
    std::vector<std::string> keys() const;

    // Returns once every change made before the call is written to the file (or its write
    // failed and was logged). Does nothing for a read-only store.
    void flush();

    // A JSON value holding bytes, for use inside arrays and dictionaries.
    static nlohmann::json dataValue(const Bytes& bytes);
    // The bytes of a value made by dataValue; nullopt for anything else.
    static std::optional<Bytes> bytesFromValue(const nlohmann::json& value);

private:
    void loadLocked() const;
    // Marks the stored values changed and wakes the writer (started on first use).
    void scheduleWriteLocked();
    // Waits (releasing `lock` meanwhile) until the writer has handled every change so far.
    void flushLocked(std::unique_lock<std::mutex>& lock);
    void writerLoop();
    void writeFile(const std::string& text) const;
    std::optional<nlohmann::json> lookupLocked(std::string_view key) const;

    std::filesystem::path file_;
    mutable std::mutex mutex_;
    bool readOnly_ = false;
    mutable bool loaded_ = false;
    // The stored values and the writer's state, behind a pointer so that
    // this header needs only the JSON declarations.
    struct Values;
    std::unique_ptr<Values> values_;
};

} // namespace penvarro::platform
