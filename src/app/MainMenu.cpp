#include "app/MainMenu.h"

#include <gtk/gtk.h>

namespace penvarro::app {

namespace {

using S = model::AppShortcut;

MainMenuItem item(std::string title, std::string action, std::vector<std::string> accelerators = {},
                  std::string identifier = {}) {
    return MainMenuItem{std::move(title), std::move(action), std::move(accelerators), std::move(identifier), {}};
}

MainMenuItem keyed(std::string title, std::string action, S shortcut, std::string identifier = {}) {
    return item(std::move(title), std::move(action), {MainMenu::accelerator(shortcut)}, std::move(identifier));
}

MainMenuItem submenu(std::string title, std::vector<std::vector<MainMenuItem>> sections, std::string identifier = {}) {
    MainMenuItem result{std::move(title), {}, {}, std::move(identifier), std::move(sections)};
    return result;
}

void collect(const std::vector<std::vector<MainMenuItem>>& sections,
             std::vector<std::pair<std::string, std::vector<std::string>>>& out) {
    for (const auto& section : sections) {
        for (const auto& entry : section) {
            if (!entry.action.empty() && !entry.accelerators.empty())
                out.emplace_back(entry.action, entry.accelerators);
            collect(entry.sections, out);
        }
    }
}

} // namespace

std::string MainMenu::accelerator(model::AppShortcut shortcut) {
    unsigned mods = 0;
    const auto flags = shortcut.eventModifiers();
    if (flags & S::command) mods |= GDK_CONTROL_MASK;
    if (flags & S::shift) mods |= GDK_SHIFT_MASK;
    if (flags & S::option) mods |= GDK_ALT_MASK;
    if (flags & S::control) mods |= GDK_SUPER_MASK;
    g_autofree char* name = gtk_accelerator_name(shortcut.keyEquivalent(), static_cast<GdkModifierType>(mods));
    return name ? name : "";
}

std::vector<MainMenuMenu> MainMenu::table(bool hasReleaseFeed) {
    std::vector<MainMenuItem> updates;
    if (hasReleaseFeed) updates.push_back(item("Check for Updates…", "app.checkForUpdates"));
    std::vector<std::vector<MainMenuItem>> application = {
        {item("About Penvarro", "app.about")},
        {item("Settings", "app.showSettings", {"<Control>comma"})},
    };
    if (!updates.empty()) application.push_back(updates);
    application.push_back({item("Quit", "app.quit", {"<Control>q"})});

    return {
        {"Penvarro", application},
        {"File",
         {
             {keyed("New Document", "app.newDocument", S::newDocument), keyed("New Tab", "app.newTab", S::newTab),
              keyed("New Window", "app.newPlaceholderWindow", S::newPlaceholderWindow),
              keyed("Open...", "app.openDocument", S::open),
              submenu("Open Recent", {{}, {item("Clear Menu", "app.clearRecentDocuments")}}, openRecentIdentifier),
              item("Pin to Sidebar...", "app.pinToSidebar")},
             {keyed("Close", "win.performClose", S::close),
              item("Reopen Closed Tab", "app.reopenClosedTab", {"<Shift><Control>t"})},
             {keyed("Save", "app.saveDocument", S::save), keyed("Save As...", "app.saveDocumentAs", S::saveAs)},
             {item("Browse All Versions...", "app.browseVersions"),
              item("Compare with Version...", "app.compareWithVersion"), item("Revert to Saved", "app.revertToSaved")},
             {keyed("Print...", "app.printDocument", S::print),
              keyed("Export as PDF...", "app.exportPDF", S::exportPDF)},
         }},
        {"Edit",
         {
             {item("Undo", "app.undo", {"<Control>z"}), item("Redo", "app.redo", {"<Shift><Control>z"})},
             {item("Cut", "app.cut"), item("Copy", "app.copy"), item("Paste", "app.paste"),
              item("Select All", "app.selectAll")},
             {item("Insert Image…", "app.insertImage")},
             {submenu("Find", {{item("Find...", "app.showFind", {"<Control>f"}),
                                item("Find and Replace...", "app.showFindReplace", {"<Alt><Control>f", "<Control>h"}),
                                item("Find Next", "app.findNext", {"<Control>g"}),
                                item("Find Previous", "app.findPrevious", {"<Shift><Control>g"}),
                                item("Use Selection for Find", "app.useSelectionForFind", {"<Control>e"})}})},
         }},
        {"View",
         {
             {keyed("Toggle Sidebar", "app.toggleSidebar", S::toggleSidebarBackslash)},
             {keyed("Read-Only Mode", "app.toggleReadingMode", S::readingMode),
              keyed("Full Width", "app.toggleFullWidth", S::fullWidth, editorLayoutToggleIdentifier)},
             {keyed("Increase Text Size", "app.increaseFontSize", S::increaseFontSize),
              keyed("Decrease Text Size", "app.decreaseFontSize", S::decreaseFontSize),
              keyed("Actual Text Size", "app.resetFontSize", S::resetFontSize)},
             {keyed("Show Diff", "app.toggleDiff", S::toggleDiff, diffSeparatorIdentifier),
              keyed("Switch to Side by Side Diff", "app.toggleDiffStyle", S::toggleDiffStyle)},
             {keyed("Enclosing Folder", "app.enclosingFolder", S::enclosingFolder)},
         }},
        {"Navigate",
         {
             {item("Back", "app.navigateBack", {MainMenu::accelerator(S::navigateBack), "<Alt>Left"}),
              item("Forward", "app.navigateForward", {MainMenu::accelerator(S::navigateForward), "<Alt>Right"})},
         }},
        {"Window",
         {
             {item("Minimize", "app.minimize", {"<Control>m"}), item("Maximize", "app.zoom")},
             {item("Merge All Windows", "app.mergeAllWindows"),
              item("Move Tab to New Window", "app.moveTabToNewWindow")},
             {item("", "", {}, windowListIdentifier)},
         }},
        {"Help",
         {
             {item("Share Feedback…", "app.showFeedback"), item("Open Source Licenses", "app.showOpenSourceLicenses")},
         }},
    };
}

std::vector<std::pair<std::string, std::vector<std::string>>> MainMenu::accelerators(bool hasReleaseFeed) {
    std::vector<std::pair<std::string, std::vector<std::string>>> result;
    for (const auto& menu : table(hasReleaseFeed)) collect(menu.sections, result);
    bool softWrap = false;
    for (auto& [action, accels] : result) {
        // The sidebar's second key has no item of its own.
        if (action == "app.toggleSidebar") accels.push_back(accelerator(S::toggleSidebarCtrlS));
        softWrap = softWrap || action == "app.toggleFullWidth";
    }
    // The layout item's other command keeps its own key (disabled outside code).
    if (softWrap) result.emplace_back("app.toggleSoftWrap", std::vector<std::string>{accelerator(S::softWrap)});
    return result;
}

Glib::RefPtr<Gio::MenuItem> MainMenu::makeItem(const MainMenuItem& entry) {
    if (!entry.sections.empty()) {
        auto menu = Gio::Menu::create();
        for (const auto& section : entry.sections) {
            auto part = Gio::Menu::create();
            for (const auto& child : section) part->append_item(makeItem(child));
            menu->append_section(part);
        }
        return Gio::MenuItem::create(entry.title, menu);
    }
    auto result = Gio::MenuItem::create(entry.title, entry.action);
    if (!entry.accelerators.empty())
        result->set_attribute_value("accel", Glib::Variant<Glib::ustring>::create(entry.accelerators.front()));
    return result;
}

Glib::RefPtr<Gio::Menu> MainMenu::build(const std::vector<MainMenuMenu>& menus) {
    auto bar = Gio::Menu::create();
    for (const auto& menu : menus) {
        auto submenu = Gio::Menu::create();
        for (const auto& section : menu.sections) {
            auto part = Gio::Menu::create();
            for (const auto& entry : section) {
                // The window list is filled from the open windows.
                if (entry.identifier == windowListIdentifier) continue;
                auto item = makeItem(entry);
                // Shown only while validation enables it (a document with stored versions).
                if (entry.action == "app.compareWithVersion")
                    item->set_attribute_value("hidden-when", Glib::Variant<Glib::ustring>::create("action-disabled"));
                part->append_item(item);
            }
            submenu->append_section(part);
        }
        bar->append_submenu(menu.title, submenu);
    }
    return bar;
}

} // namespace penvarro::app
