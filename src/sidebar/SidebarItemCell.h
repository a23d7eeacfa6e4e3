#pragma once

#include <gtkmm/box.h>
#include <gtkmm/editablelabel.h>
#include <gtkmm/image.h>
#include <gtkmm/label.h>

#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "model/SidebarOutlineItemID.h"
#include "sidebar/SidebarItemCellConfiguration.h"
#include "sidebar/SidebarTagStrip.h"

namespace penvarro::sidebar {

class FileIconCache;

// An item row's content: 16-px icon, title (coloured by Git status, middle-truncated) and the
// tag strip; dimmed for files the program cannot open; its tooltip goes through the shared
// tooltip panel. Filled from one configuration at each bind.
class SidebarItemCell : public Gtk::Box {
public:
    explicit SidebarItemCell(FileIconCache& icons);
    ~SidebarItemCell() override;

    void configure(const SidebarItemCellConfiguration& configuration);
    const std::optional<std::string>& tooltipText() const { return tooltipText_; }

    Gtk::Label& titleLabel() { return title_; }
    // The style class the title is drawn with for its Git status ("git-modified"), none without.
    const std::optional<std::string>& titleColorClass() const { return colorClass_; }

    // The pointer entered or left the cell.
    void pointerEntered();
    void pointerLeft();

    // --- Inline rename ---
    // Told once when editing ends: the text for a commit (Return, the field losing the focus,
    // the row going away), none for Escape.
    using EditingEnded = std::function<void(std::optional<std::string> text)>;
    // Puts an editable field with `name` in place of the title, characters [first, last)
    // selected, and gives it the keyboard focus.
    void beginEditing(const std::string& name, int first, int last, EditingEnded ended);
    // Ends an open edit as a commit or a cancel; nothing when none is open.
    void endEditing(bool commit);
    bool isEditing() const { return static_cast<bool>(ended_); }
    // The field of the last edit (none before the first).
    Gtk::EditableLabel* editableTitle() { return editable_.get(); }
    // Shows `text` as the title until the next configuration.
    void setTitleText(const std::string& text);

private:
    void showIcon();

    FileIconCache& icons_;
    Gtk::Image icon_;
    Gtk::Label title_;
    SidebarTagStrip tagStrip_;
    std::optional<model::SidebarOutlineItemID> configurationID_;
    std::optional<SidebarItemCellConfiguration::Icon> iconRequest_;
    // The scale the shown icon was asked for; 0 before one was shown.
    int iconScale_ = 0;
    std::optional<std::string> colorClass_;
    std::optional<std::string> tooltipText_;
    sigc::connection iconLoaded_;
    std::unique_ptr<Gtk::EditableLabel> editable_;
    sigc::connection editingChanged_;
    EditingEnded ended_;
    bool cancelling_ = false;
};

} // namespace penvarro::sidebar
