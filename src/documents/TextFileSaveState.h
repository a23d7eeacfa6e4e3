#pragma once

#include <mutex>

#include "documents/FileEncoding.h"
#include "documents/LineEnding.h"

namespace penvarro::documents {

// The encoding and line ending the next write of a document uses, read and replaced as one.
struct TextFileSaveStateSnapshot {
    FileEncoding encoding;
    LineEnding lineEnding = LineEnding::lf;
    friend bool operator==(const TextFileSaveStateSnapshot&, const TextFileSaveStateSnapshot&) = default;
};

// Shared between the main thread and a writer thread, so both fields sit under one lock.
class TextFileSaveState {
public:
    TextFileSaveState(FileEncoding encoding = FileEncoding::utf8(), LineEnding lineEnding = LineEnding::lf)
        : encoding_(std::move(encoding)), lineEnding_(lineEnding) {}
    TextFileSaveState(const TextFileSaveState&) = delete;
    TextFileSaveState& operator=(const TextFileSaveState&) = delete;

    TextFileSaveStateSnapshot snapshot() const {
        std::lock_guard guard(lock_);
        return {encoding_, lineEnding_};
    }
    void set(FileEncoding encoding, LineEnding lineEnding) {
        std::lock_guard guard(lock_);
        encoding_ = std::move(encoding);
        lineEnding_ = lineEnding;
    }

private:
    mutable std::mutex lock_;
    FileEncoding encoding_;
    LineEnding lineEnding_;
};

} // namespace penvarro::documents
