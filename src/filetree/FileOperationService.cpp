/*
 * Carries out renames, moves and creations on disk, reports them, and then registers a step that
 * reverses them. A change of path goes through notifyRelocation, which updates the new-document
 * tokens, then the stored versions, then the tree and document. An undo step that succeeds
 * registers its redo, and the redo registers an undo again, with the URLs valid at that time.
 * Services are also listed weakly in one shared list, so a step can act through the service of
 * another window.
 */
#include "filetree/FileOperationService.h"
#include "filetree/FileOperationSupport.h"

#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <mutex>

#include "filetree/SidebarController.h"
#include "platform/FileMove.h"
#include "platform/Log.h"
#include "platform/Trash.h"

namespace penvarro::filetree {

using platform::existsNoFollow;
using platform::FileMove;
using platform::FileURL;
using namespace fileops;

namespace {

const platform::Logger& fileOperationServiceLog() {
    static const platform::Logger log{"com.penvarro.app", "FileOps"};
    return log;
}

// Guards the handler in defaultRelocator(). Both are function-local statics, so they are built on
// first use and do not depend on the order in which static objects of different source files are
// initialized.
std::mutex& relocatorMutex() {
    static std::mutex mutex;
    return mutex;
}

FileOperationService::RelocationHandler& defaultRelocator() {
    static FileOperationService::RelocationHandler handler;
    return handler;
}

constexpr const char* newDocumentName = "New Document";
constexpr const char* newFolderName = "New Folder";

} // namespace

// --- Creation ---

namespace {

// Every service alive (main thread): an undo step handed from one window to another acts
// through the service of the window that runs it, and a new document's creation undo can be
// withdrawn from whichever window made it.
std::vector<std::weak_ptr<FileOperationService>>& liveServices() {
    static std::vector<std::weak_ptr<FileOperationService>> services;
    return services;
}

// Compares the address with services locked from the list and never dereferences it, so the
// address of a destroyed service gives null and not a dangling pointer.
std::shared_ptr<FileOperationService> liveService(const void* address) {
    if (!address) return nullptr;
    for (const auto& weak : liveServices()) {
        auto service = weak.lock();
        if (service && service.get() == address) return service;
    }
    return nullptr;
}

} // namespace

std::shared_ptr<FileOperationService> FileOperationService::make(std::shared_ptr<SidebarController> sidebarController,
                                                                 FileOperationWindowState* windowState) {
    // std::make_shared cannot reach the private constructor. The object must still be owned by a
    // shared_ptr, because registering steps and moving items call weak_from_this() and
    // shared_from_this().
    auto service = std::shared_ptr<FileOperationService>(
        new FileOperationService(std::move(sidebarController), windowState));
    auto& live = liveServices();
    // The destructor does not touch the list, so entries of destroyed services stay until the next
    // call here. Code that walks the list must therefore test what lock() returns.
    live.erase(std::remove_if(live.begin(), live.end(), [](const auto& weak) { return weak.expired(); }), live.end());
    live.push_back(service);
    return service;
}

// Stops at the first service that gives up a token for `url`. The token is the target the creation
// step was registered with, so removing its actions leaves that manager's other steps alone.
// Without an undo manager the token is still taken and the answer is true.
bool FileOperationService::withdrawNewDocumentUndoAnywhere(const FileURL& url) {
    for (const auto& weak : liveServices()) {
        auto service = weak.lock();
        if (!service) continue;
        if (auto token = service->removeNewFileUndoToken(url)) {
            if (auto undo = service->undoManager()) undo->removeAllActions(token.get());
            return true;
        }
    }
    return false;
}

// The default relocator is copied into the service here, so a handler installed later reaches only
// services made after it.
FileOperationService::FileOperationService(std::shared_ptr<SidebarController> sidebar, FileOperationWindowState* state)
    : sidebarController(std::move(sidebar)), windowState(state), relocateVersions(defaultVersionRelocator()) {}

FileOperationService::~FileOperationService() = default;

void FileOperationService::setDefaultVersionRelocator(RelocationHandler handler) {
    std::lock_guard lock(relocatorMutex());
    defaultRelocator() = std::move(handler);
}

FileOperationService::RelocationHandler FileOperationService::defaultVersionRelocator() {
    // The copy is made under the lock and returned by value, so the handler can later run without
    // the mutex being held.
    std::lock_guard lock(relocatorMutex());
    return defaultRelocator();
}

// --- Names ---

FileURL FileOperationService::uniqueFileURL(const FileURL& folder, std::string_view baseName,
                                            const std::optional<std::string>& extension) {
    // Numbering starts at 2 because the plain name counts as the first. With "Untitled.md" and
    // "Untitled 2.md" present, n = 2 is taken and n = 3 gives "Untitled 3.md". The name is free
    // only at the moment of the check, so callers must create or move without replacing and be
    // ready for EEXIST.
    auto nameWith = [&](const std::string& base) { return extension ? base + "." + *extension : base; };
    FileURL candidate = folder.appending(nameWith(std::string(baseName)));
    for (unsigned long long n = 2; existsNoFollow(candidate.path()); ++n) {
        candidate = folder.appending(nameWith(std::string(baseName) + " " + std::to_string(n)));
    }
    return candidate;
}

// The limit counts bytes, not characters: 128 two-byte UTF-8 letters make 256 bytes and are
// refused, while 255 bytes pass. A slash would make the name a path into another folder, and a NUL
// would end the path early in a C call.
bool FileOperationService::isValidItemName(std::string_view name) {
    if (name.empty() || name == "." || name == ".." || name.size() > 255) return false;
    return name.find('/') == std::string_view::npos && name.find('\0') == std::string_view::npos;
}

platform::Result<FileURL, FileOperationService::Error> FileOperationService::trashItem(const FileURL& url) {
    auto trashed = platform::Trash::standard().trash(url.path());
    if (!trashed) return platform::failure(trashed.error());
    return FileURL(std::filesystem::path(*trashed));
}

// --- Undo plumbing ---

std::shared_ptr<platform::UndoManager> FileOperationService::undoManager() const {
    auto delegate = delegate_.lock();
    return delegate ? delegate->undoManager() : nullptr;
}

namespace {

// Names the step being built. An undo or redo step keeps the name of the step it reverts (the
// undo manager carries it over), so a step holding a rename inside a New Folder keeps its
// name whatever order its actions run in.
void nameStep(platform::UndoManager& undo, const std::string& name) {
    if (undo.isUndoing() || undo.isRedoing()) return;
    undo.setActionName(name);
}

// What a step acts on, as its undo manager keeps it: the items' paths, so that a window can tell
// whether the step shows in it.
std::vector<std::string> subjectPaths(const std::vector<FileURL>& urls) {
    std::vector<std::string> paths;
    paths.reserve(urls.size());
    for (const auto& url : urls) paths.push_back(url.standardized().path());
    return paths;
}

} // namespace

void FileOperationService::registerUndo(std::function<void(FileOperationService&)> action,
                                        const std::string& actionName, const URLs& subjects) {
    // Without an undo manager the change on disk stands and no step is recorded. When this is
    // called while the manager is undoing, the registration becomes the redo step, which is how
    // the undo methods below build their opposites.
    auto undo = undoManager();
    if (!undo) return;
    // The action holds the service weakly, so steps left in the undo manager do not keep it alive.
    // For the same reason the actions receive the service as a parameter; one that captured `this`
    // could run after the service is gone.
    std::weak_ptr<FileOperationService> weak = weak_from_this();
    undo->registerUndo(
        this,
        [weak, action = std::move(action)] {
            // A step handed to another window acts through that window's service.
            auto service = liveService(platform::UndoManager::runningTarget());
            // With no live service at the target address, the service that registered the step
            // acts. If that one is gone too, the step does nothing.
            if (!service) service = weak.lock();
            if (service) action(*service);
        },
        subjectPaths(subjects));
    ++registrations_;
    if (!actionName.empty()) nameStep(*undo, actionName);
}

void FileOperationService::presentUndoAlert(documents::Alert (*notice)(const std::string& name,
                                                                       FileOperationPrompts::Window window),
                                            const std::string& name) {
    auto delegate = delegate_.lock();
    auto presenter = delegate ? delegate->alertPresenter() : nullptr;
    if (!presenter) return;
    // The notice is built only once a presenter is known. The task below captures presenter and
    // alert by value, because this function can return before the alert is answered.
    auto alert = notice(name, delegate->alertWindow());
    // Nothing waits for the answer.
    platform::detach(
        [presenter, alert]() -> platform::Task<void> {
            auto shown = presenter->present(alert);
            co_await std::move(shown);
        },
        platform::StartMode::Immediately);
}

platform::Task<bool> FileOperationService::prepareForDeleting(URLs urls) {
    // True means the items may go: there is no window state, the window's file lies outside
    // `urls`, or the save succeeded. Only the save can make the caller wait or stop the operation.
    if (!windowState) co_return true;
    auto& documents = windowState->documentController();
    if (!documents.currentFileIsAtOrInside(urls)) co_return true;
    auto save = documents.saveBeforeSwitch();
    co_return co_await std::move(save);
}

void FileOperationService::finishTrashing(const URLs& urls) {
    // Without an undo manager there is no step to hand on.
    auto delegate = delegate_.lock();
    // closeWithTrashedFiles is asked last, since it may close the window and hand on the manager's
    // last step. When it answers true, the document must not be closed here as well.
    if (delegate && delegate->undoManager() && delegate->closeWithTrashedFiles(urls)) return;
    finishDeleting(urls);
}

void FileOperationService::finishDeleting(const URLs& urls) {
    if (windowState) windowState->documentController().closeCurrentFileIfAffected(urls);
}

// --- Relocation bookkeeping ---

void FileOperationService::notifyRelocation(const FileURL& from, const FileURL& to) {
    // Call this once the disk has changed. Undo steps pass the same two URLs swapped, so tokens
    // and versions travel back the same way. Equal URLs end here, before a handler is asked to
    // relocate something onto itself.
    if (from == to) return;
    updateNewFileUndoTokens(from, to);
    if (relocateVersions) relocateVersions(from, to);
    // A delegate that answers true has already brought this window's tree and document along, so
    // running the two lines below as well would apply the same change twice.
    if (auto delegate = delegate_.lock(); delegate && delegate->itemRelocated(from, to)) return;
    if (sidebarController) sidebarController->handleFileMoved(from, to);
    if (windowState) windowState->documentController().updateDocumentURL(from, to);
}

void FileOperationService::updateNewFileUndoTokens(const FileURL& from, const FileURL& to) {
    if (from == to) return;
    // The closing slash keeps siblings out. For a move from /a/old to /a/new the prefix is
    // "/a/old/", so a token at /a/old/x.md goes to /a/new/x.md, while one at /a/older/x.md does
    // not match. The map's keys stay unchanged, as they record where each document was made.
    std::string prefix = from.path();
    if (prefix.empty() || prefix.back() != '/') prefix += '/';
    for (auto& [key, token] : newFileUndoTokensByOriginalURL) {
        const std::string& current = token->currentURL.path();
        if (token->currentURL == from) {
            token->currentURL = to;
        } else if (current.compare(0, prefix.size(), prefix) == 0) {
            std::string rest = current.substr(prefix.size());
            token->currentURL = rest.empty() ? to : to.appending(rest);
        }
    }
}

// --- Rename ---

platform::Result<void, FileOperationService::Error> FileOperationService::rename(const FileURL& from,
                                                                                 const FileURL& to) {
    // Both checks come before the disk is touched. After that the order is move, report, register:
    // a failed move returns before the tree, the versions or the undo manager hear of it, so they
    // still agree with the disk.
    if (!isValidItemName(to.lastPathComponent()) || from.isEmpty()) {
        fileOperationServiceLog().error("Refused to rename {} to an invalid name", platform::priv(from.path()));
        return platform::failure(Error{EINVAL, "rename", from.path()});
    }
    auto moved = FileMove::moveNoReplace(from.path(), to.path());
    if (!moved) return moved;
    notifyRelocation(from, to);
    // undoRename takes first the URL where the item lies now and then the one to go back to, hence
    // `to` before `from`.
    registerUndo([to, from](FileOperationService& service) { service.undoRename(to, from); },
                 quotedActionName("Rename", to.lastPathComponent()), {to, from});
    return {};
}

platform::Result<FileURL, FileOperationService::Error> FileOperationService::renameItem(const FileURL& from,
                                                                                        std::string_view newName) {
    // The name is checked before it is appended. A name such as "sub/x" would otherwise give a URL
    // whose last component is "x", pass the check in rename, and move the item into another
    // folder.
    if (!isValidItemName(newName)) {
        fileOperationServiceLog().error("Refused to rename {} to an invalid name", platform::priv(from.path()));
        return platform::failure(Error{EINVAL, "rename", from.path()});
    }
    FileURL to = from.deletingLastPathComponent().appending(newName);
    auto renamed = rename(from, to);
    if (!renamed) return platform::failure(renamed.error());
    return to;
}

void FileOperationService::undoRename(const FileURL& after, const FileURL& before) {
    // This check lets the user see an alert where a failed move is only logged. moveNoReplace
    // still covers a name taken between the check and the move. Either way the method returns
    // without registering a redo.
    if (existsNoFollow(before.path())) {
        presentUndoAlert(&FileOperationPrompts::undoRenameRefusedNotice, before.lastPathComponent());
        return;
    }
    auto moved = FileMove::moveNoReplace(after.path(), before.path());
    if (!moved) {
        fileOperationServiceLog().error("Undo rename failed: {}", moved.error().description());
        return;
    }
    notifyRelocation(after, before);
    registerUndo([before, after](FileOperationService& service) { service.redoRename(before, after); },
                 quotedActionName("Rename", after.lastPathComponent()), {before, after});
}

void FileOperationService::redoRename(const FileURL& before, const FileURL& after) {
    // rename registers the next undo step itself, so registering one here would record the same
    // change twice.
    auto renamed = rename(before, after);
    if (!renamed) fileOperationServiceLog().error("Redo rename failed: {}", renamed.error().description());
}

// --- Move ---

platform::Task<platform::Result<FileURL, FileOperationService::Error>> FileOperationService::move(
    FileURL item, FileURL destinationFolder) {
    using Outcome = platform::Result<FileURL, Error>;
    auto self = shared_from_this(); // a cross-device copy outlives the caller's frame
    const std::string name = item.lastPathComponent();
    if (!isValidItemName(name) || destinationFolder.isEmpty()) {
        co_return Outcome(platform::failure(Error{EINVAL, "move", item.path()}));
    }
    // Each pass looks at the folder afresh: the item's own name is tried first, and a numbered one
    // if that is taken. Only EEXIST leads to another pass; other errors end the move at once, and
    // after maxNameAttempts passes the answer is EEXIST.
    for (int attempt = 0; attempt < maxNameAttempts; ++attempt) {
        FileURL target = destinationFolder.appending(name);
        if (existsNoFollow(target.path()))
            target = uniqueFileURL(destinationFolder, item.stem(), extensionOrNone(item));
        auto renamed = FileMove::renameNoReplace(item.path(), target.path());
        std::optional<Error> failed;
        if (!renamed) failed = renamed.error();
        // A rename cannot cross file systems and reports EXDEV, so the item is moved by copying
        // instead. The result replaces `failed`, which means that an EEXIST from the copy also
        // picks a new name and an empty value counts as success.
        if (failed && failed->code == EXDEV) {
            auto work = moveAcrossFileSystems(item.path(), target.path(), copyOptions);
            failed = co_await std::move(work);
        }
        if (!failed) {
            finishMove(item, target);
            co_return Outcome(target);
        }
        if (failed->code != EEXIST) co_return Outcome(platform::failure(*failed));
        // Someone took the name after it was picked: pick again.
    }
    co_return Outcome(platform::failure(Error{EEXIST, "move", item.path()}));
}

void FileOperationService::finishMove(const FileURL& item, const FileURL& target) {
    notifyRelocation(item, target);
    // The step is named after the item as it was before the move. An a.txt that arrives as "a
    // 2.txt" is still listed under a.txt.
    registerUndo([target, item](FileOperationService& service) { service.undoMove(target, item); },
                 quotedActionName("Move", item.lastPathComponent()), {target, item});
}

void FileOperationService::undoMove(const FileURL& moved, const FileURL& before) {
    // An item that has since gone cannot be brought back, which is only logged, while a former
    // place that is taken is shown to the user. Neither case registers a redo.
    if (!existsNoFollow(moved.path())) {
        fileOperationServiceLog().notice("Undo move: file no longer exists at {}", platform::priv(moved.path()));
        return;
    }
    if (existsNoFollow(before.path())) {
        presentUndoAlert(&FileOperationPrompts::undoMoveRefusedNotice, before.lastPathComponent());
        return;
    }
    auto back = FileMove::moveNoReplace(moved.path(), before.path());
    if (!back) {
        fileOperationServiceLog().error("Undo move failed: {}", back.error().description());
        return;
    }
    notifyRelocation(moved, before);
    registerUndo([before, moved](FileOperationService& service) { service.redoMove(before, moved); },
                 quotedActionName("Move", before.lastPathComponent()), {before, moved});
}

void FileOperationService::redoMove(const FileURL& before, const FileURL& moved) {
    std::weak_ptr<FileOperationService> weak = weak_from_this();
    // Only the folder of the earlier target is kept, and move picks the name again. An item that
    // first arrived as "a 2.txt" can therefore come back as a.txt if that name is free by now. The
    // next undo step is registered by finishMove.
    FileURL folder = moved.deletingLastPathComponent();
    // Started at once: a move on one file system finishes inside the redo step, so its undo
    // lands where the undo manager expects it.
    platform::detach(
        [weak, before, folder]() -> platform::Task<void> {
            auto service = weak.lock();
            if (!service) co_return;
            auto work = service->move(before, folder);
            auto result = co_await std::move(work);
            if (!result) fileOperationServiceLog().error("Redo move failed: {}", result.error().description());
        },
        platform::StartMode::Immediately);
}

// --- New document ---

FileOperationService::TokenPtr FileOperationService::storeNewToken(const FileURL& url) {
    // The map and the undo step share this one object, so when a rename changes its currentURL,
    // the step sees the new place too.
    auto token = std::make_shared<NewFileUndoToken>(url);
    newFileUndoTokensByOriginalURL[url] = token;
    return token;
}

namespace {

void registerDocumentUndo(platform::UndoManager& undo, const std::weak_ptr<FileOperationService>& weak,
                          const FileOperationService::TokenPtr& token) {
    // The target is the token and not the service, so removeAllActions(token.get()) withdraws just
    // this step and keeps the service's others. The action also owns the token, so the target's
    // address stays valid for as long as the step exists.
    undo.registerUndo(token.get(),
                      [weak, token] {
                          if (auto service = weak.lock()) service->undoNewDocument(token);
                      },
                      {token->currentURL.standardized().path()});
    nameStep(undo, newDocumentName);
}

} // namespace

std::optional<FileURL> FileOperationService::createNewDocument(const FileURL& folder) {
    FileURL url;
    for (int attempt = 0;; ++attempt) {
        url = uniqueFileURL(folder, "Untitled", std::string("md"));
        // The hook runs between picking the name and creating the file, the gap in which someone
        // else can take the name. Creation is exclusive, so a lost race shows as EEXIST and a new
        // name is picked. Other errors, or the last attempt failing, return nullopt with no token
        // and no undo step.
        if (onWillCreateItem) onWillCreateItem(url);
        auto created = platform::createFileExclusively(url.path());
        if (created) break;
        if (created.error().code != EEXIST || attempt + 1 >= maxNameAttempts) {
            fileOperationServiceLog().error("Failed to create file at {}", platform::priv(url.path()));
            return std::nullopt;
        }
    }
    if (sidebarController) sidebarController->handleFileCreated(url, false);
    auto token = storeNewToken(url);
    if (auto undo = undoManager()) registerDocumentUndo(*undo, weak_from_this(), token);
    return url;
}

FileOperationService::TokenPtr FileOperationService::removeNewFileUndoToken(const FileURL& url) {
    auto take = [&](auto matches) -> TokenPtr {
        for (auto it = newFileUndoTokensByOriginalURL.begin(); it != newFileUndoTokensByOriginalURL.end(); ++it) {
            if (matches(*it->second)) {
                auto token = it->second;
                newFileUndoTokensByOriginalURL.erase(it);
                return token;
            }
        }
        return nullptr;
    };
    // Where a document lies now outranks where it was made. If "Untitled 2.md" was renamed to
    // "Untitled.md" after the first "Untitled.md" had become "Notes.md", asking for "Untitled.md"
    // must give the token of the document that is there now.
    if (auto token = take([&](const NewFileUndoToken& t) { return t.currentURL == url; })) return token;
    return take([&](const NewFileUndoToken& t) { return t.originalURL == url; });
}

bool FileOperationService::removeUntouchedNewDocument(const FileURL& url) {
    const auto standardized = url.standardized();
    // Renamed (named in its title) or edited (the first edit takes the token): the user's now.
    auto found = std::find_if(newFileUndoTokensByOriginalURL.begin(), newFileUndoTokensByOriginalURL.end(),
                              [&](const auto& entry) {
                                  return entry.second->originalURL.standardized() == standardized &&
                                         entry.second->currentURL.standardized() == standardized;
                              });
    if (found == newFileUndoTokensByOriginalURL.end()) return false;
    struct stat info {};
    // lstat examines the entry itself, so a symbolic link at this path fails the regular-file
    // test. A single byte of content is enough to keep the file.
    if (::lstat(standardized.path().c_str(), &info) != 0 || !S_ISREG(info.st_mode) || info.st_size != 0) return false;
    const auto token = found->second;
    newFileUndoTokensByOriginalURL.erase(found);
    // Empty, as it was made: nothing of the user's goes, so it is not kept in the Trash.
    if (::unlink(standardized.path().c_str()) != 0) {
        fileOperationServiceLog().error("Could not remove the untouched new document {}: {}",
                                        platform::priv(standardized.path()), platform::pub(std::strerror(errno)));
        return false;
    }
    // The file is gone for good, so its creation step is withdrawn too; left in place, it would be
    // an undo that does nothing.
    if (auto undo = undoManager()) undo->removeAllActions(token.get());
    if (sidebarController) (void)sidebarController->tree().handleFileRemoved(standardized);
    fileOperationServiceLog().info("Removed the untouched new document {}", platform::priv(standardized.path()));
    return true;
}

void FileOperationService::undoNewDocument(const TokenPtr& token) {
    // The token's current URL is used, so the undo finds the document even after it was renamed or
    // moved.
    FileURL url = token->currentURL;
    if (!existsNoFollow(url.path())) return;
    auto removed = sidebarController ? sidebarController->tree().handleFileRemoved(url) : std::nullopt;
    auto trashed = trashItem(url);
    if (!trashed) {
        // `removed` can hold a node only when there is a sidebar controller, so the pointer needs
        // no test here. The node left the tree before the file was trashed and is put back because
        // the file is still in its place.
        if (removed) sidebarController->tree().restoreRemovedNode(*removed);
        fileOperationServiceLog().error("Undo new file failed: {}", trashed.error().description());
        return;
    }
    newFileUndoTokensByOriginalURL.erase(token->originalURL);
    finishDeleting({url});
    // Redo returns the document to the folder it was made in: one created as /n/Untitled.md and
    // later moved to /n/sub is restored in /n.
    FileURL folder = token->originalURL.deletingLastPathComponent();
    FileURL inTrash = *trashed;
    registerUndo([folder, inTrash](FileOperationService& service) { service.redoNewDocument(folder, inTrash); },
                 newDocumentName, {url, token->originalURL});
}

void FileOperationService::redoNewDocument(const FileURL& folder, const FileURL& trashedURL) {
    // If the file has left the Trash, for instance because it was emptied, redo makes a new empty
    // document. createNewDocument then registers the undo step itself.
    if (!existsNoFollow(trashedURL.path())) {
        (void)createNewDocument(folder);
        return;
    }
    FileURL url;
    for (int attempt = 0;; ++attempt) {
        // The restored file takes whichever "Untitled" name is free now, which may differ from its
        // earlier one. That is why it gets a new token below, made with the new URL.
        url = uniqueFileURL(folder, "Untitled", std::string("md"));
        auto restored = platform::Trash::standard().restore(trashedURL.path(), url.path());
        if (restored) break;
        if (restored.error().code != EEXIST || attempt + 1 >= maxNameAttempts) {
            fileOperationServiceLog().error("Redo create file failed: {}", restored.error().description());
            return;
        }
    }
    if (sidebarController) sidebarController->handleFileCreated(url, false);
    auto token = storeNewToken(url);
    if (auto undo = undoManager()) registerDocumentUndo(*undo, weak_from_this(), token);
}

// --- New folder ---

std::optional<FileURL> FileOperationService::createNewFolderWithoutGroup(const FileURL& folder, bool openGroup) {
    FileURL url;
    for (int attempt = 0;; ++attempt) {
        url = uniqueFileURL(folder, "untitled folder", std::nullopt);
        if (onWillCreateItem) onWillCreateItem(url);
        auto created = platform::createFolderExclusively(url.path());
        if (created) break;
        if (created.error().code != EEXIST || attempt + 1 >= maxNameAttempts) {
            fileOperationServiceLog().error("Failed to create folder at {}: {}", platform::priv(url.path()),
                                            created.error().description());
            return std::nullopt;
        }
    }
    if (sidebarController) sidebarController->handleFileCreated(url, true);
    auto undo = undoManager();
    // The group must be open before the creation is registered, so that the creation and the
    // inline rename that follows become one step. The manager is remembered because the group has
    // to be ended on the same one, even if the delegate has gone by then.
    if (openGroup && undo) {
        undo->beginUndoGrouping();
        pendingGroupManager_ = undo;
    }
    if (undo) {
        std::weak_ptr<FileOperationService> weak = weak_from_this();
        undo->registerUndo(this,
                           [weak, url] {
                               auto service = liveService(platform::UndoManager::runningTarget());
                               if (!service) service = weak.lock();
                               if (service) service->undoNewFolder(url);
                           },
                           {url.standardized().path()});
        // A group gets its name when it is closed, so only an ungrouped creation is named here.
        if (!openGroup) nameStep(*undo, newFolderName);
    }
    return url;
}

std::optional<FileURL> FileOperationService::createNewFolder(const FileURL& folder) {
    // A group left open would swallow every later operation of the window into this step.
    if (pendingFolderUndoGroup) closeNewFolderGroup(true);
    auto url = createNewFolderWithoutGroup(folder, true);
    if (url) pendingFolderUndoGroup = url;
    return url;
}

void FileOperationService::closeNewFolderGroup(bool nameIt) {
    // Both fields are cleared before the early return, so a second call finds nothing pending even
    // when the manager is gone or has no open group.
    pendingFolderUndoGroup.reset();
    auto undo = pendingGroupManager_.lock();
    pendingGroupManager_.reset();
    if (!undo || undo->groupingLevel() == 0) return; // an undo meanwhile closed it already
    undo->endUndoGrouping();
    // The name is set last, so that it replaces the one given by a rename made while the group was
    // open.
    if (nameIt) undo->setActionName(newFolderName);
}

void FileOperationService::endNewFolderUndoGroupAfterRename(const FileURL& url) {
    // `url` must be the one createNewFolder returned. A rename does not update the pending URL, so
    // passing the folder's new URL would leave the group open.
    if (pendingFolderUndoGroup && *pendingFolderUndoGroup == url) closeNewFolderGroup(true);
}

void FileOperationService::endNewFolderUndoGroup() {
    if (pendingFolderUndoGroup) closeNewFolderGroup(true);
}

void FileOperationService::abandonPendingNewFolderGroup() {
    if (pendingFolderUndoGroup) closeNewFolderGroup(true);
}

void FileOperationService::undoNewFolder(const FileURL& url) {
    // `url` is the path the folder was created at. A rename in the same group is undone before
    // this runs, since a group's actions run in reverse order, and that puts the folder back here.
    // Whatever was added to the folder goes to the Trash with it.
    if (!existsNoFollow(url.path())) return;
    auto removed = sidebarController ? sidebarController->tree().handleFileRemoved(url) : std::nullopt;
    auto trashed = trashItem(url);
    if (!trashed) {
        if (removed) sidebarController->tree().restoreRemovedNode(*removed);
        fileOperationServiceLog().error("Undo create folder failed: {}", trashed.error().description());
        return;
    }
    finishDeleting({url});
    FileURL parent = url.deletingLastPathComponent();
    FileURL inTrash = *trashed;
    registerUndo([parent, inTrash, url](FileOperationService& service) { service.redoNewFolder(parent, inTrash, url); },
                 newFolderName, {url});
}

void FileOperationService::redoNewFolder(const FileURL& parent, const FileURL& trashedURL, const FileURL& formerURL) {
    if (!existsNoFollow(trashedURL.path())) {
        // No inline rename follows a redo, so no group is opened.
        (void)createNewFolderWithoutGroup(parent, false);
        return;
    }
    // The folder returns to its exact former path, not to the next free name, because redo steps
    // that follow, such as the rename from the same group, look for it there. If the restore
    // fails, no undo step is registered.
    auto restored = platform::Trash::standard().restore(trashedURL.path(), formerURL.path());
    if (!restored) {
        fileOperationServiceLog().error("Redo create folder failed: {}", restored.error().description());
        return;
    }
    if (sidebarController) sidebarController->handleFileCreated(formerURL, true);
    registerUndo([formerURL](FileOperationService& service) { service.undoNewFolder(formerURL); }, newFolderName,
                 {formerURL});
}

} // namespace penvarro::filetree
