#pragma once

#include <filesystem>
#include <optional>
#include <string_view>

namespace penvarro::platform {

// Where the program's resource folders (the editor page "TolvEditor/" and others) live:
// PENVARRO_RESOURCES when set, else beside the executable in a build tree, else the
// installed share/penvarro/ folder.
class Resources {
public:
    static std::filesystem::path root();
    // root() / name, whether or not it exists.
    static std::filesystem::path folder(std::string_view name);
    // The command-line companion: <prefix>/lib/penvarro/bin/penvarro beside an installed
    // <prefix>/bin/penvarro, else the one built in the build tree; nullopt when neither exists.
    static std::optional<std::filesystem::path> companionExecutable();
    // The decoder program: <prefix>/libexec/penvarro/penvarro-decode beside an installed
    // <prefix>/bin/penvarro, else the one built in the build tree (src/decodetool/); nullopt
    // when neither exists.
    static std::optional<std::filesystem::path> decoderExecutable();
};

} // namespace penvarro::platform
