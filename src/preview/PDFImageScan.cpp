#include "preview/PDFImageScan.h"

#include "platform/ImagePixels.h"

#include <gio/gio.h>

#include <algorithm>
#include <cmath>
#include <cstdlib>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

namespace penvarro::preview {

namespace {

bool isPDFWhitespace(char c) {
    return c == ' ' || c == '\n' || c == '\r' || c == '\t' || c == '\f' || c == '\0';
}
bool isPDFDelimiter(char c) {
    return c == '(' || c == ')' || c == '<' || c == '>' || c == '[' || c == ']' || c == '{' || c == '}' || c == '/' ||
           c == '%';
}
int hexValue(char c) {
    if (c >= '0' && c <= '9') return c - '0';
    if (c >= 'a' && c <= 'f') return c - 'a' + 10;
    if (c >= 'A' && c <= 'F') return c - 'A' + 10;
    return -1;
}

// A size a dictionary gives: a number, or a reference to the object that holds it.
struct SizeValue {
    std::optional<std::int64_t> number;
    std::optional<std::int64_t> reference;
    bool given() const { return number || reference; }
};

// One open dictionary (or an inline image's "BI … ID" one).
struct Frame {
    int arrayDepth = 0;
    bool expectingValue = false;
    bool inlineImage = false;
    std::string key;     // the key whose value comes next
    std::string lastKey; // the key of the value read last (for "N G R" references)
    bool isImage = false;
    SizeValue subtype; // only as a reference: a name is read at once
    SizeValue width, height, shortWidth, shortHeight, length;
    std::vector<std::string> filters;
};

struct Candidate {
    SizeValue width;
    SizeValue height;
    std::optional<std::int64_t> subtypeReference;
};

// What every scan of one file finds: the file's own, the hidden objects' and the contents'.
struct Findings {
    std::vector<Candidate> images;
    std::unordered_map<std::int64_t, std::int64_t> integerObjects;
    std::unordered_map<std::int64_t, std::string> nameObjects;
    bool unreadableContent = false;
    int subScans = 0;
};

// The most a stream's contents are inflated to, and how many scans a file may take: beyond
// either, what was not read counts as an image of unreadable size.
constexpr std::size_t maximumInflated = 64u << 20;
constexpr int maximumSubScans = 4096;

// Flate data undone as poppler undoes it: up to the end or the first fault. Nothing when even
// the start cannot be inflated (an encrypted stream: its images cannot be told) or the result
// grows past maximumInflated.
std::optional<std::string> inflated(std::string_view data) {
    GConverter* converter = G_CONVERTER(g_zlib_decompressor_new(G_ZLIB_COMPRESSOR_FORMAT_ZLIB));
    std::string out;
    char buffer[64 * 1024];
    std::size_t at = 0;
    bool fault = false;
    while (out.size() <= maximumInflated) {
        gsize read = 0, written = 0;
        GError* error = nullptr;
        const auto result = g_converter_convert(converter, data.data() + at, data.size() - at, buffer, sizeof buffer,
                                                G_CONVERTER_INPUT_AT_END, &read, &written, &error);
        if (error) g_error_free(error);
        at += read;
        out.append(buffer, written);
        if (result == G_CONVERTER_FINISHED) break;
        if (result == G_CONVERTER_ERROR || (read == 0 && written == 0)) {
            fault = true;
            break;
        }
    }
    g_object_unref(converter);
    if ((fault && out.empty()) || out.size() > maximumInflated) return std::nullopt;
    return out;
}

std::string hexDecoded(std::string_view data) {
    std::string out;
    int high = -1;
    for (const char c : data) {
        if (c == '>') break;
        const int value = hexValue(c);
        if (value < 0) continue;
        if (high < 0) {
            high = value;
        } else {
            out += static_cast<char>(high * 16 + value);
            high = -1;
        }
    }
    if (high >= 0) out += static_cast<char>(high * 16);
    return out;
}

std::string ascii85Decoded(std::string_view data) {
    std::string out;
    std::uint32_t tuple = 0;
    int count = 0;
    for (const char c : data) {
        if (c == '~') break;
        if (c == 'z' && count == 0) {
            out.append(4, '\0');
            continue;
        }
        if (c < '!' || c > 'u') continue;
        tuple = tuple * 85 + std::uint32_t(c - '!');
        if (++count == 5) {
            for (int shift = 24; shift >= 0; shift -= 8) out += static_cast<char>(tuple >> shift);
            tuple = 0;
            count = 0;
        }
    }
    if (count > 1) {
        for (int i = count; i < 5; ++i) tuple = tuple * 85 + 84;
        for (int i = 0; i < count - 1; ++i) out += static_cast<char>(tuple >> (24 - 8 * i));
    }
    return out;
}

// The stream's bytes once its filters are undone in turn; nothing for a filter not undone here.
std::optional<std::string> decoded(std::string_view data, const std::vector<std::string>& filters) {
    std::string out(data);
    for (const auto& filter : filters) {
        if (filter == "FlateDecode" || filter == "Fl") {
            auto next = inflated(out);
            if (!next) return std::nullopt;
            out = std::move(*next);
        } else if (filter == "ASCIIHexDecode" || filter == "AHx") {
            out = hexDecoded(out);
        } else if (filter == "ASCII85Decode" || filter == "A85") {
            out = ascii85Decoded(out);
        } else {
            return std::nullopt;
        }
    }
    return out;
}

// Filters only images use: such a stream is never read as contents.
bool isImageFilter(const std::string& name) {
    return name == "DCTDecode" || name == "DCT" || name == "JPXDecode" || name == "CCITTFaxDecode" || name == "CCF" ||
           name == "JBIG2Decode";
}

class Scanner {
public:
    // A file (`contents` false), or the decoded contents of a stream, where images may be
    // written inline.
    Scanner(std::string_view bytes, Findings& findings, bool contents)
        : b_(bytes), findings_(findings), contents_(contents) {}

