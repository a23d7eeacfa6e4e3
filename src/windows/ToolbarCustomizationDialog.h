#pragma once

#include <memory>

namespace Gtk {
class Window;
}

namespace penvarro::windows {

class ToolbarModel;

// The dialog behind "Customize Toolbar…": lists the toolbar's items for ordering and removal
// and the items that can be added; "Done" applies the arrangement to the toolbar.
class ToolbarCustomizationDialog {
public:
    // Shows the dialog over `parent` for `model`; nothing is applied once the model is gone.
    static void present(Gtk::Window* parent, const std::shared_ptr<ToolbarModel>& model);
};

} // namespace penvarro::windows
