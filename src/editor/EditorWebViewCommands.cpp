#include "editor/EditorWebView.h"

#include "editor/EditorWebViewInput.h"

#include "editor/EditorModuleCore.h"
#include "editor/EditorModuleDiff.h"
#include "editor/WebModuleScript.h"
#include "platform/Log.h"
#include "platform/MainThread.h"
#include "platform/Utf16Text.h"

#include <chrono>
#include <cstdint>
#include <deque>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace penvarro::editor {

namespace {

const platform::Logger& editorWebViewCommandsLog() {
    static const platform::Logger log{"com.penvarro.editor", "EditorWebView"};
    return log;
}

std::optional<WebBridgeError> errorOf(const WebModuleBridge::Outcome<bool>& outcome) {
    if (outcome) return std::nullopt;
    return outcome.error();
}

} // namespace

// --- Commands -----------------------------------------------------------------------------

void EditorWebView::whenReady(Command command) {
    if (!command) return;
    if (isEditorReady_.get()) {
        // A page load before the command's turn drops it, as it drops the queue: it must not
        // reach the next page before that one is ready.
        platform::dispatchToMain([weak = weak_from_this(), generation = loadGeneration_, command = std::move(command)] {
            if (auto self = weak.lock(); self && !self->isReadyFor(generation)) return;
            command([](std::optional<WebBridgeError> error) {
                if (error)
                    editorWebViewCommandsLog().error("whenReady command failed: {}", platform::pub(error->message));
            });
        });
        return;
    }
    pendingCommands_.push_back(std::move(command));
}

void EditorWebView::flushPendingCommands() {
    auto commands = std::make_shared<std::deque<Command>>(std::move(pendingCommands_));
    pendingCommands_.clear();
    const bool readOnlyDiffers = desiredReadOnly_.get() != appliedReadOnly_.get();
    // In a later turn, so that onEditorReady runs before the first command.
    platform::dispatchToMain([self = shared_from_this(), commands, generation = loadGeneration_, readOnlyDiffers] {
        runCommands(self, commands, generation, readOnlyDiffers);
    });
}

void EditorWebView::runCommands(std::shared_ptr<EditorWebView> self, std::shared_ptr<std::deque<Command>> commands,
                                std::uint64_t generation, bool applyReadOnlyAfter) {
    // The page was reloaded during the run: the rest belongs to the page that is gone, and the
    // next readiness sends the read-only wish again.
    if (!self->isReadyFor(generation)) return;
    if (commands->empty()) {
        if (applyReadOnlyAfter) self->applyReadOnly([] {});
        return;
    }
    Command next = std::move(commands->front());
    commands->pop_front();
    next([self, commands, generation, applyReadOnlyAfter](std::optional<WebBridgeError> error) {
        if (error) editorWebViewCommandsLog().error("Pending command failed: {}", platform::pub(error->message));
        runCommands(self, commands, generation, applyReadOnlyAfter);
    });
}

namespace {

// The parts of a text that goes to the page in parts (views into the whole text, which they
// keep) and their UTF-16 lengths.
struct StreamedParts {
    std::shared_ptr<const std::string> whole;
    std::vector<std::string_view> parts;
    std::vector<std::int64_t> lengths;
    std::chrono::steady_clock::time_point started = std::chrono::steady_clock::now();
};

// Appends part `index` and, once the page took it, the next; `remaining` is the UTF-16 length
// from part `index` on. The page answers once it is idle again, so parts never queue up in
// front of the user's keys.
// `ended` runs once no more parts go: the last was taken, one failed or a newer load came.
void sendContentPart(const std::shared_ptr<EditorWebView>& view, const std::shared_ptr<StreamedParts>& parts,
                     std::size_t index, std::int64_t remaining, std::uint64_t version, std::function<void()> ended) {
    // A newer load replaces the text: the rest of this one is not sent.
    if (index >= parts->parts.size() || view->contentVersion != version) return ended();
    remaining -= parts->lengths[index];
    auto taken = [view, parts, index, remaining, version, ended](WebModuleBridge::Outcome<bool> outcome) {
        if (!outcome) {
            editorWebViewCommandsLog().error("A part of the document did not reach the page: {}",
                                             platform::pub(outcome.error().message));
            return ended();
        }
        if (!*outcome) return ended();
        if (index + 1 == parts->parts.size()) {
            const auto took = std::chrono::steady_clock::now() - parts->started;
            editorWebViewCommandsLog().info("The document's last part reached the page ({} parts, {} ms)",
                                            parts->parts.size(),
                                            std::chrono::duration_cast<std::chrono::milliseconds>(took).count());
        }
        sendContentPart(view, parts, index + 1, remaining, version, ended);
    };
    view->bridge()->appendContentPart(parts->parts[index], static_cast<std::int64_t>(version), remaining,
                                      std::move(taken));
}

} // namespace

