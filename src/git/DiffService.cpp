#include "git/DiffService.h"

#include "platform/MainThread.h"

namespace penvarro::git {

DiffService::DiffService(Providers providers) : providers_(std::move(providers)) {
    if (!providers_.fileGitState) providers_.fileGitState = [] { return std::shared_ptr<FileGitState>(); };
    if (!providers_.preferredStyle) providers_.preferredStyle = [] { return model::DiffViewStyle::inline_; };
    if (!providers_.currentFileURL) providers_.currentFileURL = [] { return std::optional<platform::FileURL>(); };
    if (!providers_.isGitDiffEnabled) providers_.isGitDiffEnabled = [] { return false; };
    if (!providers_.isVersionCompareActive) providers_.isVersionCompareActive = [] { return false; };
}

editor::DiffModeType DiffService::modeFor(model::DiffViewStyle style) {
    return style == model::DiffViewStyle::split ? editor::DiffModeType::split : editor::DiffModeType::inline_;
}

bool DiffService::isCurrent(const platform::FileURL& file) const {
    auto current = providers_.currentFileURL();
    return current && *current == file;
}

platform::Task<void> DiffService::syncGitDiff(std::shared_ptr<DiffEditing> editor, platform::FileURL file,
                                              bool hasUncommittedChanges, std::string headText) {
    platform::assertMainThread("DiffService::syncGitDiff");
    // Values of a file the window no longer shows must not touch the editor.
    if (!editor || !isCurrent(file) || !editor->hasBridge()) co_return;
    try {
        const auto mode = editor->diffModeType();
        if (providers_.isVersionCompareActive()) {
            // The compare's view stays; only the markers below follow the committed text.
        } else if (!providers_.isGitDiffEnabled() || !hasUncommittedChanges) {
            if (mode) editor->exitDiffMode();
        } else if (!mode) {
            auto call = editor->bridgeEnterDiffMode(headText, file.lastPathComponent(),
                                                    modeFor(providers_.preferredStyle()));
            co_await std::move(call);
            // The switch went off while the page entered: a sync that ran meanwhile saw no diff
            // on the page yet and had nothing to end, so this one ends it.
            if (!providers_.isGitDiffEnabled() && !providers_.isVersionCompareActive()) editor->exitDiffMode();
        } else {
            // Both layouts take the new base text: the inline view draws its own copy of it,
            // which the marker baseline alone would leave at the previous file's text.
            auto call = editor->updateOriginalText(headText);
            co_await std::move(call);
        }
        // The change markers follow this file's committed text in every state.
        if (!isCurrent(file)) co_return;
        auto baseline = editor->setBaseline(std::move(headText));
        co_await std::move(baseline);
    } catch (const platform::CancelledError&) {
        throw;
    } catch (const std::exception&) {
        // A failed page call leaves the editor as it was.
    }
}

platform::Task<void> DiffService::setDiffStyle(std::shared_ptr<DiffEditing> editor, platform::FileURL file,
                                               editor::DiffModeType style) {
    platform::assertMainThread("DiffService::setDiffStyle");
    if (!editor || providers_.isVersionCompareActive()) co_return;
    const auto mode = editor->diffModeType();
    if (!mode || *mode == style) co_return;
    // The file's own committed text, never that of the folder the sidebar shows.
    auto state = providers_.fileGitState();
    if (!state || state->fileURL() != file || state->revision() == 0) co_return;
    if (!isCurrent(file)) co_return;
    editor->enterDiffMode(state->headContent().value_or(std::string()), file.lastPathComponent(), style);
}

} // namespace penvarro::git
