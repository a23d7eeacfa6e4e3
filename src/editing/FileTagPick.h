#pragma once

#include <functional>
#include <set>
#include <string>
#include <vector>

#include "platform/FileURL.h"

namespace penvarro::editing {

// The colour labels every one of `urls` carries (tags read afresh; an unreadable file has none;
// no URLs: none).
std::set<int> commonFileTagLabelNumbers(const std::vector<platform::FileURL>& urls);

// Why a colour pick could not be written to a file.
struct FileTagPickError {
    platform::FileURL url;
    std::string message;
};

// Adds the label's tag to each file (appended when no case variant is there) or, with `remove`,
// deletes every case variant of it; other tags keep their order. Every file is written, also
// when its list did not change; a failed write is logged and the next file follows. A label
// without a name changes nothing. Blocks on the disk.
std::vector<FileTagPickError> applyFileTagColor(int labelNumber, bool remove,
                                                const std::vector<platform::FileURL>& urls);

// A colour picked in a tag row built with `selectedLabelNumbers`: removes it when it was
// among them, else adds it (applyFileTagColor), then runs `completion` with every URL.
std::vector<FileTagPickError> handleFileTagColorPick(
    int labelNumber, const std::set<int>& selectedLabelNumbers, const std::vector<platform::FileURL>& urls,
    const std::function<void(const std::vector<platform::FileURL>&)>& completion);

// handleFileTagColorPick on a worker, so a pick on many files never holds up the main loop;
// `completion` then runs on the main thread with every URL (the owner refreshes what shows the
// tags). Main thread.
void pickFileTagColorInBackground(int labelNumber, std::set<int> selectedLabelNumbers,
                                  std::vector<platform::FileURL> urls,
                                  std::function<void(const std::vector<platform::FileURL>&)> completion);

} // namespace penvarro::editing
