/*
 * Ties a folder on disk to the lifetime of an object.
 */
#include "preview/PrivateTemporaryFolder.h"

#include <glib.h>

#include <stdexcept>
#include <system_error>

namespace penvarro::preview {

PrivateTemporaryFolder::PrivateTemporaryFolder(const std::string& pattern) {
    GError* error = nullptr;
    char* made = g_dir_make_tmp(pattern.c_str(), &error);
    if (!made) {
        // Copied first, because g_clear_error() frees the text.
        std::string message = error ? error->message : "no temporary folder";
        g_clear_error(&error);
        throw std::runtime_error(message);
    }
    path_ = made;
    g_free(made);
}

PrivateTemporaryFolder::~PrivateTemporaryFolder() {
    // The overload with an error code does not throw on a failed removal, which must not escape a
    // destructor.
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

} // namespace penvarro::preview
