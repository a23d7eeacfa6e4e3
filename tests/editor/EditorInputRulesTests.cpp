/*
 * Checks the static decision functions of EditorInputRules, mostly with tables of inputs and
 * expected answers. They cover key combinations, the choice between picture and text on paste,
 * scroll forwarding, dropped URLs, the plain text of a copy, links that leave the editor, and
 * context menu changes. The functions take plain values, so no editor or window is created. The
 * drop test is the exception in needing real files, since content types are read from disk; it
 * also passes in a reader of its own to force the failing case.
 */
#include "editor/EditorInputRules.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

namespace editorInputRulesTests {

using namespace penvarro;
using editor::EditorInputRules;
using editor::EditorSelectionRange;
using editor::EditorUndoDirection;
using Key = EditorInputRules::Key;
using TabSwitch = EditorInputRules::TabSwitch;

namespace {

constexpr unsigned ctrl = EditorInputRules::control;
constexpr unsigned shift = EditorInputRules::shift;
constexpr unsigned alt = EditorInputRules::alt;
constexpr unsigned super = EditorInputRules::super;
constexpr unsigned caps = EditorInputRules::capsLock;

std::string fileURI(const std::filesystem::path& path) {
    return "file://" + path.string();
}

} // namespace

// The modifiers are compared as a whole set and not tested bit by bit: one extra modifier, Caps
// Lock included, turns a match into no match.
TEST(EditorInputRulesTest, UndoKeysNeedExactModifierSets) {
    struct Case {
        Key key;
        unsigned modifiers;
        std::optional<EditorUndoDirection> expected;
    };
    const Case cases[] = {
        {Key::z, ctrl, EditorUndoDirection::undo},
        {Key::z, ctrl | shift, EditorUndoDirection::redo},
        {Key::z, ctrl | alt, std::nullopt},
        {Key::z, ctrl | caps, std::nullopt}, // Caps Lock makes it another combination
        {Key::z, ctrl | shift | caps, std::nullopt},
        {Key::z, ctrl | super, std::nullopt},
        {Key::z, ctrl | EditorInputRules::meta, std::nullopt},
        {Key::z, 0, std::nullopt},
        {Key::z, shift, std::nullopt},
        {Key::z, super, std::nullopt}, // the Linux Control of other systems is Super
        {Key::other, ctrl, std::nullopt},
        {Key::tab, ctrl, std::nullopt},
    };
    for (const auto& c : cases) {
        // The key and the modifier bits are added to the failure text because the table rows have
        // no names of their own.
        EXPECT_EQ(EditorInputRules::undoKey(c.key, c.modifiers), c.expected)
            << "key " << static_cast<int>(c.key) << " modifiers " << c.modifiers;
    }
}

TEST(EditorInputRulesTest, TabSwitchingKeys) {
    struct Case {
        Key key;
        unsigned modifiers;
        std::optional<TabSwitch> expected;
    };
    // Shift reverses the direction for Tab only. Page Up and Page Down carry the direction in the
    // key itself, so Ctrl+Shift+Page Down is not a tab switch.
    const Case cases[] = {
        {Key::tab, ctrl, TabSwitch::next},
        {Key::tab, ctrl | shift, TabSwitch::previous},
        {Key::pageDown, ctrl, TabSwitch::next},
        {Key::pageUp, ctrl, TabSwitch::previous},
        {Key::pageDown, ctrl | shift, std::nullopt},
        {Key::pageUp, ctrl | alt, std::nullopt},
        {Key::tab, 0, std::nullopt}, // plain Tab indents in the page
        {Key::tab, shift, std::nullopt},
        {Key::tab, ctrl | caps, std::nullopt},
        {Key::tab, ctrl | alt, std::nullopt},
        {Key::tab, super, std::nullopt},
        {Key::pageDown, 0, std::nullopt},
        {Key::z, ctrl, std::nullopt},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EditorInputRules::tabSwitchKey(c.key, c.modifiers), c.expected)
            << "key " << static_cast<int>(c.key) << " modifiers " << c.modifiers;
    }
}

