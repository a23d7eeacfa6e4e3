/*
 * Checks that file details are reduced to coarse, fixed labels before they go into telemetry
 * properties. Counts and durations become ranges, names become a kind and a known extension, and
 * telemetryFileProperties joins these with the flags its caller passes in. The tables sit on the
 * edges of the ranges, where an off-by-one would show.
 */
#include "model/TelemetryFileProperties.h"

#include <gtest/gtest.h>

#include "TestSupport.h"

namespace telemetryFilePropertiesTests {

namespace {

using namespace penvarro::model;
using penvarro::platform::FileURL;
using penvarro::platform::TelemetryProperties;
using penvarro::platform::TelemetryProperty;

TEST(TelemetryFilePropertiesTests, CountBuckets) {
    // Both ends of most ranges are listed, as with 9 and 10, where "1-9" passes to "10-49".
    // Negative counts fall in with zero, and the last range has no upper end.
    const std::vector<std::pair<std::int64_t, std::string>> table = {
        {-3, "0"},           {0, "0"},
        {1, "1-9"},          {9, "1-9"},
        {10, "10-49"},       {49, "10-49"},
        {50, "50-99"},       {99, "50-99"},
        {100, "100-499"},    {500, "500-999"},
        {999, "500-999"},    {1000, "1000-4999"},
        {4999, "1000-4999"}, {5000, "5000-9999"},
        {9999, "5000-9999"}, {10000, "10000+"},
        {1 << 30, "10000+"},
    };
    for (const auto& [count, bucket] : table) EXPECT_EQ(telemetryCountBucket(count), bucket) << count;
}

TEST(TelemetryFilePropertiesTests, DurationBuckets) {
    // Input is in seconds, labels partly in minutes: 299 s is still under five minutes and reads
    // "1-4m", while 300 s starts "5-14m". A negative duration lands in the first range.
    const std::vector<std::pair<std::int64_t, std::string>> table = {
        {-1, "0-4s"},   {0, "0-4s"},     {4, "0-4s"},      {5, "5-14s"},   {14, "5-14s"},
        {15, "15-59s"}, {59, "15-59s"},  {60, "1-4m"},     {299, "1-4m"},  {300, "5-14m"},
        {899, "5-14m"}, {900, "15-29m"}, {1799, "15-29m"}, {1800, "30m+"}, {86400, "30m+"},
    };
    for (const auto& [seconds, bucket] : table) EXPECT_EQ(telemetryDurationBucket(seconds), bucket) << seconds;
}

TEST(TelemetryFilePropertiesTests, KindAndExtensionNeverNameAnUnknownExtension) {
    struct Case {
        const char* name;
        const char* kind;
        const char* extension;
        bool prose;
    };
    // Extensions are reported in lower case, and a name without one gives "none". The made-up zzqx
    // becomes "other", so arbitrary text from a file name does not reach the properties; mp4 is a
    // known extension even though its kind is "other".
    const std::vector<Case> table = {
        {"notes.TXT", "prose", "txt", true},  {"README", "prose", "none", true},
        {"page.html", "code", "html", false}, {"style.css", "code", "css", false},
        {"paper.tex", "code", "tex", false},  {"config.yml", "data", "yml", false},
        {"data.json", "data", "json", false}, {"photo.HEIC", "image", "heic", false},
        {"doc.pdf", "pdf", "pdf", false},     {"server.log", "text", "log", false},
        {"movie.mp4", "other", "mp4", false}, {"thing.zzqx", "other", "other", false},
        {"a.md", "prose", "md", true},
    };
    const penvarro::test::TempDir dir;
    for (const auto& c : table) {
        // Only the path is built and no file is written, so the expected kind and extension have
        // to follow from the name.
        const FileItem item = FileItem::forFile(FileURL(dir.path() / c.name));
        EXPECT_EQ(telemetryFileKind(item, false), c.kind) << c.name;
        EXPECT_EQ(telemetryFileExtension(item, false), c.extension) << c.name;
        const auto properties = telemetryFileProperties(item, false, item.openability(), false);
        EXPECT_EQ(properties.at("file_is_prose"), TelemetryProperty(c.prose)) << c.name;
        EXPECT_EQ(properties.at("file_is_untitled"), TelemetryProperty(false)) << c.name;
    }

    const FileItem untitled = FileItem::untitled();
    const auto properties = telemetryFileProperties(untitled, true, std::nullopt, false);
    // Comparing the whole map also catches a property added or dropped, which the lookups by key
    // above would miss. Without a file, openability is "unknown", and the text counts as prose.
    const TelemetryProperties expected = {
        {"file_kind", "untitled"},  {"file_extension", "untitled"}, {"file_openability", "unknown"},
        {"file_is_untitled", true}, {"file_is_prose", true},        {"file_in_git_repo", false},
    };
    EXPECT_EQ(properties, expected);
    // Untitled wins even for a file that has a URL.
    const FileItem named = FileItem::forFile(FileURL(dir.path() / "x.md"));
    // By its name alone x.md would be "prose" and "md"; the untitled flag overrides both.
    EXPECT_EQ(telemetryFileKind(named, true), "untitled");
    EXPECT_EQ(telemetryFileExtension(named, true), "untitled");
}

TEST(TelemetryFilePropertiesTests, OpenabilityNames) {
    const FileItem item = FileItem::forFile(FileURL("/nowhere/a.md"));
    // The item is the same a.md in each row, so the label has to follow the openability passed in
    // and not the item's own.
    const std::vector<std::pair<std::optional<FileOpenability>, std::string>> table = {
        {FileOpenability::textEditor, "text_editor"},
        {FileOpenability::imageViewer, "image_viewer"},
        {FileOpenability::pdfViewer, "pdf_viewer"},
        {FileOpenability::external, "external"},
        {std::nullopt, "unknown"},
    };
    for (const auto& [openability, name] : table)
        EXPECT_EQ(telemetryFileProperties(item, false, openability, false).at("file_openability"),
                  TelemetryProperty(name));
}

TEST(TelemetryFilePropertiesTests, TheRepositoryIsWhatTheCallerFound) {
    const FileItem item = FileItem::forFile(FileURL("/nowhere/a.md"));
    // Both answers are expected for one and the same path, which shows that the flag is passed
    // through and not worked out from the file.
    for (bool inRepository : {false, true})
        EXPECT_EQ(
            telemetryFileProperties(item, false, FileOpenability::textEditor, inRepository).at("file_in_git_repo"),
            TelemetryProperty(inRepository));
}

} // namespace

} // namespace telemetryFilePropertiesTests
