/*
 * Measures how a document is used and turns the figures into one telemetry event per period. A
 * change given as two text snapshots is first reduced to two lengths; from there it takes the same
 * path as one given as lengths, through recordChange, which updates the counters and edit times
 * that captureSummary reads. Lengths are UTF-16 units although the texts are read as UTF-8 bytes.
 * captureSummary reports or drops the period and clears its counters either way, while the file
 * properties, the current length and the measured snapshot carry over into the next period.
 */
#include "documents/EditorTelemetryActivity.h"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "documents/PathDiagnostics.h"
#include "model/TelemetryFileProperties.h"

namespace penvarro::documents {

namespace {

using Seconds = std::chrono::duration<double>;

std::int64_t roundedSeconds(std::chrono::steady_clock::duration duration) {
    return static_cast<std::int64_t>(std::llround(std::chrono::duration_cast<Seconds>(duration).count()));
}

// Bytes at the start of `a` and `b` that are equal.
std::size_t commonPrefixLength(std::string_view a, std::string_view b) {
    const std::size_t limit = std::min(a.size(), b.size());
    // Whole blocks go through memcmp first; the byte loop then finds the exact end. With the first
    // difference at byte 600, the blocks reach 512 and the loop walks the other 88.
    constexpr std::size_t block = 256;
    std::size_t i = 0;
    while (i + block <= limit && std::memcmp(a.data() + i, b.data() + i, block) == 0) i += block;
    while (i < limit && a[i] == b[i]) ++i;
    return i;
}

// Bytes at the end of `a` and `b` that are equal, looking at most `limit` bytes back.
std::size_t commonSuffixLength(std::string_view a, std::string_view b, std::size_t limit) {
    // `limit` must not exceed the size of either text, or the subtractions below would wrap
    // around.
    constexpr std::size_t block = 256;
    std::size_t n = 0;
    while (n + block <= limit &&
           std::memcmp(a.data() + a.size() - n - block, b.data() + b.size() - n - block, block) == 0) {
        n += block;
    }
    while (n < limit && a[a.size() - n - 1] == b[b.size() - n - 1]) ++n;
    return n;
}

} // namespace

EditorTelemetryActivity::EditorTelemetryActivity(const std::optional<model::FileItem>& file, std::string_view content,
                                                 Sink sink, Clock clock)
    : EditorTelemetryActivity(filePropertiesFor(file), content, std::move(sink), std::move(clock)) {}

EditorTelemetryActivity::EditorTelemetryActivity(platform::TelemetryProperties fileProperties, std::string_view content,
                                                 Sink sink, Clock clock)
    : fileProperties_(std::move(fileProperties)), sink_(std::move(sink)), clock_(std::move(clock)) {
    startedAt_ = now();
    // Only a view arrives here, so no snapshot is remembered: the first recordContentChange counts
    // its old text in full unless noteCurrentText came before.
    currentContentLength_ = utf16Length(content);
}

platform::TelemetryProperties EditorTelemetryActivity::filePropertiesFor(const std::optional<model::FileItem>& file) {
    if (!file) return model::telemetryFileProperties(model::FileItem::untitled(), false, std::nullopt, false);
    return model::telemetryFileProperties(*file, file->isUntitled(), file->openability(), isFileInGitRepository(*file));
}

std::int64_t EditorTelemetryActivity::utf16Length(std::string_view text) {
    // One unit per character that starts here (any byte but a continuation byte), two for the
    // lead byte of a four-byte sequence. Additive over any split of the bytes.
    std::int64_t units = 0;
    for (unsigned char c : text) {
        // A two-byte "é" (C3 A9) gives 1 + 0 units, a four-byte emoji (F0 9F 98 80) gives 2 + 0 +
        // 0 + 0.
        units += (c & 0xC0) != 0x80;
        units += c >= 0xF0;
    }
    return units;
}

EditorTelemetryActivity::TimePoint EditorTelemetryActivity::now() const {
    return clock_ ? clock_() : std::chrono::steady_clock::now();
}

// Sets the length without counting a change; a null text leaves the record as it was.
void EditorTelemetryActivity::noteCurrentText(const std::shared_ptr<const std::string>& text) {
    if (!text) return;
    currentContentLength_ = utf16Length(*text);
    measuredText_ = text;
}

void EditorTelemetryActivity::recordContentChange(const std::shared_ptr<const std::string>& oldText,
                                                  const std::shared_ptr<const std::string>& newText) {
    if (!oldText || !newText) return;
    if (oldText == newText) return;
    const std::string_view a = *oldText;
    const std::string_view b = *newText;
    if (a.size() == b.size() && a == b) return;
    // An expired snapshot locks to null, which cannot equal `oldText` here, so a new string at a
    // reused address is not taken for the measured one.
    const std::int64_t oldLength = measuredText_.lock() == oldText ? currentContentLength_ : utf16Length(a);
    // Only the part between the common prefix and suffix can differ in length.
    const std::size_t prefix = commonPrefixLength(a, b);
    // Taking the prefix off the limit keeps the two ranges from overlapping. From "aa" to "aaa"
    // the prefix is 2 and the limit 0, so nothing is removed and one unit is added; an unlimited
    // suffix of 2 would make the sizes below wrap around.
    const std::size_t suffix = commonSuffixLength(a, b, std::min(a.size(), b.size()) - prefix);
    // The cut may fall inside a character: "é" (C3 A9) to "è" (C3 A8) leaves one continuation byte
    // on each side, which counts 0, so the length stays right.
    const std::int64_t removed = utf16Length(a.substr(prefix, a.size() - prefix - suffix));
    const std::int64_t added = utf16Length(b.substr(prefix, b.size() - prefix - suffix));
    recordChange(oldLength, oldLength - removed + added);
    measuredText_ = newText;
}

void EditorTelemetryActivity::recordLengthChange(std::int64_t oldLength, std::int64_t newLength) {
    recordChange(oldLength, newLength);
    // No snapshot belongs to the new length, so the next recordContentChange has to count its old
    // text again.
    measuredText_.reset();
}

void EditorTelemetryActivity::recordChange(std::int64_t oldLength, std::int64_t newLength) {
    const TimePoint time = now();
    if (!firstEditAt_) firstEditAt_ = time;
    // The gap is measured from the previous change, not from the start of the burst. Changes at 0,
    // 6 and 12 seconds form one burst; another at 23 seconds starts the second.
    if (!lastBurstAt_ || std::chrono::duration_cast<Seconds>(time - *lastBurstAt_).count() >
                             std::chrono::duration_cast<Seconds>(burstGap).count()) {
        ++editBurstCount_;
    }
    // Only the net difference counts: replacing ten units with ten others raises changeCount_ but
    // neither total.
    const std::int64_t delta = newLength - oldLength;
    if (delta > 0) insertedCharacters_ += delta;
    if (delta < 0) deletedCharacters_ += -delta;
    ++changeCount_;
    lastEditAt_ = time;
    lastBurstAt_ = time;
    currentContentLength_ = newLength;
}

std::int64_t EditorTelemetryActivity::editActiveSeconds() const {
    if (!firstEditAt_ || !lastEditAt_) return 0;
    // The added second lets a single change count as 1; changes 4.6 seconds apart give 5 + 1 = 6.
    return std::max<std::int64_t>(roundedSeconds(*lastEditAt_ - *firstEditAt_) + 1, 1);
}

void EditorTelemetryActivity::captureSummary(const std::string& reason) {
    const TimePoint time = now();
    const std::int64_t total = roundedSeconds(time - startedAt_);
    // With no change or save, 14.4 seconds round to 14 and are dropped, while 14.5 round to 15 and
    // are reported. Dropped time is not carried over, since the period restarts here.
    if (total < minimumReportedSeconds && changeCount_ < 1 && saveCount < 1) {
        resetPeriod(time);
        return;
    }
    const std::int64_t totalSeconds = std::max<std::int64_t>(total, 0);
    const std::int64_t edit = editActiveSeconds();
    // The extra second in `edit` can push it past the total: edits spanning a whole 20-second
    // period give 21, and the read time must not become -1.
    const std::int64_t read = std::max<std::int64_t>(totalSeconds - edit, 0);

    platform::TelemetryProperties properties = fileProperties_;
    properties.insert_or_assign("reason", reason);
    properties.insert_or_assign("total_seconds", totalSeconds);
    properties.insert_or_assign("total_seconds_bucket", model::telemetryDurationBucket(totalSeconds));
    properties.insert_or_assign("read_seconds", read);
    properties.insert_or_assign("edit_active_seconds", edit);
    properties.insert_or_assign("content_change_count", changeCount_);
    properties.insert_or_assign("edit_burst_count", editBurstCount_);
    properties.insert_or_assign("inserted_chars_bucket", model::telemetryCountBucket(insertedCharacters_));
    properties.insert_or_assign("deleted_chars_bucket", model::telemetryCountBucket(deletedCharacters_));
    properties.insert_or_assign("save_count", saveCount);
    properties.insert_or_assign("content_length_bucket", model::telemetryCountBucket(currentContentLength_));
    // Says that the period had no recorded change, not that the file could not be edited.
    properties.insert_or_assign("read_only", changeCount_ == 0);
    // The sink only queues the event; it is posted in the background.
    if (sink_) sink_("editor.activity_summary", properties);
    resetPeriod(time);
}

// Takes the time captureSummary measured with, so the new period starts exactly where the old one
// ended.
void EditorTelemetryActivity::resetPeriod(TimePoint time) {
    startedAt_ = time;
    firstEditAt_.reset();
    lastEditAt_.reset();
    lastBurstAt_.reset();
    changeCount_ = 0;
    editBurstCount_ = 0;
    insertedCharacters_ = 0;
    deletedCharacters_ = 0;
    saveCount = 0;
}

} // namespace penvarro::documents
