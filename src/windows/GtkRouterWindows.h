#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "platform/DocumentFramework.h"
#include "windows/PenvarroWindowController.h"
#include "windows/WindowRouter.h"

namespace penvarro::windows {

// The router's port onto the GTK window layer: text files open through the document list
// (without reading; the window's document controller reads them) and get a window controller
// each; tabs are pages of tab groups; the main and key window is the key page of the most
// recently active group, unless another kind of top-level (settings) is the active one.
class GtkRouterWindows final : public RouterWindowPort {
public:
    // Why a text file cannot be opened, none when it can; asked on the background pool.
    using FileLook = std::function<std::optional<std::string>(const platform::FileURL& url)>;

    // `documents` is the shared document list when null.
    GtkRouterWindows(DocumentWindowContext context, platform::DocumentRegistry* documents = nullptr);
    ~GtkRouterWindows() override;
    GtkRouterWindows(const GtkRouterWindows&) = delete;
    GtkRouterWindows& operator=(const GtkRouterWindows&) = delete;
    // The windows made from now on open what they ask for (a file clicked in the sidebar, files
    // dropped, a link, a file an undo brings back) through `router`, while both exist.
    void routeWindowOpens(WindowRouter& router);
    // The View menu's commands for the windows made from now on (the menus come after the first
    // windows may have opened).
    void setViewCommands(std::weak_ptr<detail::ViewCommands> commands) { context_.viewCommands = std::move(commands); }

    // --- RouterWindowEnvironment ---
    std::optional<Window> mainWindow() const override;
    std::optional<Window> keyWindow() const override { return mainWindow(); }
    std::vector<Window> orderedWindows() const override;

    // --- RouterWindowPort ---
    platform::Task<std::optional<std::string>> whyUnopenable(platform::FileURL url) override;
    DocumentPtr openDocument(const platform::FileURL& url) override;
    DocumentPtr makeUntitledDocument() override;
    DocumentPtr documentForURL(const platform::FileURL& url) const override;
    std::vector<Controller> windowControllers(const platform::Document& document) const override;
    void makeWindowControllers(const DocumentPtr& document) override;
    void showWindows(const DocumentPtr& document) override;
    Controller makePlaceholder(const model::SidebarSnapshot& snapshot) override;
    void setStandaloneOverride(bool manual) override;
    bool hasWindow(const Controller& controller) const override;
    void joinTab(const Controller& after, const Controller& page) override;
    void present(const Controller& controller) override;
    void closeWindow(const Controller& controller) override;
    model::SidebarSnapshot captureSidebarSnapshot(const Controller& controller) const override;
    void applySidebarStateSnapshot(const Controller& controller, const model::SidebarStateSnapshot& snapshot) override;
    void refreshAnchorChrome(const Controller& anchor) override;
    platform::Task<bool> openFile(const Controller& controller, const platform::FileURL& url) override;
    platform::Task<void> createUntitledDocument(const Controller& controller) override;
    void beginNewDocumentNamingSession(const Controller& controller, const platform::FileURL& url) override;
    void setForceEditable(const Controller& controller, bool editable) override;

    platform::DocumentRegistry& documents() const { return *documents_; }
    platform::gtk::TabGroupManager& groups() const;

    // The disk's answer for a file about to open in a new window: it must be a file this user
    // may read.
    static std::optional<std::string> lookAtFile(const platform::FileURL& url);
    // How whyUnopenable looks at the disk (a test makes the disk slow).
    FileLook fileLook = lookAtFile;

private:
    static std::shared_ptr<PenvarroWindowController> window(const Controller& controller);

    DocumentWindowContext context_;
    platform::DocumentRegistry* documents_;
    // The router the windows' opens go to; emptied when this goes.
    std::shared_ptr<WindowRouter*> router_ = std::make_shared<WindowRouter*>(nullptr);
};

} // namespace penvarro::windows
