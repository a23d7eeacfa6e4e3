/*
 * Runs the last launch steps, each bracketed by a tracer span, and decides when they may begin.
 * runLaunchServiceSteps takes them in a fixed order and skips the work of a step whose member is
 * empty; asynchronous work is detached, so it is not waited for. The gate's signals each set a
 * flag and meet in startIfDue.
 */
#include "app/LaunchServices.h"

#include "cli/CLIInstallService.h"
#include "cli/DefaultEditorService.h"
#include "model/LaunchTracer.h"
#include "platform/Async.h"
#include "platform/MainThread.h"

namespace penvarro::app {

void runLaunchServiceSteps(const LaunchServiceSteps& steps) {
    platform::assertMainThread("runLaunchServiceSteps");
    auto& tracer = steps.tracer ? *steps.tracer : model::LaunchTracer::shared();
    auto span = [&tracer](const char* name, const auto& body) {
        tracer.spanStart(name);
        body();
        tracer.spanEnd(name);
    };
    span("StaticHTMLContentRuleList.prewarm", [&] {
        if (steps.prewarmPreviewRuleList) steps.prewarmPreviewRuleList();
    });
    span("CLIInstall.checkAndInstallSilently", [&] {
        if (auto link = steps.commandLink) {
            // Runs up to its background work here; the service outlives it (the task holds it).
            platform::detach([link]() -> platform::Task<void> { co_await link->checkAndInstallSilently(); },
                             platform::StartMode::Immediately);
        }
    });
    auto service = steps.defaultEditor;
    span("DefaultEditorService.repairLegacyHTMLDefaultHijack", [&] {
        // Once per run; the span covers only its start.
        if (!service || service->legacyHTMLRepairStarted) return;
        // The flag lives on the service, so a second run with the same service does not repeat the
        // repair.
        service->legacyHTMLRepairStarted = true;
        platform::detach([service]() -> platform::Task<void> { co_await service->repairLegacyHTMLDefaultHijack(); });
    });
    span("DefaultEditorService.updateState", [&] {
        if (service) service->updateState(false);
    });
}

void LaunchServicesGate::firstWindowShown() {
    windowShown_ = true;
    startIfDue();
}

void LaunchServicesGate::editorsSettled() {
    settled_ = true;
    startIfDue();
}

void LaunchServicesGate::settleWaitElapsed() {
    waited_ = true;
    startIfDue();
}

void LaunchServicesGate::startIfDue() {
    // Signals may come in any order: settled_ or waited_ alone is remembered until the window is
    // shown.
    if (started_ || !windowShown_ || !(settled_ || waited_)) return;
    // Set before the callback, so a signal raised from inside it cannot start the steps again.
    started_ = true;
    if (start_) start_();
}

} // namespace penvarro::app
