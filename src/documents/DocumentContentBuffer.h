#pragma once

// A document's current text under a lock.
//
// The editor side changes the text on every keystroke; the save side, the detail pane and the
// quit handler read it, possibly from another thread. Every accessor takes the lock for that
// one access only, so a read followed by a write takes it twice and no caller holds it across
// file access.
//
// A keystroke must not cost the length of the document. The editor's changes arrive as the
// page's change sets and are applied to an editable copy kept in the page's own units (UTF-16
// code units, in chunks), so one change costs its own size; that copy shares the UTF-8 text it
// was made from until changes reach each part of it, and the UTF-8 text is made from it only
// when someone reads it, once per revision. Whether the text equals another text (the
// saved one) is answered from the revision and the UTF-8 length, which are kept up to date
// per change, and only when those cannot tell by comparing the texts.

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/TextChange.h"
#include "platform/Utf16Text.h"

namespace penvarro::documents {

class DocumentContentBuffer {
public:
    // Empty text, no last written text.
    DocumentContentBuffer() = default;
    DocumentContentBuffer(const DocumentContentBuffer&) = delete;
    DocumentContentBuffer& operator=(const DocumentContentBuffer&) = delete;

    // The current text (LF line breaks only) without copying it: an immutable snapshot that
    // stays valid whatever later writes do. After changes it is made once (O(n)) and then
    // shared until the next.
    std::shared_ptr<const std::string> sharedContent() const;
    // The current text for a reader on another thread, without converting it here: the UTF-8
    // text when it is at hand, else a copy of the editable text that shares its chunks (the
    // reader converts it with text()). Costs the number of chunks, not the text's length.
    struct Snapshot {
        std::shared_ptr<const std::string> utf8;
        std::shared_ptr<const platform::Utf16Text> units;
        // The buffer's revision when it was taken (it counts every change of the text).
        std::uint64_t revision = 0;
        // The UTF-8 text (converted on the calling thread when only the units were taken).
        std::shared_ptr<const std::string> text() const;
        // The same text piece by piece, without making it whole (see Utf16Text::forEachUtf8).
        void forEachPiece(const std::function<void(std::string_view)>& piece) const;
    };
    Snapshot snapshot() const;
    // `text` is `snapshot` made into UTF-8: when the buffer has not changed since, it keeps
    // that text instead of converting its own again.
    void adoptSnapshotText(const Snapshot& snapshot, const std::shared_ptr<const std::string>& text);
    // Replaces the current text.
    void setContent(std::string text);
    // The same, sharing an immutable text instead of copying it (null is the empty text).
    void setSharedContent(std::shared_ptr<const std::string> text);

    // The current text, and from now on also kept in the form change sets apply to (which
    // shares the text and decodes each part of it when a change first reaches it).
    std::shared_ptr<const std::string> contentForEditing();

    // What applyChanges did.
    struct AppliedChanges {
        // False when the set was not applied: the buffer's length was not `lengthBefore`, so
        // it is not in step with the text the set was made for.
        bool applied = false;
        // The text changed (a set that puts back what it replaces changes nothing).
        bool changed = false;
        // The UTF-16 lengths before and after.
        std::int64_t lengthBefore = 0;
        std::int64_t lengthAfter = 0;
    };
    // Applies the editor page's change set: ranges in UTF-16 code units of the text before the
    // set, inserts in UTF-8, applied last to first; a range outside the text is skipped, as the
    // editor's own copy skips it. `lengthBefore` is the UTF-16 length of the text the set was
    // made for. Costs the size of the changes, not of the text.
    AppliedChanges applyChanges(const std::vector<model::TextChange>& changes, std::int64_t lengthBefore);

    // True when the current text equals `text`. Without a whole compare when the revision or
    // the length settles it; a compare (once per revision and text) when the lengths are equal.
    bool contentEquals(const std::shared_ptr<const std::string>& text) const;
    // The current text's length in UTF-8 bytes.
    std::size_t size() const;
    bool empty() const { return size() == 0; }

private:
    // Under the lock.
    const std::shared_ptr<const std::string>& snapshotLocked() const;
    void replaceLocked(std::shared_ptr<const std::string> text);
    void makeEditableLocked();

    mutable std::mutex lock_;
    // The UTF-8 text; stale while `snapshotStale_` (then `editable_` holds the text).
    mutable std::shared_ptr<const std::string> content_ = std::make_shared<const std::string>();
    mutable bool snapshotStale_ = false;
    // The text in the page's units, once change sets are applied (or are about to be). Once
    // the UTF-8 text is made from it, it shares that text's bytes (the same text either way).
    mutable std::optional<platform::Utf16Text> editable_;
    std::uint64_t revision_ = 0;
    std::size_t utf8Size_ = 0;
    // The last whole compare: with which text, at which revision, and its answer.
    mutable std::weak_ptr<const std::string> comparedText_;
    mutable std::uint64_t comparedRevision_ = 0;
    mutable bool comparedEqual_ = false;
};

} // namespace penvarro::documents
