#pragma once

// What end-to-end tests that use the sidebar with the pointer share: the pinned folder a first
// launch shows, finding a row by moving the pointer over the sidebar until the program names it,
// dragging from there onto the editor, a link on screen, the document window by its title, and
// saving until the file holds a text.

#include <regex>

#include "AppEndToEndSupport.h"

namespace {

// A row of the sidebar as the program reported it when the pointer came over it.
struct RowPlace {
    int index = 0;
    std::string name;
    int top = 0;
    int bottom = 0;
};

struct SidebarEndToEndTest : AppEndToEndTest {
    // The folder a first launch pins and whose tree the sidebar shows.
    fs::path pinned = home / "Documents" / "Penvarro";

    // The program's document window (the one titled with `name`).
    Window documentWindow(Program& program, const std::string& name) {
        Window found = 0;
        eventually([&] {
            for (auto window : keyboard.windowsOf(program.pid()))
                if (keyboard.title(window).find(name) != std::string::npos) found = window;
            return found != 0 || !program.running();
        });
        return found;
    }

    bool logsAtLeast(Program& program, const std::string& line, std::size_t times) {
        return eventually([&] { return count(program.log(), line) >= times || !program.running(); }) &&
               count(program.log(), line) >= times;
    }

    // The last report of the pointer coming over a sidebar row.
    static std::optional<RowPlace> lastRowPlace(const std::string& log) {
        static const std::regex line(R"(Pointer over row (\d+) \(([^)]*)\) at y (-?\d+) to (-?\d+) of the window)");
        std::optional<RowPlace> place;
        for (std::sregex_iterator it(log.begin(), log.end(), line), end; it != end; ++it) {
            place = RowPlace{std::stoi((*it)[1]), (*it)[2], std::stoi((*it)[3]), std::stoi((*it)[4])};
        }
        return place;
    }

    // The screen point in the middle of the sidebar row `name` of `window`: the pointer is moved
    // over the sidebar's rows until the program reports being over that one.
    std::optional<std::pair<int, int>> sidebarRow(Program& program, Window window, const std::string& name) {
        const auto [left, top] = keyboard.origin(window);
        const auto [width, height] = keyboard.size(window);
        const int x = left + 60;
        for (int y = top + 60; y < top + height - 10; y += 8) {
            const auto before = count(program.log(), "Pointer over row");
            keyboard.moveTo(x, y);
            // Each new row the pointer comes over is reported; a place without a row is not.
            eventually([&] { return count(program.log(), "Pointer over row") > before; }, std::chrono::seconds(1));
            const auto place = lastRowPlace(program.log());
            if (place && place->name == name) return std::make_pair(x, top + (place->top + place->bottom) / 2);
        }
        return std::nullopt;
    }

    // Drags from `from` onto the editor at `to` as a user does: presses, moves across, and keeps
    // the pointer moving over the editor until the program says the editor takes the drag (the
    // pointer shows it), then releases. `beforeRelease` runs just before the release. False when
    // the editor never took the drag.
    bool dragIntoEditor(Program& program, std::pair<int, int> from, std::pair<int, int> to,
                        const std::function<void()>& beforeRelease = {}) {
        const auto before = count(program.log(), "The editor takes the drag");
        keyboard.moveTo(from.first, from.second);
        keyboard.button(1, true);
        // The gesture itself: the toolkit starts a drag once the pointer has moved far enough.
        for (int step = 1; step <= 30; ++step) {
            keyboard.moveTo(from.first + (to.first - from.first) * step / 30,
                            from.second + (to.second - from.second) * step / 30);
            std::this_thread::sleep_for(20ms);
        }
        bool taken = false;
        for (int wiggle = 0; !taken && wiggle < 180 && program.running(); ++wiggle) {
            keyboard.moveTo(to.first + wiggle % 2, to.second);
            taken = eventually([&] { return count(program.log(), "The editor takes the drag") > before; },
                               std::chrono::seconds(1));
        }
        if (beforeRelease) beforeRelease();
        keyboard.button(1, false);
        return taken;
    }

    // A pixel of link text (blue) in the upper half of `window`'s editor.
    std::optional<std::pair<int, int>> linkPixel(Program& program, Window window) {
        const auto [left, top] = keyboard.origin(window);
        const auto [width, height] = keyboard.size(window);
        std::optional<std::pair<int, int>> onLink;
        eventually([&] {
            for (int y = top + 60; y < top + height / 2 && !onLink; y += 2) {
                for (int x = left + 40; x < left + width - 40 && !onLink; x += 3) {
                    const auto rgb = keyboard.pixel(x, y);
                    const int r = (rgb >> 16) & 0xff, g = (rgb >> 8) & 0xff, b = rgb & 0xff;
                    if (b > r + 60 && b > g + 20) onLink = std::make_pair(x, y);
                }
            }
            return onLink.has_value() || !program.running();
        });
        return onLink;
    }

    // Ctrl+S until the file holds `text` (the edit reaches the document when the page reports
    // it, a moment after the key).
    bool savedHolds(Window window, const fs::path& file, const std::string& text) {
        for (int attempt = 0; attempt < 30; ++attempt) {
            if (!keyboard.hasFocus(window)) keyboard.focus(window);
            keyboard.press({XK_Control_L}, XK_s);
            if (eventually([&] { return readText(file).find(text) != std::string::npos; }, std::chrono::seconds(5)))
                return true;
        }
        return false;
    }
};

} // namespace
