// Moving to the Trash, dropping and copying items, and their undo and redo.

#include <sys/stat.h>

#include <cerrno>
#include <set>
#include <unordered_map>
#include <utility>

#include "filetree/FileOperationPrompts.h"
#include "filetree/FileOperationService.h"
#include "filetree/FileOperationSupport.h"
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

// The logger is a function-local static, so it is built on the first call and does not depend on
// the initialisation order of other sources.
const platform::Logger& fileOperationTrashDropLog() {
    static const platform::Logger log{"com.penvarro.app", "FileOps"};
    return log;
}

constexpr const char* moveToTrashName = "Move to Trash";

// lstat looks at the entry itself, so a symbolic link to a folder answers false, and so does a
// path that cannot be read.
bool isFolderNoFollow(const FileURL& url) {
    struct stat info {};
    return ::lstat(url.path().c_str(), &info) == 0 && S_ISDIR(info.st_mode);
}

} // namespace

// Drops the undo actions held under the token kept for a new file at this URL. The token is taken
// out first, so it is gone even when there is no undo manager to clear.
void FileOperationService::withdrawNewDocumentUndo(const FileURL& url) {
    auto token = removeNewFileUndoToken(url);
    if (!token) return;
    if (auto undo = undoManager()) undo->removeAllActions(token.get());
}

// --- Trash ---

platform::Task<platform::Result<FileURL, FileOperationService::Error>> FileOperationService::recycleFile(FileURL url) {
    using Outcome = platform::Result<FileURL, Error>;
    // Only the path string travels to the worker. What comes back is the item's place in the
    // Trash, which the caller needs for undo, since the original path no longer leads to it.
    std::string path = url.path();
    auto work = platform::runInBackground([path] { return platform::Trash::standard().trash(path); });
    auto trashed = co_await std::move(work);
    if (!trashed) {
        fileOperationTrashDropLog().error("Failed to trash {}: {}", platform::priv(url.lastPathComponent()),
                                          trashed.error().description());
        co_return Outcome(platform::failure(trashed.error()));
    }
    co_return Outcome(FileURL(std::filesystem::path(*trashed)));
}

// Trashes one item: asks first, takes the row out of the tree, moves the file on a worker, then
// registers the undo. A refusal answers ECANCELED before the tree or the disk is touched.
platform::Task<platform::Result<FileURL, FileOperationService::Error>> FileOperationService::moveToTrash(FileURL url) {
    using Outcome = platform::Result<FileURL, Error>;
    // Holds the service alive across the awaits below; the coroutine itself would keep only a bare
    // this pointer.
    auto self = shared_from_this();
    auto asked = prepareForDeleting({url});
    if (!co_await std::move(asked))
        co_return Outcome(platform::failure(Error{ECANCELED, "move to the Trash", url.path()}));
    // The row goes before the file does, and what was removed is kept so that a failed move can
    // put it back. Without a sidebar there is nothing to keep or restore.
    auto removed = sidebarController ? sidebarController->tree().handleFileRemoved(url) : std::nullopt;
    auto work = recycleFile(url);
    auto trashed = co_await std::move(work);
    if (!trashed) {
        if (removed) sidebarController->tree().restoreRemovedNode(*removed);
        co_return Outcome(platform::failure(trashed.error()));
    }
    withdrawNewDocumentUndo(url);
    // shownFileWithin is asked before finishTrashing runs, so the undo remembers what the window
    // showed at this point.
    registerTrashUndo(*trashed, url, shownFileWithin(url));
    finishTrashing({url});
    co_return Outcome(*trashed);
}

