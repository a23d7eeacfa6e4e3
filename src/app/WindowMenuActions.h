#pragma once

#include <memory>

#include "app/MenuCommandContext.h"

namespace penvarro::app {

// The commands of the Window menu: each is the toolkit's own, by name (the window list is the
// GTK side's). Main thread only.
class WindowMenuActions {
public:
    explicit WindowMenuActions(std::shared_ptr<const MenuCommandContext> context) : context_(std::move(context)) {}

    void minimize() { context_->toolkitCommand("minimize"); }
    void zoom() { context_->toolkitCommand("zoom"); }
    void bringAllToFront() { context_->toolkitCommand("bringAllToFront"); }
    void mergeAllWindows() { context_->toolkitCommand("mergeAllWindows"); }
    void moveTabToNewWindow() { context_->toolkitCommand("moveTabToNewWindow"); }

private:
    std::shared_ptr<const MenuCommandContext> context_;
};

} // namespace penvarro::app
