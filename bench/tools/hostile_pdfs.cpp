// Writes the PDFs bench/hostile_pdf_memory.sh opens into FOLDER: control.pdf (two plain pages)
// and the hostile layouts the end-to-end tests use (each a first page of text and a second page
// whose drawing decodes to gigabytes), under the names those tests give them.
#include "../../tests/preview/HostilePDFs.h"

#include <cstdio>
#include <filesystem>
#include <fstream>

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    const std::filesystem::path folder = argv[1];
    std::filesystem::create_directories(folder);
    penvarro::test::writeBoxPDF(folder / "control.pdf", 2, 0.2, 0.4, 0.8);
    for (const auto& [how, name] : penvarro::test::hostilePDFNames()) {
        std::ofstream out(folder / name, std::ios::binary);
        out << penvarro::test::hostilePDF(how);
        if (!out.good()) {
            std::fprintf(stderr, "%s could not be written\n", (folder / name).c_str());
            return 1;
        }
        std::printf("%s\n", name.c_str());
    }
    return 0;
}
