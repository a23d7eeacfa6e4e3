#include "preview/PDFImageScan.h"

#include "platform/ImagePixels.h"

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
};

// One open dictionary.
struct Frame {
    int arrayDepth = 0;
    bool expectingValue = false;
    std::string key;     // the key whose value comes next
    std::string lastKey; // the key of the value read last (for "N G R" references)
    bool isImage = false;
    SizeValue width;
    SizeValue height;
};

class Scanner {
public:
    explicit Scanner(std::string_view bytes) : b_(bytes) {}

    PDFImageScan run() {
        while (at_ < b_.size()) step();
        PDFImageScan result;
        for (const auto& [width, height] : images_) {
            const auto w = resolve(width);
            const auto h = resolve(height);
            ++result.imageCount;
            if (!w || !h || *w < 0 || *h < 0) {
                result.hasUnreadableSize = true;
                continue;
            }
            // Beyond any real image: counted as too large rather than multiplied past the range.
            const std::int64_t pixels = (*w > (1 << 30) || *h > (1 << 30)) ? (std::int64_t{1} << 60) : *w * *h;
            if (pixels > result.largestImagePixels) result.largestImagePixels = pixels;
        }
        return result;
    }

private:
    std::optional<std::int64_t> resolve(const SizeValue& value) const {
        if (value.number) return value.number;
        if (!value.reference) return std::nullopt;
        auto found = integerObjects_.find(*value.reference);
        if (found == integerObjects_.end()) return std::nullopt;
        return found->second;
    }

    void step() {
        const char c = b_[at_];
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
            value(Token::name);
        } else if ((c >= '0' && c <= '9') || c == '-' || c == '+' || c == '.') {
            readNumber();
        } else if (isPDFDelimiter(c)) {
            ++at_; // a stray ")", "{", "}" or ">"
        } else {
            keyword(readRegular());
        }
    }

    enum class Token { name, number, other };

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
        if (token == Token::number) {
            SizeValue* size = frame.key == "Width" ? &frame.width : frame.key == "Height" ? &frame.height : nullptr;
            if (size) *size = SizeValue{number_, std::nullopt};
        }
    }

    void closeDictionary() {
        if (frames_.empty()) return;
        Frame frame = std::move(frames_.back());
        frames_.pop_back();
        if (frame.isImage) images_.emplace_back(frame.width, frame.height);
    }

    void keyword(const std::string& word) {
        if (word == "R") {
            // "N G R": the value read last was a reference.
            if (!frames_.empty() && frames_.back().arrayDepth == 0 && pendingGeneration_) {
                Frame& frame = frames_.back();
                SizeValue* size = frame.lastKey == "Width"    ? &frame.width
                                  : frame.lastKey == "Height" ? &frame.height
                                                              : nullptr;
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
        if (word == "stream") {
            const auto end = b_.find("endstream", at_);
            at_ = end == std::string_view::npos ? b_.size() : end + 9;
        }
        objectFirstToken_ = false;
        recentNumbers_.clear();
        value(Token::other);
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
        if (objectFirstToken_ && currentObject_ && number_) integerObjects_.emplace(*currentObject_, *number_);
        objectFirstToken_ = false;
        if (number_) {
            recentNumbers_.push_back(*number_);
            if (recentNumbers_.size() > 2) recentNumbers_.erase(recentNumbers_.begin());
        } else {
            recentNumbers_.clear();
        }
        if (number_) {
            value(Token::number);
        } else {
            value(Token::other);
        }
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
    std::size_t at_ = 0;
    std::vector<Frame> frames_;
    std::vector<std::pair<SizeValue, SizeValue>> images_;
    std::unordered_map<std::int64_t, std::int64_t> integerObjects_;
    std::vector<std::int64_t> recentNumbers_;
    std::optional<std::int64_t> currentObject_;
    bool objectFirstToken_ = false;
    bool pendingGeneration_ = false;
    std::string name_;
    std::optional<std::int64_t> number_;
};

} // namespace

bool PDFImageScan::hasOversizedImage() const {
    return hasUnreadableSize || largestImagePixels > platform::ImagePixels::maximumPixels;
}

PDFImageScan PDFImageScan::scan(std::string_view bytes) {
    return Scanner(bytes).run();
}

} // namespace penvarro::preview
