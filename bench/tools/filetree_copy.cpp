// Runs one FileCopy::copy or FileMove::moveNoReplace for bench/filetree_copy.sh.
#include <cstdio>
#include <cstring>

#include "platform/FileCopy.h"
#include "platform/FileMove.h"

using namespace penvarro::platform;

// Checks for one mode word and two paths, passes the paths to the matching platform call, and
// turns the result into an exit status: 0 when done, 1 with the error's description on stderr, 2
// for wrong usage.
int main(int argc, char** argv) {
    if (argc != 4 || (std::strcmp(argv[1], "copy") != 0 && std::strcmp(argv[1], "move") != 0)) {
        std::fprintf(stderr, "usage: %s copy|move FROM TO\n", argv[0]);
        return 2;
    }
    auto result = std::strcmp(argv[1], "copy") == 0 ? FileCopy::copy(argv[2], argv[3])
                                                    : FileMove::moveNoReplace(argv[2], argv[3]);
    if (!result) {
        std::fprintf(stderr, "%s\n", result.error().description().c_str());
        return 1;
    }
    return 0;
}
