// The built program as a user meets it in the first minutes: folders and things that are no
// files given on the command line, and the window's size from one launch to the next.

#include "AppEndToEndSupport.h"

#include <glib.h>
#include <set>
#include <sys/socket.h>
#include <sys/un.h>

namespace windowEndToEndTests {

namespace {

struct WindowEndToEndTest : AppEndToEndTest {
    // The folders pinned to the sidebar, as the location store keeps them in the defaults.
    std::vector<fs::path> pinnedFolders() const {
        const auto defaults = nlohmann::json::parse(readText(home / "config" / "defaults.json"), nullptr, false);
        const char* key = "sidebarPinnedLocations.v1";
        if (defaults.is_discarded() || !defaults.contains(key)) return {};
        const auto encoded = defaults[key].value("$data", std::string());
        gsize size = 0;
        guchar* bytes = g_base64_decode(encoded.c_str(), &size);
        const std::string text(reinterpret_cast<const char*>(bytes), size);
        g_free(bytes);
        std::vector<fs::path> folders;
        const auto pins = nlohmann::json::parse(text, nullptr, false);
        if (!pins.is_array()) return {};
        for (const auto& pin : pins) folders.push_back(fs::path(pin.value("lastKnownPath", "")).lexically_normal());
        return folders;
    }
    bool isPinned(const fs::path& folder) const {
        const auto pins = pinnedFolders();
        const auto wanted = (folder / "").lexically_normal();
        return std::any_of(pins.begin(), pins.end(), [&](const fs::path& pin) {
            return pin == folder.lexically_normal() || (pin / "").lexically_normal() == wanted;
        });
    }

    // Waits until the program shows exactly `n` windows of its own.
    bool showsWindows(Program& program, std::size_t n) {
        return eventually([&] { return keyboard.windowsOf(program.pid()).size() == n || !program.running(); }) &&
               program.running();
    }

    // Gives the program's only window the keyboard and quits.
    void focusAndQuit(Program& program) {
        std::vector<Window> shown;
        ASSERT_TRUE(eventually([&] {
            shown = keyboard.windowsOf(program.pid());
            return shown.size() == 1;
        })) << program.log();
        keyboard.focus(shown.front());
        ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(program));
    }

