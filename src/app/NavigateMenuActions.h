#pragma once

#include <functional>
#include <memory>

#include "app/MenuCommandContext.h"

namespace penvarro::app {

// The commands of the Navigate menu: back and forward through the current document window's
// history. Main thread only.
class NavigateMenuActions {
public:
    struct Ports {
        std::function<void(state::WindowStateOwner&)> goBack = [](state::WindowStateOwner&) {};
        std::function<void(state::WindowStateOwner&)> goForward = [](state::WindowStateOwner&) {};
    };

    NavigateMenuActions(std::shared_ptr<const MenuCommandContext> context, Ports ports)
        : context_(std::move(context)), ports_(std::move(ports)) {}

    void navigateBack() {
        if (auto window = context_->currentWindow()) ports_.goBack(*window);
    }
    void navigateForward() {
        if (auto window = context_->currentWindow()) ports_.goForward(*window);
    }

private:
    std::shared_ptr<const MenuCommandContext> context_;
    Ports ports_;
};

} // namespace penvarro::app