void EditorWebView::beginContentLoad(std::uint64_t version) {
    contentVersion.setIfChanged(version);
    // The parts of an earlier text are no longer sent; this text is awaited instead.
    receivingParts_ = false;
    whenReady([weak = weak_from_this(), version](CommandDone done) {
        auto self = weak.lock();
        if (!self) return done(std::nullopt);
        self->bridge_->beginContentLoad(static_cast<std::int64_t>(version),
                                        [done](WebModuleBridge::Outcome<bool> o) { done(errorOf(o)); });
    });
}

void EditorWebView::commitContentLoad(std::shared_ptr<const std::string> text, const std::string& filename,
                                      std::uint64_t version, const EditorAppearanceValues& appearance,
                                      std::function<void(WebModuleBridge::Outcome<bool>)> done) {
    // However it ends, the keys that wait for this text may go on (a newer load keeps its own).
    auto finish = [done, weak = weak_from_this(), version](WebModuleBridge::Outcome<bool> outcome) {
        if (auto self = weak.lock()) self->settleLoad(version);
        if (done) done(std::move(outcome));
    };
    if (contentVersion != version) {
        platform::dispatchToMain([finish] { finish(false); });
        return;
    }
    // A large text goes in parts: the first shows at once, the rest follows once it is shown
    // (the program's copy is the whole text from the commit on, and the page counts what is
    // still to come in the lengths it reports, so edits made meanwhile apply to the whole text).
    auto parts = std::make_shared<StreamedParts>();
    parts->whole = text ? std::move(text) : std::make_shared<const std::string>();
    const auto& whole = parts->whole;
    const auto ends = WebModuleScript::contentPartEnds(*whole);
    std::size_t start = 0;
    for (std::size_t end : ends) {
        parts->parts.emplace_back(std::string_view(*whole).substr(start, end - start));
        parts->lengths.push_back(platform::Utf16Text::utf16Length(parts->parts.back()));
        start = end;
    }
    std::int64_t remaining = 0;
    for (std::size_t i = 1; i < parts->lengths.size(); ++i) remaining += parts->lengths[i];
    // On a later turn, like the begin call of the same version (queued the same way), so the
    // page hears the begin before the commit.
    // The commit in flight keeps the view, as the page call itself does.
    platform::dispatchToMain([self = shared_from_this(), parts, remaining, filename, version, appearance, finish] {
        if (self->contentVersion != version) return finish(false);
        // A text that opens read-only is read-only from the first moment, also for the keys the
        // page kept for it (keys that reached it while it was on its way).
        const bool readOnly = self->desiredReadOnly_.get();
        self->bridge_->commitContentLoad(
            parts->parts.front(), filename, static_cast<std::int64_t>(version), appearance, remaining,
            {.readOnly = readOnly, .holdsBlockScripts = self->holdsBlockScripts_},
            [self, parts, remaining, version, readOnly, finish](WebModuleBridge::Outcome<bool> outcome) {
                if (!outcome) return finish(std::move(outcome));
                if (!*outcome) return finish(false);
                // A newer load began while the page worked: leave the program's copy alone.
                if (self->contentVersion != version) return finish(false);
                self->coreModule_->setCurrentContent(parts->whole);
                self->coreModule_->beginSyncEpoch(static_cast<std::int64_t>(version));
                if (parts->parts.size() > 1) {
                    // Keys that reach for the end of the text wait for the rest of it.
                    self->setReceivingParts(true);
                    std::weak_ptr<EditorWebView> weak = self;
                    sendContentPart(self, parts, 1, remaining, version, [weak, version] {
                        auto view = weak.lock();
                        if (view && (view->contentVersion == version || view->contentVersion == 0))
                            view->setReceivingParts(false);
                    });
                }
                self->appliedReadOnly_.setIfChanged(readOnly);
                // Typing right after a document shows must reach it, without a click first;
                // a read-only text is read-only before it takes the keyboard, so that no key
                // kept for it is typed into it (the wish may have changed while the page worked).
                self->focusAfterCommit_ = true;
                if (self->desiredReadOnly_.get() != readOnly) {
                    self->applyReadOnly([self, finish] {
                        self->takeFocusIfWindowActive();
                        finish(true);
                    });
                } else {
                    self->takeFocusIfWindowActive();
                    finish(true);
                }
            });
    });
}

