#pragma once

#include <gtkmm.h>

#include <memory>
#include <vector>

#include "platform/ObservationLoop.h"
#include "settings/CommandLineRowModel.h"
#include "settings/DefaultEditorRow.h"
#include "settings/DefaultEditorRowModel.h"
#include "settings/GeneralPreferences.h"

namespace penvarro::settings {

// The General pane: what happens at launch, where opened files go and whether the program
// quits with its last window (each written at once); with the application's services, who
// opens the document types and the command-line link. Shown again, it reads the stored
// values anew and asks for an unforced default-application refresh. Main thread.
class GeneralSettingsView : public Gtk::Box {
public:
    // The application's services; without them only the three preferences are shown.
    struct Services {
        std::shared_ptr<cli::DefaultEditorService> defaultEditor;
        std::shared_ptr<cli::CLIInstallService> commandLine;
    };

    explicit GeneralSettingsView(platform::Defaults& defaults = platform::Defaults::standard(), Services services = {});
    ~GeneralSettingsView() override;

private:
    friend struct SettingsTestAccess;

    void buildPreferences();
    void buildDefaultApps();
    void buildCommandLine();
    void shown();
    void showStatuses();
    void showInstallState();

    GeneralPreferences preferences_;
    Gtk::DropDown* launchBehavior_ = nullptr;
    Gtk::DropDown* documentOpenBehavior_ = nullptr;
    Gtk::Switch quitAfterLastWindowClosed_;

    std::unique_ptr<DefaultEditorRowModel> defaultApps_;
    Gtk::Box categories_{Gtk::Orientation::VERTICAL, 10};
    std::vector<DefaultEditorRow*> rows_;
    Gtk::Button useForAll_{DefaultEditorRowModel::useForAllTitle};
    Gtk::Widget* useForAllRow_ = nullptr;
    std::shared_ptr<platform::ObservationLoop> statusesLoop_;

    std::unique_ptr<CommandLineRowModel> commandLine_;
    Gtk::Label commandLineTitle_;
    Gtk::Label commandLineDescription_;
    Gtk::Image installedCheck_;
    Gtk::Box installButtons_{Gtk::Orientation::HORIZONTAL, 0};
    Gtk::Button install_{CommandLineRowModel::installTitle};
    Gtk::MenuButton installMenu_;
    Gtk::Button installSystemWide_{CommandLineRowModel::systemFolderTitle};
    Gtk::Box failure_{Gtk::Orientation::HORIZONTAL, 4};
    std::shared_ptr<platform::ObservationLoop> installLoop_;
};

} // namespace penvarro::settings
