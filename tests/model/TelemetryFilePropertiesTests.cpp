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
        const FileItem item = FileItem::forFile(FileURL(dir.path() / c.name));
        EXPECT_EQ(telemetryFileKind(item, false), c.kind) << c.name;
        EXPECT_EQ(telemetryFileExtension(item, false), c.extension) << c.name;
        const auto properties = telemetryFileProperties(item, false, item.openability(), {});
        EXPECT_EQ(properties.at("file_is_prose"), TelemetryProperty(c.prose)) << c.name;
        EXPECT_EQ(properties.at("file_is_untitled"), TelemetryProperty(false)) << c.name;
    }

    const FileItem untitled = FileItem::untitled();
    const auto properties = telemetryFileProperties(untitled, true, std::nullopt, {});
    const TelemetryProperties expected = {
        {"file_kind", "untitled"},  {"file_extension", "untitled"}, {"file_openability", "unknown"},
        {"file_is_untitled", true}, {"file_is_prose", true},        {"file_in_git_repo", false},
    };
    EXPECT_EQ(properties, expected);
    // Untitled wins even for a file that has a URL.
    const FileItem named = FileItem::forFile(FileURL(dir.path() / "x.md"));
    EXPECT_EQ(telemetryFileKind(named, true), "untitled");
    EXPECT_EQ(telemetryFileExtension(named, true), "untitled");
}

TEST(TelemetryFilePropertiesTests, OpenabilityNames) {
    const FileItem item = FileItem::forFile(FileURL("/nowhere/a.md"));
    const std::vector<std::pair<std::optional<FileOpenability>, std::string>> table = {
        {FileOpenability::textEditor, "text_editor"},
        {FileOpenability::imageViewer, "image_viewer"},
        {FileOpenability::pdfViewer, "pdf_viewer"},
        {FileOpenability::external, "external"},
        {std::nullopt, "unknown"},
    };
    for (const auto& [openability, name] : table)
        EXPECT_EQ(telemetryFileProperties(item, false, openability, {}).at("file_openability"),
                  TelemetryProperty(name));
}

TEST(TelemetryFilePropertiesTests, GitRepositoryIsFoundUpwardsOutsideTemporaryFolders) {
    const penvarro::test::TempDir dir;
    std::filesystem::create_directories(dir.path() / "repo" / ".git");
    const auto file = dir.write("repo/a/b/note.md", "x");
    const auto outside = dir.write("plain/note.md", "x");
    const FileItem inRepo = FileItem::forFile(FileURL(file));
    // The build tree may itself lie in a temporary folder, so these use no temporary roots.
    EXPECT_TRUE(isFileInGitRepository(inRepo, {}));
    EXPECT_EQ(telemetryFileProperties(inRepo, false, FileOpenability::textEditor, {}).at("file_in_git_repo"),
              TelemetryProperty(true));
    // A ".git" file (a worktree or submodule) counts too.
    dir.write("worktree/.git", "gitdir: elsewhere\n");
    EXPECT_TRUE(isFileInGitRepository(FileItem::forFile(FileURL(dir.write("worktree/x.md", "x"))), {}));

    // Inside a temporary root the answer is false even in a repository.
    EXPECT_FALSE(isFileInGitRepository(inRepo, {dir.path()}));
    EXPECT_FALSE(isFileInGitRepository(inRepo, {dir.path() / "repo" / "a"}));
    // A sibling whose name merely starts with the root's name is not inside it.
    const std::filesystem::path sibling = dir.path().string() + "data";
    EXPECT_TRUE(isFileInGitRepository(inRepo, {dir.path() / "rep"}));
    EXPECT_TRUE(isFileInGitRepository(inRepo, {sibling}));
    std::filesystem::create_directories(dir.path() / "tmpdata" / "r" / ".git");
    const FileItem underTmpdata = FileItem::forFile(FileURL(dir.write("tmpdata/r/a/b/n.md", "x")));
    EXPECT_TRUE(isFileInGitRepository(underTmpdata, {dir.path() / "tmp"}));
    std::filesystem::create_directories(dir.path() / "tmp" / "r" / ".git");
    EXPECT_FALSE(
        isFileInGitRepository(FileItem::forFile(FileURL(dir.write("tmp/r/a/b/n.md", "x"))), {dir.path() / "tmp"}));

    // Without a repository above, false (assuming none above the test folder).
    bool repositoryAboveTests = false;
    for (auto p = dir.path(); p != p.parent_path(); p = p.parent_path())
        if (std::filesystem::exists(p / ".git")) repositoryAboveTests = true;
    if (!repositoryAboveTests) {
        EXPECT_FALSE(isFileInGitRepository(FileItem::forFile(FileURL(outside)), {}));
    }
    EXPECT_FALSE(isFileInGitRepository(FileItem::untitled(), {}));
}

} // namespace

} // namespace telemetryFilePropertiesTests
