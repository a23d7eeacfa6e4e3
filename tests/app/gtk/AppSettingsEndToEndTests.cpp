// The settings window through the built program: opened with Ctrl+comma on the pane last
// chosen, closed with Escape, and its choices stored and followed by the running program.

#include "AppEndToEndSupport.h"

#include <glib.h>

namespace appSettingsEndToEndTests {

namespace {

// A window's title as the window manager reads it (_NET_WM_NAME, else WM_NAME).
std::string titleOf(Window window) {
    Display* display = XOpenDisplay(nullptr);
    if (!display) return {};
    std::string title;
    Atom type = 0;
    int format = 0;
    unsigned long items = 0, after = 0;
    unsigned char* data = nullptr;
    const Atom name = XInternAtom(display, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(display, "UTF8_STRING", False);
    if (XGetWindowProperty(display, window, name, 0, 1024, False, utf8, &type, &format, &items, &after, &data) ==
            Success &&
        data) {
        title.assign(reinterpret_cast<char*>(data), items);
        XFree(data);
    } else {
        char* plain = nullptr;
        if (XFetchName(display, window, &plain) && plain) {
            title = plain;
            XFree(plain);
        }
    }
    XCloseDisplay(display);
    return title;
}

struct SettingsEndToEndTest : AppEndToEndTest {
    // The program's window other than `main`, once there is one.
    Window otherWindow(Program& program, Window main) {
        Window found = 0;
        eventually([&] {
            for (auto window : keyboard.windowsOf(program.pid())) {
                if (window != main) found = window;
            }
            return found != 0 || !program.running();
        });
        return found;
    }
    // Ctrl+comma in `main`: the settings window shows and takes the keyboard.
    Window openSettings(Program& program, Window main) {
        keyboard.focus(main);
        keyboard.press({XK_Control_L}, XK_comma);
        const Window settings = otherWindow(program, main);
        if (settings) eventually([&] { return keyboard.hasFocus(settings); });
        return settings;
    }
    nlohmann::json storedDefaults() const {
        return nlohmann::json::parse(readText(home / "config" / "defaults.json"), nullptr, false);
    }
    // The text size in the stored appearance record (data: base64 JSON); 0 when there is none.
    double storedTextSize() const {
        const auto stored = storedDefaults();
        if (!stored.is_object() || !stored.contains("appearanceSettings")) return 0;
        const auto& record = stored["appearanceSettings"];
        if (!record.is_object() || !record.contains("$data") || !record["$data"].is_string()) return 0;
        gsize length = 0;
        guchar* bytes = g_base64_decode(record["$data"].get<std::string>().c_str(), &length);
        const auto json = nlohmann::json::parse(std::string(reinterpret_cast<char*>(bytes), length), nullptr, false);
        g_free(bytes);
        return json.is_object() ? json.value("editorFontSize", 0.0) : 0;
    }
};

// Escape closes the window, which opens again on the same pane; the General pane's switch turned
// off by keyboard is stored at once and followed: closing every window leaves the program
// running. The text-size slider moved by one key changes the stored text size by one.
TEST_F(SettingsEndToEndTest, CtrlCommaOpensTheLastPaneAndItsChoicesAreStoredAndFollowed) {
    setDefaults({{"settingsLastPaneIdentifier", "editor"}});
    const auto notes = file("notes.md", "# Notes\n");
    auto program = launch({notes.string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    const auto windows = keyboard.windowsOf(program->pid());
    ASSERT_EQ(windows.size(), 1u);
    const Window main = windows.front();

    Window settings = openSettings(*program, main);
    ASSERT_NE(settings, 0u) << program->log();
    ASSERT_TRUE(eventually([&] { return titleOf(settings) == "Editor"; })) << titleOf(settings);
    keyboard.press({}, XK_Escape);
    ASSERT_TRUE(eventually([&] { return keyboard.windowsOf(program->pid()).size() == 1; })) << program->log();

    settings = openSettings(*program, main);
    ASSERT_NE(settings, 0u) << program->log();
    ASSERT_TRUE(eventually([&] { return titleOf(settings) == "Editor"; })) << titleOf(settings);
    // The keyboard starts in the pane; the header's switcher comes after it, five buttons from
    // General to About: five steps back reach General.
    for (int i = 0; i < 5; ++i) keyboard.press({XK_Shift_L}, XK_Tab);
    keyboard.press({}, XK_space);
    ASSERT_TRUE(eventually([&] { return titleOf(settings) == "General"; }, 30s)) << titleOf(settings);
    // The panes crossfade; the keyboard moves through the new pane once it has.
    ASSERT_TRUE(program->logs("Settings pane settled: general")) << program->log();
    // On along the switcher, then into the pane: the launch and open menus, then the switch.
    for (int i = 0; i < 7; ++i) keyboard.press({}, XK_Tab);
    keyboard.press({}, XK_space);
    ASSERT_TRUE(eventually([&] {
        const auto stored = storedDefaults();
        return stored.is_object() && stored.value("quitAfterLastWindowClosed", true) == false;
    })) << readText(home / "config" / "defaults.json");
    EXPECT_EQ(storedDefaults().value("settingsLastPaneIdentifier", ""), "general");

    // Back to the switcher's Appearance, then into its pane: mode, editor font, code font, and
    // the text-size slider, one step up.
    for (int i = 0; i < 6; ++i) keyboard.press({XK_Shift_L}, XK_Tab);
    keyboard.press({}, XK_space);
    ASSERT_TRUE(eventually([&] { return titleOf(settings) == "Appearance"; }, 30s)) << titleOf(settings);
    ASSERT_TRUE(program->logs("Settings pane settled: appearance")) << program->log();
    for (int i = 0; i < 7; ++i) keyboard.press({}, XK_Tab);
    keyboard.press({}, XK_Right);
    ASSERT_TRUE(eventually([&] { return storedTextSize() == 16; })) << readText(home / "config" / "defaults.json");

    keyboard.press({}, XK_Escape);
    ASSERT_TRUE(eventually([&] { return keyboard.windowsOf(program->pid()).size() == 1; })) << program->log();
    // Closing the last window leaves the program running now.
    keyboard.close(main);
    ASSERT_TRUE(eventually([&] { return keyboard.windowsOf(program->pid()).empty() || !program->running(); }))
        << program->log();
    // The program says what it decided when the window went; a question it answers on its main
    // loop after that shows that loop still turning, instead of a wait that a busy machine outlasts.
    ASSERT_TRUE(program->logs("[Lifecycle] Last window closed; the program keeps running")) << program->log();
    EXPECT_EQ(actionEnabled("quit"), true) << program->log();
    ASSERT_TRUE(program->running()) << program->exitDescription() << "\n" << program->log();
    ASSERT_TRUE(activateAction("quit"));
    ASSERT_TRUE(program->waitForExit()) << program->log();
    EXPECT_TRUE(program->exitedCleanly()) << program->exitDescription() << "\n" << program->log();
    EXPECT_EQ(storedDefaults().value("quitAfterLastWindowClosed", true), false);
    EXPECT_EQ(storedTextSize(), 16) << "one step from the default 15";
}

// Ctrl+Q pressed in the settings window quits the program as it does in a document window.
TEST_F(SettingsEndToEndTest, CtrlQInTheSettingsWindowQuitsTheProgram) {
    const auto notes = file("notes.md", "# Notes\n");
    auto program = launch({notes.string()});
    ASSERT_TRUE(editorFocused(*program)) << program->log();
    const Window main = keyboard.windowsOf(program->pid()).front();
    const Window settings = openSettings(*program, main);
    ASSERT_NE(settings, 0u) << program->log();
    ASSERT_TRUE(keyboard.hasFocus(settings)) << program->log();
    keyboard.press({XK_Control_L}, XK_q);
    ASSERT_TRUE(program->waitForExit()) << program->log();
    EXPECT_TRUE(program->exitedCleanly()) << program->exitDescription() << "\n" << program->log();
}

// The launch's last steps through the program: in a home whose bin folder exists, the first
// launch links the command-line companion there without asking; the General pane then shows
// "Installed" at its first open, as it does on the next launch, which has nothing to install.
TEST_F(SettingsEndToEndTest, TheLaunchLinksTheCompanionAndTheGeneralPaneShowsItInstalled) {
    setDefaults({{"settingsLastPaneIdentifier", "general"}});
    const auto link = home / ".local" / "bin" / "penvarro";
    fs::create_directories(link.parent_path());
    const auto notes = file("notes.md", "# Notes\n");
    for (int round = 1; round <= 2; ++round) {
        SCOPED_TRACE(round == 1 ? "first launch" : "second launch");
        auto program = launch({notes.string()});
        ASSERT_TRUE(editorFocused(*program)) << program->log();
        // The steps wait for the first window and the settled editors, and touch no file before.
        ASSERT_TRUE(program->logs("[CLIInstall] link checked: ")) << program->log();
        if (round == 1) {
            EXPECT_TRUE(program->logs("[CLIInstall] link checked: notInstalled")) << program->log();
            ASSERT_TRUE(program->logs("[CLIInstall] silent install succeeded")) << program->log();
        } else {
            EXPECT_TRUE(program->logs("[CLIInstall] link checked: installed")) << program->log();
        }
        ASSERT_TRUE(fs::is_symlink(link));
        const auto companion = fs::read_symlink(link);
        EXPECT_EQ(companion.filename(), "penvarro");
        EXPECT_TRUE(fs::is_regular_file(companion)) << companion;
        const auto before = program->log();
        EXPECT_LT(before.find("[Lifecycle] First window shown"), before.find("[Lifecycle] Launch services starting"));

        const Window main = keyboard.windowsOf(program->pid()).front();
        const Window settings = openSettings(*program, main);
        ASSERT_NE(settings, 0u) << program->log();
        ASSERT_TRUE(program->logs("[Settings] Command Line Tool shows")) << program->log();
        const auto log = program->log();
        const auto shown = log.find("[Settings] Command Line Tool shows", before.size());
        ASSERT_NE(shown, std::string::npos) << log;
        const std::string installed = "[Settings] Command Line Tool shows “Installed”";
        EXPECT_EQ(log.compare(shown, installed.size(), installed), 0) << log.substr(shown, 80);
        EXPECT_EQ(log.find("silent install succeeded", before.size()), std::string::npos);
        if (round == 2) {
            EXPECT_EQ(count(log, "silent install"), 0u) << log;
        }
        keyboard.press({}, XK_Escape);
        ASSERT_TRUE(eventually([&] { return keyboard.windowsOf(program->pid()).size() == 1; })) << program->log();
        keyboard.focus(main);
        ASSERT_NO_FATAL_FAILURE(quitAndExpectCleanExit(*program));
    }
}

} // namespace

} // namespace appSettingsEndToEndTests
