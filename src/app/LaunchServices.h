#pragma once

#include <chrono>
#include <functional>
#include <memory>

namespace penvarro::cli {
class CLIInstallService;
class DefaultEditorService;
} // namespace penvarro::cli

namespace penvarro::model {
class LaunchTracer;
}

namespace penvarro::app {

// The launch's last steps, which prepare what the user reaches later: the HTML preview's network
// block list starts compiling, the command link is checked and silently made where the user's bin
// folder takes it, an earlier release's hold on web content is given back to the browser, and the
// default-application statuses are refreshed (so the General pane shows them at its first open).
// Each runs inside its launch span; what touches the disk runs on a background thread, so the
// spans cover only the starts. Main thread.
struct LaunchServiceSteps {
    std::function<void()> prewarmPreviewRuleList;
    std::shared_ptr<cli::CLIInstallService> commandLink;
    std::shared_ptr<cli::DefaultEditorService> defaultEditor;
    // The shared tracer when null.
    model::LaunchTracer* tracer = nullptr;
};
void runLaunchServiceSteps(const LaunchServiceSteps& steps);

// When those steps may run: never before the first window is shown and the editor pool has
// settled (its pages loaded, so the first editor and the keys typed into it had the machine to
// themselves); should the pages never settle, once `settleWait` has passed after the first window.
// Starts them once. Main thread.
class LaunchServicesGate {
public:
    static constexpr std::chrono::seconds settleWait{20};

    explicit LaunchServicesGate(std::function<void()> start) : start_(std::move(start)) {}

    void firstWindowShown();
    void editorsSettled();
    // The wait after the first window has passed (the caller's timer).
    void settleWaitElapsed();
    bool hasStarted() const { return started_; }

private:
    void startIfDue();

    std::function<void()> start_;
    bool windowShown_ = false;
    bool settled_ = false;
    bool waited_ = false;
    bool started_ = false;
};

} // namespace penvarro::app
