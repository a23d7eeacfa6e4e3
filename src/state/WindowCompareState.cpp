#include "state/WindowCompareState.h"

#include <algorithm>

#include "documents/DocumentController.h"
#include "documents/PenvarroDocument.h"
#include "documents/TextFileReader.h"
#include "editor/EditorWebView.h"
#include "platform/Utf16Text.h"
#include "editor/WebModuleBridge.h"
#include "git/DiffService.h"
#include "model/AppearanceSettings.h"
#include "platform/Log.h"
#include "platform/ObservationLoop.h"

namespace penvarro::state {

namespace {

const platform::Logger& windowCompareStateLog() {
    static const platform::Logger log{"com.penvarro.app", "VersionHistory"};
    return log;
}

// The stored versions of `url`, newest first: by date, and of equal dates the later addition
// first (an undated one counts as the distant past).
std::vector<git::VersionEntry> versionsNewestFirst(git::StoredVersionHistoryService& service,
                                                   const platform::FileURL& url) {
    auto entries = service.versionEntries(url);
    std::reverse(entries.begin(), entries.end());
    std::stable_sort(entries.begin(), entries.end(),
                     [](const git::VersionEntry& a, const git::VersionEntry& b) { return a.date > b.date; });
    return entries;
}

// What the compare of one version found: the list as it is now, and the version with its text
// (none when no listed version could be read).
struct VersionLoad {
    std::vector<git::VersionEntry> entries;
    std::optional<git::VersionEntry> entry;
    std::string text;
};

// Reads `wanted` (or, without one, the newest readable version) of `url`; a version whose text
// cannot be read is marked unavailable in the list. Runs on a background thread.
VersionLoad loadVersion(git::StoredVersionHistoryService& service, const platform::FileURL& url,
                        const std::optional<std::string>& wanted) {
    VersionLoad load;
    load.entries = versionsNewestFirst(service, url);
    for (auto& entry : load.entries) {
        if (wanted && entry.fileVersion.identifier != *wanted) continue;
        if (!entry.isAvailable) {
            if (wanted) break;
            continue;
        }
        // Read through the store, which opens only its own content files.
        auto bytes = service.readVersionContent(entry.fileVersion, documents::kMaximumTextFileSize);
        if (!bytes) {
            entry.isAvailable = false;
            if (wanted) break;
            continue;
        }
        // Content files carry no encoding attribute: the bytes alone decide.
        auto decoded = documents::decodeTextData(std::move(*bytes), url.lastPathComponent(), std::nullopt,
                                                 std::nullopt);
        documents::normalizeLineBreaks(decoded.text);
        load.entry = entry;
        load.text = std::move(decoded.text);
        break;
    }
    return load;
}

} // namespace

WindowCompareState::WindowCompareState(WindowShownFile& shown, WindowDocumentControllerSource& documents,
                                       model::AppearanceSettings* appearance)
    : shown_(shown), documents_(documents), appearance_(appearance) {}

WindowCompareState::~WindowCompareState() {
    if (storedVersionsLoop_) storedVersionsLoop_->setIsActive(false);
}

std::optional<editor::CompareContext> WindowCompareState::currentCompareContext() const {
    const auto& contexts = compareContexts_.get();
    const auto& file = shown_.file();
    if (!file || !file->url()) return std::nullopt;
    const auto found = contexts.find(file->url()->standardized());
    if (found == contexts.end()) return std::nullopt;
    return found->second;
}

void WindowCompareState::exitCompareForCurrentFile() {
    if (compareSessionKind_.peek()) setCompareSessionKind(std::nullopt);
    comparedVersion_.reset();
    ++compareGeneration_;
    const auto& current = shown_.peekFile();
    if (!current || !current->url()) return;
    // Always told, also without an entry: the compare views drop what they showed.
    compareContexts_.mutate([&](CompareContexts& contexts) { contexts.erase(current->url()->standardized()); });
    if (!documents_.hasBuiltDocumentController()) return;
    if (auto editor = shown_.editorWebView().lock()) editor->exitDiffMode();
}

std::shared_ptr<git::StoredVersionHistoryService> WindowCompareState::versionHistory() const {
    // The one the window's documents keep their versions in.
    return std::dynamic_pointer_cast<git::StoredVersionHistoryService>(
        documents_.documentController()->services().document.versionHistory);
}

std::optional<platform::FileURL> WindowCompareState::currentFileURL() const {
    const auto& file = shown_.peekFile();
    if (!file || !file->url()) return std::nullopt;
    return file->url()->standardized();
}

void WindowCompareState::fileDidChange() {
    // A compare belongs to the file it was opened for: another file ends it.
    const auto url = currentFileURL();
    if (comparedVersion_ && comparedVersion_->context.fileURL != url) comparedVersion_.reset();
    if (!compareContexts_.peek().empty()) {
        CompareContexts kept;
        for (const auto& [file, context] : compareContexts_.peek()) {
            if (url && file == *url) kept.emplace(file, context);
        }
        compareContexts_.setIfChanged(std::move(kept));
    }
    ++compareGeneration_;
}

// --- Stored versions ---

bool WindowCompareState::currentFileHasStoredVersions() const {
    const auto& versions = storedVersions_.get();
    const auto& file = shown_.file();
    if (!file || !file->url() || versions.url != file->url()->standardized()) return false;
    return std::any_of(versions.entries.begin(), versions.entries.end(),
                       [](const git::VersionEntry& entry) { return entry.isAvailable; });
}

void WindowCompareState::refreshStoredVersions() {
    const auto url = currentFileURL();
    const auto generation = ++listingGeneration_;
    auto service = versionHistory();
    if (!service || !url) {
        storedVersions_.setIfChanged(StoredVersions{url, {}});
        return;
    }
    std::weak_ptr<WindowCompareState*> weak = lifetime_;
    platform::detach([weak, service, url = *url, generation]() -> platform::Task<void> {
        // The store is read off the main thread.
        auto work = [service, url] { return versionsNewestFirst(*service, url); };
        auto listing = platform::runInBackground(std::move(work));
        auto entries = co_await std::move(listing);
        auto alive = weak.lock();
        if (!alive) co_return;
        auto& compare = **alive;
        if (generation != compare.listingGeneration_) co_return;
        compare.storedVersions_.setIfChanged(StoredVersions{url, std::move(entries)});
    });
}

void WindowCompareState::followStoredVersions() {
    std::weak_ptr<WindowCompareState*> weak = lifetime_;
    if (storedVersionsLoop_) storedVersionsLoop_->setIsActive(false);
    storedVersionsLoop_ = platform::ObservationLoop::make(
        [weak] {
            auto alive = weak.lock();
            if (!alive) return;
            auto& compare = **alive;
            (void)compare.shown_.file();
            const auto& controller = compare.documents_.documentController();
            (void)controller->reading()->isReadingContent();
            // A save takes the edited mark away; it may have stored the version it replaced.
            if (const auto& document = controller->currentDocument()) (void)document->isDocumentEdited();
        },
        [weak] {
            if (auto alive = weak.lock()) (*alive)->refreshStoredVersions();
        });
    refreshStoredVersions();
}

void WindowCompareState::markUnavailable(const platform::FileURL& file, const git::VersionEntry& entry) {
    storedVersions_.mutate([&](StoredVersions& versions) {
        if (versions.url != file) return;
        for (auto& listed : versions.entries) {
            if (listed.fileVersion.identifier == entry.fileVersion.identifier) listed.isAvailable = false;
        }
    });
}

// --- Version compare ---

platform::Task<void> WindowCompareState::openVersionCompare() {
    auto service = versionHistory();
    const auto url = currentFileURL();
    if (!service || !url || !documents_.documentController()->currentDocument()) co_return;
    const auto generation = ++compareGeneration_;
    std::weak_ptr<WindowCompareState*> weak = lifetime_;
    // Listed afresh: the save a moment ago may have stored a version.
    auto work = [service, url = *url] {
        service->invalidateCache(url);
        return loadVersion(*service, url, std::nullopt);
    };
    auto loading = platform::runInBackground(std::move(work));
    auto load = co_await std::move(loading);
    auto alive = weak.lock();
    if (!alive || currentFileURL() != url) co_return;
    storedVersions_.setIfChanged(StoredVersions{url, load.entries});
    if (generation != compareGeneration_) co_return;
    if (!load.entry) {
        windowCompareStateLog().notice("[VersionCompare] No stored version of {} can be compared",
                                       platform::priv(url->lastPathComponent()));
        co_return;
    }
    editor::CompareContext context{*url, load.entry->fileVersion.identifier, preferredMode(), load.entry->date};
    showComparedVersion(ComparedVersion{std::move(context), std::move(load.text)});
}

platform::Task<void> WindowCompareState::compareWithVersion(git::VersionEntry entry) {
    auto service = versionHistory();
    const auto url = currentFileURL();
    if (!service || !url) co_return;
    const auto generation = ++compareGeneration_;
    std::weak_ptr<WindowCompareState*> weak = lifetime_;
    auto work = [service, url = *url, wanted = entry.fileVersion.identifier] {
        return loadVersion(*service, url, wanted);
    };
    auto loading = platform::runInBackground(std::move(work));
    auto load = co_await std::move(loading);
    auto alive = weak.lock();
    if (!alive || currentFileURL() != url || generation != compareGeneration_) co_return;
    if (!load.entry) {
        // Gone or unreadable since it was listed: the picker says so; the compare stays.
        windowCompareStateLog().notice("[VersionCompare] A stored version of {} cannot be read",
                                       platform::priv(url->lastPathComponent()));
        markUnavailable(*url, entry);
        co_return;
    }
    editor::CompareContext context{*url, load.entry->fileVersion.identifier, preferredMode(), load.entry->date};
    showComparedVersion(ComparedVersion{std::move(context), std::move(load.text)});
}

editor::DiffModeType WindowCompareState::preferredMode() const {
    const auto& appearance = appearance_ ? *appearance_ : model::AppearanceSettings::shared();
    return git::DiffService::modeFor(appearance.diffViewStyle());
}

void WindowCompareState::showComparedVersion(ComparedVersion version) {
    const auto url = version.context.fileURL;
    windowCompareStateLog().notice(
        "[VersionCompare] Comparing {} with its version of {}", platform::priv(url.lastPathComponent()),
        platform::pub(git::StoredVersionHistoryService::localizedDate(version.context.baseVersionDate)));
    setCompareSessionKind(std::nullopt);
    const auto& controller = documents_.documentController();
    const auto text = controller->contentForEditor();
    if (text && *text == version.text) {
        // Nothing to highlight: the notice says so.
        setActiveCompareHUD(ActiveCompareHUD::noChanges(version.context.baseVersionDate));
    } else if (version.context.mode == editor::DiffModeType::split &&
               std::max(text ? text->size() : 0, version.text.size()) >= largeCompareBytes) {
        version.context.mode = editor::DiffModeType::inline_;
        setActiveCompareHUD(ActiveCompareHUD::splitFallback());
    }
    CompareContexts contexts;
    contexts.emplace(url, version.context);
    compareContexts_.setIfChanged(std::move(contexts));
    comparedVersion_ = std::move(version);
    // The compare takes the page's diff view (the Git diff leaves it alone meanwhile).
    if (auto editor = shown_.editorWebView().lock()) {
        editor->enterDiffMode(comparedVersion_->text, url.lastPathComponent(), comparedVersion_->context.mode,
                              editor::DiffSource::compare);
    }
}

void WindowCompareState::retryCompare() {
    if (!comparedVersion_ || !documents_.hasBuiltDocumentController()) return;
    if (auto editor = shown_.editorWebView().lock()) {
        setCompareSessionKind(std::nullopt);
        editor->enterDiffMode(comparedVersion_->text, comparedVersion_->context.fileURL.lastPathComponent(),
                              comparedVersion_->context.mode, editor::DiffSource::compare);
    }
}

void WindowCompareState::revertToComparedVersion() {
    if (!comparedVersion_ || !documents_.hasBuiltDocumentController()) return;
    const auto& controller = documents_.documentController();
    auto editor = shown_.editorWebView().lock();
    if (!controller->currentDocument() || controller->reading()->isTextReadOnly() || !editor || !editor->bridge())
        return;
    const auto version = *comparedVersion_;
    windowCompareStateLog().notice(
        "[VersionCompare] Reverted {} to its version of {}",
        platform::priv(version.context.fileURL.lastPathComponent()),
        platform::pub(git::StoredVersionHistoryService::localizedDate(version.context.baseVersionDate)));
    exitCompareForCurrentFile();
    // One edit of the page: its whole text, as the page holds it now, replaced in a single
    // transaction, which the page's undo takes back (with the selection it had). The document
    // hears of it as of any edit and saves it as usual.
    std::weak_ptr<editor::WebModuleBridge> weakBridge = editor->bridge();
    editor->bridge()->getEditorText(
        [weakBridge, text = version.text](editor::WebModuleBridge::Outcome<std::string> now) {
            auto bridge = weakBridge.lock();
            if (!bridge) return;
            if (!now) {
                windowCompareStateLog().error("[VersionCompare] Revert stopped: the editor's text could not be read");
                return;
            }
            bridge->insertText(text, 0, platform::Utf16Text::utf16Length(*now));
            bridge->focusEditor();
        });
}

} // namespace penvarro::state