// Answers the original URLs of the items that did reach the Trash. An empty list or a refused
// question gives an empty answer, and one failing item does not stop the others.
platform::Task<FileOperationService::URLs> FileOperationService::moveItemsToTrash(URLs urls) {
    if (urls.empty()) co_return URLs{};
    auto self = shared_from_this();
    auto asked = prepareForDeleting(urls);
    if (!co_await std::move(asked)) co_return URLs{};

    // The rows leave at once; they come back only for items that fail.
    std::unordered_map<std::string, SidebarFileTree::RemovedFileNode> removedNodes;
    if (sidebarController) {
        for (const auto& url : urls) {
            // A URL for which the tree gives back no node gets no entry in the map, so a later
            // failure has nothing to reinsert for it.
            if (auto removed = sidebarController->tree().removeNodeFromTree(url)) {
                // The parent is read here, before the node is moved into the map on the next line.
                sidebarController->tree().commitTreeChange({removed->parentURL});
                removedNodes.emplace(url.path(), std::move(*removed));
            }
        }
    }

    // One worker task moves the items strictly one after another; a hop to the main loop per
    // item would cost more than the moves themselves.
    std::vector<std::string> paths;
    for (const auto& url : urls) paths.push_back(url.path());
    auto work = platform::runInBackground([paths] {
        std::vector<platform::Result<std::string, Error>> outcomes;
        outcomes.reserve(paths.size());
        // Failures are pushed as well, one outcome per path in the same order, so outcomes[i]
        // below belongs to urls[i].
        for (const auto& path : paths) outcomes.push_back(platform::Trash::standard().trash(path));
        return outcomes;
    });
    auto outcomes = co_await std::move(work);

    std::vector<std::pair<FileURL, FileURL>> done; // (before, in the Trash)
    for (std::size_t i = 0; i < urls.size(); ++i) {
        const auto& url = urls[i];
        if (outcomes[i]) {
            done.emplace_back(url, FileURL(std::filesystem::path(*outcomes[i])));
            withdrawNewDocumentUndo(url);
            continue;
        }
        fileOperationTrashDropLog().error("Failed to trash {}: {}", platform::priv(url.lastPathComponent()),
                                          outcomes[i].error().description());
        auto found = removedNodes.find(url.path());
        if (found != removedNodes.end() && sidebarController) {
            // The tree is committed only when the node found its parent again; otherwise there is
            // no folder to refresh.
            if (auto parent = sidebarController->tree().reinsertNode(found->second))
                sidebarController->tree().commitTreeChange({*parent});
        }
    }

    URLs moved;
    for (const auto& [before, trashed] : done) moved.push_back(before);
    if (done.empty()) co_return moved;
    if (auto undo = undoManager()) {
        // One group turns the whole batch into a single undo step. The name is set after the
        // single registrations, each of which carries the plain "Move to Trash": with 5 items and
        // 2 failures it reads "Move 3 Items to Trash".
        undo->beginUndoGrouping();
        for (const auto& [before, trashed] : done) registerTrashUndo(trashed, before, shownFileWithin(before));
        undo->endUndoGrouping();
        undo->setActionName(countedActionName("Move", done.size(), "to Trash"));
    }
    fileOperationTrashDropLog().info("Moved {} item(s) to the Trash", done.size());
    finishTrashing(moved);
    co_return moved;
}

// The first half of a cycle: undoTrash puts the item back and registers redoTrash, which trashes
// it again and comes back here with the new place in the Trash. The action receives the service as
// an argument and captures only values.
void FileOperationService::registerTrashUndo(const FileURL& trashedURL, const FileURL& before,
                                             const std::optional<FileURL>& shownFile) {
    // An undo that shows the window's file again shows in the window whatever it lists (the
    // empty subject stands for the window itself).
    URLs subjects{before};
    if (shownFile) subjects.emplace_back();
    registerUndo([trashedURL, before,
                  shownFile](FileOperationService& service) { service.undoTrash(trashedURL, before, shownFile); },
                 moveToTrashName, subjects);
}

// Answers the window's current file when it is the item itself or lies inside it, so trashing a
// folder can yield a file deep within. No window or an unrelated file gives none.
std::optional<FileURL> FileOperationService::shownFileWithin(const FileURL& item) const {
    if (!windowState) return std::nullopt;
    auto& documents = windowState->documentController();
    if (!documents.currentFileIsAtOrInside({item})) return std::nullopt;
    return documents.currentFileURL();
}

