/*
 * Checks the stored default for the HTML display mode, the equality of preview phases and the
 * snapshot of the image insertion options, using a store in a temporary directory. Storing a
 * display mode writes the value first and then notifies observers, who can take the mode from the
 * notification. The image options are read key by key, so an unusable value affects its own option
 * and leaves the others alone.
 */
#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include "TestSupport.h"
#include "model/HTMLDisplayMode.h"
#include "model/HTMLPreviewPhase.h"
#include "model/ImageSettings.h"

namespace editorSettingsTests {

using namespace penvarro::model;
using penvarro::platform::Defaults;

namespace {

class EditorSettingsTests : public ::testing::Test {
protected:
    penvarro::test::TempDir dir;
    Defaults defaults{dir / "defaults.json"};
};

} // namespace

TEST_F(EditorSettingsTests, HTMLDisplayModeDefault) {
    EXPECT_EQ(HTMLDisplayModeDefault::read(defaults), HTMLDisplayMode::preview);
    // Raw values are case-sensitive here: "Code" is not "code", so the read falls back to preview.
    defaults.set("htmlDisplayMode", "Code");
    EXPECT_EQ(HTMLDisplayModeDefault::read(defaults), HTMLDisplayMode::preview);

    // A center of its own keeps other notifications out of the received list.
    penvarro::platform::NotificationCenter center;
    std::vector<HTMLDisplayMode> received;
    auto observer = center.addObserver("HTMLDisplayMode.didChange", [&](const penvarro::platform::Notification& n) {
        // The stored value is in place when observers hear of it.
        EXPECT_EQ(HTMLDisplayModeDefault::read(defaults), HTMLDisplayModeDefault::modeFromNotification(n));
        received.push_back(*HTMLDisplayModeDefault::modeFromNotification(n));
        // The mode does not travel in userInfo; modeFromNotification() takes it from elsewhere in
        // the notification.
        EXPECT_TRUE(n.userInfo.empty());
    });
    HTMLDisplayModeDefault::storeAsDefault(HTMLDisplayMode::code, defaults, center);
    EXPECT_EQ(HTMLDisplayModeDefault::read(defaults), HTMLDisplayMode::code);
    EXPECT_EQ(defaults.stringForKey("htmlDisplayMode"), "code");
    HTMLDisplayModeDefault::storeAsDefault(HTMLDisplayMode::preview, defaults, center);
    // Both modes are present as soon as the calls return, so observers run synchronously and in
    // posting order.
    EXPECT_EQ(received, (std::vector<HTMLDisplayMode>{HTMLDisplayMode::code, HTMLDisplayMode::preview}));
    // The declared order puts code first, although preview is the default.
    EXPECT_EQ(allCases<HTMLDisplayMode>()[0], HTMLDisplayMode::code);
}

TEST_F(EditorSettingsTests, PreviewPhaseEquality) {
    EXPECT_EQ(HTMLPreviewPhase::idle(), HTMLPreviewPhase::idle());
    EXPECT_NE(HTMLPreviewPhase::idle(), HTMLPreviewPhase::loading());
    // The message takes part in equality, so two failures with different texts are different
    // phases.
    EXPECT_NE(HTMLPreviewPhase::failed("a"), HTMLPreviewPhase::failed("b"));
    EXPECT_EQ(HTMLPreviewPhase::failed("a"), HTMLPreviewPhase::failed("a"));
    EXPECT_EQ(*HTMLPreviewPhase::failed("x").failureMessage(), "x");
}

TEST_F(EditorSettingsTests, ImageSettingsSnapshot) {
    EXPECT_EQ(ImageSettings::snapshot(defaults), ImageSettings::Snapshot{});

    struct OptionCase {
        const char* stored;
        PLOnInsertOption pl;
    };
    // Unlike the display mode, this option ignores case, and it accepts an older spelling:
    // "PL-ASSETS" and "pl_attachments" both give plAssets.
    for (const auto& c :
         {OptionCase{"PL-ASSETS", PLOnInsertOption::plAssets}, OptionCase{"pl_attachments", PLOnInsertOption::plAssets},
          OptionCase{"custom", PLOnInsertOption::custom},
          OptionCase{"keep-original", PLOnInsertOption::keepOriginal}}) {
        defaults.set(ImageSettings::plOnInsertKey, c.stored);
        EXPECT_EQ(ImageSettings::snapshot(defaults).plOnInsert, c.pl) << c.stored;
    }
    // The TL options read "pl-assets" as their own mdDirAssets.
    defaults.set(ImageSettings::tlOnInsertKey, "pl-assets");
    EXPECT_EQ(ImageSettings::snapshot(defaults).tlOnInsert, TLOnInsertOption::mdDirAssets);
    defaults.set(ImageSettings::tlOnInsertKey, "mddir-note-assets");
    EXPECT_EQ(ImageSettings::snapshot(defaults).tlOnInsert, TLOnInsertOption::mdDirNoteAssets);

    // The string "yes" is not a Boolean and does not count as true.
    defaults.set(ImageSettings::applyToOnlineKey, "yes");
    defaults.set(ImageSettings::useRelativePathKey, false);
    // An empty path is a stored value and is kept, while the TL path, which was not set, shows its
    // default.
    defaults.set(ImageSettings::plCustomPathKey, "");
    auto snapshot = ImageSettings::snapshot(defaults);
    EXPECT_FALSE(snapshot.applyToOnline);
    EXPECT_TRUE(snapshot.applyToLocal);
    EXPECT_FALSE(snapshot.useRelativePath);
    EXPECT_EQ(snapshot.plCustomPath, "");
    EXPECT_EQ(snapshot.tlCustomPath, "${mddir}/assets/");

    EXPECT_EQ(fromRawValue<PLOnInsertOption>("mddir-note-assets"), PLOnInsertOption::mdDirNoteAssets);
    // A string that names no case of the requested type gives nullopt rather than a default.
    EXPECT_EQ(fromRawValue<TLOnInsertOption>("pl-attachments"), std::nullopt);
    EXPECT_EQ(allCases<TLOnInsertOption>().size(), 4u);
}

} // namespace editorSettingsTests
