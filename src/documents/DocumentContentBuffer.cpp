#include "documents/DocumentContentBuffer.h"

#include <algorithm>

#include "platform/UTF8.h"

namespace penvarro::documents {

namespace {

// The UTF-8 bytes the units [begin, end) of `units` take in Utf16Text::toUtf8(), the units
// around that range being their neighbours: a surrogate pair takes four bytes (counted at its
// high half), a lone surrogate three (U+FFFD). A unit's size depends only on itself and its two
// neighbours.
std::size_t utf8SizeOf(std::u16string_view units, std::size_t begin, std::size_t end) {
    std::size_t size = 0;
    for (std::size_t i = begin; i < end; ++i) {
        const char16_t c = units[i];
        if (platform::isHighSurrogate(c)) {
            size += i + 1 < units.size() && platform::isLowSurrogate(units[i + 1]) ? 4 : 3;
        } else if (platform::isLowSurrogate(c)) {
            size += i > 0 && platform::isHighSurrogate(units[i - 1]) ? 0 : 3;
        } else {
            size += c < 0x80 ? 1 : c < 0x800 ? 2 : 3;
        }
    }
    return size;
}

// The UTF-8 size of the units [from, to) of `text`, in their place.
std::size_t utf8SizeIn(const platform::Utf16Text& text, std::int64_t from, std::int64_t to) {
    const std::int64_t lo = std::max<std::int64_t>(from - 1, 0);
    const std::int64_t hi = std::min<std::int64_t>(to + 1, text.length());
    const std::u16string window = text.substr(lo, hi);
    return utf8SizeOf(window, static_cast<std::size_t>(from - lo), static_cast<std::size_t>(to - lo));
}

} // namespace

std::shared_ptr<const std::string> DocumentContentBuffer::sharedContent() const {
    std::lock_guard lock(lock_);
    return snapshotLocked();
}

DocumentContentBuffer::Snapshot DocumentContentBuffer::snapshot() const {
    std::lock_guard lock(lock_);
    if (!snapshotStale_) return {content_, nullptr, revision_};
    return {nullptr, std::make_shared<const platform::Utf16Text>(*editable_), revision_};
}

void DocumentContentBuffer::adoptSnapshotText(const Snapshot& snapshot,
                                              const std::shared_ptr<const std::string>& text) {
    if (!text) return;
    std::shared_ptr<const std::string> previous;
    std::lock_guard lock(lock_);
    if (snapshot.revision != revision_ || !snapshotStale_) return;
    previous = std::move(content_);
    content_ = text;
    snapshotStale_ = false;
    editable_->shareBytesOf(content_);
}

std::shared_ptr<const std::string> DocumentContentBuffer::Snapshot::text() const {
    if (utf8) return utf8;
    return std::make_shared<const std::string>(units ? units->toUtf8() : std::string());
}

void DocumentContentBuffer::Snapshot::forEachPiece(const std::function<void(std::string_view)>& piece) const {
    if (utf8) {
        if (!utf8->empty()) piece(*utf8);
    } else if (units) {
        units->forEachUtf8(piece);
    }
}

const std::shared_ptr<const std::string>& DocumentContentBuffer::snapshotLocked() const {
    if (snapshotStale_) {
        content_ = std::make_shared<const std::string>(editable_->toUtf8());
        snapshotStale_ = false;
        // A later compare with this text (once saved, the saved text) then reads only what
        // changes reach, not the whole text.
        editable_->shareBytesOf(content_);
    }
    return content_;
}

void DocumentContentBuffer::setContent(std::string text) {
    replaceLocked(std::make_shared<const std::string>(std::move(text)));
}

void DocumentContentBuffer::setSharedContent(std::shared_ptr<const std::string> text) {
    if (!text) text = std::make_shared<const std::string>();
    replaceLocked(std::move(text));
}

void DocumentContentBuffer::replaceLocked(std::shared_ptr<const std::string> text) {
    std::optional<platform::Utf16Text> previousEditable;
    {
        std::lock_guard lock(lock_);
        content_.swap(text);
        snapshotStale_ = false;
        utf8Size_ = content_->size();
        ++revision_;
        // The editable copy is made again from this text when changes come.
        previousEditable.swap(editable_);
    }
    // The previous texts are released after the lock (`text`, `previousEditable`).
}

std::shared_ptr<const std::string> DocumentContentBuffer::contentForEditing() {
    std::lock_guard lock(lock_);
    makeEditableLocked();
    return snapshotLocked();
}

void DocumentContentBuffer::makeEditableLocked() {
    if (editable_) return;
    // Shares the UTF-8 text: its parts are decoded as changes reach them.
    editable_.emplace();
    editable_->assignShared(content_);
}

DocumentContentBuffer::AppliedChanges DocumentContentBuffer::applyChanges(const std::vector<model::TextChange>& changes,
                                                                          std::int64_t lengthBefore) {
    std::lock_guard lock(lock_);
    makeEditableLocked();
    auto& text = *editable_;
    AppliedChanges result;
    result.lengthBefore = text.length();
    if (text.length() != lengthBefore) {
        result.lengthAfter = result.lengthBefore;
        return result;
    }
    result.applied = true;
    // Last to first keeps the earlier offsets valid, as in the editor's copy.
    for (auto change = changes.rbegin(); change != changes.rend(); ++change) {
        if (!text.isValidRange(change->from, change->to)) continue;
        const std::u16string insert = platform::Utf16Text::utf8ToUtf16(change->insert);
        const auto insertLength = static_cast<std::int64_t>(insert.size());
        if (change->to - change->from == insertLength && text.substr(change->from, change->to) == insert) continue;
        // Besides the replaced units only their two neighbours can change their size (a
        // surrogate pair that is split or joined), so the UTF-8 length follows from a window.
        const std::int64_t start = std::max<std::int64_t>(change->from - 1, 0);
        const std::size_t before = utf8SizeIn(text, start, std::min(change->to + 1, text.length()));
        text.replace(change->from, change->to, insert);
        const std::size_t after = utf8SizeIn(text, start, std::min(change->from + insertLength + 1, text.length()));
        utf8Size_ = utf8Size_ - before + after;
        result.changed = true;
    }
    result.lengthAfter = text.length();
    if (result.changed) {
        ++revision_;
        snapshotStale_ = true;
    }
    return result;
}

bool DocumentContentBuffer::contentEquals(const std::shared_ptr<const std::string>& text) const {
    if (!text) return false;
    std::lock_guard lock(lock_);
    if (!snapshotStale_ && content_ == text) return true;
    if (text->size() != utf8Size_) return false;
    if (comparedRevision_ == revision_ && comparedText_.lock() == text) return comparedEqual_;
    // The editable text compares without being converted; where it still shares the bytes of
    // `text` (the text it was loaded from) it compares without reading them.
    comparedEqual_ = editable_ ? editable_->equalsUtf8(*text) : *content_ == *text;
    comparedText_ = text;
    comparedRevision_ = revision_;
    return comparedEqual_;
}

std::size_t DocumentContentBuffer::size() const {
    std::lock_guard lock(lock_);
    return utf8Size_;
}

} // namespace penvarro::documents
