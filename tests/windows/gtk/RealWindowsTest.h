// Document windows on real GTK top-levels, opened through the real window router: the state,
// registry, tab groups and scripted presenters a test of the window layer starts from.
#pragma once

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "documents/PenvarroDocument.h"
#include "editor/EditorWebView.h"
#include "editor/WebModuleBridge.h"
#include "ScriptedAlertPresenter.h"
#include "ScriptedSaveDialogPresenter.h"
#include "ScriptedVersionHistoryService.h"
#include "platform/Async.h"
#include "platform/Defaults.h"
#include "platform/DocumentFramework.h"
#include "platform/gtk/TabGroup.h"
#include "platform/gtk/TabGroupManager.h"
#include "platform/gtk/TabPage.h"
#include "state/AppState.h"
#include "state/WindowRegistry.h"
#include "windows/GtkRouterWindows.h"
#include "windows/PenvarroWindowController.h"
#include "windows/WindowRouter.h"
#include "ScriptedWindowContext.h"
#include "WindowsGoneFirst.h"

namespace penvarro::test {

// The mode a window's editor page shows its text in, as the page itself holds it: "markdown" or
// "code".
inline std::string pageMode(editor::EditorWebView& view) {
    using namespace std::chrono_literals;
    auto mode = std::make_shared<std::optional<std::string>>();
    view.bridge()->runModuleScript("return window.penvarroEditor.renderMode", nlohmann::json::object(),
                                   [mode](auto outcome) {
                                       const bool text = outcome && *outcome && (*outcome)->is_string();
                                       *mode = text ? (*outcome)->template get<std::string>() : "<no mode>";
                                   });
    runMainLoopUntil([&] { return mode->has_value(); }, 120s);
    return mode->value_or("<no answer>");
}

class RealWindowsTest : public testing::Test {
protected:
    using Tabs = std::vector<std::vector<std::string>>;

    static void SetUpTestSuite() {
        gtk_init();
        Gtk::init_gtkmm_internals();
    }

    void SetUp() override {
        using namespace std::chrono_literals;
        state::AppState::Options options;
        options.defaults = defaults_.get();
        options.documentRegistry = &documents_;
        appState_ = std::make_unique<state::AppState>(options);
        auto c = windows::scriptedWindowContext(*appState_, registry_, *groups_, *defaults_, alerts_, saveDialog_);
        c.documentServices.documentRegistry = &documents_;
        adjustContext(c);
        port_ = std::make_unique<windows::GtkRouterWindows>(c, &documents_);
        router_ = std::make_unique<windows::WindowRouter>(registry_, *port_);
        // Opens asked for by a window (sidebar clicks, drops, links) go through the same router.
        if (routeWindowOpens_) port_->routeWindowOpens(*router_);
    }

    void TearDown() override {
        router_.reset();
        port_.reset();
        for (const auto& doc : std::vector(documents_.documents())) doc->close();
        groups_.reset();
        letTheWindowsGo(registry_, *alerts_, {});
    }

    // Runs `request` through the router to its end.
    void route(model::OpenRequest request) {
        platform::runBlocking([this, request]() -> platform::Task<void> {
            auto work = router_->open(request);
            co_await std::move(work);
        });
    }

    std::shared_ptr<windows::PenvarroWindowController> keyController() const {
        auto page = groups_->keyPage();
        return page ? windows::PenvarroWindowController::ofPage(*page) : nullptr;
    }

    // Which page is key follows the X server's focus events, which may still be on their way
    // when a request ends (a late focus-out briefly leaves no key page): wait for the page titled
    // `title` to be key; null when it never is.
    std::shared_ptr<windows::PenvarroWindowController> keyWindow(const std::string& title) const {
        using namespace std::chrono_literals;
        runMainLoopUntil(
            [&] {
                auto c = keyController();
                return c && c->page()->title() == title;
            },
            20s);
        auto c = keyController();
        return c && c->page()->title() == title ? c : nullptr;
    }

    // The titles of the tabs of each group, front group first.
    Tabs tabTitles() const {
        Tabs out;
        for (auto* group : groups_->orderedGroups()) {
            out.emplace_back();
            for (const auto& page : group->pages()) {
                auto c = windows::PenvarroWindowController::ofPage(*page);
                out.back().push_back(c ? c->page()->title() : "?");
            }
        }
        return out;
    }

    // Changes what every window is made with, before the first one (a fixture's own services).
    virtual void adjustContext(windows::DocumentWindowContext&) {}

    bool routeWindowOpens_ = true;
    TempDir dir_;
    std::unique_ptr<platform::Defaults> defaults_ = std::make_unique<platform::Defaults>(dir_.path() / "defaults.json");
    platform::DocumentRegistry documents_{platform::RecentDocuments(dir_.path() / "recent.xbel")};
    std::unique_ptr<state::AppState> appState_;
    state::WindowRegistry registry_;
    std::unique_ptr<platform::gtk::TabGroupManager> groups_ = std::make_unique<platform::gtk::TabGroupManager>();
    std::shared_ptr<documents::ScriptedAlertPresenter> alerts_ = std::make_shared<documents::ScriptedAlertPresenter>();
    std::shared_ptr<documents::ScriptedSaveDialogPresenter>
        saveDialog_ = std::make_shared<documents::ScriptedSaveDialogPresenter>();
    std::unique_ptr<windows::GtkRouterWindows> port_;
    std::unique_ptr<windows::WindowRouter> router_;
};

} // namespace penvarro::test