    // The size of the window the session file gives back, as "<width>x<height>".
    std::string savedWindowSize() const {
        const auto json = nlohmann::json::parse(readText(sessionFile()), nullptr, false);
        if (json.is_discarded() || json.value("groups", nlohmann::json::array()).empty()) return "<none>";
        const auto& group = json["groups"][0];
        return std::to_string(group.value("width", 0)) + "x" + std::to_string(group.value("height", 0));
    }
};

// A listening Unix socket at `path` for as long as the object lives.
class SocketFile {
public:
    explicit SocketFile(const fs::path& path) : fd_(::socket(AF_UNIX, SOCK_STREAM, 0)) {
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        std::snprintf(address.sun_path, sizeof address.sun_path, "%s", path.c_str());
        bound_ = fd_ >= 0 && ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0;
    }
    ~SocketFile() {
        if (fd_ >= 0) ::close(fd_);
    }
    bool bound() const { return bound_; }

private:
    int fd_;
    bool bound_ = false;
};

// A folder on the command line (the launch) and from a second instance: each is pinned to the
// sidebar and shown in the one window, a placeholder window made for the first.
TEST_F(WindowEndToEndTest, FoldersFromTheCommandLineAndASecondInstanceArePinnedAndShownInAWindow) {
    const auto notes = dir / "notes";
    const auto more = dir / "more";
    fs::create_directories(notes);
    fs::create_directories(more);
    std::ofstream(notes / "a.md") << "# A\n";
    auto program = launch({notes.string()});
    ASSERT_TRUE(eventually([&] { return isPinned(notes) || !program->running(); })) << program->log();
    ASSERT_TRUE(showsWindows(*program, 1)) << program->log();

    auto second = launch({more.string()});
    ASSERT_TRUE(second->waitForExit()) << second->log();
    EXPECT_TRUE(second->exitedCleanly()) << second->exitDescription() << "\n" << second->log();
    ASSERT_TRUE(eventually([&] { return isPinned(more) || !program->running(); })) << program->log();
    EXPECT_TRUE(isPinned(notes));
    EXPECT_EQ(keyboard.windowsOf(program->pid()).size(), 1u) << program->log();
    ASSERT_NO_FATAL_FAILURE(focusAndQuit(*program));
}

// What cannot be opened at all: an alert naming it and the reason over one placeholder window,
// a program that still answers, and nothing written to or about it.
TEST_F(WindowEndToEndTest, WhatCannotBeOpenedGivesAnAlertNamingItOverOneWindow) {
    struct Case {
        std::string what;
        fs::path path;
        std::string reason;
    };
    const auto socketPath = dir / "talk.sock";
    SocketFile socketFile(socketPath);
    ASSERT_TRUE(socketFile.bound());
    const auto pipePath = dir / "pipe";
    ASSERT_EQ(::mkfifo(pipePath.c_str(), 0600), 0);
    std::vector<Case> cases = {
        {"a path that does not exist", files / "gone.md", "There is no file or folder at this path."},
        {"a socket", socketPath, "It is a socket, not a file."},
        {"a device", "/dev/null", "It is a device, not a file."},
        {"a named pipe", pipePath, "It is a named pipe, not a file."},
    };
    const auto locked = dir / "locked";
    fs::create_directories(locked);
    // Root reads every folder: the case needs a user that permissions stop.
    if (::geteuid() != 0) {
        fs::permissions(locked, fs::perms::none);
        cases.push_back({"a folder that cannot be read", locked, "You don't have permission to open this folder."});
    }
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto program = launch({c.path.string()});
        const std::string line = "[FileRouting] Could not open " + c.path.filename().string() + ": " + c.reason;
        ASSERT_TRUE(eventually([&] { return program->log().find(line) != std::string::npos || !program->running(); }))
            << program->log();
        // The alert is the second window, and the keyboard comes to it once it is drawn: a Return
        // typed before then belongs to the window the user saw the keyboard in, not to its button.
        ASSERT_TRUE(eventually([&] {
            return (keyboard.windowsOf(program->pid()).size() == 2 &&
                    program->log().find("[Alert] Alert has the keyboard") != std::string::npos) ||
                   !program->running();
        })) << program->log();
        keyboard.press({}, XK_Return);
        ASSERT_TRUE(showsWindows(*program, 1)) << program->log();
        ASSERT_NO_FATAL_FAILURE(focusAndQuit(*program));
        EXPECT_FALSE(isPinned(c.path));
    }
    EXPECT_FALSE(fs::exists(files / "gone.md"));
    EXPECT_TRUE(fs::is_socket(socketPath));
    EXPECT_TRUE(fs::is_fifo(pipePath));
    fs::permissions(locked, fs::perms::owner_all);
}

// The size the window had is the size it comes back with, launch after launch.
TEST_F(WindowEndToEndTest, TheWindowKeepsItsSizeExactlyAcrossTenLaunches) {
    setDefaults({{"PenvarroDocumentWindowSize", "1300x1000"}});
    const auto notes = file("notes.md", "# Notes\n");
    std::vector<std::string> sizes;
    for (int run = 1; run <= 10; ++run) {
        SCOPED_TRACE("launch " + std::to_string(run));
        // The first opens the file in a window of the saved size; the others restore it.
        auto program = run == 1 ? launch({notes.string()}) : launch({});
        ASSERT_TRUE(editorFocused(*program)) << program->log();
        ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
        sizes.push_back(savedWindowSize());
    }
    EXPECT_EQ(sizes, std::vector<std::string>(10, "1300x1000"));
}

} // namespace

