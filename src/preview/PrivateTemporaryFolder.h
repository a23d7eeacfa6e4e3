#pragma once

#include <filesystem>
#include <string>

namespace penvarro::preview {

// A fresh folder only this user can enter (0700) in the temporary folder, named from `pattern`
// (ending in "XXXXXX"), removed with everything in it when it goes, however the work ends.
// Throws std::runtime_error when it cannot be made.
class PrivateTemporaryFolder {
public:
    explicit PrivateTemporaryFolder(const std::string& pattern);
    ~PrivateTemporaryFolder();
    PrivateTemporaryFolder(const PrivateTemporaryFolder&) = delete;
    PrivateTemporaryFolder& operator=(const PrivateTemporaryFolder&) = delete;

    const std::filesystem::path& path() const { return path_; }

private:
    std::filesystem::path path_;
};

} // namespace penvarro::preview
