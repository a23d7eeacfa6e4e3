#pragma once

#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <system_error>

#include "app/MenuCommandContext.h"
#include "documents/AlertPresenter.h"
#include "documents/UnopenablePath.h"
#include "model/OpenRequest.h"
#include "platform/Async.h"
#include "platform/FileURL.h"

namespace penvarro::documents {
class AlertPresenter;
class DocumentController;
class PenvarroDocument;
} // namespace penvarro::documents

namespace penvarro::app {

// The commands of the File menu: new documents, tabs and windows, opening (the open panel, Open
// Recent, Reopen Closed Tab, Pin to Sidebar), Save and Save As, Revert to Saved, Print and
// Export as PDF. Each acts on the current document window and does nothing when what it needs
// is missing. Main thread only.
class FileMenuActions : public std::enable_shared_from_this<FileMenuActions> {
public:
    using Window = MenuCommandContext::Window;

    struct Ports {
        // The window router's open, queued behind every earlier request.
        std::function<platform::Task<void>(model::OpenRequest)> open;
        // A placeholder window or tab, queued behind every earlier open of the router.
        std::function<platform::Task<void>(model::OpenRequest::Preference, Window anchor)> openPlaceholder;
        // The window's sidebar creates a new empty document in the folder it shows; none when
        // it has no folder or the creation failed.
        std::function<std::optional<platform::FileURL>(state::WindowStateOwner&)> createNewDocumentInSidebar =
            [](state::WindowStateOwner&) { return std::optional<platform::FileURL>(); };
        // The open panel: the chosen path, none when cancelled.
        std::function<platform::Task<std::optional<platform::FileURL>>()> chooseFileToOpen;
        // Whether a path is a folder. Asked on the background pool: the disk may be slow.
        std::function<bool(const platform::FileURL&)> isFolder = [](const platform::FileURL& url) {
            std::error_code error;
            return std::filesystem::is_directory(url.path(), error);
        };
        // Why a chosen path cannot be opened (it does not exist, cannot be read, is no file or
        // folder), or none. Asked on the background pool too.
        std::function<std::optional<std::string>(const platform::FileURL&)> whyUnopenable =
            [](const platform::FileURL& url) { return documents::unopenableReason(url.path()); };
        // Where failures the user must hear of are shown.
        std::shared_ptr<documents::AlertPresenter> alerts;
        // The print dialog for the pages of `pdf` (the document as its PDF export lays it out),
        // modal to `window`; ends when the dialog closed or the pages went to the printer,
        // throws when printing failed.
        std::function<platform::Task<void>(std::string pdf, std::string jobName, Window window)> printPDF;
        // The save chooser of Export as PDF, proposing `name` in `folder` (the chooser's own
        // choice without one); none when cancelled.
        std::function<platform::Task<std::optional<platform::FileURL>>(std::string name,
                                                                       std::optional<std::filesystem::path> folder)>
            chooseExportDestination;
    };

    static std::shared_ptr<FileMenuActions> create(std::shared_ptr<const MenuCommandContext> context, Ports ports);

    // With the preference of a new document (replaceCurrent in an empty untitled window).
    void newDocumentAction();
    void placeholderNewDocumentAction();
    void newTabAction();
    void newWindowForTab();
    void newPlaceholderWindowAction();
    void reopenClosedTab();
    // The open panel; a file opens through the router, a folder is shown in the sidebar.
    void openDocument();
    // An Open Recent entry, opened as a new document would be.
    void openRecentDocument(const platform::FileURL& url);
    void clearRecentDocuments() { context_->toolkitCommand("clearRecentDocuments"); }
    void pinToSidebar();
    // Save and Save As of the current document window (their events are sent in any case).
    void saveDocument();
    void saveDocumentAs();
    // The window's version compare: the document beside its newest stored version, with the
    // version chip over it (both items open it).
    void browseVersions();
    void compareWithVersion() { browseVersions(); }
    // Asks "Revert to the saved version of “NAME”?" and re-reads the file; a failed read keeps
    // the edits and says why.
    void revertToSaved();
    void printDocument();
    void exportPDF();
    // "NAME.pdf" from the document's file name, "Untitled.pdf" without one.
    static std::string proposedPDFName(const state::WindowStateOwner& window);
    // The folder the document is in; none for a document never saved.
    static std::optional<std::filesystem::path> proposedPDFFolder(const state::WindowStateOwner& window);

private:
    friend struct MenuActionsTestAccess;

    FileMenuActions(std::shared_ptr<const MenuCommandContext> context, Ports ports);
    model::OpenRequest::Preference newDocumentPreference() const;
    void requestNewDocument(model::OpenRequest::Preference preference);
    void requestPlaceholderWindow(model::OpenRequest::Preference preference);
    void startOpen(model::OpenRequest request);
    platform::Task<void> runOpenPanel();
    // What the open panel does with its choice (a folder goes to the sidebar).
    void openChosenURL(const platform::FileURL& url, bool isFolder);
    // Tells in the current window why the open panel's choice cannot be opened.
    platform::Task<void> tellChoiceUnopenable(const platform::FileURL& url, std::string reason);
    platform::Task<void> confirmAndRevert(std::shared_ptr<documents::DocumentController> controller,
                                          std::shared_ptr<documents::PenvarroDocument> document, Window window);
    // Writes the editor's document as PDF to `destination` through a temporary file beside it;
    // a failure is logged and shown as an alert naming the file and the reason.
    platform::Task<void> runPDFExport(std::shared_ptr<MenuEditorTarget> editor, platform::FileURL destination,
                                      Window window = nullptr);
    // Prints the document as PDF export renders it (the whole text, paged); a failure is logged
    // and shown as an alert.
    platform::Task<void> runPrint(std::shared_ptr<MenuEditorTarget> editor, std::string jobName, Window window);
    // Shows `notice`, the failure of an export or a print.
    platform::Task<void> reportFailure(documents::Alert notice);

    std::shared_ptr<const MenuCommandContext> context_;
    Ports ports_;
};

} // namespace penvarro::app
