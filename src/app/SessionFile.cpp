/*
 * Turns the tab groups into JSON and back, and picks out the pages that can be reopened. Reading
 * is all or nothing: a wrong version, a missing key or a bad page gives nullopt rather than part
 * of a session. read and write must agree on the keys and on formatVersion. restorablePages works
 * on one group and checks the disk at the time of the call.
 */
#include "app/SessionFile.h"

#include <fstream>
#include <sstream>

#include <nlohmann/json.hpp>

#include "platform/AtomicFileWriter.h"
#include "platform/Log.h"
#include "platform/Paths.h"

namespace penvarro::app {

namespace {

constexpr int formatVersion = 1;

const platform::Logger& sessionFileLog() {
    static const platform::Logger logger{"com.penvarro.app", "Session"};
    return logger;
}

} // namespace

std::filesystem::path SessionFile::defaultPath() {
    return platform::Paths::stateDir() / "session.json";
}

std::optional<SessionFile> SessionFile::read(const std::filesystem::path& file) {
    std::ifstream in(file, std::ios::binary);
    // A file that cannot be opened is not logged, since a first launch has none.
    if (!in) return std::nullopt;
    std::stringstream text;
    text << in.rdbuf();
    try {
        const auto json = nlohmann::json::parse(text.str());
        // at() and get() throw on a missing key or a wrong type, and the handler below turns that
        // into nullopt.
        if (json.at("version").get<int>() != formatVersion) {
            sessionFileLog().error("Session file has an unknown version; nothing restored");
            return std::nullopt;
        }
        SessionFile session;
        for (const auto& g : json.at("groups")) {
            Group group;
            for (const auto& page : g.at("pages")) {
                // A page without a file keeps its place as an empty entry, so selectedPage still
                // counts the same positions.
                if (page.is_null()) {
                    group.pages.emplace_back(std::nullopt);
                    continue;
                }
                auto url = platform::FileURL::fromURLString(page.get<std::string>());
                if (!url) throw std::runtime_error("a page is not a file URL");
                group.pages.emplace_back(std::move(*url));
            }
            group.selectedPage = g.at("selectedPage").get<std::size_t>();
            group.width = g.at("width").get<int>();
            group.height = g.at("height").get<int>();
            session.groups.push_back(std::move(group));
        }
        return session;
    } catch (const std::exception& error) {
        sessionFileLog().error("Session file unreadable ({}); nothing restored",
                               platform::pub(std::string(error.what())));
        return std::nullopt;
    }
}

bool SessionFile::write(const std::filesystem::path& file) const {
    nlohmann::json groupsJSON = nlohmann::json::array();
    for (const auto& group : groups) {
        nlohmann::json pages = nlohmann::json::array();
        for (const auto& page : group.pages)
            pages.push_back(page ? nlohmann::json(page->absoluteString()) : nlohmann::json());
        groupsJSON.push_back(
            {{"pages", pages}, {"selectedPage", group.selectedPage}, {"width", group.width}, {"height", group.height}});
    }
    const std::string data = nlohmann::json{{"version", formatVersion}, {"groups", groupsJSON}}.dump(2) + "\n";

    std::error_code ec;
    // The error code is not read: if the folder is still missing, the write below fails and is
    // logged.
    std::filesystem::create_directories(file.parent_path(), ec);
    if (auto written = platform::AtomicFileWriter::replace(file, data); !written) {
        sessionFileLog().error("Cannot write the session file: errno {}", written.error().code);
        return false;
    }
    return true;
}

SessionFile::RestorablePages SessionFile::restorablePages(const Group& group) {
    RestorablePages result;
    for (std::size_t i = 0; i < group.pages.size(); ++i) {
        const auto& page = group.pages[i];
        std::error_code ec;
        // With the error code passed in, a failed lookup does not throw and counts as a missing
        // file.
        if (!page || !std::filesystem::is_regular_file(page->path(), ec)) continue;
        // With pages A, B, C and selectedPage 2, losing C leaves index 1, set by B. If A was
        // selected and is gone, the index stays 0, the first page that remains.
        if (i <= group.selectedPage) result.selectedIndex = result.files.size();
        result.files.push_back(*page);
    }
    return result;
}

} // namespace penvarro::app