void EditorWebView::setReadOnly(bool flag) {
    desiredReadOnly_.setIfChanged(flag);
    if (isEditorReady_.get() && flag != appliedReadOnly_.get()) {
        platform::dispatchToMain([self = shared_from_this(), generation = loadGeneration_] {
            // After a page load the wish goes out once the new page is ready.
            if (self->isReadyFor(generation)) self->applyReadOnly([] {});
        });
    }
}

void EditorWebView::applyReadOnly(std::function<void()> finished) {
    const bool target = desiredReadOnly_.get();
    bridge_->setReadOnly(target, [self = shared_from_this(), target, finished](WebModuleBridge::Outcome<bool> o) {
        if (o) {
            self->appliedReadOnly_.setIfChanged(target);
        } else {
            editorWebViewCommandsLog().error("applyReadOnly bridge call failed: {}", platform::pub(o.error().message));
        }
        finished();
    });
}

void EditorWebView::enterDiffMode(const std::string& baselineText, const std::optional<std::string>& filename,
                                  DiffModeType mode, DiffSource source) {
    whenReady([weak = weak_from_this(), baselineText, filename, mode, source](CommandDone done) {
        auto self = weak.lock();
        if (!self) return done(std::nullopt);
        self->bridge_->enterDiffMode(baselineText, filename, mode, source,
                                     [done](WebModuleBridge::Outcome<bool> o) { done(errorOf(o)); });
    });
}

void EditorWebView::exitDiffMode() {
    whenReady([weak = weak_from_this()](CommandDone done) {
        auto self = weak.lock();
        if (!self) return done(std::nullopt);
        self->bridge_->exitDiffMode([done](WebModuleBridge::Outcome<bool> o) { done(errorOf(o)); });
    });
}

bool EditorWebView::isChainContinuous() const {
    return coreModule_->isChainContinuous();
}

std::int64_t EditorWebView::currentEpoch() const {
    return coreModule_->currentEpoch();
}

void EditorWebView::setSyncedContent(const std::string& text) {
    coreModule_->setCurrentContent(text);
}

void EditorWebView::prepareForReuse() {
    coreModule_->setCurrentContent(std::string_view());
    focusAfterCommit_ = false;
    contentVersion.setIfChanged(0);
    settledVersion_ = 0;
    receivingParts_ = false;
    pendingCommands_.clear();
    desiredReadOnly_.setIfChanged(false);
    appliedReadOnly_.setIfChanged(false);
    forwardsScrollWheelToParent = false;
    forwardsVerticalScrollWheelToParent = false;
    // The holder's listeners go with it; the delegate stays until its holder removes it.
    events_.clear();
    diffModule_->mode.setIfChanged(std::nullopt);
    // The holder's hooks on the input handling go with its other callbacks.
    if (auto* input = EditorWebViewInput::of(*this)) {
        input->undoManagerProvider = nullptr;
        input->onForwardScroll = nullptr;
    }
    hasTextSelection = false;
    hasEditorFocus_.setIfChanged(false);
    undoState_.setIfChanged(EditorUndoState{});
    // The previous holder's image loads must not reach the next document.
    imageLoader_->cancelAllLoads();
}

std::chrono::steady_clock::time_point EditorWebView::lastEditTakenIn() const {
    return coreModule_->lastEditTakenIn();
}

} // namespace penvarro::editor