// Paste has two combinations, Ctrl+V and Shift+Insert, and their modifiers cannot be swapped:
// Ctrl+Insert is refused.
TEST(EditorInputRulesTest, PasteKeysAndWhenAPasteInsertsThePicture) {
    EXPECT_TRUE(EditorInputRules::pasteKey(Key::v, ctrl));
    EXPECT_TRUE(EditorInputRules::pasteKey(Key::insert, shift));
    EXPECT_FALSE(EditorInputRules::pasteKey(Key::v, ctrl | shift));
    EXPECT_FALSE(EditorInputRules::pasteKey(Key::v, 0));
    EXPECT_FALSE(EditorInputRules::pasteKey(Key::insert, ctrl));
    EXPECT_FALSE(EditorInputRules::pasteKey(Key::z, ctrl));
    struct Case {
        std::vector<std::string> offered;
        bool image;
    };
    // A PNG or TIFF has to be among the offered types, and plain text must not be. A JPEG alone is
    // not enough, and "text/plain;charset=utf-8" counts as plain text in spite of its parameter.
    // The position in the list makes no difference.
    const Case cases[] = {
        {{"image/png"}, true},
        {{"image/tiff"}, true},
        {{"image/bmp", "image/png", "image/jpeg"}, true},
        // Text beside the picture (an office program's copied cells): the text is meant.
        {{"image/png", "text/plain"}, false},
        {{"text/plain;charset=utf-8", "image/png"}, false},
        {{"image/jpeg"}, false},
        {{"text/html"}, false},
        {{}, false},
    };
    for (const auto& c : cases) {
        std::string joined;
        // Only used to show the offered types when a case fails.
        for (const auto& type : c.offered) joined += type + " ";
        EXPECT_EQ(EditorInputRules::pastesImage(c.offered), c.image) << joined;
    }
}

// With the first flag set, whatever moves is forwarded. With only the second set, the vertical
// part must exceed 0.5 in size and be at least as large as the horizontal part; with neither,
// nothing goes on.
TEST(EditorInputRulesTest, ScrollForwarding) {
    struct Case {
        bool all, vertical;
        double dx, dy;
        bool forwarded;
    };
    // Signs do not matter, so (-3, -3) behaves like (3, 3). The limit itself is excluded: 0.5
    // stays with the page and 0.51 is forwarded. For (4, 3) the vertical part is large enough but
    // smaller than the horizontal one, so it stays.
    const Case cases[] = {
        {false, false, 0, 10, false},  {true, false, 5, 0, true},    // everything goes to the container
        {true, true, 0, 0.1, true},    {false, true, 0, 0.4, false}, // tiny movement stays with the page
        {false, true, 0, -0.4, false}, {false, true, 4, 3, false},   // mainly horizontal stays
        {false, true, 3, 3, true},                                   // diagonal goes
        {false, true, -3, -3, true},   {false, true, 0, -2, true},
        {false, true, 0, 0.5, false},  {false, true, 0, 0.51, true},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EditorInputRules::forwardsScroll(c.all, c.vertical, c.dx, c.dy), c.forwarded)
            << c.all << c.vertical << " " << c.dx << "," << c.dy;
    }
}

TEST(EditorInputRulesTest, WebImageExtensions) {
    // Compared as a set, so order is irrelevant, but adding or removing an extension in the rules
    // has to be repeated here.
    EXPECT_EQ(
        EditorInputRules::webImageExtensions(),
        (std::set<std::string>{"png", "jpg", "jpeg", "gif", "webp", "heic", "heif", "tiff", "tif", "bmp", "svg"}));
}

