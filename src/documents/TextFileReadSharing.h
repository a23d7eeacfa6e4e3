#pragma once

#include <functional>
#include <memory>
#include <string>
#include <unordered_map>

#include "documents/FileError.h"
#include "documents/TextFileReader.h"
#include "platform/Async.h"
#include "platform/FileURL.h"
#include "platform/Result.h"

namespace penvarro::documents {

// Reads of text files with their state on the background pool, so that opening a file never
// blocks the main loop. While a file is read, another read of it joins that one instead of
// reading the file again; a read asked for after one ended reads the file anew. Main thread.
class TextFileReadSharing {
public:
    using Outcome = platform::Result<TextFileAndState, FileError>;
    // What reads a file (any thread); readTextFileAndState without a fallback encoding by default.
    using Reader = std::function<Outcome(const platform::FileURL&)>;

    explicit TextFileReadSharing(Reader reader = {});
    TextFileReadSharing(const TextFileReadSharing&) = delete;
    TextFileReadSharing& operator=(const TextFileReadSharing&) = delete;

    // The program's instance.
    static TextFileReadSharing& shared();

    // The text and state of the file at `url`, read in the background and shared by everyone
    // who asked while it was read. A caller that stops waiting does not stop the read for the
    // others.
    platform::Task<std::shared_ptr<const Outcome>> read(platform::FileURL url);
    // Files being read now.
    std::size_t runningCount() const;

private:
    struct Running;
    struct State {
        Reader reader;
        std::unordered_map<std::string, std::shared_ptr<Running>> running;
    };
    std::shared_ptr<State> state_;
};

} // namespace penvarro::documents
