/*
 * Sets up the services the program shares, each from the options or a default, and handles
 * recently closed tabs, two behaviour settings and saving at quit. The location store is made
 * first, because the default location and the Git status manager both work on it. The Git status
 * and version history services wait for their first use. Settings are read from the defaults on
 * each call, so a changed value counts at once.
 */
#include "state/AppState.h"

#include <sys/stat.h>

#include "cli/CLIInstallService.h"
#include "documents/DocumentController.h"
#include "documents/DocumentSavePolicy.h"
#include "cli/CLISocketServer.h"
#include "cli/DefaultEditorService.h"
#include "filetree/LocationStore.h"
#include "git/GitServiceRegistry.h"
#include "git/GitStatusManager.h"
#include "git/StoredVersionHistoryService.h"
#include "model/AppearanceSettings.h"
#include "platform/Resources.h"
#include "state/WindowState.h"
#include "state/WindowStateOwner.h"
#include <nlohmann/json.hpp>

namespace penvarro::state {

namespace {

// Looks at the entry itself, so a symbolic link whose target is gone still counts as existing. A
// failed lstat for whatever reason, such as a folder that may not be searched, counts as absent.
bool existsNoFollow(const platform::FileURL& url) {
    struct stat info {};
    return ::lstat(url.path().c_str(), &info) == 0;
}

std::shared_ptr<cli::CLIInstallService> makeDefaultCLIInstallService() {
    std::optional<std::string> tool;
    // Without a companion executable the service is still made, with no tool path.
    if (auto path = platform::Resources::companionExecutable()) tool = path->string();
    return std::make_shared<cli::CLIInstallService>(cli::CLIInstallService::defaultSymlinkPath(), std::move(tool),
                                                    cli::CLIInstallService::defaultMadeLinkRecordPath());
}

} // namespace

AppState::AppState(Options options) : options_(std::move(options)) {
    if (options_.locationStore) {
        locationStore_ = options_.locationStore;
    } else {
        // The pins live beside the rest of this state's settings.
        filetree::LocationStore::Options storeOptions;
        storeOptions.defaults = options_.defaults;
        locationStore_ = filetree::LocationStore::create(std::move(storeOptions));
    }
    cliSocketServer_ = options_.makeCLISocketServer ? options_.makeCLISocketServer()
                                                    : std::make_shared<cli::CLISocketServer>();
    cliInstallService_ = options_.makeCLIInstallService ? options_.makeCLIInstallService()
                                                        : makeDefaultCLIInstallService();
    defaultEditorService_ = options_.makeDefaultEditorService ? options_.makeDefaultEditorService()
                                                              : std::make_shared<cli::DefaultEditorService>();
    if (options_.createDefaultLocation)
        (void)locationStore_->createDefaultLocationIfNeeded(options_.defaultLocationFolder);
}

AppState::~AppState() = default;

// A null pointer in the options selects the standard store.
platform::Defaults& AppState::defaults() const {
    return options_.defaults ? *options_.defaults : platform::Defaults::standard();
}

// Made on the first call and then kept, over the same location store the constructor chose, so
// both see the same pins.
const std::shared_ptr<git::GitStatusManager>& AppState::gitStatusManager() {
    if (!gitStatusManager_) gitStatusManager_ = git::GitStatusManager::create(locationStore_, options_.gitRegistry);
    return gitStatusManager_;
}

model::AppearanceSettings& AppState::appearance() const {
    return model::AppearanceSettings::shared();
}

const std::shared_ptr<documents::VersionHistoryService>& AppState::versionHistoryService() {
    if (!versionHistoryService_) {
        versionHistoryService_ = options_.makeVersionHistoryService ? options_.makeVersionHistoryService()
                                                                    : git::StoredVersionHistoryService::shared();
    }
    return versionHistoryService_;
}

// --- Recently closed tabs ---

void AppState::recordClosedTab(const platform::FileURL& url) {
    // The list runs from oldest to newest; at the limit the front entry makes way. A file closed
    // twice is held twice.
    if (closedTabURLs_.size() >= closedTabLimit) closedTabURLs_.erase(closedTabURLs_.begin());
    closedTabURLs_.push_back(url);
}

std::optional<platform::FileURL> AppState::popReopenableClosedTab() {
    // Takes the newest first and drops vanished files for good: with a, b and c recorded and c
    // deleted, the call removes c and b, returns b and leaves a.
    while (!closedTabURLs_.empty()) {
        platform::FileURL url = std::move(closedTabURLs_.back());
        closedTabURLs_.pop_back();
        if (existsNoFollow(url)) return url;
    }
    return std::nullopt;
}

// --- Behaviour settings ---

DocumentOpenBehavior AppState::documentOpenBehavior() const {
    auto text = defaults().objectForKey(documentOpenBehaviorKey);
    // The type is tested first because get<std::string>() throws on a JSON value that is not text.
    // A missing or unknown value means a new tab.
    if (text && text->is_string() && text->get<std::string>() == model::rawValue(DocumentOpenBehavior::newWindow))
        return DocumentOpenBehavior::newWindow;
    return DocumentOpenBehavior::newTab;
}

bool AppState::quitAfterLastWindowClosed() const {
    // The stored type decides: boolForKey would read numbers and texts as Booleans.
    auto value = defaults().objectForKey(quitAfterLastWindowClosedKey);
    // An unset value, or a stored 0 or text, falls through to true.
    if (value && value->is_boolean()) return value->get<bool>();
    return true;
}

platform::Task<bool> AppState::saveDocumentsForQuit() {
    auto& registry = options_.documentRegistry ? *options_.documentRegistry : platform::DocumentRegistry::shared();
    auto windowPolicyOf =
        [](const documents::PenvarroDocument& document) -> std::shared_ptr<documents::DocumentSavePolicy> {
        // The cast gives null when the document has no window controller or one that owns no
        // window state; such a document gets no window policy.
        auto owner = std::dynamic_pointer_cast<WindowStateOwner>(document.firstWindowController());
        if (!owner || !owner->windowState()) return nullptr;
        return owner->windowState()->documentController()->savePolicy();
    };
    // A copy: a save may close or add documents.
    auto saves = documents::DocumentSavePolicy::saveForQuit(registry.documents(), std::move(windowPolicyOf));
    co_return co_await std::move(saves);
}

} // namespace penvarro::state