TEST(EditorInputRulesTest, WebImageURLsByExtension) {
    // The scheme must be http or https and the last path segment must end in an image extension,
    // both regardless of case. The query and fragment are ignored, so "pic.png?size=2#frag"
    // passes, while "folder.png/" fails because nothing follows its final slash.
    const std::map<std::string, bool> cases{
        {"https://example.com/a/photo.JPG", true},
        {"http://example.com/pic.png?size=2#frag", true},
        {"HTTPS://example.com/x.svg", true},
        {"https://example.com/doc.pdf", false},
        {"https://example.com/noextension", false},
        {"https://example.com/folder.png/", false},
        {"https://example.com/", false},
        {"ftp://example.com/a.png", false},
        {"data:image/png;base64,AAAA", false},
        {"javascript:alert(1)//.png", false},
        {"file:///tmp/a.png", false}, // files are judged by content, not here
        {"not a url.png", false},
    };
    for (const auto& [uri, droppable] : cases) {
        // One URL goes in at a time, so the size of the result, one or zero, is the verdict on
        // that URL.
        EXPECT_EQ(EditorInputRules::droppedWebImageURLs({uri}).size(), droppable ? 1u : 0u) << uri;
    }
}

TEST(EditorInputRulesTest, DroppedFilesByContentTypeWithWebImagesAfterFiles) {
    test::TempDir dir;
    // Real files: GIO judges them by name and content.
    auto png = dir.write("shot.png", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(32, '\0'));
    auto pdf = dir.write("paper.pdf", "%PDF-1.4\n%\xe2\xe3\xcf\xd3\n1 0 obj\n<<>>\nendobj\n");
    auto text = dir.write("notes.txt", "just text\n");
    // Same content as the first picture but no extension, so only its bytes can identify it as an
    // image.
    auto pngWithoutExtension = dir.write("picture", std::string("\x89PNG\r\n\x1a\n", 8) + std::string(32, '\0'));
    // This file is not created; the URI names an entry that does not exist in a directory that
    // does.
    const std::string missing = fileURI(dir.path() / "gone.png");

    // The web image comes first and the files are mixed with other entries, so that both the
    // filtering and the reordering become visible.
    const std::vector<std::string> drop{"https://example.com/web.gif",
                                        fileURI(pdf),
                                        fileURI(png),
                                        fileURI(text),
                                        "mailto:someone@example.com",
                                        "https://example.com/page.html",
                                        fileURI(pngWithoutExtension)};
    // Files come first in the order they were dropped, then web images. The PDF, the text file,
    // the mail link and the web page are left out.
    const std::vector<std::string> expected{fileURI(png), fileURI(pngWithoutExtension), "https://example.com/web.gif"};
    EXPECT_EQ(EditorInputRules::droppedImageURLs(drop), expected);

    EXPECT_TRUE(EditorInputRules::droppedImageURLs({fileURI(pdf), fileURI(text)}).empty());
    EXPECT_TRUE(EditorInputRules::droppedImageURLs({}).empty());
    // A file whose content type cannot be read is left out. (GIO guesses by name for a file that
    // does not exist, so the reader is asked directly.)
    EXPECT_FALSE(EditorInputRules::gioContentType(missing).has_value());
    // Stands in for the content type reader and fails for whatever it is given, so even a genuine
    // PNG has to be left out.
    auto unreadable = [](const std::string&) -> std::optional<std::string> { return std::nullopt; };
    EXPECT_TRUE(EditorInputRules::droppedImageFileURLs({fileURI(png)}, unreadable).empty());

    // Images win; without any, the local files that are not folders, to be linked to.
    EXPECT_EQ(EditorInputRules::droppedURLs(drop), expected);
    // No entry here is an image, so the fallback applies. The web page, the folder and the missing
    // file drop out, and the two documents remain in drop order.
    EXPECT_EQ(EditorInputRules::droppedURLs(
                  {"https://example.com/page.html", fileURI(pdf), fileURI(dir.path()), missing, fileURI(text)}),
              (std::vector<std::string>{fileURI(pdf), fileURI(text)}));
    EXPECT_TRUE(EditorInputRules::droppedURLs({"https://example.com/page.html", fileURI(dir.path())}).empty());
    // The fallback needs a readable content type too: the text file exists, yet with the failing
    // reader it is not offered as a link.
    EXPECT_TRUE(EditorInputRules::droppedURLs({fileURI(text)}, unreadable).empty());
}

