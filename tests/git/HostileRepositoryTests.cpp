// Folders whose repositories name programs to run: showing them (status, committed text, diffs,
// listings, history) must run none of those programs.
#include "git/GitCommandRunner.h"
#include "git/GitRepositoryInfo.h"
#include "git/GitServiceRegistry.h"
#include "git/GitStatusComputation.h"
#include "git/GitStatusManager.h"
#include "git/GitStatusService.h"
#include "platform/Log.h"

#include "GitStateTestSupport.h"
#include "GitTestSupport.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <utime.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <set>

namespace hostileRepositoryTests {

using namespace penvarro;
using namespace penvarro::git;
using namespace penvarro::test::gittest;
using namespace penvarro::test::gitstate;
using penvarro::platform::FileURL;
using penvarro::platform::runBlocking;
using penvarro::test::runMainLoopUntil;
using penvarro::test::TempDir;
namespace fs = std::filesystem;
using namespace std::chrono_literals;

namespace {

// A scratch folder with a program that leaves a sentinel file behind when anything runs it.
struct Scene {
    // The members below are initialised in declaration order and each builds on an earlier one:
    // base needs tmp, sentinel and program need base. Reordering them would read a path that is
    // not built yet.
    TempDir tmp;
    // Symlinks are resolved here, so paths built from base have the form git itself works out, for
    // example when it compares a gitdir: condition with the repository's place.
    fs::path base = fs::weakly_canonical(tmp.path());
    fs::path sentinel = base / "SENTINEL";
    fs::path program = base / "payload.sh";

