/*
 * Copies numbers between memory and message bytes exactly as they lie, with no tags or padding, so
 * the fields must be read in the order and widths in which they were written. PayloadReader moves
 * a position through a view it does not own, and one failed read makes the later ones fail too. A
 * caller can therefore read several fields and check ok() once, before trusting their values.
 */
#include "platform/DecoderProtocol.h"

#include <cstring>

namespace penvarro::platform::decoder {

namespace {

template <class T>
void appendRawValue(std::string& out, T value) {
    char bytes[sizeof(T)];
    std::memcpy(bytes, &value, sizeof(T));
    out.append(bytes, sizeof(T));
}

} // namespace

std::string messageHeader(MessageKind kind, std::uint64_t length) {
    std::string header;
    header.reserve(kHeaderBytes);
    appendRawValue(header, kHeaderMark);
    appendRawValue(header, static_cast<std::uint32_t>(kind));
    appendRawValue(header, length);
    return header;
}

// Any size but kHeaderBytes gives a Header that is not ok. With a wrong mark, kind and length are
// still filled in, which lets DecoderProcess::exchange log them, so check ok before acting on
// either.
Header parseHeader(std::string_view sixteenBytes) {
    Header header;
    if (sixteenBytes.size() != kHeaderBytes) return header;
    PayloadReader reader(sixteenBytes);
    const auto mark = reader.u32();
    header.kind = reader.u32();
    header.length = reader.u64();
    header.ok = reader.ok() && mark == kHeaderMark;
    return header;
}

PayloadWriter& PayloadWriter::u32(std::uint32_t value) {
    appendRawValue(bytes_, value);
    return *this;
}

PayloadWriter& PayloadWriter::i32(std::int32_t value) {
    appendRawValue(bytes_, value);
    return *this;
}

PayloadWriter& PayloadWriter::u64(std::uint64_t value) {
    appendRawValue(bytes_, value);
    return *this;
}

PayloadWriter& PayloadWriter::f64(double value) {
    appendRawValue(bytes_, value);
    return *this;
}

PayloadWriter& PayloadWriter::rest(std::string_view bytes) {
    bytes_.append(bytes);
    return *this;
}

bool PayloadReader::read(void* out, std::size_t count) {
    // at_ never passes the size, so the subtraction cannot wrap, as at_ + count could. With 10
    // bytes, a u64 leaves 2, and a u32 then fails and gives 0.
    if (!ok_ || payload_.size() - at_ < count) {
        ok_ = false;
        std::memset(out, 0, count);
        return false;
    }
    std::memcpy(out, payload_.data() + at_, count);
    at_ += count;
    return true;
}

std::uint32_t PayloadReader::u32() {
    std::uint32_t value = 0;
    read(&value, sizeof value);
    return value;
}

std::int32_t PayloadReader::i32() {
    std::int32_t value = 0;
    read(&value, sizeof value);
    return value;
}

std::uint64_t PayloadReader::u64() {
    std::uint64_t value = 0;
    read(&value, sizeof value);
    return value;
}

double PayloadReader::f64() {
    double value = 0;
    read(&value, sizeof value);
    return value;
}

std::string_view PayloadReader::take(std::uint64_t count) {
    if (!ok_ || payload_.size() - at_ < count) {
        ok_ = false;
        return {};
    }
    // The view points into the payload's own memory and must not outlive it.
    const auto taken = payload_.substr(at_, static_cast<std::size_t>(count));
    at_ += static_cast<std::size_t>(count);
    return taken;
}

std::string_view PayloadReader::rest() {
    if (!ok_) return {};
    const auto left = payload_.substr(at_);
    at_ = payload_.size();
    return left;
}

} // namespace penvarro::platform::decoder
