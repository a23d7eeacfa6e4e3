/*
 * Decides by text comparison whether a path lies in a temporary folder. The list of roots comes
 * from the machine or from an environment variable, is built on first use and then stays fixed for
 * the life of the process. Symbolic links are resolved on disk only while a list is built, which
 * is why each root is kept both as written and resolved.
 */
#include "platform/TemporaryDirectory.h"

#include <cstdlib>
#include <string>
#include <string_view>
#include <system_error>

#include <glib.h>

namespace penvarro::platform {

namespace {

// lexically_normal keeps a trailing slash, so "/tmp/" would differ from "/tmp"; it is cut here,
// while "/" itself stays whole.
std::string normalised(const std::filesystem::path& path) {
    std::string text = path.lexically_normal().string();
    while (text.size() > 1 && text.back() == '/') text.pop_back();
    return text;
}

void addWithTarget(std::vector<std::filesystem::path>& roots, const std::filesystem::path& folder) {
    if (folder.empty()) return;
    auto add = [&roots](const std::filesystem::path& p) {
        const std::filesystem::path n = normalised(p);
        for (const auto& existing : roots)
            if (existing == n) return;
        roots.push_back(n);
    };
    add(folder);
    std::error_code error;
    const auto resolved = std::filesystem::canonical(folder, error);
    // canonical fails for a folder that does not exist; such a folder stays in the list as written
    // only.
    if (!error) add(resolved);
}

} // namespace

const std::vector<std::filesystem::path>& machineTemporaryDirectories() {
    // Never destroyed: saves on background threads may ask while the program ends.
    static const auto& roots = *new std::vector<std::filesystem::path>([] {
        std::vector<std::filesystem::path> result;
        if (const char* tmp = g_get_tmp_dir()) addWithTarget(result, tmp);
        addWithTarget(result, "/tmp");
        addWithTarget(result, "/var/tmp");
        return result;
    }());
    return roots;
}

std::vector<std::filesystem::path> temporaryDirectoriesFromList(std::string_view list) {
    std::vector<std::filesystem::path> result;
    while (!list.empty()) {
        const auto colon = list.find(':');
        const auto folder = list.substr(0, colon);
        // Empty entries are skipped, so "/a::/b" gives just /a and /b.
        if (!folder.empty()) addWithTarget(result, std::filesystem::path(folder));
        if (colon == std::string_view::npos) break;
        list.remove_prefix(colon + 1);
    }
    return result;
}

const std::vector<std::filesystem::path>& defaultTemporaryDirectories() {
    // Never destroyed, as above.
    static const auto& roots = *new std::vector<std::filesystem::path>([] {
        // A variable that is set but empty yields no roots, so no path counts as temporary.
        if (const char* list = std::getenv("PENVARRO_TEMPORARY_DIRECTORIES")) return temporaryDirectoriesFromList(list);
        return machineTemporaryDirectories();
    }());
    return roots;
}

bool isInTemporaryDirectory(const std::filesystem::path& path, const std::vector<std::filesystem::path>& roots) {
    if (path.empty()) return false;
    const std::string candidate = normalised(path);
    for (const auto& root : roots) {
        const std::string base = normalised(root);
        if (base.empty()) continue;
        if (candidate == base) return true;
        // The test below would look for a slash at index 1, which "/home" does not have there.
        if (base == "/") return true;
        if (candidate.size() > base.size() && candidate.compare(0, base.size(), base) == 0 &&
            candidate[base.size()] == '/')
            return true;
    }
    return false;
}

} // namespace penvarro::platform
