#pragma once

#include <cstddef>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/OpenRequest.h"
#include "model/PlannedItem.h"
#include "platform/FileURL.h"
#include "platform/Log.h"
#include "state/WindowRegistryQuerying.h"
#include "state/WindowStateOwner.h"

namespace penvarro::windows {

// The router's plan of one request: which windows are brought forward, opened, replaced or
// made, and which one ends key. Holds the window controllers it names until it is dropped.
struct OpenPlan {
    // Where the new files of a tab batch go.
    struct Anchor {
        enum class Kind { firstBecomesAnchor, existingAnchor };
        Kind kind = Kind::firstBecomesAnchor;
        std::shared_ptr<state::WindowStateOwner> window; // existingAnchor only

        static Anchor firstBecomesAnchor() { return {Kind::firstBecomesAnchor, nullptr}; }
        static Anchor existingAnchor(std::shared_ptr<state::WindowStateOwner> window) {
            return {Kind::existingAnchor, std::move(window)};
        }
    };

    struct Mode {
        enum class Kind {
            singleWindowTabs,
            singleWindowReplace,
            activateExistingOnly,
            multipleWindows,
            newUntitled,
            placeholder
        };
        Kind kind = Kind::activateExistingOnly;
        Anchor anchor;                                                                      // singleWindowTabs
        std::shared_ptr<state::WindowStateOwner> replaced;                                  // singleWindowReplace
        model::OpenRequest::Preference preference = model::OpenRequest::Preference::window; // newUntitled, placeholder

        static Mode singleWindowTabs(Anchor anchor) { return {Kind::singleWindowTabs, std::move(anchor), nullptr, {}}; }
        static Mode singleWindowReplace(std::shared_ptr<state::WindowStateOwner> anchor) {
            return {Kind::singleWindowReplace, {}, std::move(anchor), {}};
        }
        static Mode activateExistingOnly() { return {Kind::activateExistingOnly, {}, nullptr, {}}; }
        static Mode multipleWindows() { return {Kind::multipleWindows, {}, nullptr, {}}; }
        static Mode newUntitled(model::OpenRequest::Preference p) { return {Kind::newUntitled, {}, nullptr, p}; }
        static Mode placeholder(model::OpenRequest::Preference p) { return {Kind::placeholder, {}, nullptr, p}; }
    };

    Mode mode;
    std::vector<model::PlannedItem> items;
    std::size_t selectedIndex = 0;
};

// The mode as the plan log writes it ("singleWindowTabs(existingAnchor)", "newUntitled(tab)", ...).
std::string modeText(const OpenPlan::Mode& mode);

// The windows the planner looks at: the main and key windows and every window front to back.
// A window whose controller is not a document window (settings and other auxiliary windows)
// reads with a null controller and never anchors.
class RouterWindowEnvironment {
public:
    struct Window {
        std::shared_ptr<state::WindowStateOwner> documentController; // null for other windows
        bool visible = true;
    };

    virtual ~RouterWindowEnvironment() = default;
    virtual std::optional<Window> mainWindow() const = 0;
    virtual std::optional<Window> keyWindow() const = 0;
    // Front to back.
    virtual std::vector<Window> orderedWindows() const = 0;
};

// Turns a request into a plan. Pure apart from reading the registry and the windows; main
// thread only.
class OpenPlanner {
public:
    OpenPlanner(const state::WindowRegistryQuerying& registry, const RouterWindowEnvironment& windows)
        : registry_(registry), windows_(windows) {}

    // The current tab anchor: the main window (else the key window) when it is a document
    // window, else the frontmost visible document window; null when there is none.
    std::shared_ptr<state::WindowStateOwner> anchorWindowController() const;

    OpenPlan plan(const model::OpenRequest& request) const;
    OpenPlan planSingleURL(const platform::FileURL& url, const model::OpenRequest& request) const;
    OpenPlan planSeveralURLs(const model::OpenRequest& request, bool preferWindow) const;
    OpenPlan planWithoutURLs(const model::OpenRequest& request) const;

private:
    // The request's anchor while it lives, else the anchor rule.
    std::shared_ptr<state::WindowStateOwner> effectiveAnchor(const model::OpenRequest& request) const;

    const state::WindowRegistryQuerying& registry_;
    const RouterWindowEnvironment& windows_;
};

// Writes the plan's header line and one line per item to `log` at the default level.
void describePlan(const OpenPlan& plan, const model::OpenRequest& request, const platform::Logger& log);

} // namespace penvarro::windows
