#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "documents/AlertPresenter.h"
#include "filetree/FileOperationPrompts.h"
#include "platform/Async.h"
#include "platform/DocumentFramework.h"
#include "platform/FileCopy.h"
#include "platform/FileSystemError.h"
#include "platform/FileURL.h"
#include "platform/Result.h"
#include "platform/UndoManager.h"

namespace penvarro::filetree {

class SidebarController;

// Whether a drop moves or copies its items.
enum class DropOperation { move, copy };
// The answer to the name-clash question of a drop.
enum class DropConflictResolution { replace, keepBoth, stop };

// What the file operations need of a window's document controller. The document layer
// implements it; the file operations never include it.
class FileOperationDocumentController {
public:
    virtual ~FileOperationDocumentController() = default;
    // Saves the current document before its file goes away; false when the user cancelled or
    // the save failed (the operation must not go on).
    virtual platform::Task<bool> saveBeforeSwitch() = 0;
    // Closes the current document when its file is one of `urls` or lies inside one.
    virtual void closeCurrentFileIfAffected(const std::vector<platform::FileURL>& urls) = 0;
    // True when the current file is one of `urls` or lies inside one; false with no file.
    virtual bool currentFileIsAtOrInside(const std::vector<platform::FileURL>& urls) const = 0;
    // Re-points the current document when it is `oldURL` or lies inside it.
    virtual void updateDocumentURL(const platform::FileURL& oldURL, const platform::FileURL& newURL) = 0;
    // The file the window shows; none without one.
    virtual std::optional<platform::FileURL> currentFileURL() const = 0;
};

// The window state as the file operations see it: the way to the window's document
// controller (created on first use by the implementation).
class FileOperationWindowState {
public:
    virtual ~FileOperationWindowState() = default;
    virtual FileOperationDocumentController& documentController() = 0;
};

// What the window a service acts for does for its file operations: where their undo steps and
// alerts go, how a rename or move reaches every window showing the item, and what the window does
// when its file goes to the Trash or comes back. The window implements it; the service holds it
// weakly, and without one the disk still changes, but nothing is registered for undo, no alert is
// shown, and only the service's own tree and document follow a rename or move.
class FileOperationDelegate {
public:
    virtual ~FileOperationDelegate() = default;
    // Where the operations register their undo steps; none: nothing is registered.
    virtual std::shared_ptr<platform::UndoManager> undoManager() const = 0;
    // Where their alerts go (none: no alert is shown), and the window the alerts attach to.
    virtual std::shared_ptr<documents::AlertPresenter> alertPresenter() const = 0;
    virtual std::shared_ptr<platform::DocumentWindowController> alertWindow() const = 0;
    // An item was renamed or moved: true when every window showing it followed (this window's
    // tree and document among them); false leaves that to the service's own tree and document.
    virtual bool itemRelocated(const platform::FileURL& from, const platform::FileURL& to) = 0;
    // Asked first after a Trash move (not an undo) took items away, its undo step registered as
    // the manager's last step (or, inside a redo, as the step that redo builds): true when the
    // window closes with its file there and hands that step on; false leaves the usual finishing
    // (the document controller closes the file).
    virtual bool closeWithTrashedFiles(const std::vector<platform::FileURL>& urls) = 0;
    // Shows again a file the window showed when it went to the Trash, now that an undo brought
    // it back (the undo's redo step is the manager's last redo step by then).
    virtual void reopenFile(const platform::FileURL& url) = 0;
};

// A window's undoable file operations: rename, move, new document and new folder. Every
// operation changes the disk first (never replacing anything), then tells the tree, the
// documents and the version store where things went, then registers its inverse with the
// window's undo manager. Nothing is deleted outright: what leaves its place goes to the
// Trash. Main thread only; create with make().
class FileOperationService : public std::enable_shared_from_this<FileOperationService> {
public:
    using FileURL = platform::FileURL;
    using Error = platform::FileSystemError;
    using URLs = std::vector<FileURL>;
    using RelocationHandler = std::function<void(const FileURL& from, const FileURL& to)>;