    void run() {
        if (contents_) return scanInlineImages();
        while (at_ < b_.size()) step();
    }

    static PDFImageScan result(const Findings& findings) {
        PDFImageScan result;
        const auto resolve = [&](const SizeValue& value) -> std::optional<std::int64_t> {
            if (value.number) return value.number;
            if (!value.reference) return std::nullopt;
            auto found = findings.integerObjects.find(*value.reference);
            if (found == findings.integerObjects.end()) return std::nullopt;
            return found->second;
        };
        for (const auto& image : findings.images) {
            if (image.subtypeReference) {
                // A subtype given elsewhere: an image unless it is found to be something else.
                auto found = findings.nameObjects.find(*image.subtypeReference);
                if (found != findings.nameObjects.end() && found->second != "Image") continue;
            }
            const auto w = resolve(image.width);
            const auto h = resolve(image.height);
            ++result.imageCount;
            if (!w || !h || *w < 0 || *h < 0) {
                result.hasUnreadableSize = true;
                continue;
            }
            // Beyond any real image: counted as too large rather than multiplied past the range.
            const std::int64_t pixels = (*w > (1 << 30) || *h > (1 << 30)) ? (std::int64_t{1} << 60) : *w * *h;
            if (pixels > result.largestImagePixels) result.largestImagePixels = pixels;
        }
        if (findings.unreadableContent) result.hasUnreadableSize = true;
        return result;
    }

private:
    void step() {
        const char c = b_[at_];
        const bool afterTopDictionary = afterTopDictionary_;
        if (!isPDFWhitespace(c) && c != '%') afterTopDictionary_ = false;
        if (isPDFWhitespace(c)) {
            ++at_;
        } else if (c == '%') {
            while (at_ < b_.size() && b_[at_] != '\n' && b_[at_] != '\r') ++at_;
        } else if (c == '(') {
            skipLiteralString();
            value(Token::other);
        } else if (c == '<' && at_ + 1 < b_.size() && b_[at_ + 1] == '<') {
            at_ += 2;
            value(Token::other); // the dictionary is the value of the key before it
            frames_.emplace_back();
        } else if (c == '>' && at_ + 1 < b_.size() && b_[at_ + 1] == '>') {
            at_ += 2;
            closeDictionary();
        } else if (c == '<') {
            while (at_ < b_.size() && b_[at_] != '>') ++at_;
            ++at_;
            value(Token::other);
        } else if (c == '[') {
            ++at_;
            if (!frames_.empty()) {
                if (frames_.back().arrayDepth == 0) value(Token::other);
                ++frames_.back().arrayDepth;
            }
        } else if (c == ']') {
            ++at_;
            if (!frames_.empty() && frames_.back().arrayDepth > 0) --frames_.back().arrayDepth;
        } else if (c == '/') {
            ++at_;
            name_ = readName();
            // A filter in an array of filters.
            if (!frames_.empty() && frames_.back().arrayDepth == 1 && frames_.back().lastKey == "Filter")
                frames_.back().filters.push_back(name_);
            value(Token::name);
        } else if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.') {
            readNumber();
        } else if (isPDFDelimiter(c)) {
            ++at_; // a stray ")", "{", "}" or ">"
        } else {
            keyword(readRegular(), afterTopDictionary);
        }
    }

