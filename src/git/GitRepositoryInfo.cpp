/*
 * Asks git about a folder and turns its answers into the working tree root, the git directories
 * and the branch name. The three rev-parse answers are required, so a failure or an empty answer
 * ends detection there with nothing. The branch comes last and has a fallback.
 */
#include "git/GitRepositoryInfo.h"

namespace penvarro::git {

std::string stripGitLineFeed(std::string output) {
    // Takes off a single line feed: "/a/b \n" becomes "/a/b ", with the blank that belongs to the
    // folder name kept.
    if (!output.empty() && output.back() == '\n') output.pop_back();
    return output;
}

std::optional<GitRepositoryInfo> GitRepositoryInfo::detect(const platform::FileURL& folder) {
    return detect(folder, currentProcessEnvironment());
}

std::optional<GitRepositoryInfo> GitRepositoryInfo::detect(const platform::FileURL& folder,
                                                           const GitEnvironment& environment) {
    auto run = [&](std::vector<std::string> arguments) -> std::optional<std::string> {
        auto output = runGitCommand(arguments, folder, environment, kGitTimeLimitSeconds);
        if (!output) return std::nullopt;
        return stripGitLineFeed(std::move(*output));
    };
    auto toplevel = run({"rev-parse", "--show-toplevel"});
    if (!toplevel || toplevel->empty()) return std::nullopt;
    auto gitDir = run({"rev-parse", "--absolute-git-dir"});
    if (!gitDir || gitDir->empty()) return std::nullopt;
    auto commonDir = run({"rev-parse", "--git-common-dir"});
    if (!commonDir || commonDir->empty()) return std::nullopt;

    GitRepositoryInfo info;
    info.repoRoot = platform::FileURL(*toplevel, true);
    info.absoluteGitDir = platform::FileURL(*gitDir, true);
    // git answers relative to the folder it ran in (".git", "../../.git").
    info.commonGitDir = commonDir->front() == '/' ? platform::FileURL(*commonDir, true)
                                                  : folder.appending(*commonDir, true);
    // On a detached HEAD symbolic-ref fails, quietly because of -q, so no answer here is an
    // ordinary state and must not end the detection.
    auto head = run({"symbolic-ref", "-q", "HEAD"});
    info.headReference = head && !head->empty() ? *head : std::string("HEAD");
    return info;
}

} // namespace penvarro::git
