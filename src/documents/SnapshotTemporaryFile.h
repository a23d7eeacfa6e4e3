#pragma once

#include <filesystem>
#include <optional>
#include <string>

namespace penvarro::documents {

// A private temporary file in the shared temporary folder holding a text snapshot (the local
// text kept as a version before a reload). The file is created fresh (O_EXCL, so an existing
// name or a planted link is never followed or reused), readable by its owner only (0600), and
// removed when the object goes away.
class SnapshotTemporaryFile {
public:
    // Writes `text` to "<folder>/penvarro-snapshot-<UUID>"; nullopt (with errno kept) when the
    // file cannot be created or written. `folder` defaults to the system temporary folder.
    static std::optional<SnapshotTemporaryFile> create(const std::string& text,
                                                       const std::filesystem::path& folder = {});

    SnapshotTemporaryFile(SnapshotTemporaryFile&& other) noexcept;
    SnapshotTemporaryFile& operator=(SnapshotTemporaryFile&&) = delete;
    SnapshotTemporaryFile(const SnapshotTemporaryFile&) = delete;
    SnapshotTemporaryFile& operator=(const SnapshotTemporaryFile&) = delete;
    ~SnapshotTemporaryFile();

    const std::filesystem::path& path() const { return path_; }

private:
    explicit SnapshotTemporaryFile(std::filesystem::path path) : path_(std::move(path)) {}
    std::filesystem::path path_;
};

} // namespace penvarro::documents
