#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

#include "model/FileItem.h"
#include "platform/TelemetryCapture.h"

namespace penvarro::documents {

// How one attached document is used over a period: its length, the time spent editing, the
// changes and bursts of changes, roughly how much text went in and out, and the saves. A
// summary sends the figures as "editor.activity_summary" (buckets, never text or paths) and
// starts a new period. Main thread.
class EditorTelemetryActivity {
public:
    using Clock = std::function<std::chrono::steady_clock::time_point()>;
    using Sink = std::function<void(const std::string& event, const platform::TelemetryProperties& properties)>;

    // Changes more than this far apart start a new burst.
    static constexpr std::chrono::milliseconds burstGap{10000};
    // A period shorter than this (rounded) with no change and no save is not reported.
    static constexpr std::int64_t minimumReportedSeconds = 15;

    // A record for `file` (none for a window without a file) whose text is `content`. Events
    // go to `sink` (dropped when empty); `clock` is the steady clock unless given.
    EditorTelemetryActivity(const std::optional<model::FileItem>& file, std::string_view content, Sink sink,
                            Clock clock = {});
    // The same with the file's properties already made.
    EditorTelemetryActivity(platform::TelemetryProperties fileProperties, std::string_view content, Sink sink,
                            Clock clock = {});

    // The file's coarse properties for telemetry ("unknown" openability, not untitled, when
    // there is no file).
    static platform::TelemetryProperties filePropertiesFor(const std::optional<model::FileItem>& file);

    // Counts one change from `oldText` to `newText` (immutable snapshots; none counts nothing).
    // Equal texts change nothing. The length of a snapshot this record has already seen is not
    // counted again, so a one-character change in a long text scans the text once (comparing)
    // instead of three times.
    void recordContentChange(const std::shared_ptr<const std::string>& oldText,
                             const std::shared_ptr<const std::string>& newText);
    // Counts one change known to alter the text, from its UTF-16 lengths before and after (the
    // editor's change sets tell them without looking at the text).
    void recordLengthChange(std::int64_t oldLength, std::int64_t newLength);
    // Tells the record that `text` is the document's current text (its length is remembered).
    void noteCurrentText(const std::shared_ptr<const std::string>& text);

    // Sends the period's summary with `reason` unless the period was too slight, and starts a
    // new period.
    void captureSummary(const std::string& reason);

    // Completed saves in the period; the document controller adds to it.
    std::int64_t saveCount = 0;

    // The period's figures.
    std::int64_t changeCount() const { return changeCount_; }
    std::int64_t editBurstCount() const { return editBurstCount_; }
    std::int64_t insertedCharacters() const { return insertedCharacters_; }
    std::int64_t deletedCharacters() const { return deletedCharacters_; }
    std::int64_t currentContentLength() const { return currentContentLength_; }
    const platform::TelemetryProperties& fileProperties() const { return fileProperties_; }
    // Whole seconds from the first to the last change of the period, plus one; 0 without changes.
    std::int64_t editActiveSeconds() const;

    // The length of `text` in UTF-16 code units (what the editor page counts).
    static std::int64_t utf16Length(std::string_view text);

private:
    using TimePoint = std::chrono::steady_clock::time_point;
    TimePoint now() const;
    void resetPeriod(TimePoint time);
    void recordChange(std::int64_t oldLength, std::int64_t newLength);

    platform::TelemetryProperties fileProperties_;
    Sink sink_;
    Clock clock_;
    TimePoint startedAt_;
    std::optional<TimePoint> firstEditAt_;
    std::optional<TimePoint> lastEditAt_;
    std::optional<TimePoint> lastBurstAt_;
    std::int64_t changeCount_ = 0;
    std::int64_t editBurstCount_ = 0;
    std::int64_t insertedCharacters_ = 0;
    std::int64_t deletedCharacters_ = 0;
    std::int64_t currentContentLength_ = 0;
    // The snapshot whose length is currentContentLength_ (compared by identity).
    std::weak_ptr<const std::string> measuredText_;
};

} // namespace penvarro::documents