    enum class Token { name, number, real, other };

    // A token at the level of the innermost dictionary: a key, or the value of the key before.
    void value(Token token) {
        if (frames_.empty() || frames_.back().arrayDepth > 0) return;
        Frame& frame = frames_.back();
        if (!frame.expectingValue) {
            if (token == Token::name) {
                frame.key = name_;
                frame.expectingValue = true;
            } else if (token == Token::number) {
                // The generation of a reference ("N G R") after the value N.
                pendingGeneration_ = true;
            }
            return;
        }
        frame.expectingValue = false;
        frame.lastKey = frame.key;
        pendingGeneration_ = false;
        if (frame.key == "Subtype" && token == Token::name && name_ == "Image") frame.isImage = true;
        if (frame.key == "Filter" && token == Token::name) frame.filters = {name_};
        // Poppler reads a size written as a real number by its integer part.
        std::optional<std::int64_t> size = token == Token::number ? number_ : std::nullopt;
        if (token == Token::real && real_) size = static_cast<std::int64_t>(std::clamp(*real_, -1.0, 1e12));
        if (SizeValue* target = sizeFor(frame, frame.key); target && size) {
            *target = SizeValue{size, std::nullopt};
        } else if (frame.key == "Subtype" && token == Token::number) {
            frame.subtype = SizeValue{number_, std::nullopt};
        }
    }

    static SizeValue* sizeFor(Frame& frame, const std::string& key) {
        if (key == "Width") return &frame.width;
        if (key == "Height") return &frame.height;
        if (key == "W") return &frame.shortWidth;
        if (key == "H") return &frame.shortHeight;
        if (key == "Length") return &frame.length;
        return nullptr;
    }

    static Candidate candidate(const Frame& frame) {
        // Poppler takes the long names first, then the short ones.
        return {frame.width.given() ? frame.width : frame.shortWidth,
                frame.height.given() ? frame.height : frame.shortHeight, frame.subtype.reference};
    }

    void closeDictionary() {
        if (frames_.empty() || frames_.back().inlineImage) return;
        Frame frame = std::move(frames_.back());
        frames_.pop_back();
        if (frame.isImage || frame.subtype.reference) findings_.images.push_back(candidate(frame));
        if (frames_.empty()) {
            lastTopDictionary_ = std::move(frame);
            afterTopDictionary_ = true;
        }
    }