TEST(EditorInputRulesTest, CopyPlainTextUsesTheSelectedUtf16Range) {
    // The HTML is what the copy falls back to when the range cannot be used. The text literal
    // below is split before "b" because b and c are hexadecimal digits and would otherwise be read
    // as part of the preceding \x80 escape.
    const std::string html = "<b>sel</b>";
    // "a😀bc": the emoji takes two UTF-16 code units.
    const std::string whole = "a\xF0\x9F\x98\x80"
                              "bc";
    struct Case {
        std::optional<EditorSelectionRange> range;
        std::string expected;
    };
    // The text is five UTF-16 units long: a is unit 0, the emoji units 1 and 2, b unit 3 and c
    // unit 4. The range 1 to 4 therefore yields the emoji and b, with the end excluded. A range is
    // usable if it starts at 0 or later, ends at 5 or earlier and is not empty or reversed.
    const Case cases[] = {
        {EditorSelectionRange{1, 4, false}, "\xF0\x9F\x98\x80"
                                            "b"},
        {EditorSelectionRange{0, 5, true}, whole},
        {EditorSelectionRange{3, 5, false}, "bc"},
        {EditorSelectionRange{5, 5, false}, html},  // empty selection
        {EditorSelectionRange{4, 2, false}, html},  // reversed
        {EditorSelectionRange{-1, 2, false}, html}, // outside the text
        {EditorSelectionRange{2, 6, false}, html},
        {std::nullopt, html}, // the range call failed
    };
    for (const auto& c : cases) {
        EXPECT_EQ(EditorInputRules::copyPlainText(html, whole, c.range), c.expected)
            << (c.range ? std::to_string(c.range->from) + "-" + std::to_string(c.range->to) : "none");
    }
    // A failed text answer counts as empty: any range lies outside it.
    EXPECT_EQ(EditorInputRules::copyPlainText(html, "", EditorSelectionRange{0, 1, true}), html);
}

TEST(EditorInputRulesTest, OnlyWebAndMailLinksOpenExternally) {
    // The scheme decides, in either case. A string without a scheme, such as a relative path or
    // the empty string, is refused like an unknown scheme.
    const std::map<std::string, bool> cases{
        {"https://example.com/page", true}, {"HTTP://example.com", true},          {"mailto:someone@example.com", true},
        {"file:///etc/passwd", false},      {"file:///home/u/run.desktop", false}, {"javascript:alert(1)", false},
        {"ftp://example.com/x", false},     {"smb://server/share", false},         {"x-terminal-emulator:foo", false},
        {"data:text/html,hi", false},       {"relative/path.md", false},           {"", false},
    };
    for (const auto& [url, opens] : cases) {
        EXPECT_EQ(EditorInputRules::opensExternally(url), opens) << url;
    }
    // Refused links never reach the system's handler.
    EXPECT_FALSE(EditorInputRules::openLinkExternally("file:///bin/sh", editor::LinkOpenDisposition::current));
    // Text that does not parse as a URL gives the same false result as a refused scheme, whichever
    // disposition is asked for.
    EXPECT_FALSE(EditorInputRules::openLinkExternally("::not a url", editor::LinkOpenDisposition::newTab));
}

TEST(EditorInputRulesTest, ContextMenuTrimmingAndAdditions) {
    using Kind = EditorInputRules::MenuItemKind;
    EXPECT_TRUE(EditorInputRules::removesMenuItem(Kind::reload));
    EXPECT_TRUE(EditorInputRules::removesMenuItem(Kind::downloadImage));
    EXPECT_FALSE(EditorInputRules::removesMenuItem(Kind::separator));
    EXPECT_FALSE(EditorInputRules::removesMenuItem(Kind::other));

    using Additions = EditorInputRules::MenuAdditions;
    // The two flags are independent, each switching on its own addition; the four calls go through
    // every combination.
    EXPECT_EQ(EditorInputRules::menuAdditions(false, false), (Additions{false, false}));
    EXPECT_EQ(EditorInputRules::menuAdditions(true, false), (Additions{true, false}));
    EXPECT_EQ(EditorInputRules::menuAdditions(false, true), (Additions{false, true}));
    EXPECT_EQ(EditorInputRules::menuAdditions(true, true), (Additions{true, true}));
    // Compares the characters; EXPECT_EQ on C strings would compare the pointers.
    EXPECT_STREQ(EditorInputRules::copyAsHTMLTitle, "Copy as HTML");
}

