#pragma once

#include <glib-object.h>

#include "editing/FindEditing.h"

namespace Gtk {
class Widget;
}

namespace penvarro::editing {

// A widget that had the keyboard focus, held weakly together with the window it was in: it is
// given the focus back only while it is still in that window.
class WidgetFocusTarget : public FocusTarget {
public:
    explicit WidgetFocusTarget(Gtk::Widget& widget);
    ~WidgetFocusTarget() override;
    WidgetFocusTarget(const WidgetFocusTarget&) = delete;
    WidgetFocusTarget& operator=(const WidgetFocusTarget&) = delete;

    bool isInWindow() const override;
    void grabFocus() override;
    bool isEditorView() const override;

private:
    mutable GWeakRef widget_;
    mutable GWeakRef root_;
};

} // namespace penvarro::editing