    void keyword(const std::string& word, bool afterTopDictionary) {
        if (word == "R") {
            // "N G R": the value read last was a reference.
            if (!frames_.empty() && frames_.back().arrayDepth == 0 && pendingGeneration_) {
                Frame& frame = frames_.back();
                SizeValue* size = frame.lastKey == "Subtype" ? &frame.subtype : sizeFor(frame, frame.lastKey);
                if (size && size->number) *size = SizeValue{std::nullopt, *size->number};
            }
            pendingGeneration_ = false;
            return;
        }
        pendingGeneration_ = false;
        if (word == "endobj") currentObject_.reset();
        if (word == "obj") {
            // "N G obj": the numbers before it name the object that follows.
            if (recentNumbers_.size() >= 2) currentObject_ = recentNumbers_[recentNumbers_.size() - 2];
            objectFirstToken_ = true;
            recentNumbers_.clear();
            return;
        }
        // "stream" only after an object's dictionary: anywhere else it starts nothing.
        if (word == "stream" && afterTopDictionary && !inlineOnly_) stream();
        if (word == "BI" && inlineOnly_) {
            frames_.emplace_back().inlineImage = true;
        } else if (word == "ID" && !frames_.empty() && frames_.back().inlineImage) {
            const Candidate image = candidate(frames_.back());
            // Without both sizes poppler draws nothing.
            if (image.width.given() && image.height.given()) findings_.images.push_back(image);
            at_ = b_.size();
        }
        objectFirstToken_ = false;
        recentNumbers_.clear();
        value(Token::other);
    }

    // The data of the stream whose dictionary was just closed: its declared length where the
    // file bears it out, else up to "endstream". Objects hidden in the data are scanned too (a
    // cross-reference table may point into it), and a stream that is not an image is read as
    // contents, where images may be written inline.
    void stream() {
        const Frame dictionary = lastTopDictionary_;
        std::size_t start = at_;
        if (start < b_.size() && b_[start] == '\r') ++start;
        if (start < b_.size() && b_[start] == '\n') ++start;
        std::size_t end = std::string_view::npos;
        if (dictionary.length.number && *dictionary.length.number >= 0 &&
            std::uint64_t(*dictionary.length.number) <= b_.size() - start) {
            std::size_t after = start + std::size_t(*dictionary.length.number);
            while (after < b_.size() && isPDFWhitespace(b_[after])) ++after;
            if (b_.substr(after, 9) == "endstream") end = start + std::size_t(*dictionary.length.number);
        }
        if (end == std::string_view::npos) end = std::min(b_.find("endstream", start), b_.size());
        const std::string_view data = b_.substr(start, end - start);
        at_ = std::min(b_.size(), end + 9);
        scanHiddenObjects(data);
        if (dictionary.isImage || dictionary.subtype.reference) return;
        if (std::any_of(dictionary.filters.begin(), dictionary.filters.end(), isImageFilter)) return;
        if (!takeSubScan()) return;
        const auto contents = decoded(data, dictionary.filters);
        if (!contents) {
            findings_.unreadableContent = true;
            return;
        }
        Scanner(*contents, findings_, true).run();
    }

    void scanHiddenObjects(std::string_view data) {
        for (std::size_t at = data.find("obj"); at != std::string_view::npos; at = data.find("obj", at + 3)) {
            if (at == 0 || !isPDFWhitespace(data[at - 1])) continue;
            if (!takeSubScan()) return;
            std::size_t from = at;
            while (from > 0 && at - from < 40 && (isPDFWhitespace(data[from - 1]) || g_ascii_isdigit(data[from - 1])))
                --from;
            Scanner(data.substr(from), findings_, false).run();
        }
    }

    bool takeSubScan() {
        if (++findings_.subScans <= maximumSubScans) return true;
        findings_.unreadableContent = true;
        return false;
    }

