/*
 * Checks that edits sent as change sets, with positions in UTF-16 units, leave a document buffer
 * with the right UTF-8 text, lengths, revision and answers about equality. The tests load a whole
 * text, apply change sets together with the length the sender believes the text has, and read the
 * result back as a shared string or a snapshot. As a wrong length makes the buffer refuse the set,
 * the tests carry the length forward from edit to edit. Some tests add a second thread that
 * converts a snapshot or reads the text while edits go on.
 */
#include "documents/DocumentContentBuffer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

namespace documentContentBufferTests {

using namespace penvarro;
using namespace penvarro::documents;
using model::TextChange;

namespace {

// Makes a string at an address of its own, so equality with the buffer's content has to come from
// the characters and not from a shared pointer.
std::shared_ptr<const std::string> shared(std::string text) {
    return std::make_shared<const std::string>(std::move(text));
}

} // namespace

// A change set gives the text the editor's own copy gets from it (the same units, the same
// skipped ranges, the same repair of split surrogate pairs), and the length in bytes that
// text has.
TEST(DocumentContentBufferChanges, ApplyAsTheEditorsCopyDoes) {
    struct Case {
        // The flag changed tells whether the text differs afterwards, not whether the set held a
        // change. Replacing the b of "abc" with another b, or naming a range up to 9 in a text of
        // 3 units, gives false, while the set still counts as applied.
        const char* name;
        std::string before;
        std::vector<TextChange> changes;
        bool changed;
    };
    // Units and bytes part ways in the accented row: it starts with 9 units in 13 bytes, and
    // replacing the units at 1 and 6 leaves 9 units but 14 bytes. An emoji takes two units, so the
    // range 1 to 2 in the surrogate rows covers just the first half of the pair.
    const std::vector<Case> cases = {
        {"insert", "hello", {{2, 2, "X"}}, true},
        {"delete", "hello", {{1, 4, ""}}, true},
        {"several, in the text before the set", "abcdef", {{1, 2, "B"}, {4, 5, ""}, {6, 6, "!"}}, true},
        {"puts back what it replaces", "abc", {{1, 2, "b"}}, false},
        {"empty set", "abc", {}, false},
        {"range outside the text is skipped", "abc", {{2, 9, ""}}, false},
        {"two-byte and three-byte characters", "d\u00e9j\u00e0 \u2014 vu", {{1, 2, "e"}, {6, 7, "\u2013"}}, true},
        {"splits a surrogate pair", "a\U0001F600b", {{1, 2, ""}}, true},
        {"inserts between the halves of a pair", "a\U0001F600b", {{2, 2, "x"}}, true},
        {"joins a pair again", "a\U0001F600b", {{2, 3, "\U0001F600"}}, true},
        {"replaces a pair", "\U0001F600\U0001F601", {{0, 2, "z"}}, true},
        {"empties the text", "abc", {{0, 3, ""}}, true},
        {"fills an empty text", "", {{0, 0, "new \U0001F600"}}, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto copy = platform::Utf16Text::fromUtf8(c.before);
        const auto lengthBefore = copy.length();
        // Goes from the last change to the first because the positions refer to the text before
        // the set. For "abcdef" the "!" goes in at 6, then the e at 4 is removed, then b becomes
        // B, which gives "aBcdf!"; going forwards, the deletion would shift the place for the "!".
        for (auto change = c.changes.rbegin(); change != c.changes.rend(); ++change) {
            if (copy.isValidRange(change->from, change->to)) copy.replaceUtf8(change->from, change->to, change->insert);
        }
        const std::string expected = copy.toUtf8();

        DocumentContentBuffer buffer;
        buffer.setContent(c.before);
        // Read after setContent, so that the comparison further down sees the effect of the change
        // set alone.
        const auto revision = buffer.snapshot().revision;
        const auto applied = buffer.applyChanges(c.changes, lengthBefore);
        EXPECT_TRUE(applied.applied);
        EXPECT_EQ(applied.changed, c.changed);
        EXPECT_EQ(applied.lengthBefore, lengthBefore);
        EXPECT_EQ(applied.lengthAfter, copy.length());
        EXPECT_EQ(*buffer.sharedContent(), expected);
        EXPECT_EQ(buffer.size(), expected.size());
        EXPECT_EQ(buffer.snapshot().revision != revision, c.changed);
        EXPECT_TRUE(buffer.contentEquals(shared(expected)));
        EXPECT_EQ(buffer.contentEquals(shared(c.before)), !c.changed);
    }
}

// The set claims a text of 4 units while the buffer holds 3. It is refused as a whole, even though
// an insertion at 0 would fit, because positions counted in another text can't be relied on; text
// and revision stay as they were.
TEST(DocumentContentBufferChanges, ASetForAnotherLengthIsNotApplied) {
    DocumentContentBuffer buffer;
    buffer.setContent("abc");
    const auto revision = buffer.snapshot().revision;
    const auto applied = buffer.applyChanges({{0, 0, "x"}}, 4);
    EXPECT_FALSE(applied.applied);
    EXPECT_FALSE(applied.changed);
    EXPECT_EQ(*buffer.sharedContent(), "abc");
    EXPECT_EQ(buffer.snapshot().revision, revision);
}

// Typing and deleting a character brings the text back to the saved one; a snapshot taken in
// between keeps its text; a whole text replaces the editable copy.
TEST(DocumentContentBufferChanges, EqualityFollowsTheTextNotTheHistory) {
    DocumentContentBuffer buffer;
    buffer.setContent("saved text");
    auto saved = buffer.sharedContent();
    EXPECT_TRUE(buffer.contentEquals(saved));
    EXPECT_EQ(*buffer.contentForEditing(), "saved text");

    // The 10 units of "saved text" become 11, with the X after the d, so the removal that follows
    // has to name 11 as its length.
    buffer.applyChanges({{5, 5, "X"}}, 10);
    EXPECT_FALSE(buffer.contentEquals(saved));
    auto typed = buffer.sharedContent();
    EXPECT_EQ(*typed, "savedX text");
    EXPECT_TRUE(buffer.contentEquals(typed));

    buffer.applyChanges({{5, 6, ""}}, 11);
    EXPECT_TRUE(buffer.contentEquals(saved));
    EXPECT_FALSE(buffer.contentEquals(typed));
    EXPECT_EQ(*typed, "savedX text");

    // The same length with other text is told apart by comparing.
    buffer.applyChanges({{0, 1, "S"}}, 10);
    EXPECT_FALSE(buffer.contentEquals(saved));
    EXPECT_FALSE(buffer.contentEquals(saved)); // answered again without a change
    EXPECT_TRUE(buffer.contentEquals(shared("Saved text")));

    // The units start again from the new text: the next set names a length of 5 and not the 10
    // units of the edited text before it.
    buffer.setContent("whole");
    EXPECT_EQ(buffer.size(), 5u);
    buffer.applyChanges({{5, 5, "!"}}, 5);
    EXPECT_EQ(*buffer.sharedContent(), "whole!");
    EXPECT_FALSE(buffer.contentEquals(nullptr));
}

// The saved text is made from the edited copy (on this thread, or by a reader elsewhere and
// taken back): typing away from it and back again is equal to it, any other text is not.
TEST(DocumentContentBufferChanges, TheTextMadeForASaveIsMatchedAgainAfterLaterEdits) {
    std::string long_;
    // Gives 28,890 characters, all ASCII, so a UTF-16 position is also a byte index. The
    // comparisons below depend on that when they use the same number for a change and for an index
    // into the string.
    for (int i = 0; i < 3000; ++i) long_ += "line " + std::to_string(i) + "\n";
    for (const bool madeElsewhere : {false, true}) {
        SCOPED_TRACE(madeElsewhere ? "made by a reader" : "made here");
        DocumentContentBuffer buffer;
        buffer.setContent(long_);
        (void)buffer.contentForEditing();
        const auto length = static_cast<std::int64_t>(platform::Utf16Text::utf16Length(long_));
        buffer.applyChanges({{length / 2, length / 2, "typed"}}, length);
        std::shared_ptr<const std::string> saved;
        if (madeElsewhere) {
            const auto snapshot = buffer.snapshot();
            std::thread reader([&] { saved = snapshot.text(); });
            reader.join();
            // Hands the reader's string back along with the snapshot it was made from, which ties
            // the text to that state of the buffer rather than to whatever it holds by then.
            buffer.adoptSnapshotText(snapshot, saved);
        } else {
            saved = buffer.sharedContent();
        }
        const std::int64_t savedLength = length + 5;
        EXPECT_TRUE(buffer.contentEquals(saved));
        buffer.applyChanges({{3, 3, "x"}}, savedLength);
        EXPECT_FALSE(buffer.contentEquals(saved));
        buffer.applyChanges({{3, 4, ""}}, savedLength + 1);
        EXPECT_TRUE(buffer.contentEquals(saved));
        EXPECT_TRUE(buffer.contentEquals(std::make_shared<const std::string>(*saved)));
        // Text of the same length elsewhere, in the edited part and far from it.
        for (const std::int64_t at : {std::int64_t(0), length / 2 + 2, savedLength - 2}) {
            buffer.applyChanges({{at, at + 1, "#"}}, savedLength);
            EXPECT_FALSE(buffer.contentEquals(saved)) << at;
            std::string expected = *saved;
            // No line contains a "#", so each replacement really alters the text while its length
            // stays 28,895. The length can't give the difference away, and the characters have to
            // be compared.
            expected[static_cast<std::size_t>(at)] = '#';
            EXPECT_EQ(*buffer.sharedContent(), expected);
            buffer.applyChanges({{at, at + 1, saved->substr(static_cast<std::size_t>(at), 1)}}, savedLength);
            EXPECT_TRUE(buffer.contentEquals(saved)) << at;
        }
        EXPECT_EQ(*buffer.sharedContent(), *saved);
    }
}

TEST(DocumentContentBufferChanges, ASnapshotKeepsTheTextOfItsMomentAndConvertsElsewhere) {
    DocumentContentBuffer buffer;
    buffer.setContent("hello world");
    auto loaded = buffer.snapshot();
    EXPECT_TRUE(loaded.utf8) << "a text at hand is shared as it is";
    (void)buffer.contentForEditing();
    buffer.applyChanges({model::TextChange{5, 5, ", dear"}}, 11);
    auto edited = buffer.snapshot();
    EXPECT_FALSE(edited.utf8) << "after changes the conversion is left to the reader";
    ASSERT_TRUE(edited.units);
    // This edit comes before the snapshot is converted. The reader must still get "hello, dear
    // world", so the snapshot's units may not be changed by later edits.
    buffer.applyChanges({model::TextChange{0, 5, "goodbye"}}, 17);
    std::string converted;
    std::thread reader([&] { converted = *edited.text(); });
    reader.join();
    EXPECT_EQ(converted, "hello, dear world");
    EXPECT_EQ(*loaded.text(), "hello world");
    EXPECT_EQ(*buffer.sharedContent(), "goodbye, dear world");
}

TEST(DocumentContentBufferChanges, ReadersOnOtherThreadsSeeWholeTexts) {
    DocumentContentBuffer buffer;
    buffer.setContent(std::string(1000, 'a'));
    std::atomic<bool> stop{false};
    std::atomic<int> torn{0};
    std::thread reader([&] {
        while (!stop) {
            auto text = buffer.sharedContent();
            // Every text the writer makes is some a's followed by as many b's as it typed.
            const auto firstB = text->find('b');
            // An a found after the first b means the reader caught a text in the middle of a
            // change. A text without any b is one from before the first edit and passes.
            if (firstB != std::string::npos && text->find('a', firstB) != std::string::npos) ++torn;
        }
    });
    std::int64_t length = 1000;
    for (int i = 0; i < 2000; ++i) {
        buffer.applyChanges({{length, length, "b"}}, length);
        ++length;
    }
    // The reader loops until this flag is set, so joining it first would wait forever.
    stop = true;
    reader.join();
    EXPECT_EQ(torn.load(), 0);
    EXPECT_EQ(*buffer.sharedContent(), std::string(1000, 'a') + std::string(2000, 'b'));
}

} // namespace documentContentBufferTests
