#pragma once
// PDFs made in the test whose pages make poppler allocate far more than their bytes suggest,
// each spelled so that a reading of the file's image dictionaries sees no large image: a page
// draws a 23000 × 23000 picture (2.1 GB once drawn), or its decoder allocates for a size only
// the compressed data gives. The first page of each holds a line of text only.

#include "PDFTestSupport.h"

#include <glib.h>

#include <array>
#include <cstdint>
#include <cstdio>
#include <string>
#include <vector>

namespace penvarro::test {

enum class HostilePDF {
    pngPredictor,      // contents deflated with a PNG predictor (/DecodeParms) around an inline image
    lengthByReference, // /Length by reference, "% endstream" in a comment before the inline image
    filterByReference, // the contents' /Filter is a reference to /FlateDecode
    spacesAfterBI,     // 5,000 spaces between BI and the inline image's dictionary
    splitInlineImage,  // the inline image's dictionary split over two streams of a /Contents array
    sizeUpdated,       // /Width and /Height of a 100 × 100 image made 23000 in an incremental update
    formBecomesImage,  // a form XObject replaced by a 23000 × 23000 image in an incremental update
    aes256,            // AES-256 (revision 6), empty user password, the inline image in encrypted contents
    jpxContents,       // the page's contents passed through JPXDecode, a codestream of 23000 × 23000
    progressiveJPEG,   // a 100 × 100 image whose progressive JPEG data declares 40000 × 40000
    jbig2Page,         // a 100 × 100 image whose JBIG2 data declares a 120000 × 120000 page
};

inline const std::vector<std::pair<HostilePDF, std::string>>& hostilePDFNames() {
    static const std::vector<std::pair<HostilePDF, std::string>> names{
        {HostilePDF::pngPredictor, "png-predictor.pdf"},
        {HostilePDF::lengthByReference, "length-by-reference.pdf"},
        {HostilePDF::filterByReference, "filter-by-reference.pdf"},
        {HostilePDF::spacesAfterBI, "spaces-after-bi.pdf"},
        {HostilePDF::splitInlineImage, "split-inline-image.pdf"},
        {HostilePDF::sizeUpdated, "size-updated.pdf"},
        {HostilePDF::formBecomesImage, "form-becomes-image.pdf"},
        {HostilePDF::aes256, "aes-256.pdf"},
        {HostilePDF::jpxContents, "jpx-contents.pdf"},
        {HostilePDF::progressiveJPEG, "progressive-jpeg.pdf"},
        {HostilePDF::jbig2Page, "jbig2-page.pdf"},
    };
    return names;
}

namespace hostile {

// --- AES (encryption only) and the hashes of the standard security handler, revision 6 ---

inline const std::array<std::uint8_t, 256>& sbox() {
    static const std::array<std::uint8_t, 256> table = [] {
        std::array<std::uint8_t, 256> box{};
        std::uint8_t p = 1, q = 1;
        do {
            // p runs through the multiplicative group, q through its inverses.
            p = static_cast<std::uint8_t>(p ^ (p << 1) ^ (p & 0x80 ? 0x1B : 0));
            q ^= static_cast<std::uint8_t>(q << 1);
            q ^= static_cast<std::uint8_t>(q << 2);
            q ^= static_cast<std::uint8_t>(q << 4);
            if (q & 0x80) q ^= 0x09;
            const auto rotl = [](std::uint8_t x, int s) {
                return static_cast<std::uint8_t>((x << s) | (x >> (8 - s)));
            };
            box[p] = static_cast<std::uint8_t>(q ^ rotl(q, 1) ^ rotl(q, 2) ^ rotl(q, 3) ^ rotl(q, 4) ^ 0x63);
        } while (p != 1);
        box[0] = 0x63;
        return box;
    }();
    return table;
}

inline std::uint8_t xtime(std::uint8_t x) {
    return static_cast<std::uint8_t>((x << 1) ^ (x & 0x80 ? 0x1B : 0));
}

// AES with a 16- or 32-byte key.
class AES {
public:
    explicit AES(const std::string& key) {
        const int nk = static_cast<int>(key.size() / 4);
        rounds_ = nk + 6;
        const int words = 4 * (rounds_ + 1);
        keys_.assign(static_cast<std::size_t>(words) * 4, 0);
        for (std::size_t i = 0; i < key.size(); ++i) keys_[i] = static_cast<std::uint8_t>(key[i]);
        std::uint8_t rcon = 1;
        for (int i = nk; i < words; ++i) {
            std::uint8_t t[4];
            for (int j = 0; j < 4; ++j) t[j] = keys_[static_cast<std::size_t>((i - 1) * 4 + j)];
            if (i % nk == 0) {
                const std::uint8_t first = t[0];
                t[0] = static_cast<std::uint8_t>(sbox()[t[1]] ^ rcon);
                t[1] = sbox()[t[2]];
                t[2] = sbox()[t[3]];
                t[3] = sbox()[first];
                rcon = xtime(rcon);
            } else if (nk > 6 && i % nk == 4) {
                for (auto& b : t) b = sbox()[b];
            }
            for (int j = 0; j < 4; ++j)
                keys_[static_cast<std::size_t>(i * 4 + j)] = static_cast<std::uint8_t>(
                    keys_[static_cast<std::size_t>((i - nk) * 4 + j)] ^ t[j]);
        }
    }

