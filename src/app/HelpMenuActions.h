#pragma once

#include <functional>

namespace penvarro::app {

// The commands of the Help menu: Share Feedback and the open-source licences. Main thread only.
class HelpMenuActions {
public:
    struct Ports {
        // The auxiliary windows (made on first use, then kept).
        std::function<void()> showFeedbackWindow = [] {};
        std::function<void()> showOpenSourceLicensesWindow = [] {};
    };

    explicit HelpMenuActions(Ports ports) : ports_(std::move(ports)) {}

    void showFeedback();
    void showOpenSourceLicenses() { ports_.showOpenSourceLicensesWindow(); }

private:
    Ports ports_;
};

} // namespace penvarro::app