    // Every "BI" standing alone starts an inline image's dictionary, read up to its "ID": found
    // by searching, not by reading the contents in order, so that no string or image data
    // before it can hide one.
    void scanInlineImages() {
        constexpr std::size_t dictionaryLimit = 4096;
        for (std::size_t at = b_.find("BI"); at != std::string_view::npos; at = b_.find("BI", at + 2)) {
            const bool alone = (at == 0 || isPDFWhitespace(b_[at - 1]) || isPDFDelimiter(b_[at - 1])) &&
                               (at + 2 == b_.size() || isPDFWhitespace(b_[at + 2]) || isPDFDelimiter(b_[at + 2]));
            if (!alone) continue;
            Scanner inline_(b_.substr(at, dictionaryLimit), findings_, false);
            inline_.inlineOnly_ = true;
            inline_.run();
        }
    }

    void readNumber() {
        const std::size_t start = at_;
        ++at_;
        while (at_ < b_.size() && !isPDFWhitespace(b_[at_]) && !isPDFDelimiter(b_[at_])) ++at_;
        const std::string text(b_.substr(start, at_ - start));
        char* end = nullptr;
        const long long parsed = std::strtoll(text.c_str(), &end, 10);
        const bool integral = end && *end == '\0';
        number_ = integral ? std::optional<std::int64_t>(parsed) : std::nullopt;
        const double real = g_ascii_strtod(text.c_str(), &end);
        real_ = end && *end == '\0' && std::isfinite(real) ? std::optional<double>(real) : std::nullopt;
        if (objectFirstToken_ && currentObject_ && number_) findings_.integerObjects.emplace(*currentObject_, *number_);
        objectFirstToken_ = false;
        if (number_) {
            recentNumbers_.push_back(*number_);
            if (recentNumbers_.size() > 2) recentNumbers_.erase(recentNumbers_.begin());
        } else {
            recentNumbers_.clear();
        }
        value(number_ ? Token::number : real_ ? Token::real : Token::other);
    }

    std::string readName() {
        std::string out;
        while (at_ < b_.size() && !isPDFWhitespace(b_[at_]) && !isPDFDelimiter(b_[at_])) {
            const char c = b_[at_];
            if (c == '#' && at_ + 2 < b_.size() && hexValue(b_[at_ + 1]) >= 0 && hexValue(b_[at_ + 2]) >= 0) {
                out += static_cast<char>(hexValue(b_[at_ + 1]) * 16 + hexValue(b_[at_ + 2]));
                at_ += 3;
            } else {
                out += c;
                ++at_;
            }
        }
        if (objectFirstToken_ && currentObject_) findings_.nameObjects.emplace(*currentObject_, out);
        objectFirstToken_ = false;
        recentNumbers_.clear();
        return out;
    }

    std::string readRegular() {
        const std::size_t start = at_;
        while (at_ < b_.size() && !isPDFWhitespace(b_[at_]) && !isPDFDelimiter(b_[at_])) ++at_;
        if (at_ == start) ++at_;
        return std::string(b_.substr(start, at_ - start));
    }

    void skipLiteralString() {
        int depth = 0;
        while (at_ < b_.size()) {
            const char c = b_[at_++];
            if (c == '\\') {
                ++at_;
            } else if (c == '(') {
                ++depth;
            } else if (c == ')' && --depth == 0) {
                return;
            }
        }
    }

    std::string_view b_;
    Findings& findings_;
    bool contents_ = false;
    bool inlineOnly_ = false; // one inline image's dictionary, from its "BI"
    std::size_t at_ = 0;
    std::vector<Frame> frames_;
    Frame lastTopDictionary_;
    bool afterTopDictionary_ = false;
    std::vector<std::int64_t> recentNumbers_;
    std::optional<std::int64_t> currentObject_;
    bool objectFirstToken_ = false;
    bool pendingGeneration_ = false;
    std::string name_;
    std::optional<std::int64_t> number_;
    std::optional<double> real_;
};

} // namespace

bool PDFImageScan::hasOversizedImage() const {
    return hasUnreadableSize || largestImagePixels > platform::ImagePixels::maximumPixels;
}

PDFImageScan PDFImageScan::scan(std::string_view bytes) {
    Findings findings;
    Scanner(bytes, findings, false).run();
    return Scanner::result(findings);
}

} // namespace penvarro::preview
