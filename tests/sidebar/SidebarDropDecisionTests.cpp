// Where a drop onto the file tree lands and whether it is taken, without widgets.
#include "sidebar/SidebarFileTreeRules.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "TestSupport.h"

namespace sidebarDropDecisionTests {

using namespace penvarro;
using platform::FileURL;
using Rules = sidebar::SidebarFileTreeRules;

TEST(SidebarDropDecisionTest, TheTargetRowDecidesTheFolderAndWhatIsHighlighted) {
    const FileURL root("/tree");
    struct Case {
        const char* what;
        std::optional<Rules::DropRow> row;
        std::optional<FileURL> treeRoot;
        std::optional<Rules::ResolvedDrop> resolved;
    };
    const std::vector<Case> cases = {
        {"onto a folder", Rules::DropRow{FileURL("/tree/docs"), true}, root,
         Rules::ResolvedDrop{FileURL("/tree/docs"), FileURL("/tree/docs")}},
        {"onto a package, taken as a file", Rules::DropRow{FileURL("/tree/docs/Tool.app"), false}, root,
         Rules::ResolvedDrop{FileURL("/tree/docs"), FileURL("/tree/docs")}},
        {"onto a file in the root: the root, shown as the top level", Rules::DropRow{FileURL("/tree/a.md"), false},
         root, Rules::ResolvedDrop{root, std::nullopt}},
        {"onto a file in a subfolder: that subfolder", Rules::DropRow{FileURL("/tree/docs/deep/x.md"), false}, root,
         Rules::ResolvedDrop{FileURL("/tree/docs/deep"), FileURL("/tree/docs/deep")}},
        {"a header or the space below the rows: the root", std::nullopt, root, Rules::ResolvedDrop{root, std::nullopt}},
        {"no tree", std::nullopt, std::nullopt, std::nullopt},
    };
    for (const auto& c : cases) EXPECT_EQ(Rules::resolveDrop(c.row, c.treeRoot), c.resolved) << c.what;
}

TEST(SidebarDropDecisionTest, ADropIsTakenOnlyWithFilesAndAFolderThatMayHoldThem) {
    test::TempDir dir;
    const FileURL root(dir.path() / "tree", true);
    std::filesystem::create_directories(dir.path() / "tree" / "sub");
    const auto a = FileURL::fromPath(dir.write("tree/a.md", "a"));
    const auto sub = FileURL(dir.path() / "tree" / "sub", true);
    const auto both = filetree::DragOperationMask::copyAndMove();
    using Op = filetree::FileDropOperation;

    auto dropOnto = [&](const Rules::DragContent& content, const std::optional<Rules::DropRow>& row) {
        auto resolved = Rules::resolveDrop(row, root);
        std::optional<FileURL> destination;
        if (resolved) destination = resolved->directory;
        return Rules::dropOperation(Rules::droppedURLs(content), destination, content.carriesPinnedLocationRow, both);
    };
    const std::string ownA = a.absoluteString() + "\r\n";
    // The sidebar's own row onto a folder of the same volume moves.
    EXPECT_EQ(dropOnto({false, ownA, {}}, Rules::DropRow{sub, true}), Op::move);
    // Onto a file beside it: its own folder, refused.
    EXPECT_EQ(dropOnto({false, ownA, {}}, Rules::DropRow{root.appending("b.md"), false}), std::nullopt);
    // A folder onto itself, or into its own subtree, is refused.
    EXPECT_EQ(dropOnto({false, sub.absoluteString(), {}}, Rules::DropRow{sub, true}), std::nullopt);
    EXPECT_EQ(dropOnto({false, root.absoluteString(), {}}, Rules::DropRow{sub, true}), std::nullopt);
    // A pinned location's row dragged over the tree is never a file drop.
    EXPECT_EQ(dropOnto({true, std::nullopt, {a.absoluteString()}}, Rules::DropRow{sub, true}), std::nullopt);
    // Every URI filtered out: nothing to drop.
    EXPECT_EQ(dropOnto({false, "http://example.com/a.md", {"file://host/a.md"}}, Rules::DropRow{sub, true}),
              std::nullopt);
    // No tree: nowhere to drop.
    EXPECT_EQ(Rules::resolveDrop(std::nullopt, std::nullopt), std::nullopt);
}

} // namespace sidebarDropDecisionTests
