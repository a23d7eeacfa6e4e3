/*
 * Composes the About pane's version text and link list from the support info given at
 * construction, and hands an address on to the injected opener once it has passed the https check.
 * The info is not changed after construction, and links() builds a fresh list on each call.
 */
#include "settings/AboutPaneModel.h"

#include "editor/EditorInputRules.h"
#include "platform/Log.h"

namespace penvarro::settings {

namespace {

const platform::Logger& aboutPaneModelLog() {
    static const platform::Logger log{"com.penvarro.app", "Settings"};
    return log;
}

std::string orUnknown(const std::string& value) {
    return value.empty() ? "Unknown" : value;
}

} // namespace

AboutPaneModel::LinkOpener AboutPaneModel::defaultLinkOpener() {
    return [](const std::string& url) {
        editor::EditorInputRules::openLinkExternally(url, editor::LinkOpenDisposition::current);
    };
}

AboutPaneModel::AboutPaneModel(model::AboutSupportInfo info, bool hasReleaseFeed, LinkOpener opener)
    : info_(std::move(info)), hasReleaseFeed_(hasReleaseFeed), opener_(std::move(opener)) {}

std::string AboutPaneModel::versionLine() const {
    return "v" + orUnknown(info_.version) + " (" + orUnknown(info_.build) + ")";
}

std::vector<AboutPaneModel::Link> AboutPaneModel::links() const {
    return {
        {"Website", "globe", "web-browser-symbolic", info_.links.website},
        {"Release Notes", "list.bullet.rectangle", "view-list-symbolic", info_.links.releaseNotes},
        {"Penvarro on X", "at", "avatar-default-symbolic", info_.links.xProfile},
    };
}

bool AboutPaneModel::openAboutLink(const std::string& url) const {
    // The addresses are the program's own, but only web pages are ever handed on.
    if (url.rfind("https://", 0) != 0 || url.size() == 8) {
        aboutPaneModelLog().error("Not opening About link that is not an https address");
        return false;
    }
    // Calling an empty std::function throws, so a model given an empty opener skips the call.
    if (opener_) opener_(url);
    return true;
}

} // namespace penvarro::settings
