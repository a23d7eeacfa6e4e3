// The pictures of bench/note_pictures.sh, as a note holds them: a screenshot-like PNG, a large
// JPEG photo, an SVG drawing and an animated GIF. Each carries a block of a marker colour of its
// own (penvarro-picture-clock looks for them) on noise that costs what a real picture costs to
// compress and decode.
//
// Usage: penvarro-picture-fixtures FOLDER   (writes shot.png, photo.jpg, drawing.svg, moving.gif,
// and the control's small-shot.png, small-photo.jpg, small-drawing.svg, small-moving.gif)
#include <gdk-pixbuf/gdk-pixbuf.h>

#include <cstdio>
#include <fstream>
#include <random>
#include <string>

namespace {

// A picture of `width` × `height` noise, with the marker's block of `block` × `block` at the top left.
GdkPixbuf* noiseWithMarker(int width, int height, int block, guint32 marker) {
    GdkPixbuf* pixbuf = gdk_pixbuf_new(GDK_COLORSPACE_RGB, FALSE, 8, width, height);
    guchar* pixels = gdk_pixbuf_get_pixels(pixbuf);
    const int stride = gdk_pixbuf_get_rowstride(pixbuf);
    std::mt19937 random(42);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            guchar* p = pixels + y * stride + x * 3;
            if (x < block && y < block) {
                p[0] = static_cast<guchar>(marker >> 16), p[1] = static_cast<guchar>(marker >> 8),
                p[2] = static_cast<guchar>(marker);
            } else {
                // Smooth shades with a little grain, as a photo or a screenshot has.
                const int grain = static_cast<int>(random() % 24);
                p[0] = static_cast<guchar>((x * 255 / width + grain) & 0xff);
                p[1] = static_cast<guchar>((y * 255 / height + grain) & 0xff);
                p[2] = static_cast<guchar>(((x + y) * 127 / (width + height) + grain) & 0xff);
            }
        }
    }
    return pixbuf;
}

void save(GdkPixbuf* pixbuf, const std::string& path, const char* type) {
    GError* error = nullptr;
    const bool ok = std::string(type) == "jpeg"
                        ? gdk_pixbuf_save(pixbuf, path.c_str(), type, &error, "quality", "90", nullptr)
                        : gdk_pixbuf_save(pixbuf, path.c_str(), type, &error, nullptr);
    if (!ok) std::fprintf(stderr, "%s: %s\n", path.c_str(), error ? error->message : "not written");
    g_clear_error(&error);
}

void put16(std::string& out, int v) {
    out += static_cast<char>(v & 0xff);
    out += static_cast<char>((v >> 8) & 0xff);
}

// A GIF frame's pixels as LZW codes of 9 bits, a clear code before every 254 pixels so the
// code width never grows: larger than a real encoder makes, decoded the same way.
std::string lzw(const std::string& indices) {
    std::string bytes;
    unsigned long bits = 0;
    int have = 0;
    auto code = [&](int c) {
        bits |= static_cast<unsigned long>(c) << have;
        have += 9;
        while (have >= 8) {
            bytes += static_cast<char>(bits & 0xff);
            bits >>= 8;
            have -= 8;
        }
    };
    for (std::size_t i = 0; i < indices.size(); ++i) {
        if (i % 254 == 0) code(256);
        code(static_cast<unsigned char>(indices[i]));
    }
    code(257);
    if (have > 0) bytes += static_cast<char>(bits & 0xff);
    std::string blocks;
    for (std::size_t at = 0; at < bytes.size(); at += 255) {
        const std::string part = bytes.substr(at, 255);
        blocks += static_cast<char>(part.size());
        blocks += part;
    }
    return blocks + '\0';
}

// Two frames of `width` × `height` noise in a 256-grey palette whose entry 255 is the marker,
// with the marker's block of `block` × `block` at the top left.
void writeGIF(const std::string& path, guint32 marker, int width, int height, int block) {
    std::string gif = "GIF89a";
    put16(gif, width);
    put16(gif, height);
    gif += static_cast<char>(0xf7); // a global palette of 256 entries
    gif += '\0';
    gif += '\0';
    for (int i = 0; i < 255; ++i) gif += std::string(3, static_cast<char>(i));
    gif += static_cast<char>(marker >> 16), gif += static_cast<char>(marker >> 8), gif += static_cast<char>(marker);
    gif += std::string("\x21\xff\x0bNETSCAPE2.0\x03\x01\x00\x00\x00", 19); // loops for ever
    std::mt19937 random(7);
    for (int frame = 0; frame < 2; ++frame) {
        gif += std::string("\x21\xf9\x04\x04\x32\x00\x00\x00", 8); // half a second each
        gif += ',';
        put16(gif, 0);
        put16(gif, 0);
        put16(gif, width);
        put16(gif, height);
        gif += '\0';
        gif += '\x08';
        std::string indices;
        for (int y = 0; y < height; ++y) {
            for (int x = 0; x < width; ++x)
                indices += static_cast<char>(x < block && y < block ? 255
                                                                    : static_cast<int>((x + y + random() % 16) % 250));
        }
        gif += lzw(indices);
    }
    gif += ';';
    std::ofstream(path, std::ios::binary) << gif;
}

} // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: penvarro-picture-fixtures FOLDER\n");
        return 2;
    }
    const std::string folder = argv[1];
    // The note's pictures, and the control's: the same markers in pictures of 16 × 16, which
    // cost next to nothing to decode.
    for (const bool small : {false, true}) {
        const std::string prefix = folder + (small ? "/small-" : "/");
        GdkPixbuf* shot = small ? noiseWithMarker(16, 16, 16, 0xE0157A) : noiseWithMarker(1600, 1000, 220, 0xE0157A);
        save(shot, prefix + "shot.png", "png");
        g_object_unref(shot);
        GdkPixbuf* photo = small ? noiseWithMarker(16, 16, 16, 0x15A0E0) : noiseWithMarker(4000, 3000, 700, 0x15A0E0);
        save(photo, prefix + "photo.jpg", "jpeg");
        g_object_unref(photo);
        std::ofstream(prefix + "drawing.svg")
            << (small ? "<svg xmlns='http://www.w3.org/2000/svg' width='16' height='16'><rect width='16' height='16' "
                        "fill='#2FD02F'/></svg>"
                      : "<svg xmlns='http://www.w3.org/2000/svg' width='400' height='300'>"
                        "<rect width='400' height='300' fill='#f4f4f4'/><rect width='120' height='120' "
                        "fill='#2FD02F'/><circle cx='260' cy='170' r='90' fill='none' stroke='#333' "
                        "stroke-width='6'/></svg>");
        if (small)
            writeGIF(prefix + "moving.gif", 0x7030C0, 16, 16, 16);
        else
            writeGIF(prefix + "moving.gif", 0x7030C0, 320, 240, 80);
    }
    return 0;
}