    // Follows a document made by New Document through renames and moves; the undo target of
    // its creation, so exactly that undo can be withdrawn.
    class NewFileUndoToken {
    public:
        explicit NewFileUndoToken(FileURL url) : originalURL(url), currentURL(std::move(url)) {}
        const FileURL originalURL;
        FileURL currentURL;
    };
    using TokenPtr = std::shared_ptr<NewFileUndoToken>;

    static std::shared_ptr<FileOperationService> make(std::shared_ptr<SidebarController> sidebarController,
                                                      FileOperationWindowState* windowState);
    ~FileOperationService();
    FileOperationService(const FileOperationService&) = delete;
    FileOperationService& operator=(const FileOperationService&) = delete;

    // --- Fields ---
    std::shared_ptr<SidebarController> sidebarController; // may be null (no tree shown)
    FileOperationWindowState* windowState = nullptr;      // owns the service; may be null
    // The window the service acts for (held weakly).
    void setDelegate(std::weak_ptr<FileOperationDelegate> delegate) { delegate_ = std::move(delegate); }
    std::unordered_map<FileURL, TokenPtr> newFileUndoTokensByOriginalURL;
    std::optional<FileURL> pendingFolderUndoGroup;
    // Carries stored versions along with a relocated item (once per operation); starts as
    // defaultVersionRelocator().
    RelocationHandler relocateVersions;
    // Called with the name a new document or folder is about to take (a test seam for a racing
    // creator).
    std::function<void(const FileURL&)> onWillCreateItem;
    // Reach the copies of drops and of moves across file systems (a test seam for failures).
    platform::FileCopy::Options copyOptions;

    // What new services start with as relocateVersions (the application installs the version
    // history's relocation at start-up; empty before).
    static void setDefaultVersionRelocator(RelocationHandler handler);
    static RelocationHandler defaultVersionRelocator();

    // --- Names ---
    // The first URL in `folder` whose name is free: "base.ext", then "base 2.ext", "base 3.ext"…
    static FileURL uniqueFileURL(const FileURL& folder, std::string_view baseName,
                                 const std::optional<std::string>& extension);

    // --- Rename and move ---
    // Renames or moves one item to `to` without replacing anything there.
    platform::Result<void, Error> rename(const FileURL& from, const FileURL& to);
    // rename into the same folder under `newName` (checked first).
    platform::Result<FileURL, Error> renameItem(const FileURL& from, std::string_view newName);
    // Moves `item` into `destinationFolder` (a numbered name when its name is taken there);
    // where it now lies. A move across file systems copies on a worker.
    platform::Task<platform::Result<FileURL, Error>> move(FileURL item, FileURL destinationFolder);

    // --- Relocation bookkeeping ---
    void updateNewFileUndoTokens(const FileURL& from, const FileURL& to);

    // --- New document and new folder ---
    std::optional<FileURL> createNewDocument(const FileURL& folder);
    // Leaves the folder's undo group open until the inline rename ends.
    std::optional<FileURL> createNewFolder(const FileURL& folder);
    void endNewFolderUndoGroupAfterRename(const FileURL& url);
    void endNewFolderUndoGroup();
    // Closes a pending New Folder group (a pending rename that was replaced or dropped);
    // nothing when none is pending.
    void abandonPendingNewFolderGroup();
    TokenPtr removeNewFileUndoToken(const FileURL& url);
    // Withdraws the creation undo of the new document at `url` from whichever window's service
    // holds its token (the document was edited in a window other than the one that made it);
    // true when one did.
    static bool withdrawNewDocumentUndoAnywhere(const FileURL& url);
    // A new document's window closes: when the file New Document made there was never edited,
    // never renamed and is still empty, it goes (with its undo step), so an untouched new
    // document leaves nothing behind. True when it was removed.
    bool removeUntouchedNewDocument(const FileURL& url);
    // The undo step of New Document (registered by a helper outside the class).
    void undoNewDocument(const TokenPtr& token);

