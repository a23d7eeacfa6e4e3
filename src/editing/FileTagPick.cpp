/*
 * Reads and rewrites the colour tags of a group of files. A pick is judged against the label set
 * its caller passes in, not against each file's present tags, and then every file is read, edited
 * and written in turn. The background variant sends the same work to a worker and drops the
 * returned error list, so there a failed write shows only in the log.
 */
#include "editing/FileTagPick.h"

#include <algorithm>
#include <iterator>

#include <glib.h>

#include "filetree/FileTagStore.h"
#include "model/FileTagSet.h"
#include "platform/Async.h"
#include "platform/Log.h"
#include "platform/UTF8.h"

namespace penvarro::editing {

namespace {

// Built on first use; C++ makes that initialisation thread-safe, which matters because picks also
// run on a worker.
const platform::Logger& fileTagPickLog() {
    static const platform::Logger log{"com.penvarro.app", "FileTags"};
    return log;
}

// Compared as the desktop shows names: case-folded, not byte by byte.
bool sameName(const std::string& a, const std::string& b) {
    // Names read from files may hold any bytes: text that is not UTF-8 never matches.
    if (!platform::isUTF8Text(a) || !platform::isUTF8Text(b)) return false;
    // Both folded strings are newly allocated and must be freed here. "RED" and "red" both fold to
    // "red" and so match.
    gchar* foldedA = g_utf8_casefold(a.c_str(), static_cast<gssize>(a.size()));
    gchar* foldedB = g_utf8_casefold(b.c_str(), static_cast<gssize>(b.size()));
    const bool same = g_strcmp0(foldedA, foldedB) == 0;
    g_free(foldedA);
    g_free(foldedB);
    return same;
}

} // namespace

std::set<int> commonFileTagLabelNumbers(const std::vector<platform::FileURL>& urls) {
    std::optional<std::set<int>> common;
    for (const auto& url : urls) {
        auto labels = model::FileTagSet::labelNumbersForTagNames(filetree::FileTagStore::read(url.path()).names());
        // An unset optional means no file has been seen yet, which differs from an empty set: once
        // two files share nothing, later files cannot bring a label back. Labels {1, 6} and then
        // {6, 7} leave {6}.
        if (!common) {
            common = std::move(labels);
            continue;
        }
        std::set<int> both;
        std::set_intersection(common->begin(), common->end(), labels.begin(), labels.end(),
                              std::inserter(both, both.begin()));
        common = std::move(both);
    }
    return common.value_or(std::set<int>{});
}

std::vector<FileTagPickError> applyFileTagColor(int labelNumber, bool remove,
                                                const std::vector<platform::FileURL>& urls) {
    std::vector<FileTagPickError> errors;
    auto name = model::FileTagSet::systemLabelName(labelNumber);
    // Returns before touching a file, so an empty error list can also mean that nothing was
    // attempted.
    if (!name) return errors;
    for (const auto& url : urls) {
        // Read again just before the change, because the write below replaces the whole list and
        // an older copy would undo tags set since.
        auto names = filetree::FileTagStore::read(url.path()).names();
        auto matches = [&](const std::string& existing) { return sameName(existing, *name); };
        if (remove) {
            names.erase(std::remove_if(names.begin(), names.end(), matches), names.end());
        } else if (std::none_of(names.begin(), names.end(), matches)) {
            names.push_back(*name);
        }
        auto written = filetree::FileTagStore::write(url.path(), names);
        if (!written) {
            fileTagPickLog().error("Could not write the tags of {}: {}", platform::priv(url.path()),
                                   platform::pub(written.error().message));
            errors.push_back({url, written.error().message});
        }
    }
    return errors;
}

std::vector<FileTagPickError> handleFileTagColorPick(
    int labelNumber, const std::set<int>& selectedLabelNumbers, const std::vector<platform::FileURL>& urls,
    const std::function<void(const std::vector<platform::FileURL>&)>& completion) {
    // A label carried by only some of the files is absent from a set of common labels, so picking
    // it adds it to the rest instead of removing it.
    auto errors = applyFileTagColor(labelNumber, selectedLabelNumbers.count(labelNumber) > 0, urls);
    // Runs after failed writes too, since some of the files may still have changed.
    if (completion) completion(urls);
    return errors;
}

void pickFileTagColorInBackground(int labelNumber, std::set<int> selectedLabelNumbers,
                                  std::vector<platform::FileURL> urls,
                                  std::function<void(const std::vector<platform::FileURL>&)> completion) {
    platform::detach(
        [labelNumber, selected = std::move(selectedLabelNumbers), urls = std::move(urls),
         completion = std::move(completion)]() -> platform::Task<void> {
            // Named before the await: a lambda written inside co_await is freed twice by GCC 12.
            auto write = [labelNumber, selected, urls] {
                // The empty completion keeps the caller's callback off the worker; it runs after
                // the await instead. `urls` is copied into this lambda because that later call
                // still needs the list.
                return handleFileTagColorPick(labelNumber, selected, urls, {});
            };
            co_await platform::runInBackground(std::move(write));
            if (completion) completion(urls);
        },
        platform::StartMode::Immediately);
}

} // namespace penvarro::editing
