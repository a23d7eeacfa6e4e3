#include "app/ApplicationShell.h"
#include "app/CrashReporting.h"
#include "app/TelemetryService.h"
#include "windows/WindowRouter.h"
#include "detail/EditorFailureOverlay.h"
#include "detail/EditorFailureState.h"
#include "editor/EditorPool.h"
#include "editor/EditorWebView.h"

#include <gtkmm.h>

#include <memory>

namespace {

using penvarro::editor::EditorPool;
using penvarro::editor::EditorWebView;

// A window holding one editor with an empty document, until the document windows exist. When
// the editor cannot start, the detail pane's failure overlay covers it and offers a reload.
class MainWindow : public Gtk::ApplicationWindow {
public:
    MainWindow() {
        set_title("Penvarro");
        set_default_size(1100, 760);
        editor_ = EditorPool::shared().acquire();
        editor_->widget()->set_hexpand(true);
        editor_->widget()->set_vexpand(true);
        overlay_.set_child(*editor_->widget());
        std::weak_ptr<EditorWebView> weak = editor_;
        failure_->reloadActionAvailable([weak] {
            if (auto editor = weak.lock()) editor->reloadEditor();
        });
        failureOverlay_.follow(failure_, [weak] {
            auto editor = weak.lock();
            const std::string problem = editor ? editor->pageProblem() : std::string();
            return problem.empty() ? std::string("The editor page did not report that it is ready.") : problem;
        });
        overlay_.add_overlay(failureOverlay_);
        set_child(overlay_);
        std::weak_ptr<penvarro::detail::EditorFailureState> failure = failure_;
        auto loadEmptyDocument = [weak, failure] {
            auto editor = weak.lock();
            if (!editor) return;
            const std::uint64_t version = editor->contentVersion + 1;
            editor->beginContentLoad(version);
            editor->commitContentLoad("", "Untitled.md", version, {}, [failure](auto outcome) {
                auto state = failure.lock();
                if (state && outcome && *outcome) state->editorRecovered();
            });
        };
        editorEvents_ = std::make_shared<EditorEvents>();
        editorEvents_->ready = loadEmptyDocument;
        editorEvents_->readyTimeout = [failure] {
            if (auto state = failure.lock()) state->editorFailed(FailureReason::timeout);
        };
        editorSubscription_ = editor_->subscribe(editorEvents_);
        if (editor_->isEditorReady()) {
            loadEmptyDocument();
        } else if (editor_->hasGivenUpWaitingForReady()) {
            failure_->editorFailed(FailureReason::timeout);
        }
    }

private:
    using FailureReason = penvarro::detail::EditorFailureState::FailureReason;

    struct EditorEvents final : penvarro::editor::EditorEventListener {
        std::function<void()> ready;
        std::function<void()> readyTimeout;
        void onEditorReady() override { ready(); }
        void onReadyTimeout() override { readyTimeout(); }
    };

    std::shared_ptr<EditorWebView> editor_;
    std::shared_ptr<EditorEvents> editorEvents_;
    penvarro::editor::EditorEventSubscription editorSubscription_;
    std::shared_ptr<penvarro::detail::EditorFailureState> failure_ = std::make_shared<penvarro::detail::EditorFailureState>();
    Gtk::Overlay overlay_;
    penvarro::detail::EditorFailureOverlay failureOverlay_;
};

} // namespace

int main(int argc, char* argv[]) {
    // Before anything can crash or leave a breadcrumb; both send nothing unless configured.
    penvarro::app::configureCrashReporting();
    penvarro::app::startTelemetry();
    auto app = Gtk::Application::create("com.penvarro.app", Gio::Application::Flags::HANDLES_OPEN);
    penvarro::app::ApplicationShell shell(app);
    // Files go to the window router; requests without files still show the stand-in window.
    shell.openInRouter = [app, &shell](penvarro::model::OpenRequest request) -> penvarro::platform::Task<void> {
        if (!request.urls.empty() && shell.router()) {
            auto work = shell.router()->open(std::move(request));
            co_await std::move(work);
            co_return;
        }
        auto windows = app->get_windows();
        if (!windows.empty()) {
            windows.front()->present();
            co_return;
        }
        auto* window = new MainWindow();
        app->add_window(*window);
        window->signal_hide().connect([window] { delete window; });
        window->present();
        co_return;
    };
    return app->run(argc, argv);
}