    // --- Moving to the Trash ---
    // Moves one item (the window's document) to the Trash; where it went. ECANCELED when the
    // document could not be saved first.
    platform::Task<platform::Result<FileURL, Error>> moveToTrash(FileURL url);
    // Moves the items one after another as one undo step; those that reached the Trash.
    platform::Task<URLs> moveItemsToTrash(URLs urls);
    // One item to the Trash on a worker; where it went.
    platform::Task<platform::Result<FileURL, Error>> recycleFile(FileURL url);

    // --- Drop and copy ---
    // Moves or copies `urls` into `folder` in order, as one undo step; the final URLs.
    platform::Task<URLs> performDrop(URLs urls, FileURL folder, DropOperation operation);
    // One item of a drop; none when it was left alone.
    platform::Task<platform::Result<std::optional<FileURL>, Error>> dropItem(FileURL source, FileURL folder,
                                                                             DropOperation operation,
                                                                             DropConflictResolution resolution);

    // --- Undo plumbing ---
    // The window's undo manager, none without a window.
    std::shared_ptr<platform::UndoManager> undoManager() const;

private:
    FileOperationService(std::shared_ptr<SidebarController> sidebarController, FileOperationWindowState* windowState);

    // --- Names ---
    // True for a name a file can have: not empty, ".", "..", no "/" or NUL, at most 255 bytes.
    static bool isValidItemName(std::string_view name);
    // Moves `url` to the Trash; where it went.
    static platform::Result<FileURL, Error> trashItem(const FileURL& url);

    // --- The undo and redo steps each operation registers, and what they share ---
    void undoRename(const FileURL& after, const FileURL& before);
    void redoRename(const FileURL& before, const FileURL& after);
    void undoMove(const FileURL& moved, const FileURL& before);
    void redoMove(const FileURL& before, const FileURL& moved);
    void notifyRelocation(const FileURL& from, const FileURL& to);
    void redoNewDocument(const FileURL& folder, const FileURL& trashedURL);
    void undoNewFolder(const FileURL& url);
    void redoNewFolder(const FileURL& parent, const FileURL& trashedURL, const FileURL& formerURL);
    // `shownFile`: the file the window showed at or inside the item, which its undo shows again.
    void registerTrashUndo(const FileURL& trashedURL, const FileURL& before, const std::optional<FileURL>& shownFile);
    void undoTrash(const FileURL& trashedURL, const FileURL& before, const std::optional<FileURL>& shownFile);
    // The window's file when it is `item` or lies inside it.
    std::optional<FileURL> shownFileWithin(const FileURL& item) const;
    void redoTrash(const FileURL& url);
    platform::Task<DropConflictResolution> askConflictResolution(URLs clashes);
    void registerCopyUndo(const FileURL& copy);
    void undoCopy(const FileURL& copy);
    void redoCopy(const FileURL& trashedURL, const FileURL& copy);
    // Shows the `notice` of `name` on the window, waiting for no answer.
    void presentUndoAlert(documents::Alert (*notice)(const std::string& name, FileOperationPrompts::Window window),
                          const std::string& name);
    // Asks the window's document controller before `urls` go away: a save when its file is
    // among them. False stops the operation.
    platform::Task<bool> prepareForDeleting(URLs urls);
    // Tells the document controller after `urls` went away.
    void finishDeleting(const URLs& urls);
    // finishDeleting after a Trash move, unless the window closes with its file.
    void finishTrashing(const URLs& urls);

    // Registers `action` (holding the service weakly) and names the step (unless the name is
    // empty); `subjects` are the items it acts on.
    void registerUndo(std::function<void(FileOperationService&)> action, const std::string& actionName,
                      const URLs& subjects);
    // Withdraws the creation undo of a new document at `url`, if it is one.
    void withdrawNewDocumentUndo(const FileURL& url);
    void finishMove(const FileURL& item, const FileURL& target);
    std::optional<FileURL> createNewFolderWithoutGroup(const FileURL& folder, bool openGroup);
    TokenPtr storeNewToken(const FileURL& url);
    void closeNewFolderGroup(bool nameIt);

    std::weak_ptr<FileOperationDelegate> delegate_;
    std::weak_ptr<platform::UndoManager> pendingGroupManager_; // where the pending group is open
    std::uint64_t registrations_ = 0;                          // undo registrations made so far
};

} // namespace penvarro::filetree