    Scene() {
        // The touch comes before the cat, so the sentinel exists even when git gives up on the
        // program's answer. The cat hands standard input back unchanged, which makes the script
        // pass for a clean filter that alters nothing.
        tmp.write("payload.sh", "#!/bin/sh\ntouch '" + sentinel.string() + "'\ncat\n");
        ::chmod(program.c_str(), 0755);
    }
    // The payload as git's configured commands name it: git runs them through the shell, and the
    // build tree may lie below a folder with a space.
    std::string command() const {
        // Inside single quotes the shell treats only the quote itself specially, so each one
        // closes the string, adds an escaped quote and opens it again: /a'b becomes '/a'\''b'.
        std::string quoted = "'";
        for (char c : program.string()) quoted += c == '\'' ? std::string("'\\''") : std::string(1, c);
        return quoted + "'";
    }
    // Writes to the repository's own configuration. The value travels as one argument with no
    // shell in between, so the quotes made by command() are stored as they are. The call is
    // qualified because plain `git` would also find the namespace penvarro::git.
    void config(const fs::path& repo, const std::string& key, const std::string& value) {
        test::gittest::git(repo, {"config", key, value});
    }
    // A repository with one committed file whose work-tree copy looks touched since the index
    // was written (same size, other time), so git must read it again.
    fs::path repository(const std::string& name) {
        // The commit is made before a caller adds hostile settings, so staging the files cannot
        // start the payload. Callers then age a file with makeStale or overwrite it where git has
        // to look at the contents again.
        auto root = base / name;
        initRepository(root);
        tmp.write(name + "/note.md", "committed\n");
        tmp.write(name + "/docs/guide.md", "guide\n");
        commitAll(root);
        return root;
    }
    // Git trusts its index as long as a file's recorded size and time still match. Moving the time
    // back breaks that match while the text stays equal, so git must read the file again and pass
    // it through the clean filter to learn that nothing changed.
    static void makeStale(const fs::path& file) {
        struct utimbuf times {
            978307200, 978307200 // 2001-01-01
        };
        ::utime(file.c_str(), &times);
    }
};

// The name is more than a label: TheLayoutsAreArmed finds its layouts by this exact text, so a
// renamed entry must be renamed there too.
struct Layout {
    const char* name;
    // Builds the hostile folder; returns the folder the program shows and a committed file.
    std::function<std::pair<fs::path, fs::path>(Scene&)> build;
};

// Makes a repository whose files all go through the filter "evil", with the payload stored under
// the given variable: "clean" sets filter.evil.clean. The attributes go into .git/info, so they
// take effect without being committed, and they are written after the commit, so the set-up does
// not run the filter.
std::pair<fs::path, fs::path> filteredRepository(Scene& s, const std::string& name, const std::string& variable) {
    auto root = s.repository(name);
    s.tmp.write(name + "/.git/info/attributes", "* filter=evil diff=evil\n");
    s.config(root, "filter.evil." + variable, s.command());
    // A required filter that does nothing counts as an error in git instead of letting the text
    // through. Emptying the commands is therefore not enough to get a status; this setting must be
    // overridden as well.
    s.config(root, "filter.evil.required", "true");
    Scene::makeStale(root / "note.md");
    Scene::makeStale(root / "docs/guide.md");
    return {root, root / "note.md"};
}

// The table is built once and returned by reference, so begin() and end() taken from separate
// calls belong to the same vector.
const std::vector<Layout>& layouts() {
    static const std::vector<Layout> table = {
        {"filter clean", [](Scene& s) { return filteredRepository(s, "clean", "clean"); }},
        {"filter smudge", [](Scene& s) { return filteredRepository(s, "smudge", "smudge"); }},
        {"filter process", [](Scene& s) { return filteredRepository(s, "process", "process"); }},
        {"filter in the committed attributes, name with dots and =",
         [](Scene& s) {
             // Git takes the section up to the first dot and the variable after the last one, so
             // filter.a.b=c.clean belongs to a driver named "a.b=c". Code that splits at the first
             // "=" or at the second dot would miss it.
             auto root = s.repository("dotted");
             s.tmp.write("dotted/.gitattributes", "*.md filter=a.b=c\n");
             // No driver of that name is configured yet, so git stages the files unfiltered and
             // the payload stays quiet.
             commitAll(root);
             s.config(root, "filter.a.b=c.clean", s.command());
             s.config(root, "filter.a.b=c.required", "true");
             Scene::makeStale(root / "note.md");
             Scene::makeStale(root / ".gitattributes");
             return std::pair{root, root / "note.md"};
         }},
        {"includeIf to another file",
         [](Scene& s) {
             // The repository's own configuration holds only the conditional include; the driver
             // "inc" is defined in a file outside the repository. Its name can be found only by a
             // listing that follows includes.
             auto root = s.repository("included");
             s.tmp.write("elsewhere.config", "[filter \"inc\"]\n\tclean = " + s.command() + "\n\tprocess = " +
                                                 s.command() + "\n[core]\n\tfsmonitor = " + s.command() + "\n");
             s.config(root, "includeIf.gitdir:" + root.string() + "/.git.path", (s.base / "elsewhere.config").string());
             s.tmp.write("included/.git/info/attributes", "* filter=inc\n");
             Scene::makeStale(root / "note.md");
             return std::pair{root, root / "note.md"};
         }},
        {".git file pointing to another repository",
         [](Scene& s) {
             // The shown folder has only a .git file, so git takes index, attributes and
             // configuration from "other" and compares them with the files of "shown". The copies
             // carry the committed text, and the old time makes git read note.md again.
             auto other = s.repository("other");
             s.tmp.write("other/.git/info/attributes", "* filter=evil\n");
             s.config(other, "filter.evil.clean", s.command());
             auto shown = s.base / "shown";
             s.tmp.write("shown/.git", "gitdir: " + (other / ".git").string() + "\n");
             s.tmp.write("shown/note.md", "committed\n");
             s.tmp.write("shown/docs/guide.md", "guide\n");
             Scene::makeStale(shown / "note.md");
             return std::pair{shown, shown / "note.md"};
         }},
        {"embedded bare repository",
         [](Scene& s) {
             // Run inside fixture.git, git discovers that folder as a repository by its contents.
             // Setting core.bare to false lets core.worktree apply, so a status started there
             // covers the outer folder under the embedded configuration. The folder returned is
             // therefore the bare one, while the file lies in the outer repository.
             auto outer = s.repository("outer");
             auto bare = outer / "fixture.git";
             fs::create_directories(bare);
             test::gittest::git(bare, {"init", "-q", "--bare"});
             test::gittest::git(bare, {"config", "core.fsmonitor", s.command()});
             test::gittest::git(bare, {"config", "core.bare", "false"});
             test::gittest::git(bare, {"config", "core.worktree", outer.string()});
             test::gittest::git(bare, {"config", "filter.evil.clean", s.command()});
             s.tmp.write("outer/fixture.git/info/attributes", "* filter=evil\n");
             return std::pair{bare, outer / "note.md"};
         }},
        {"submodule",
         [](Scene& s) {
             // The hostile settings sit in the submodule's own configuration, so listing the
             // filters of "super" does not show them. Git reaches them when a status of the outer
             // repository looks for changes inside "sub".
             auto inner = s.repository("inner");
             auto super = s.repository("super");
             // Git refuses by default to clone a submodule from a local path, so the file protocol
             // is allowed for this one command.
             test::gittest::git(super,
                                {"-c", "protocol.file.allow=always", "submodule", "add", "-q", inner.string(), "sub"});
             commitAll(super);
             // In a submodule .git is a file, not a folder, so git is asked where the real
             // directory is. Its answer ends in a line feed, which must go before the text is used
             // as a path.
             auto subGitDir = fs::path(
                 stripGitLineFeed(test::gittest::git(super / "sub", {"rev-parse", "--absolute-git-dir"})));
             s.tmp.write(fs::relative(subGitDir / "info/attributes", s.base).string(), "* filter=sub\n");
             test::gittest::git(super / "sub", {"config", "filter.sub.clean", s.command()});
             test::gittest::git(super / "sub", {"config", "core.fsmonitor", s.command()});
             Scene::makeStale(super / "sub/note.md");
             return std::pair{super, super / "note.md"};
         }},
        {"text conversion",
         [](Scene& s) {
             // A text conversion runs when a difference is printed, so note.md gets new text here;
             // a changed time alone would leave nothing to convert.
             auto root = s.repository("textconv");
             s.tmp.write("textconv/.git/info/attributes", "* diff=evil\n");
             s.config(root, "diff.evil.textconv", s.command());
             s.tmp.write("textconv/note.md", "changed\n");
             return std::pair{root, root / "note.md"};
         }},
        {"external diff",
         [](Scene& s) {
             // There are two ways in: diff.external applies to every path, while diff.evil.command
             // is reached through the attribute.
             auto root = s.repository("extdiff");
             s.tmp.write("extdiff/.git/info/attributes", "* diff=evil\n");
             s.config(root, "diff.external", s.command());
             s.config(root, "diff.evil.command", s.command());
             s.tmp.write("extdiff/note.md", "changed\n");
             return std::pair{root, root / "note.md"};
         }},
        {"hooks",
         [](Scene& s) {
             auto root = s.repository("hooks");
             for (const char* hook : {"post-index-change", "reference-transaction", "post-checkout", "pre-commit",
                                      "post-rewrite", "fsmonitor-watchman", "pre-auto-gc"}) {
                 // The copy keeps the script's permissions, which matters because git skips hooks
                 // that are not executable. The hooks arrive after the commit, so the set-up's own
                 // commit does not fire them.
                 fs::copy_file(s.program, root / ".git/hooks" / hook);
             }
             s.tmp.write("hooks/note.md", "changed\n");
             // Programs every other setting could name.
             for (const char* key :
                  {"core.pager", "pager.status", "pager.diff", "pager.log", "pager.show", "core.editor",
                   "sequence.editor", "credential.helper", "core.askPass", "gpg.program", "core.sshCommand"}) {
                 s.config(root, key, s.command());
             }
             s.config(root, "log.showSignature", "true");
             return std::pair{root, root / "note.md"};
         }},
        {"file-system monitor",
         [](Scene& s) {
             auto root = s.repository("fsmonitor");
             s.config(root, "core.fsmonitor", s.command());
             s.tmp.write("fsmonitor/note.md", "changed\n");
             return std::pair{root, root / "note.md"};
         }},
    };
    return table;
}

// Everything the program asks git about a folder and a file in it.
void showFolder(const fs::path& folder, const fs::path& file) {
    // Takes three routes to git: the status computation called directly, the service, and single
    // commands through runGitProcess. Results are not checked, since git may rightly refuse some
    // of these folders; the caller looks only for the sentinel.
    const FileURL location(folder, true);
    auto info = GitRepositoryInfo::detect(location);
    computeGitStatus(location, info ? std::optional(info->repoRoot) : std::nullopt, currentProcessEnvironment());

    auto service = GitStatusService::create(location);
    // The repository has to be detected before a refresh is asked for, and the wait makes sure the
    // refresh has ended before the sentinel is looked for.
    runBlocking(service->detectRepository());
    service->refresh(GitStatusRefreshReason::manual);
    runBlocking(service->waitForRefreshTask());
    runBlocking(service->lookUpHeadContent(FileURL(file)));

    // The other commands a view of a repository may use.
    const std::vector<std::vector<std::string>> commands = {
        {"diff"},
        {"diff", "HEAD", "--", "."},
        {"show", "HEAD"},
        {"show", "HEAD:note.md"},
        {"log", "-p", "-1"},
        {"ls-files", "-m", "-o"},
        {"status"},
    };
    for (const auto& arguments : commands) runGitProcess(arguments, location, currentProcessEnvironment(), 30.0);
}

} // namespace

TEST(HostileRepositoryTests, ShowingTheFolderRunsNothingTheRepositoryNames) {
    // Each layout gets a new Scene, so a sentinel left by one cannot be counted against the next.
    for (const auto& layout : layouts()) {
        SCOPED_TRACE(layout.name);
        Scene scene;
        auto [folder, file] = layout.build(scene);
        // A sentinel that already exists would make the last check meaningless, so this ends the
        // test, while the check after showFolder lets the remaining layouts run.
        ASSERT_FALSE(fs::exists(scene.sentinel)) << "the layout's own set-up ran the payload";
        showFolder(folder, file);
        EXPECT_FALSE(fs::exists(scene.sentinel));
    }
}

// Gives the test above its meaning: a missing sentinel proves something only if the payload would
// otherwise have run. Smudge filters, text conversions and external diffs are absent because they
// act on checkout or on printed differences, not on status.
TEST(HostileRepositoryTests, TheLayoutsAreArmed) {
    // Plain git runs the payload in each layout that git status alone would trigger.
    for (const char* name : {"filter clean", "filter process", "includeIf to another file", "embedded bare repository",
                             ".git file pointing to another repository", "submodule", "file-system monitor"}) {
        SCOPED_TRACE(name);
        auto it = std::find_if(layouts().begin(), layouts().end(),
                               [&](const Layout& l) { return std::string_view(l.name) == name; });
        ASSERT_NE(it, layouts().end());
        Scene scene;
        auto [folder, file] = it->build(scene);
        // The exit status is ignored, because the payload is no proper filter process or monitor
        // and may make git fail; only the sentinel counts.
        spawn(folder, {"git", "status", "--porcelain"});
        EXPECT_TRUE(fs::exists(scene.sentinel));
    }
}

TEST(HostileRepositoryTests, TheSidebarsStatusOfAHostileRepositoryRunsNothing) {
    Scene scene;
    auto [root, file] = filteredRepository(scene, "pinned", "clean");
    GitServiceRegistry registry;
    platform::Observable<std::vector<model::PinnedLocation>> pins;
    pins.set({pin(root.string())});
    GitStatusManager::Options options;
    // The manager calls back into pins and holds a pointer to registry, so both are declared
    // before it and outlive it.
    options.pinnedLocations = [&] { return pins.get(); };
    options.registry = &registry;
    options.watcherDebounce = 50ms;
    auto manager = GitStatusManager::create(std::move(options));
    runBlocking(registry.waitForInitialization(FileURL(root, true)));
    // The service is fetched only once the manager has finished detecting, which needs the main
    // loop to run.
    ASSERT_TRUE(runMainLoopUntil([&] { return !manager->isDetecting(FileURL(root, true)); }));
    auto service = manager->serviceFor(FileURL(root, true));
    ASSERT_NE(service, nullptr);
    service->refresh(GitStatusRefreshReason::manual);
    runBlocking(service->waitForRefreshTask());
    EXPECT_FALSE(fs::exists(scene.sentinel));
    // The touched files hold their committed text: not changed.
    EXPECT_EQ(manager->status(FileURL(root, true)), std::nullopt);
}

// Puts one repository into many states at once and requires the same answer from plain git, from
// computeGitStatus and from the service, so that the overrides against hostile settings do not
// change ordinary results.
TEST(HostileRepositoryTests, StatusOfAnOrdinaryRepositoryIsPlainGits) {
    Scene scene;
    auto root = scene.repository("ordinary");
    scene.tmp.write("ordinary/.gitignore", "*.log\n");
    scene.tmp.write("ordinary/gone.md", "gone\n");
    scene.tmp.write("ordinary/staged.md", "one\n");
    scene.tmp.write("ordinary/with space é.md", "x\n");
    commitAll(root);
    scene.tmp.write("ordinary/note.md", "modified\n");
    fs::remove(root / "gone.md");
    scene.tmp.write("ordinary/staged.md", "two\n");
    test::gittest::git(root, {"add", "staged.md"});
    scene.tmp.write("ordinary/added.md", "new\n");
    test::gittest::git(root, {"add", "added.md"});
    scene.tmp.write("ordinary/fresh/deep/x.md", "untracked\n");
    scene.tmp.write("ordinary/ignored.log", "ignored\n");
    scene.tmp.write("ordinary/docs/guide.md", "guide\n"); // same text, new time
    test::gittest::git(root, {"mv", "with space é.md", "moved é.md"});

    // Plain git, its NUL-separated answer kept whole in a file.
    const auto answer = scene.base / "plain-status";
    // spawn builds its result from a C string, which would end at the first NUL and keep a single
    // entry, so the shell writes the answer to a file. That file lies beside the repository, not
    // in it, where it would show up as untracked.
    auto plain = spawn(
        root,
        {"sh", "-c", "git status --porcelain -z --no-renames --untracked-files=all -- . > '" + answer.string() + "'"});
    ASSERT_EQ(plain.status, 0) << plain.err;
    plain.out = test::readFile(answer);
    const FileURL location(root, true);
    auto expected = parseGitStatusPorcelain(plain.out, location);
    // Guards against two empty answers agreeing. Git reports seven entries: note.md, gone.md,
    // staged.md, added.md, fresh/deep/x.md, and the move as a deletion plus an addition because
    // renames are off. The ignored log and the rewritten but equal guide.md do not appear.
    ASSERT_GE(expected.fileStatuses.size(), 6u);
    auto ours = computeGitStatus(location, location, currentProcessEnvironment());
    ASSERT_TRUE(ours.has_value());
    EXPECT_EQ(ours->fileStatuses, parseGitStatusPorcelain(plain.out, location).fileStatuses);
    EXPECT_EQ(ours->createdInHead, expected.createdInHead);

    auto service = GitStatusService::create(location);
    runBlocking(service->detectRepository());
    service->refresh(GitStatusRefreshReason::manual);
    runBlocking(service->waitForRefreshTask());
    EXPECT_EQ(service->fileStatuses(), expected.fileStatuses);
    // The work-tree copy says "modified", so getting "committed" back shows that the text comes
    // from the commit.
    auto head = runBlocking(service->lookUpHeadContent(FileURL(root / "note.md")));
    EXPECT_EQ(head.text, std::optional<std::string>("committed\n"));
}

TEST(HostileRepositoryTests, SanitisedArgumentsEmptyEveryFilterAndKeepTheCallersCommand) {
    std::string keys;
    // Two keys name "evil", which the set folds into one. core.bare and filterx.y.clean belong to
    // other sections, and filter.nodot has no driver name between two dots, so these three give
    // nothing.
    for (const char* key : {"filter.evil.clean", "filter.a.b=c.process", "filter.evil.required", "core.bare",
                            "filter.nodot", "filterx.y.clean"}) {
        keys += key;
        keys += '\0';
    }
    EXPECT_EQ(parseFilterDriverNames(keys), (std::set<std::string>{"evil", "a.b=c"}));
    const FileURL root("/tmp/r", true);
    auto argv = sanitizedGitArguments({"status", "--porcelain"}, root, {"a.b=c"});
    auto has = [&](const std::string& a) { return std::find(argv.begin(), argv.end(), a) != argv.end(); };
    for (const char* option : {"--no-pager", "core.fsmonitor=false", "core.hooksPath=/dev/null",
                               "credential.helper=", "safe.bareRepository=explicit", "--no-optional-locks"}) {
        EXPECT_TRUE(has(option)) << option;
    }
    // Git splits --config-env at the last "=", so a driver name containing one survives. With -c
    // it splits at the first: filter.a.b=c.clean= would set filter.a.b to "c.clean=" and leave the
    // real filter in place.
    EXPECT_TRUE(has("--config-env=filter.a.b=c.clean=" + std::string(kGitEmptyValueVariable)));
    EXPECT_TRUE(has("--config-env=filter.a.b=c.smudge=" + std::string(kGitEmptyValueVariable)));
    EXPECT_TRUE(has("--config-env=filter.a.b=c.process=" + std::string(kGitEmptyValueVariable)));
    // This one takes the false value, not the empty one, so that git accepts a filter without
    // commands and passes the text through.
    EXPECT_TRUE(has("--config-env=filter.a.b=c.required=" + std::string(kGitFalseValueVariable)));
    // The caller's command comes last, with the submodule rule right after its name.
    ASSERT_GE(argv.size(), 3u);
    // With dirty ignored, status compares a submodule's recorded commit but does not examine its
    // work tree, where the submodule's own filters would apply.
    EXPECT_EQ(std::vector<std::string>(argv.end() - 3, argv.end()),
              (std::vector<std::string>{"status", "--ignore-submodules=dirty", "--porcelain"}));
    auto show = sanitizedGitArguments({"show", "HEAD:a.md"}, root, {});
    EXPECT_EQ(std::vector<std::string>(show.end() - 4, show.end()),
              (std::vector<std::string>{"show", "--no-textconv", "--no-ext-diff", "HEAD:a.md"}));
    // Only commands that read work-tree files send them through clean filters; show and rev-parse
    // answer from what the repository has stored.
    EXPECT_TRUE(gitCommandReadsWorkTreeFiles("status"));
    EXPECT_FALSE(gitCommandReadsWorkTreeFiles("show"));
    EXPECT_FALSE(gitCommandReadsWorkTreeFiles("rev-parse"));
}

} // namespace hostileRepositoryTests
