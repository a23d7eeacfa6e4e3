#pragma once

// Pictures that are legal one by one and many at once are not, as the end-to-end tests and
// bench/picture_budget_memory.py make them: grey PNGs of any size in about a thousandth of it,
// and notes' HTML blocks whose scripts ask for one picture again and again.

#include <gio/gio.h>
#include <glib.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <vector>

namespace penvarro::test {

namespace hostilePictures {

inline std::string bigEndian32(std::uint32_t value) {
    return {static_cast<char>(value >> 24), static_cast<char>(value >> 16), static_cast<char>(value >> 8),
            static_cast<char>(value)};
}

// One PNG chunk: its length, type, data and CRC-32.
inline std::string pngChunk(const std::string& type, const std::string& data) {
    std::uint32_t crc = 0xffffffffu;
    for (const unsigned char byte : type + data) {
        crc ^= byte;
        for (int k = 0; k < 8; ++k) crc = (crc >> 1) ^ (0xedb88320u & (0u - (crc & 1u)));
    }
    return bigEndian32(static_cast<std::uint32_t>(data.size())) + type + data + bigEndian32(~crc);
}

} // namespace hostilePictures

// `count` zero bytes deflated (zlib format) as tightly as zlib can: a thousandth of their size.
inline std::string zerosDeflatedTightly(std::uint64_t count) {
    GZlibCompressor* compressor = g_zlib_compressor_new(G_ZLIB_COMPRESSOR_FORMAT_ZLIB, 9);
    const std::string zeros(std::size_t{1} << 20, '\0');
    std::string out;
    std::vector<char> buffer(std::size_t{1} << 16);
    for (std::uint64_t left = count;;) {
        const std::size_t piece = static_cast<std::size_t>(std::min<std::uint64_t>(left, zeros.size()));
        gsize read = 0, written = 0;
        const auto result = g_converter_convert(
            G_CONVERTER(compressor), zeros.data(), piece, buffer.data(), buffer.size(),
            piece == left ? G_CONVERTER_INPUT_AT_END : G_CONVERTER_NO_FLAGS, &read, &written, nullptr);
        out.append(buffer.data(), written);
        left -= read;
        if (result == G_CONVERTER_FINISHED || result == G_CONVERTER_ERROR) break;
    }
    g_object_unref(compressor);
    return out;
}

// Grey PNGs of `width` × `height` black pixels, one stream deflated as tightly as zlib can shared
// by all (a note's HTML block holds one of a few kilobytes: one of more than about 16 KB is not
// shown); `count` of them, told apart by a text chunk (so none is the same picture as another).
inline std::vector<std::string> greyPNGs(std::uint32_t width, std::uint32_t height, int count) {
    using hostilePictures::bigEndian32, hostilePictures::pngChunk;
    const std::string head = std::string("\x89PNG\r\n\x1a\n", 8) +
                             pngChunk("IHDR", bigEndian32(width) + bigEndian32(height) +
                                                  std::string("\x08\x00\x00\x00\x00", 5));
    const std::string pixels = pngChunk("IDAT", zerosDeflatedTightly(std::uint64_t{width + 1} * height)) +
                               pngChunk("IEND", "");
    std::vector<std::string> pictures;
    for (int i = 0; i < count; ++i)
        pictures.push_back(head + pngChunk("tEXt", "Comment" + std::string(1, '\0') + std::to_string(i)) + pixels);
    return pictures;
}

// A data: URL of `bytes` as a PNG.
inline std::string pngDataURL(const std::string& bytes) {
    gchar* encoded = g_base64_encode(reinterpret_cast<const guchar*>(bytes.data()), bytes.size());
    std::string url = "data:image/png;base64," + std::string(encoded);
    g_free(encoded);
    return url;
}

// A note's HTML block showing the PNG at `url` small, whose script then adds 48 pictures: each
// asking for it again under a name of its own (the loader's URL with a query item more) when
// `different` is false, else each a different picture (its bytes with one byte more after its
// end).
inline std::string blockAskingAgain(const std::string& url, bool different) {
    const std::string
        making = different
                     ? "const data = atob(seed.searchParams.get('path').split(',')[1]); const copy = new URL(seed); "
                       "copy.searchParams.set('path', 'data:image/png;base64,' + btoa(data + String.fromCharCode(i))); "
                       "img.src = copy;"
                     : "img.src = seed + '&n=' + i;";
    return "<div class=\"card\">\n<img id=\"seed\" src=\"" + url +
           "\" width=\"20\">\n</div>\n<script>const seed = new URL(document.getElementById('seed').src);\n"
           "for (let i = 0; i < 48; i++) { const img = new Image(20, 20); " +
           making + " document.body.append(img); }</script>\n";
}

} // namespace penvarro::test