    void encryptBlock(std::uint8_t* s) const {
        addKey(s, 0);
        for (int round = 1; round <= rounds_; ++round) {
            for (int i = 0; i < 16; ++i) s[i] = sbox()[s[i]];
            // Rows shift left by their index (the state is column-major).
            std::uint8_t t[16];
            for (int c = 0; c < 4; ++c)
                for (int r = 0; r < 4; ++r) t[c * 4 + r] = s[((c + r) % 4) * 4 + r];
            std::copy(t, t + 16, s);
            if (round != rounds_) {
                for (int c = 0; c < 4; ++c) {
                    std::uint8_t* col = s + c * 4;
                    const std::uint8_t all = col[0] ^ col[1] ^ col[2] ^ col[3];
                    const std::uint8_t first = col[0];
                    col[0] ^= all ^ xtime(static_cast<std::uint8_t>(col[0] ^ col[1]));
                    col[1] ^= all ^ xtime(static_cast<std::uint8_t>(col[1] ^ col[2]));
                    col[2] ^= all ^ xtime(static_cast<std::uint8_t>(col[2] ^ col[3]));
                    col[3] ^= all ^ xtime(static_cast<std::uint8_t>(col[3] ^ first));
                }
            }
            addKey(s, round);
        }
    }

    // CBC without padding (`data` is whole blocks).
    std::string cbc(const std::string& iv, const std::string& data) const {
        std::string out = data;
        std::uint8_t chain[16];
        for (int i = 0; i < 16; ++i) chain[i] = static_cast<std::uint8_t>(iv[static_cast<std::size_t>(i)]);
        for (std::size_t at = 0; at + 16 <= out.size(); at += 16) {
            std::uint8_t block[16];
            for (int i = 0; i < 16; ++i)
                block[i] = static_cast<std::uint8_t>(static_cast<std::uint8_t>(out[at + static_cast<std::size_t>(i)]) ^
                                                     chain[i]);
            encryptBlock(block);
            for (int i = 0; i < 16; ++i) {
                out[at + static_cast<std::size_t>(i)] = static_cast<char>(block[i]);
                chain[i] = block[i];
            }
        }
        return out;
    }

private:
    void addKey(std::uint8_t* s, int round) const {
        for (int i = 0; i < 16; ++i) s[i] ^= keys_[static_cast<std::size_t>(round * 16 + i)];
    }
    int rounds_ = 0;
    std::vector<std::uint8_t> keys_;
};

inline std::string digest(GChecksumType type, const std::string& data) {
    GChecksum* sum = g_checksum_new(type);
    g_checksum_update(sum, reinterpret_cast<const guchar*>(data.data()), static_cast<gssize>(data.size()));
    guint8 out[64];
    gsize length = sizeof out;
    g_checksum_get_digest(sum, out, &length);
    g_checksum_free(sum);
    return std::string(reinterpret_cast<const char*>(out), length);
}

// The hash of revision 6 (ISO 32000-2, algorithm 2.B).
inline std::string hashR6(const std::string& password, const std::string& salt, const std::string& userKey) {
    std::string k = digest(G_CHECKSUM_SHA256, password + salt + userKey);
    for (int round = 0;; ++round) {
        std::string k1;
        for (int i = 0; i < 64; ++i) k1 += password + k + userKey;
        const std::string e = AES(k.substr(0, 16)).cbc(k.substr(16, 16), k1);
        int sum = 0;
        for (int i = 0; i < 16; ++i) sum += static_cast<std::uint8_t>(e[static_cast<std::size_t>(i)]);
        const GChecksumType next = sum % 3 == 0   ? G_CHECKSUM_SHA256
                                   : sum % 3 == 1 ? G_CHECKSUM_SHA384
                                                  : G_CHECKSUM_SHA512;
        k = digest(next, e);
        if (round >= 63 && static_cast<std::uint8_t>(e.back()) <= round - 31) break;
    }
    return k.substr(0, 32);
}

inline std::string hexOf(const std::string& bytes) {
    static constexpr char digits[] = "0123456789ABCDEF";
    std::string out;
    for (unsigned char c : bytes) out += {digits[c >> 4], digits[c & 0xF]};
    return out;
}

// --- Building files ---

// A PDF of numbered objects (object i + 1 is objects[i]) and a trailer's extra entries.
inline std::string assemble(const std::vector<std::string>& objects, const std::string& trailerExtra = "") {
    std::string pdf = "%PDF-1.7\n%\xE2\xE3\xCF\xD3\n";
    std::vector<std::size_t> offsets;
    for (std::size_t i = 0; i < objects.size(); ++i) {
        offsets.push_back(pdf.size());
        pdf += std::to_string(i + 1) + " 0 obj\n" + objects[i] + "\nendobj\n";
    }
    const std::size_t xref = pdf.size();
    pdf += "xref\n0 " + std::to_string(objects.size() + 1) + "\n0000000000 65535 f \n";
    for (std::size_t offset : offsets) {
        char entry[32];
        std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
        pdf += entry;
    }
    pdf += "trailer\n<< /Size " + std::to_string(objects.size() + 1) + " /Root 1 0 R" + trailerExtra +
           " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

// `pdf` with object `number` defined anew in an incremental update.
inline std::string updated(std::string pdf, int number, const std::string& object, int size) {
    const std::size_t previous = std::stoul(pdf.substr(pdf.rfind("startxref\n") + 10));
    const std::size_t offset = pdf.size();
    pdf += std::to_string(number) + " 0 obj\n" + object + "\nendobj\n";
    const std::size_t xref = pdf.size();
    char entry[32];
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    pdf += "xref\n" + std::to_string(number) + " 1\n" + entry + "trailer\n<< /Size " + std::to_string(size) +
           " /Root 1 0 R /Prev " + std::to_string(previous) + " >>\nstartxref\n" + std::to_string(xref) + "\n%%EOF\n";
    return pdf;
}

inline std::string streamObject(const std::string& dictionary, const std::string& data) {
    return "<< " + dictionary + " /Length " + std::to_string(data.size()) + " >>\nstream\n" + data + "\nendstream";
}

// Objects 1–3 and 5–6: catalog, pages (two), a font, the first page (text) and its contents;
// the second page is object 4, its contents and resources given by the caller.
inline std::vector<std::string> twoPages(const std::string& secondPageEntries) {
    const std::string text = "BT /F1 24 Tf 72 700 Td (First page) Tj ET";
    return {
        "<< /Type /Catalog /Pages 2 0 R >>",
        "<< /Type /Pages /Kids [5 0 R 4 0 R] /Count 2 >>",
        "<< /Type /Font /Subtype /Type1 /BaseFont /Helvetica >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] " + secondPageEntries + " >>",
        "<< /Type /Page /Parent 2 0 R /MediaBox [0 0 612 792] /Resources << /Font << /F1 3 0 R >> >> "
        "/Contents 6 0 R >>",
        streamObject("", text),
    };
}

// Drawing far past its pixels, so poppler decodes it whole.
inline const std::string drawBig = "q 40000 0 0 40000 -100 -100 cm ";
inline std::string inlineImageDictionary(std::uint32_t side = 23000) {
    return "/W " + std::to_string(side) + " /H " + std::to_string(side) + " /CS /G /BPC 8 /F /Fl";
}
inline std::string inlineImageData() {
    return deflatedZeros(64);
}

// PNG-predicted rows (filter type 0 each) of `columns` bytes: the raw inflated bytes carry a
// zero before every row, so the text is not read as text without the predictor.
inline std::string pngPredicted(const std::string& text, std::size_t columns) {
    std::string rows;
    for (std::size_t at = 0; at < text.size(); at += columns) {
        std::string row = text.substr(at, columns);
        row.resize(columns, ' ');
        rows += '\0' + row;
    }
    return rows;
}

// A JPEG 2000 codestream of one 23000 × 23000 grey tile whose packets are all empty.
inline std::string jpxCodestream(std::uint32_t side = 23000) {
    auto u16 = [](unsigned v) { return std::string{static_cast<char>(v >> 8), static_cast<char>(v)}; };
    auto u32 = [&](std::uint32_t v) { return u16(v >> 16) + u16(v & 0xFFFF); };
    std::string cs = "\xFF\x4F"; // SOC
    // SIZ: capabilities, size, offsets, tile size and offset, one component of 8 bits, 1 × 1.
    std::string siz = u16(0) + u32(side) + u32(side) + u32(0) + u32(0) + u32(side) + u32(side) + u32(0) + u32(0) +
                      u16(1) + std::string("\x07\x01\x01", 3);
    cs += "\xFF\x51" + u16(static_cast<unsigned>(siz.size() + 2)) + siz;
    // COD: default precincts, LRCP, one layer, no colour transform, 5 levels, 64 × 64 blocks, 5/3.
    std::string cod = std::string("\x00\x00\x00\x01\x00\x05\x04\x04\x00\x01", 10);
    cs += "\xFF\x52" + u16(static_cast<unsigned>(cod.size() + 2)) + cod;
    // QCD: no quantisation, guard bits 2, an exponent per sub-band.
    std::string qcd = std::string(1, '\x40');
    for (int i = 0; i < 16; ++i) qcd += static_cast<char>(0x48);
    cs += "\xFF\x5C" + u16(static_cast<unsigned>(qcd.size() + 2)) + qcd;
    // One tile-part: its packets each a zero byte (empty).
    const std::string packets(6, '\0');
    const std::uint32_t tilePart = 12 + 2 + static_cast<std::uint32_t>(packets.size());
    cs += "\xFF\x90" + u16(10) + u16(0) + u32(tilePart) + std::string("\x00\x01", 2);
    cs += "\xFF\x93" + packets;
    cs += "\xFF\xD9"; // EOC
    return cs;
}

// A progressive JPEG of one grey component declaring `side` × `side`: a DC scan of a few bytes.
inline std::string progressiveJPEG(std::uint16_t side = 40000) {
    auto u16 = [](unsigned v) { return std::string{static_cast<char>(v >> 8), static_cast<char>(v)}; };
    std::string jpeg = "\xFF\xD8";
    jpeg += "\xFF\xDB" + u16(67) + std::string(1, '\0') + std::string(64, '\x01'); // DQT
    jpeg += "\xFF\xC2" + u16(11) + std::string(1, '\x08') + u16(side) + u16(side) +
            std::string("\x01\x01\x11\x00", 4); // SOF2
    // DHT: DC table 0 with one code of one bit for category 0.
    std::string counts(16, '\0');
    counts[0] = 1;
    jpeg += "\xFF\xC4" + u16(2 + 1 + 16 + 1) + std::string(1, '\x00') + counts + std::string(1, '\0');
    // SOS: the DC scan of component 1.
    jpeg += "\xFF\xDA" + u16(8) + std::string("\x01\x01\x00\x00\x00\x00", 6);
    jpeg += std::string(1500, '\0');
    jpeg += "\xFF\xD9";
    return jpeg;
}

// An embedded JBIG2 stream whose page information declares `side` × `side`, then its end.
inline std::string jbig2Page(std::uint32_t side = 120000) {
    auto u32 = [](std::uint32_t v) {
        return std::string{static_cast<char>(v >> 24), static_cast<char>(v >> 16), static_cast<char>(v >> 8),
                           static_cast<char>(v)};
    };
    // Segment 0: page information (type 48), no referred segments, page 1, 19 bytes.
    std::string data = u32(side) + u32(side) + u32(0) + u32(0) + std::string(1, '\0') + std::string(2, '\0');
    std::string stream = u32(0) + std::string("\x30\x00\x01", 3) + u32(static_cast<std::uint32_t>(data.size())) + data;
    // Segment 1: an immediate generic region of 1 × 1 at the origin.
    std::string region = u32(1) + u32(1) + u32(0) + u32(0) + std::string(1, '\0') + std::string(1, '\0') +
                         std::string("\x03\xFF\xFD\xFF\x02\xFE\xFE\xFE", 8) + std::string(1700, '\0');
    stream += u32(1) + std::string("\x26\x00\x01", 3) + u32(static_cast<std::uint32_t>(region.size())) + region;
    // Segment 2: end of page (type 49).
    stream += u32(2) + std::string("\x31\x00\x01", 3) + u32(0);
    return stream;
}

} // namespace hostile

inline std::string hostilePDF(HostilePDF how) {
    using namespace hostile;
    const std::string image = drawBig + "BI " + inlineImageDictionary() + " ID\n" + inlineImageData() + "\nEI Q";
    const std::string secondPageWithContents = "/Resources << >> /Contents 7 0 R";
    switch (how) {
    case HostilePDF::pngPredictor: {
        auto objects = twoPages(secondPageWithContents);
        objects.push_back(streamObject("/Filter /FlateDecode /DecodeParms << /Predictor 12 /Columns 7 >>",
                                       deflated(pngPredicted(image, 7))));
        return assemble(objects);
    }
    case HostilePDF::lengthByReference: {
        auto objects = twoPages(secondPageWithContents);
        const std::string data = "% endstream\n" + image;
        objects.push_back("<< /Length 8 0 R >>\nstream\n" + data + "\nendstream");
        objects.push_back(std::to_string(data.size()));
        return assemble(objects);
    }
    case HostilePDF::filterByReference: {
        auto objects = twoPages(secondPageWithContents);
        objects.push_back(streamObject("/Filter 8 0 R", deflated(image)));
        objects.push_back("/FlateDecode");
        return assemble(objects);
    }
    case HostilePDF::spacesAfterBI: {
        auto objects = twoPages(secondPageWithContents);
        objects.push_back(streamObject("", drawBig + "BI" + std::string(5000, ' ') + inlineImageDictionary() + " ID\n" +
                                               inlineImageData() + "\nEI Q"));
        return assemble(objects);
    }
    case HostilePDF::splitInlineImage: {
        auto objects = twoPages("/Resources << >> /Contents [7 0 R 8 0 R]");
        objects.push_back(streamObject("", drawBig + "BI /W 23000"));
        objects.push_back(streamObject("", "/H 23000 /CS /G /BPC 8 /F /Fl ID\n" + inlineImageData() + "\nEI Q"));
        return assemble(objects);
    }
    case HostilePDF::sizeUpdated: {
        auto objects = twoPages("/Resources << /XObject << /Im1 7 0 R >> >> /Contents 8 0 R");
        const std::string pixels = deflatedZeros(100 * 100);
        objects.push_back(streamObject("/Type /XObject /Subtype /Image /Width 100 /Height 100 /ColorSpace "
                                       "/DeviceGray /BitsPerComponent 8 /Filter /FlateDecode",
                                       pixels));
        objects.push_back(streamObject("", drawBig + "/Im1 Do Q"));
        return updated(assemble(objects), 7,
                       streamObject("/Type /XObject /Subtype /Image /Width 23000 /Height 23000 /ColorSpace "
                                    "/DeviceGray /BitsPerComponent 8 /Filter /FlateDecode",
                                    pixels),
                       9);
    }
    case HostilePDF::formBecomesImage: {
        auto objects = twoPages("/Resources << /XObject << /X1 7 0 R >> >> /Contents 8 0 R");
        objects.push_back(streamObject("/Type /XObject /Subtype /Form /BBox [0 0 1 1]", "0 0 1 1 re f"));
        objects.push_back(streamObject("", drawBig + "/X1 Do Q"));
        return updated(assemble(objects), 7,
                       streamObject("/Type /XObject /Subtype /Image /Width 23000 /Height 23000 /ColorSpace "
                                    "/DeviceGray /BitsPerComponent 8 /Filter /FlateDecode",
                                    inlineImageData()),
                       9);
    }
    case HostilePDF::aes256: {
        const std::string fileKey = digest(G_CHECKSUM_SHA256, "the file key");
        const std::string userValidation = "uvsalt01", userKeySalt = "uksalt01";
        const std::string u = hashR6("", userValidation, "") + userValidation + userKeySalt;
        const std::string ue = AES(hashR6("", userKeySalt, "")).cbc(std::string(16, '\0'), fileKey);
        const std::string ownerValidation = "ovsalt01", ownerKeySalt = "oksalt01";
        const std::string o = hashR6("owner", ownerValidation, u) + ownerValidation + ownerKeySalt;
        const std::string oe = AES(hashR6("owner", ownerKeySalt, u)).cbc(std::string(16, '\0'), fileKey);
        std::string perms = std::string("\xFC\xFF\xFF\xFF\xFF\xFF\xFF\xFF", 8) + "Tadb" + "0000";
        perms = AES(fileKey).cbc(std::string(16, '\0'), perms);
        // Streams: a random-looking IV, then the data padded to whole blocks (PKCS #7).
        auto encrypt = [&](const std::string& plain, int n) {
            const std::string iv = digest(G_CHECKSUM_SHA256, "iv" + std::to_string(n)).substr(0, 16);
            std::string padded = plain;
            const std::size_t pad = 16 - padded.size() % 16;
            padded.append(pad, static_cast<char>(pad));
            return iv + AES(fileKey).cbc(iv, padded);
        };
        auto objects = twoPages(secondPageWithContents);
        objects[5] = streamObject("", encrypt("BT /F1 24 Tf 72 700 Td (First page) Tj ET", 6));
        objects.push_back(streamObject("", encrypt(image, 7)));
        objects.push_back("<< /Filter /Standard /V 5 /R 6 /Length 256 /P -4 /CF << /StdCF << /AuthEvent /DocOpen "
                          "/CFM /AESV3 /Length 32 >> >> /StmF /StdCF /StrF /StdCF /O <" +
                          hexOf(o) + "> /U <" + hexOf(u) + "> /OE <" + hexOf(oe) + "> /UE <" + hexOf(ue) +
                          "> /Perms <" + hexOf(perms) + "> >>");
        return assemble(objects, " /Encrypt 8 0 R /ID [<00112233445566778899AABBCCDDEEFF> "
                                 "<00112233445566778899AABBCCDDEEFF>]");
    }
    case HostilePDF::jpxContents: {
        auto objects = twoPages(secondPageWithContents);
        objects.push_back(streamObject("/Filter /JPXDecode", jpxCodestream()));
        return assemble(objects);
    }
    case HostilePDF::progressiveJPEG: {
        auto objects = twoPages("/Resources << /XObject << /Im1 7 0 R >> >> /Contents 8 0 R");
        objects.push_back(streamObject("/Type /XObject /Subtype /Image /Width 100 /Height 100 /ColorSpace "
                                       "/DeviceGray /BitsPerComponent 8 /Filter /DCTDecode",
                                       progressiveJPEG()));
        objects.push_back(streamObject("", drawBig + "/Im1 Do Q"));
        return assemble(objects);
    }
    case HostilePDF::jbig2Page: {
        auto objects = twoPages("/Resources << /XObject << /Im1 7 0 R >> >> /Contents 8 0 R");
        objects.push_back(streamObject("/Type /XObject /Subtype /Image /Width 100 /Height 100 /ImageMask true "
                                       "/BitsPerComponent 1 /Filter /JBIG2Decode",
                                       jbig2Page()));
        objects.push_back(streamObject("", drawBig + "/Im1 Do Q"));
        return assemble(objects);
    }
    }
    return {};
}

} // namespace penvarro::test