void FileOperationService::undoTrash(const FileURL& trashedURL, const FileURL& before,
                                     const std::optional<FileURL>& shownFile) {
    // With the item gone from the Trash this step cannot be carried out, and the actions held
    // under this service are all dropped, not just this one.
    if (!existsNoFollow(trashedURL.path())) {
        fileOperationTrashDropLog().notice("Undo trash: file no longer in trash");
        if (auto undo = undoManager()) undo->removeAllActions(this);
        return;
    }
    // Asked before the restore, because afterwards nothing is left at the Trash path to look at.
    const bool isFolder = isFolderNoFollow(trashedURL);
    FileURL destination = before;
    // Each pass picks a free name and tries to restore to it. The name can be taken between the
    // check and the restore, which shows as EEXIST and starts another pass; any other error ends
    // the undo with no redo registered. New names are built from the original stem, not from the
    // last try, so suffixes do not pile up.
    for (int attempt = 0;; ++attempt) {
        if (existsNoFollow(destination.path()))
            destination = uniqueFileURL(before.deletingLastPathComponent(), before.stem(), extensionOrNone(before));
        auto restored = platform::Trash::standard().restore(trashedURL.path(), destination.path());
        if (restored) break;
        if (restored.error().code != EEXIST || attempt + 1 >= maxNameAttempts) {
            fileOperationTrashDropLog().error("Undo trash failed: {}", restored.error().description());
            return;
        }
    }
    if (sidebarController) sidebarController->handleFileCreated(destination, isFolder);
    // Redo must trash the item where it now is, which differs from its old place if that name was
    // taken.
    registerUndo([destination](FileOperationService& service) { service.redoTrash(destination); }, moveToTrashName,
                 {destination});
    // The window showed the file (or one inside the folder) when it went: it shows it again.
    auto delegate = shownFile ? delegate_.lock() : nullptr;
    if (delegate) {
        // The trailing slash keeps a sibling apart: "/a/docs/" does not match "/a/docs2/n.md". If
        // "/a/docs" comes back as "/a/other" and the window showed "/a/docs/x/n.md", the remainder
        // "x/n.md" is appended and "/a/other/x/n.md" is opened. When the item was the shown file
        // itself there is no match, and the destination is opened.
        const std::string prefix = before.standardized().path() + "/";
        const std::string shown = shownFile->standardized().path();
        if (shown.compare(0, prefix.size(), prefix) == 0) {
            delegate->reopenFile(destination.appending(shown.substr(prefix.size())));
        } else {
            delegate->reopenFile(destination);
        }
    }
}

void FileOperationService::redoTrash(const FileURL& url) {
    // Runs to its end at once unless the window's document must be saved first.
    platform::detach(
        [self = shared_from_this(), url]() -> platform::Task<void> {
            auto asked = self->prepareForDeleting({url});
            // A refusal leaves the item in place and registers no new undo.
            if (!co_await std::move(asked)) co_return;
            auto& sidebar = self->sidebarController;
            auto removed = sidebar ? sidebar->tree().handleFileRemoved(url) : std::nullopt;
            // trashItem is called directly, without an await. When the question above needs no
            // wait, the body therefore reaches registerTrashUndo before redoTrash returns to its
            // caller.
            auto trashed = self->trashItem(url);
            if (!trashed) {
                if (removed) sidebar->tree().restoreRemovedNode(*removed);
                fileOperationTrashDropLog().error("Redo trash failed: {}", trashed.error().description());
                co_return;
            }
            self->registerTrashUndo(*trashed, url, self->shownFileWithin(url));
            self->finishTrashing({url});
        },
        platform::StartMode::Immediately);
}

// --- Drop ---

platform::Task<DropConflictResolution> FileOperationService::askConflictResolution(URLs clashes) {
    // One question covers all clashes. With nobody to ask, both items are kept, so nothing is
    // replaced without consent. The list must not be empty, as the alert names its first item.
    auto delegate = delegate_.lock();
    auto presenter = delegate ? delegate->alertPresenter() : nullptr;
    if (!presenter) co_return DropConflictResolution::keepBoth;
    auto alert = FileOperationPrompts::dropConflictQuestion(clashes.size(), clashes[0].lastPathComponent());
    alert.window = delegate->alertWindow();
    // The strong reference is let go before the wait, so an open question does not keep the
    // delegate alive by itself.
    delegate.reset();
    auto shown = presenter->present(std::move(alert));
    int response = co_await std::move(shown);
    if (response == documents::alertFirstButton) co_return DropConflictResolution::replace;
    if (response == documents::alertSecondButton) co_return DropConflictResolution::keepBoth;
    // Any answer other than the first two buttons stops the drop.
    co_return DropConflictResolution::stop;
}

