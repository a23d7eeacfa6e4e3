/*
 * Edits the text of a mimeapps.list through GLib's key-file parser, finds which file a linked list
 * really is, and writes the new text there. The steps share no state: UserList resolves the target
 * first, reads its text and mode, and later passes the edited text to the replacing step. Only
 * that last step changes the disk.
 */
#include "cli/MimeAppsList.h"

#include "platform/AtomicFileWriter.h"

#include <glib.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace penvarro::cli::MimeAppsList {

namespace {

constexpr const char* kDefaultGroup = "Default Applications";
constexpr const char* kAddedGroup = "Added Associations";
constexpr const char* kRemovedGroup = "Removed Associations";

// A missing group or key yields null from GLib, which the loop and g_strfreev both accept, so the
// result is an empty list.
std::vector<std::string> stringList(GKeyFile* file, const char* group, const std::string& key) {
    std::vector<std::string> list;
    gchar** values = g_key_file_get_string_list(file, group, key.c_str(), nullptr, nullptr);
    for (gchar** value = values; value && *value; ++value) list.emplace_back(*value);
    g_strfreev(values);
    return list;
}

void setStringList(GKeyFile* file, const char* group, const std::string& key, const std::vector<std::string>& list) {
    // An emptied list drops its key instead of leaving a blank entry, as when the removed
    // associations held only the id.
    if (list.empty()) {
        g_key_file_remove_key(file, group, key.c_str(), nullptr);
        return;
    }
    std::vector<const gchar*> values;
    for (const auto& value : list) values.push_back(value.c_str());
    g_key_file_set_string_list(file, group, key.c_str(), values.data(), values.size());
}

} // namespace

std::optional<std::string> withDefault(std::string_view text, const std::string& id, const std::string& type) {
    GKeyFile* file = g_key_file_new();
    const auto flags = static_cast<GKeyFileFlags>(G_KEY_FILE_KEEP_COMMENTS | G_KEY_FILE_KEEP_TRANSLATIONS);
    // Empty text skips the parse and starts from an empty key file, so a first default can be
    // recorded without an existing list.
    if (!text.empty() && !g_key_file_load_from_data(file, text.data(), text.size(), flags, nullptr)) {
        g_key_file_free(file);
        return std::nullopt;
    }
    gchar* previous = g_key_file_get_string(file, kDefaultGroup, type.c_str(), nullptr);
    // Must be read before the new default overwrites it. The whole value is compared: with id "b",
    // a stored "b;c" counts as changed and becomes "b", while a stored "b" leaves the added
    // associations alone.
    const bool changed = !previous || id != previous;
    g_free(previous);
    g_key_file_set_string(file, kDefaultGroup, type.c_str(), id.c_str());
    auto added = stringList(file, kAddedGroup, type);
    if (changed && std::find(added.begin(), added.end(), id) == added.end()) {
        added.push_back(id);
        setStringList(file, kAddedGroup, type, added);
    }
    if (g_key_file_has_key(file, kRemovedGroup, type.c_str(), nullptr)) {
        auto removed = stringList(file, kRemovedGroup, type);
        std::erase(removed, id);
        setStringList(file, kRemovedGroup, type, removed);
    }
    gsize size = 0;
    gchar* data = g_key_file_to_data(file, &size, nullptr);
    std::string result(data ? data : "", size);
    g_free(data);
    g_key_file_free(file);
    return result;
}

std::optional<std::filesystem::path> editTarget(const std::filesystem::path& path) {
    std::filesystem::path current = path;
    // The kernel's own bound on links followed in one lookup.
    for (int hop = 0; hop < 40; ++hop) {
        std::error_code error;
        if (!std::filesystem::is_symlink(std::filesystem::symlink_status(current, error))) return current;
        const auto destination = std::filesystem::read_symlink(current, error);
        if (error) return std::nullopt;
        // A relative link counts from its own folder: /h/cfg/list pointing to ../dots/list gives
        // /h/cfg/../dots/list.
        current = destination.is_absolute() ? destination : current.parent_path() / destination;
    }
    return std::nullopt;
}

std::optional<std::string> replaceContents(const std::filesystem::path& target, std::string_view text, unsigned mode) {
    auto written = platform::AtomicFileWriter::replace(target, text, mode);
    // The result is inverted: none means success, text means failure.
    if (written) return std::nullopt;
    const auto& error = written.error();
    if (error.step == platform::AtomicFileWriter::Error::Step::createTemporary)
        return std::string("cannot create a file beside ") + target.filename().string() + ": " +
               std::strerror(error.code);
    return "cannot write " + target.filename().string() + ": " + std::strerror(error.code);
}

} // namespace penvarro::cli::MimeAppsList
