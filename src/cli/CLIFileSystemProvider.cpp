/*
 * Carries out the link installer's file operations as direct POSIX calls and keeps no state
 * between them. A symbolic link at the end of a path is handled as the link itself, except in
 * createFolder's closing check, which follows it. The methods that take an error code set it only
 * on failure, so it means something only after a false or empty result.
 */
#include "cli/CLIFileSystemProvider.h"

#include <cerrno>
#include <sys/stat.h>
#include <unistd.h>
#include <vector>

namespace penvarro::cli {

namespace {
// Must run before another call changes errno. The false it returns lets a caller end with "||
// failWith(error)".
bool failWith(std::error_code& error) {
    error = std::error_code(errno, std::generic_category());
    return false;
}
} // namespace

CLIFileSystemProvider::ItemKind DefaultCLIFileSystemProvider::itemKind(const std::filesystem::path& path) const {
    struct stat st;
    // Any failure counts as none: a folder that may not be searched as well as a missing item.
    if (lstat(path.c_str(), &st) != 0) return ItemKind::none;
    if (S_ISLNK(st.st_mode)) return ItemKind::symbolicLink;
    if (S_ISREG(st.st_mode)) return ItemKind::regularFile;
    if (S_ISDIR(st.st_mode)) return ItemKind::folder;
    return ItemKind::other;
}

std::optional<CLIFileSystemProvider::ItemIdentity> DefaultCLIFileSystemProvider::identity(
    const std::filesystem::path& path) const {
    struct stat st;
    if (lstat(path.c_str(), &st) != 0) return std::nullopt;
    return ItemIdentity{static_cast<std::uint64_t>(st.st_dev), static_cast<std::uint64_t>(st.st_ino),
                        static_cast<std::int64_t>(st.st_ctim.tv_sec), static_cast<std::int64_t>(st.st_ctim.tv_nsec)};
}

std::optional<std::string> DefaultCLIFileSystemProvider::destinationOfSymbolicLink(const std::filesystem::path& path,
                                                                                   std::error_code& error) const {
    std::vector<char> buffer(4096);
    ssize_t n = readlink(path.c_str(), buffer.data(), buffer.size());
    if (n < 0) {
        failWith(error);
        return std::nullopt;
    }
    // readlink cuts a long text without an error and adds no terminating zero, so a full buffer
    // may be a cut one: 4095 bytes are returned, 4096 are refused.
    if (static_cast<std::size_t>(n) == buffer.size()) {
        error = std::make_error_code(std::errc::filename_too_long);
        return std::nullopt;
    }
    return std::string(buffer.data(), static_cast<std::size_t>(n));
}

bool DefaultCLIFileSystemProvider::createSymbolicLink(const std::filesystem::path& link, const std::string& destination,
                                                      std::error_code& error) {
    return symlink(destination.c_str(), link.c_str()) == 0 || failWith(error);
}

bool DefaultCLIFileSystemProvider::rename(const std::filesystem::path& from, const std::filesystem::path& to,
                                          std::error_code& error) {
    return ::rename(from.c_str(), to.c_str()) == 0 || failWith(error);
}

bool DefaultCLIFileSystemProvider::removeItem(const std::filesystem::path& path, std::error_code& error) {
    return unlink(path.c_str()) == 0 || failWith(error);
}

bool DefaultCLIFileSystemProvider::createFolder(const std::filesystem::path& folder, std::error_code& error) {
    std::filesystem::path partial;
    // For /a/b this tries /, /a and /a/b in turn; a part that exists already is passed over.
    for (const auto& part : folder) {
        partial /= part;
        if (mkdir(partial.c_str(), 0755) != 0 && errno != EEXIST) return failWith(error);
    }
    struct stat st;
    // EEXIST does not tell what exists, so the result is checked here. stat follows links: a link
    // to a folder will do.
    if (stat(folder.c_str(), &st) != 0) return failWith(error);
    if (!S_ISDIR(st.st_mode)) {
        error = std::make_error_code(std::errc::not_a_directory);
        return false;
    }
    return true;
}

} // namespace penvarro::cli
