// Writes the notes bench/picture_budget_memory.py opens into FOLDER, with their pictures, as the
// end-to-end tests make them: control.md (sixteen pictures of 64 × 48), pngs.md (sixteen grey PNGs
// of 10000 × 9999), webps.md (eight 34-byte WebPs of 10000 × 10000), animated.md (a WebP of
// sixteen such frames), avif.md (an AVIF of 4000 × 4000), once.md (an HTML block asking for one
// picture 48 times under names of its own), many.md (a block making 48 different pictures of it),
// export-pngs.md (four of the PNGs) and export-webps.md (the eight WebPs).
#include "../../tests/support/HostilePictures.h"
#include "../../tests/support/WebPFixtures.h"

#include <gdk-pixbuf/gdk-pixbuf.h>
#include <glib.h>

#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

std::filesystem::path folder;

bool write(const std::string& name, const std::string& bytes) {
    std::ofstream out(folder / name, std::ios::binary);
    out << bytes;
    if (!out.good()) std::fprintf(stderr, "%s could not be written\n", (folder / name).c_str());
    return out.good();
}

std::string saved(int width, int height, std::uint32_t rgba, const char* type) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
    gdk_pixbuf_fill(pixbuf, rgba);
    gchar* buffer = nullptr;
    gsize size = 0;
    const bool ok = gdk_pixbuf_save_to_buffer(pixbuf, &buffer, &size, type, nullptr, nullptr);
    g_object_unref(pixbuf);
    std::string bytes = ok ? std::string(buffer, size) : std::string();
    g_free(buffer);
    return bytes;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: %s FOLDER\n", argv[0]);
        return 2;
    }
    folder = argv[1];
    std::filesystem::create_directories(folder);
    bool ok = true;
    std::string control = "# Control\n\n";
    for (int i = 0; i < 16; ++i) {
        ok &= write("small-" + std::to_string(i) + ".png",
                    saved(64, 48, 0x30609000u + std::uint32_t(i) * 0x100 + 0xFF, "png"));
        control += "![](small-" + std::to_string(i) + ".png)\n\n";
    }
    ok &= write("control.md", control + "The end.\n");

    const auto greys = penvarro::test::greyPNGs(10000, 9999, 16);
    std::string pngs = "# PNGs\n\n", exportPNGs = "# PNGs\n\n";
    for (int i = 0; i < 16; ++i) {
        ok &= write("grey-" + std::to_string(i) + ".png", greys[std::size_t(i)]);
        pngs += "![](grey-" + std::to_string(i) + ".png)\n\n";
        if (i < 4) exportPNGs += "![](grey-" + std::to_string(i) + ".png)\n\n";
    }
    ok &= write("pngs.md", pngs + "The end.\n");
    ok &= write("export-pngs.md", exportPNGs + "The end.\n");

    std::string webps = "# WebPs\n\n";
    for (int i = 0; i < 8; ++i) {
        ok &= write("flat-" + std::to_string(i) + ".webp",
                    penvarro::test::webpOfOneColour(10000, 10000, 0xFF203040u + std::uint32_t(i) * 0x10));
        webps += "![](flat-" + std::to_string(i) + ".webp)\n\n";
    }
    ok &= write("webps.md", webps + "The end.\n");
    ok &= write("export-webps.md", webps + "The end.\n");

    ok &= write("moving.webp", penvarro::test::animatedWebP(10000, 10000, 16));
    ok &= write("animated.md", "# An animation\n\n![](moving.webp)\n\nThe end.\n");
    ok &= write("photo.avif", saved(4000, 4000, 0x3070A0FF, "avif"));
    ok &= write("avif.md", "# An AVIF\n\n![](photo.avif)\n\nThe end.\n");

    const std::string url = penvarro::test::pngDataURL(penvarro::test::greyPNGs(3600, 2700, 1).front());
    ok &= write("once.md", "# One picture\n\n" + penvarro::test::blockAskingAgain(url, false) + "\nAfter.\n");
    ok &= write("many.md", "# Many pictures\n\n" + penvarro::test::blockAskingAgain(url, true) + "\nAfter.\n");
    return ok ? 0 : 1;
}
