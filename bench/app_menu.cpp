// One full pass of the menu validation over every action of the table, with a document
// window in front (headless: the facts come from a real window state).
#include "app/MenuActions.h"
#include "app/MenuValidator.h"
#include "model/AppearanceSettings.h"
#include "platform/Defaults.h"
#include "state/AppState.h"
#include "state/WindowRegistry.h"
#include "state/WindowState.h"
#include "state/WindowStateOwner.h"

#include <benchmark/benchmark.h>

#include <filesystem>
#include <map>
#include <string>
#include <unistd.h>

namespace appMenuBench {

using namespace penvarro;

namespace {

// windowState returns a reference to the member itself, so the object must outlive the use of that
// reference, and callers see a null pointer until state is set. That is why state is filled in
// before the window is registered.
struct BenchWindow final : state::WindowStateOwner {
    std::shared_ptr<state::WindowState> state;
    const std::shared_ptr<state::WindowState>& windowState() const override { return state; }
};

void BM_MenuValidationPass(benchmark::State& bench) {
    const auto folder = std::filesystem::temp_directory_path() / ("penvarro-bench-menu-" + std::to_string(getpid()));
    std::filesystem::create_directories(folder / "tmp");
    {
        // Everything that uses the folder lives in this block, so it is destroyed before the
        // folder is removed below.
        platform::Defaults defaults(folder / "defaults.json");
        state::AppState::Options options;
        options.defaults = &defaults;
        state::AppState appState(options);
        state::WindowRegistry registry;
        state::WindowStateContext context;
        context.defaults = &defaults;
        context.temporaryDirectories = std::vector<std::filesystem::path>{folder / "tmp"};
        auto window = std::make_shared<BenchWindow>();
        window->state = state::WindowState::create(context);
        // Only the directory exists: notes.md is not written here, so the item names a path with
        // no file behind it. The path lies inside the directory given above as the temporary one.
        window->state->setFile(state::fileItemForURL(platform::FileURL(folder / "tmp/notes.md")));
        registry.registerController(window);

        app::MenuActions::Ports ports;
        ports.appState = &appState;
        ports.registry = &registry;
        ports.activeDocumentWindow = [window]() -> app::MenuActions::Window { return window; };
        auto actions = app::MenuActions::create(std::move(ports));
        std::map<std::string, Glib::RefPtr<Gio::SimpleAction>> simple;
        app::MenuValidator::Ports validatorPorts;
        for (const auto& row : app::MenuActions::table()) {
            simple[std::string(row.name)] = Gio::SimpleAction::create(std::string(row.name));
            validatorPorts.actionNames.emplace_back(row.name);
        }
        // Looking up with [] would insert an empty action for an unknown name; the names handed
        // over are the map's own keys. The lambda refers to simple, which is declared before the
        // validator and so outlives it.
        validatorPorts.action = [&simple](std::string_view name) { return simple[std::string(name)]; };
        validatorPorts.gatherContext = [actions] { return actions->validationContext(); };
        auto validator = app::MenuValidator::create(std::move(validatorPorts), Gio::Menu::create());
        // Nothing here changes the window between passes, so after the first, each pass meets the
        // actions as the one before left them.
        for (auto _ : bench) validator->runPass();
        bench.counters["actions"] = double(app::MenuActions::table().size());
        registry.unregisterController(*window);
    }
    std::error_code ec;
    std::filesystem::remove_all(folder, ec);
}
BENCHMARK(BM_MenuValidationPass)->Unit(benchmark::kMicrosecond);

} // namespace

} // namespace appMenuBench