// Mail links are cut down to the fields on the allow-list, while other URLs come back unchanged.
// Field names match regardless of case and percent-encoding, but what is kept stays as it was
// spelled. The fragment is removed, and the "?" goes too when no field is left.
TEST(EditorInputRulesTest, MailLinksKeepOnlyAddressesSubjectAndBody) {
    // Encoded separators split fields as well: "subject=x%26attachment=y&body=b" is read as
    // subject, attachment and body, and loses the middle one. In "body=a%26b" no name and equals
    // sign follow the %26, so the value stays whole. Decoding goes through more than one layer:
    // "%253F" becomes "%3F" and then "?", which starts a query.
    const std::pair<const char*, const char*> cases[] = {
        {"mailto:a@b.c?subject=Hi&attach=/etc/passwd&body=x", "mailto:a@b.c?subject=Hi&body=x"},
        {"mailto:a@b.c?attachment=file:///home/u/.ssh/id_rsa", "mailto:a@b.c"},
        {"mailto:a@b.c?ATTACH=%2Fetc%2Fshadow&cc=d@e.f", "mailto:a@b.c?cc=d@e.f"},
        {"mailto:a@b.c?%61ttach=x&subject=s#frag", "mailto:a@b.c?subject=s"},
        {"MAILTO:a@b.c?Attachment=x&attach=y", "MAILTO:a@b.c"},
        {"mailto:a@b.c?subject=attach%3Dx&attachments=gone", "mailto:a@b.c?subject=attach%3Dx"},
        {"mailto:a@b.c", "mailto:a@b.c"},
        {"https://example.com/?attach=x", "https://example.com/?attach=x"},
        // A query hidden behind an encoded "?", other separators and encodings.
        {"mailto:a@b.org%3Fattach=/etc/passwd", "mailto:a@b.org"},
        {"mailto:a@b.org%3fsubject=x&attach=y", "mailto:a@b.org?subject=x"},
        {"mailto:a@b.org%253Fattach=y", "mailto:a@b.org"},
        {"mailto:a@b.org?subject=x;attach=/etc/passwd", "mailto:a@b.org?subject=x"},
        {"mailto:a@b.org?subject=x%3Battach=y", "mailto:a@b.org?subject=x"},
        {"mailto:a@b.org?subject=x%26attachment=y&body=b", "mailto:a@b.org?subject=x&body=b"},
        {"mailto:a@b.org?attach%3D/etc/passwd&body=b", "mailto:a@b.org?body=b"},
        {"mailto:a@b.org?%2561ttach=y;cc=c@d.e", "mailto:a@b.org?cc=c@d.e"},
        {"mailto:a@b.org?%20attach%09=y", "mailto:a@b.org"},
        {"mailto:a@b.org?subject=100%25%20sure&body=a%26b", "mailto:a@b.org?subject=100%25%20sure&body=a%26b"},
        {"mailto:a@b.org?subject=x;cc=c@d.e", "mailto:a@b.org?subject=x;cc=c@d.e"},
        // An allow-list: every other field goes, whatever it is called.
        {"mailto:a@b.org?insert=/etc/passwd&body=b", "mailto:a@b.org?body=b"},
        {"mailto:a@b.org?To=c@d.e&BCC=f@g.h&X-Mailer=m&in-reply-to=r", "mailto:a@b.org?To=c@d.e&BCC=f@g.h"},
        {"mailto:?to=a@b.org&%49nsert=/etc/shadow", "mailto:?to=a@b.org"},
        {"mailto:a@b.org#?attach=/etc/passwd", "mailto:a@b.org"},
        {"mailto:a@b.org?body=x#&attach=/etc/passwd", "mailto:a@b.org?body=x"},
        {"mailto:a@b.org?attach=/etc/passwd%26body%3Dx", "mailto:a@b.org?body%3Dx"},
        {"mailto:a@b.org?insert=y%26plain", "mailto:a@b.org"},
    };
    for (const auto& [url, expected] : cases) {
        EXPECT_EQ(EditorInputRules::externalURL(url), expected) << url;
    }
}

} // namespace editorInputRulesTests