// Filters the items, settles name clashes with at most one question, then drops the items one by
// one inside a single undo group. Answers the URLs where they ended up; an item that fails is
// logged and skipped.
platform::Task<FileOperationService::URLs> FileOperationService::performDrop(URLs urls, FileURL folder,
                                                                             DropOperation operation) {
    if (urls.empty()) co_return URLs{};
    auto self = shared_from_this();
    const std::string verb = operation == DropOperation::copy ? "Copy" : "Move";
    const std::string lowerVerb = operation == DropOperation::copy ? "copy" : "move";
    auto logFailure = [&](const FileURL& url, const Error& error) {
        fileOperationTrashDropLog().error("Drop {} failed for {}: {}", lowerVerb,
                                          platform::priv(url.lastPathComponent()), error.description());
    };

    // Items that cannot take part: repeats, vanished sources, the folder itself or one of its
    // ancestors (moving it would put it inside itself).
    URLs items;
    std::set<FileURL> seen;
    for (const auto& url : urls) {
        std::optional<Error> refused;
        // The first occurrence of a URL takes part and later ones are refused, since after a move
        // the source would no longer be there.
        if (!seen.insert(url).second)
            refused = Error{EINVAL, lowerVerb, url.path()};
        else if (!existsNoFollow(url.path()))
            refused = Error{ENOENT, lowerVerb, url.path()};
        else if (url.contains(folder))
            refused = Error{EINVAL, lowerVerb, url.path()};
        if (refused)
            logFailure(url, *refused);
        else
            items.push_back(url);
    }
    if (items.empty()) co_return URLs{};

    URLs clashes;
    for (const auto& url : items)
        if (existsNoFollow(folder.appending(url.lastPathComponent()).path())) clashes.push_back(url);
    // Without a clash up front this stays keepBoth. Dropping "x/n.md" and "y/n.md" into an empty
    // folder asks nothing: the first takes "n.md", and the second finds it taken and gets a free
    // name.
    auto resolution = DropConflictResolution::keepBoth;
    if (!clashes.empty()) {
        auto asked = askConflictResolution(clashes);
        resolution = co_await std::move(asked);
        if (resolution == DropConflictResolution::stop) co_return URLs{};
    }

    auto undo = undoManager();
    if (undo) undo->beginUndoGrouping();
    // Compared after the loop to see whether any undo was registered. Items that already sit in
    // the folder and are to replace themselves add none.
    const auto registrationsBefore = registrations_;
    URLs results;
    for (const auto& url : items) {
        auto work = dropItem(url, folder, operation, resolution);
        auto dropped = co_await std::move(work);
        if (!dropped) {
            logFailure(url, dropped.error());
            continue;
        }
        // Success has two forms: a URL for an item that arrived, and an empty value for one that
        // was already in place, which is left out of the results.
        if (*dropped) results.push_back(**dropped);
    }
    if (undo) {
        undo->endUndoGrouping();
        // A drop that registered nothing has no step of its own to name.
        if (registrations_ != registrationsBefore) {
            // The name uses the final file name, so a renamed copy shows the name it was given.
            // Several items give a count, such as "Copy 3 Items".
            undo->setActionName(results.size() == 1 ? quotedActionName(verb, results[0].lastPathComponent())
                                                    : countedActionName(verb, results.size()));
        }
    }
    co_return results;
}