// The sidebar of the window a launch opens a file in: shown with Ctrl+\, it lists the rows of
// the file's folder (folders before files).
TEST_F(WindowEndToEndTest, TheSidebarListsTheFolderOfTheFileGivenAtLaunch) {
    const auto a = file("a.md", "# A\n");
    file("b.md", "# B\n");
    fs::create_directories(files / "sub");
    std::ofstream(files / "sub" / "c.md") << "# C\n";
    auto program = launch({a.string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    keyboard.press({XK_Control_L}, XK_backslash);
    const std::string line = "Outline shows 3 rows at the top of " + files.filename().string();
    EXPECT_TRUE(eventually([&] { return program->log().find(line) != std::string::npos || !program->running(); }) &&
                program->log().find(line) != std::string::npos)
        << program->log();
    ASSERT_NO_FATAL_FAILURE(focusAndQuit(*program));
}

// Another application taking the keyboard saves the edited document at once
// (the window's own menus and dialogs do not: tested in process), also while the pointer rests
// on a toolbar button whose tooltip shows.
TEST_F(WindowEndToEndTest, AnotherApplicationTakingTheFocusSavesTheDocument) {
    const auto notes = file("notes.md", "# Notes\n");
    auto program = launch({notes.string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    keyboard.type("hello ");
    ASSERT_TRUE(eventually([&] { return actionEnabled("revertToSaved") == true || !program->running(); }))
        << program->log();
    EXPECT_EQ(program->log().find("Saving the document (focus_lost_autosave)"), std::string::npos);
    const Window main = keyboard.windowsOf(program->pid()).front();
    const auto [left, top] = keyboard.origin(main);
    const auto width = keyboard.size(main).first;
    const std::string tooltip = "The tooltip shows";
    for (int x = 10; x < width && program->log().find(tooltip) == std::string::npos; x += 24) {
        keyboard.moveTo(left + x, top + 20);
        eventually([&] { return program->log().find(tooltip) != std::string::npos; }, 2s);
    }
    ASSERT_NE(program->log().find(tooltip), std::string::npos) << "no toolbar button showed its tooltip";

    keyboard.showOtherApplicationWindow();
    ASSERT_TRUE(eventually([&] {
        return program->log().find("Saving the document (focus_lost_autosave)") != std::string::npos ||
               !program->running();
    })) << program->log();
    EXPECT_TRUE(eventually([&] { return readText(notes).find("hello") != std::string::npos; })) << readText(notes);
    // The tooltip, a window of its own, goes once the pointer leaves the button.
    keyboard.parkPointer();
    ASSERT_NO_FATAL_FAILURE(focusAndQuit(*program));
}

// A modified file in a Git repository: its diff bar shows the change and Show Diff is enabled
// soon after it opens; once the change is committed outside the program, Show Diff turns off.
TEST_F(WindowEndToEndTest, AModifiedFileInARepositoryEnablesShowDiffAndMarksItsDiffBar) {
    const auto repo = dir / "notes-repo";
    fs::create_directories(repo);
    std::ofstream(repo / "a.md") << "# A\n\nFirst line.\n";
    ASSERT_TRUE(runGit(repo, "init -q"));
    ASSERT_TRUE(runGit(repo, "add a.md"));
    ASSERT_TRUE(runGit(repo, "commit -q -m first"));
    std::ofstream(repo / "a.md") << "# A\n\nFirst line, changed.\n\nA second line.\n";

    auto program = launch({(repo / "a.md").string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    ASSERT_TRUE(eventually([&] { return actionEnabled("toggleDiff") == true || !program->running(); }))
        << program->log();
    // The diff bar has a marker of the change.
    const auto marked = [&] {
        const auto log = program->log();
        const std::string prefix = "Diff bar shows ";
        for (auto at = log.find(prefix); at != std::string::npos; at = log.find(prefix, at + 1)) {
            if (std::atoi(log.c_str() + at + prefix.size()) > 0) return true;
        }
        return false;
    };
    ASSERT_TRUE(eventually([&] { return marked() || !program->running(); })) << program->log();

    ASSERT_TRUE(runGit(repo, "commit -q -a -m second"));
    EXPECT_TRUE(eventually([&] { return actionEnabled("toggleDiff") == false || !program->running(); }))
        << program->log();
    ASSERT_NO_FATAL_FAILURE(focusAndQuit(*program));
}

// A dark theme named by GTK_THEME: the editor page is dark as well, never white inside dark
// chrome (a pixel of the page's empty lower part is darker than middle grey).
TEST_F(WindowEndToEndTest, ADarkThemeNamedByGTKThemeGivesADarkEditorPage) {
    const auto note = file("dark.md", "# Dark\n");
    const char* before = std::getenv("GTK_THEME");
    const std::string saved = before ? before : "";
    ::setenv("GTK_THEME", "Adwaita:dark", 1);
    auto program = launch({note.string()});
    if (before) {
        ::setenv("GTK_THEME", saved.c_str(), 1);
    } else {
        ::unsetenv("GTK_THEME");
    }
    ASSERT_TRUE(showsWindows(*program, 1)) << program->log();
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    const Window window = keyboard.windowsOf(program->pid()).front();
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    auto brightness = [&]() -> int {
        XWindowAttributes attributes;
        if (!XGetWindowAttributes(display, window, &attributes) || attributes.height < 120) return 255;
        XImage* image = XGetImage(display, window, attributes.width / 2, attributes.height - 60, 1, 1, AllPlanes,
                                  ZPixmap);
        if (!image) return 255;
        const unsigned long pixel = XGetPixel(image, 0, 0);
        XDestroyImage(image);
        const int red = static_cast<int>((pixel >> 16) & 0xff), green = static_cast<int>((pixel >> 8) & 0xff),
                  blue = static_cast<int>(pixel & 0xff);
        return (red + green + blue) / 3;
    };
    int shown = 255;
    EXPECT_TRUE(eventually([&] {
        shown = brightness();
        return shown < 128 || !program->running();
    })) << "the page's background stayed at brightness "
        << shown;
    EXPECT_LT(shown, 128);
    XCloseDisplay(display);
    ASSERT_NO_FATAL_FAILURE(focusAndQuit(*program));
}

// The sidebar keeps its place when a second tab opens: its first row stays at the same height,
// the tab row beginning beside it (the pixels of the window's top left corner, the header bar's
// start and the sidebar's first row, are the same with one tab and with two).
TEST_F(WindowEndToEndTest, TheSidebarsFirstRowStaysWhereItWasWhenASecondTabOpens) {
    setDefaults({{"PenvarroContentSplitView.v2", {{"collapsed", false}, {"sidebarWidth", 220}}}});
    const auto notes = file("notes.md", "# Notes\n");
    auto program = launch({notes.string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    ASSERT_TRUE(program->logs("Root list shows")) << program->log();
    const Window window = keyboard.windowsOf(program->pid()).front();
    Display* display = XOpenDisplay(nullptr);
    ASSERT_NE(display, nullptr);
    // The top left corner of the window: the header bar's start and the sidebar's first row.
    auto corner = [&] {
        std::vector<unsigned long> pixels;
        XImage* image = XGetImage(display, window, 0, 0, 150, 95, AllPlanes, ZPixmap);
        if (!image) return pixels;
        for (int y = 0; y < 95; ++y) {
            for (int x = 0; x < 150; ++x) pixels.push_back(XGetPixel(image, x, y));
        }
        XDestroyImage(image);
        return pixels;
    };
    // The root list's first row is drawn once the corner's lower part, below the header bar, holds
    // its dark text: the frame after the list took its rows, which a busy machine may paint well
    // after the program said so.
    const auto firstRowDrawn = [](const std::vector<unsigned long>& pixels) {
        for (std::size_t i = 60 * 150; i < pixels.size(); ++i) {
            const unsigned long p = pixels[i];
            if ((((p >> 16) & 255) + ((p >> 8) & 255) + (p & 255)) / 3 < 100) return true;
        }
        return false;
    };
    std::vector<unsigned long> before;
    ASSERT_TRUE(eventually([&] {
                    before = corner();
                    return firstRowDrawn(before) || !program->running();
                }) &&
                firstRowDrawn(before))
        << program->log();
    keyboard.press({XK_Control_L}, XK_t);
    ASSERT_TRUE(program->logs("[Sidebar] Reaches ")) << program->log();
    // The end state, not the first reading: the window may still show its frame from before the
    // tab (the same corner), and the sidebar settles its reach once it has learnt the tab row's
    // height (a second "Reaches"). The corner must be the one from before in readings a second
    // long with no new layout meanwhile.
    const auto settledAsBefore = [&] {
        const auto layouts = count(program->log(), "[Sidebar] Reaches ");
        const auto since = std::chrono::steady_clock::now();
        while (std::chrono::steady_clock::now() - since < std::chrono::seconds(1)) {
            if (corner() != before) return false;
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
        return count(program->log(), "[Sidebar] Reaches ") == layouts;
    };
    EXPECT_TRUE(eventually([&] { return settledAsBefore() || !program->running(); }) && corner() == before)
        << program->log();
    XCloseDisplay(display);
    keyboard.press({XK_Control_L}, XK_q);
    ASSERT_TRUE(program->waitForExit()) << program->log();
    EXPECT_TRUE(program->exitedCleanly()) << program->exitDescription();
}

// Four files opened at once are four tabs of one window, and again when the next launch restores
// them: each tab, as its title comes up, takes a mark typed into it, and the file its title
// names is the one the mark is saved into. At the end every file holds one mark of each launch.
TEST_F(WindowEndToEndTest, SeveralFilesOpenedAtOnceOrRestoredEachTitleTheirOwnTab) {
    const std::vector<std::string> names = {"shopping.md", "garden-plan.md", "Title3.md", "ideas.md"};
    std::vector<std::string> arguments;
    for (const auto& name : names)
        arguments.push_back(file(name, "# " + fs::path(name).stem().string() + "\n").string());

    // Walks the tabs with Ctrl+Page Down: the title that comes up names a file not met yet, and
    // the mark typed at the end of its text is saved (Ctrl+S) into that file.
    const auto markEachTab = [&](Program& program, const std::string& launchName) {
        ASSERT_TRUE(showsWindows(program, 1)) << program.log();
        const Window window = keyboard.windowsOf(program.pid()).front();
        keyboard.focus(window);
        std::set<std::string> met;
        for (std::size_t tab = 0; tab < names.size(); ++tab) {
            if (tab > 0) keyboard.press({XK_Control_L}, XK_Page_Down);
            std::string title, shown;
            ASSERT_TRUE(eventually([&] {
                            title = keyboard.title(window);
                            shown.clear();
                            for (const auto& name : names) {
                                if (title.find(name) != std::string::npos && !met.contains(name)) shown = name;
                            }
                            return !shown.empty() || !program.running();
                        }) &&
                        !shown.empty())
                << "title \"" << title << "\" after " << met.size() << " tabs\n"
                << program.log();
            met.insert(shown);
            const auto mark = " " + launchName + "-" + std::to_string(tab);
            keyboard.press({XK_Control_L}, XK_End);
            keyboard.type(mark);
            keyboard.press({XK_Control_L}, XK_s);
            EXPECT_TRUE(eventually([&] {
                return readText(files / shown).find(mark) != std::string::npos || !program.running();
            })) << mark
                << " typed under the title " << title << "; " << shown << " holds \"" << readText(files / shown)
                << "\"\n"
                << program.log();
        }
    };

    auto program = launch(arguments);
    ASSERT_NO_FATAL_FAILURE(markEachTab(*program, "opened"));
    ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
    ASSERT_EQ(savedGroups().size(), 1u) << program->log();

    auto restored = launch({});
    ASSERT_NO_FATAL_FAILURE(markEachTab(*restored, "restored"));
    ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*restored));
    for (const auto& name : names) {
        const auto text = readText(files / name);
        EXPECT_EQ(count(text, " opened-"), 1u) << name << ": " << text;
        EXPECT_EQ(count(text, " restored-"), 1u) << name << ": " << text;
    }
}

// A file whose tab was closed is no longer watched: renamed by another program afterwards, it
// is not looked at again, while the file still open is (the program logs each look that finds
// a file gone).
TEST_F(WindowEndToEndTest, AFileWhoseTabWasClosedIsNoLongerLookedAt) {
    const auto kept = file("kept.md", "# Kept\n");
    const auto closed = file("closed.md", "# Closed\n");
    auto program = launch({kept.string(), closed.string()});
    ASSERT_TRUE(program->logs("[EditorView] Loaded: closed.md")) << program->log();
    ASSERT_TRUE(showsWindows(*program, 1)) << program->log();
    const Window window = keyboard.windowsOf(program->pid()).front();
    ASSERT_TRUE(eventually([&] { return keyboard.title(window).find("closed.md") != std::string::npos; }))
        << keyboard.title(window) << program->log();
    keyboard.focus(window);
    keyboard.press({XK_Control_L}, XK_w);
    ASSERT_TRUE(eventually([&] { return keyboard.title(window).find("kept.md") != std::string::npos; }))
        << keyboard.title(window) << program->log();
    ASSERT_TRUE(program->logs("Unregistered (total: 1)")) << program->log();
    ASSERT_TRUE(program->logs("[EditorView] Loaded: kept.md")) << program->log();

    // The closed file moves first: a watch left on it would look before the open file's does.
    fs::rename(closed, files / "closed moved.md");
    fs::rename(kept, files / "kept moved.md");
    ASSERT_TRUE(program->logs("kept.md is gone from its folder (renamed to kept moved.md)")) << program->log();
    EXPECT_EQ(count(program->log(), "external change check: closed.md"), 0u) << program->log();
    EXPECT_EQ(count(program->log(), "closed.md is gone from its folder"), 0u) << program->log();
    ASSERT_NO_FATAL_FAILURE(focusAndQuit(*program));
}

} // namespace windowEndToEndTests
