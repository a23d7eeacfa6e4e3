#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <system_error>

namespace penvarro::cli {

// The file operations the command-link installer uses, so tests can answer them.
class CLIFileSystemProvider {
public:
    // What lstat finds at a path (the link itself, not what it points at).
    enum class ItemKind { none, symbolicLink, regularFile, folder, other };
    // Which item a path holds (lstat: a link itself): its device and inode, and when its inode
    // last changed. Nobody can set the change time, so a link made anew never has the identity
    // of one made before, even where the inode number comes round again.
    struct ItemIdentity {
        std::uint64_t device = 0;
        std::uint64_t inode = 0;
        std::int64_t changedSeconds = 0;
        std::int64_t changedNanoseconds = 0;
        friend bool operator==(const ItemIdentity&, const ItemIdentity&) = default;
    };

    virtual ~CLIFileSystemProvider() = default;

    virtual ItemKind itemKind(const std::filesystem::path& path) const = 0;
    // The identity of the item at `path`; none when nothing is there.
    virtual std::optional<ItemIdentity> identity(const std::filesystem::path& path) const = 0;
    // The text stored in the symbolic link at `path`; nullopt when there is none or it cannot
    // be read (`error` says why).
    virtual std::optional<std::string> destinationOfSymbolicLink(const std::filesystem::path& path,
                                                                 std::error_code& error) const = 0;
    // Creates a symbolic link at `link` holding `destination`; fails when something is there.
    virtual bool createSymbolicLink(const std::filesystem::path& link, const std::string& destination,
                                    std::error_code& error) = 0;
    // Renames `from` over `to` in one step.
    virtual bool rename(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& error) = 0;
    // Removes a single non-folder item (never recursive).
    virtual bool removeItem(const std::filesystem::path& path, std::error_code& error) = 0;
    // Creates `folder` and missing parents with mode 0755.
    virtual bool createFolder(const std::filesystem::path& folder, std::error_code& error) = 0;
};

// The real file system: lstat, readlink, symlink, rename, unlink, mkdir.
class DefaultCLIFileSystemProvider final : public CLIFileSystemProvider {
public:
    ItemKind itemKind(const std::filesystem::path& path) const override;
    std::optional<ItemIdentity> identity(const std::filesystem::path& path) const override;
    std::optional<std::string> destinationOfSymbolicLink(const std::filesystem::path& path,
                                                         std::error_code& error) const override;
    bool createSymbolicLink(const std::filesystem::path& link, const std::string& destination,
                            std::error_code& error) override;
    bool rename(const std::filesystem::path& from, const std::filesystem::path& to, std::error_code& error) override;
    bool removeItem(const std::filesystem::path& path, std::error_code& error) override;
    bool createFolder(const std::filesystem::path& folder, std::error_code& error) override;
};

} // namespace penvarro::cli