platform::Task<platform::Result<std::optional<FileURL>, FileOperationService::Error>> FileOperationService::dropItem(
    FileURL source, FileURL folder, DropOperation operation, DropConflictResolution resolution) {
    using Outcome = platform::Result<std::optional<FileURL>, Error>;
    auto self = shared_from_this();
    const std::string lowerVerb = operation == DropOperation::copy ? "copy" : "move";
    FileURL target = folder.appending(source.lastPathComponent());
    // Each pass settles a name and then tries it without overwriting. Losing the name to someone
    // else meanwhile leads to another pass, up to maxNameAttempts.
    for (int attempt = 0; attempt < maxNameAttempts; ++attempt) {
        if (existsNoFollow(target.path())) {
            if (resolution == DropConflictResolution::replace) {
                // The item would replace itself: trashing the target would take away the source,
                // so this counts as done with nothing moved.
                if (source == target) co_return Outcome(std::optional<FileURL>());
                // Trashing a folder that holds the dropped item would take the item with it.
                if (target.contains(source))
                    co_return Outcome(platform::failure(Error{EINVAL, lowerVerb, source.path()}));
                auto asked = prepareForDeleting({target});
                if (!co_await std::move(asked))
                    co_return Outcome(platform::failure(Error{ECANCELED, "move to the Trash", target.path()}));
                auto removed = sidebarController ? sidebarController->tree().handleFileRemoved(target) : std::nullopt;
                auto trashed = trashItem(target);
                if (!trashed) {
                    if (removed) sidebarController->tree().restoreRemovedNode(*removed);
                    co_return Outcome(platform::failure(trashed.error()));
                }
                // Registered ahead of the drop's own undo, so undoing in reverse order frees the
                // name before the replaced item returns to it. No shown file is passed, so that
                // undo does not reopen a document.
                registerTrashUndo(*trashed, target, std::nullopt);
                finishDeleting({target});
            } else {
                // The name is only found free, not reserved, which is why the copy or move below
                // can still answer EEXIST.
                target = uniqueFileURL(folder, source.stem(), extensionOrNone(source));
            }
        }

        std::optional<Error> failed;
        bool copiedFolder = false;
        if (operation == DropOperation::copy) {
            std::string from = source.path();
            std::string to = target.path();
            auto options = copyOptions;
            // What the copy is, asked where it was made: the main thread waits on no disk.
            auto work = platform::runInBackground([from, to, options] {
                auto copied = platform::FileCopy::copy(from, to, options);
                // The folder check runs only after a successful copy; a failed one gives false.
                return std::pair(copied, copied && isFolderNoFollow(FileURL(std::filesystem::path(to))));
            });
            auto copied = co_await std::move(work);
            if (!copied.first) failed = copied.first.error();
            copiedFolder = copied.second;
        } else {
            auto renamed = FileMove::renameNoReplace(source.path(), target.path());
            if (!renamed) failed = renamed.error();
            // A rename cannot cross file systems and answers EXDEV, and only then is the slower
            // copying move used. Its outcome overwrites the EXDEV: none clears the failure, while
            // EEXIST goes on to the retry below.
            if (failed && failed->code == EXDEV) {
                auto work = moveAcrossFileSystems(source.path(), target.path(), copyOptions);
                failed = co_await std::move(work);
            }
        }
        if (failed && failed->code == EEXIST) continue; // the name was taken meanwhile: settle it again
        if (failed) co_return Outcome(platform::failure(*failed));

        if (operation == DropOperation::copy) {
            if (sidebarController) sidebarController->handleFileCreated(target, copiedFolder);
            registerCopyUndo(target);
        } else {
            notifyRelocation(source, target);
            // The arguments are swapped on purpose: the undo moves from target back to source. The
            // action name stays empty because performDrop names the whole group.
            registerUndo([target, source](FileOperationService& service) { service.undoMove(target, source); }, {},
                         {target, source});
        }
        co_return Outcome(std::optional<FileURL>(target));
    }
    // Reached only when every pass lost its name to another item.
    co_return Outcome(platform::failure(Error{EEXIST, lowerVerb, target.path()}));
}

// --- Copy undo ---

void FileOperationService::registerCopyUndo(const FileURL& copy) {
    // No name is given here, as the number of copied items is known only once performDrop has
    // finished its loop.
    registerUndo([copy](FileOperationService& service) { service.undoCopy(copy); }, {}, {copy});
}

// Undoing a copy moves it to the Trash instead of deleting it, so that redoCopy can bring back the
// same item without the source. If the copy is already gone, nothing happens and no redo is
// registered.
void FileOperationService::undoCopy(const FileURL& copy) {
    if (!existsNoFollow(copy.path())) return;
    auto removed = sidebarController ? sidebarController->tree().handleFileRemoved(copy) : std::nullopt;
    auto trashed = trashItem(copy);
    if (!trashed) {
        if (removed) sidebarController->tree().restoreRemovedNode(*removed);
        fileOperationTrashDropLog().error("Undo copy failed: {}", trashed.error().description());
        return;
    }
    // A document open on the copy closes, or its next save would bring the copy back.
    finishDeleting({copy});
    FileURL inTrash = *trashed;
    registerUndo([inTrash, copy](FileOperationService& service) { service.redoCopy(inTrash, copy); },
                 quotedActionName("Copy", copy.lastPathComponent()), {copy});
}

// Restores to the exact path the copy had and, unlike undoTrash, tries no other name. A failed
// restore is logged and registers no undo.
void FileOperationService::redoCopy(const FileURL& trashedURL, const FileURL& copy) {
    if (!existsNoFollow(trashedURL.path())) return;
    // Read while the item is still in the Trash; after the restore this path is empty.
    const bool isFolder = isFolderNoFollow(trashedURL);
    auto restored = platform::Trash::standard().restore(trashedURL.path(), copy.path());
    if (!restored) {
        fileOperationTrashDropLog().error("Redo copy failed: {}", restored.error().description());
        return;
    }
    if (sidebarController) sidebarController->handleFileCreated(copy, isFolder);
    registerCopyUndo(copy);
}

} // namespace penvarro::filetree
