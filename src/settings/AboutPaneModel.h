#pragma once

#include <functional>
#include <string>
#include <vector>

#include "model/AboutSupportInfo.h"

namespace penvarro::settings {

// What the About pane shows and opens: the version line, the maker's three pages, the update
// check (only with a release feed) and the way to send feedback. The update check only tells
// that a release exists; nothing is downloaded or installed.
class AboutPaneModel {
public:
    // Hands a web address to the desktop.
    using LinkOpener = std::function<void(const std::string& url)>;

    static constexpr const char* checkForUpdatesTitle = "Check for Updates";
    static constexpr const char* shareFeedbackTitle = "Share Feedback";
    static constexpr const char* shareFeedbackSubtitle = "Share an idea or report a problem";
    // The application actions the pane activates.
    static constexpr const char* checkForUpdatesAction = "app.checkForUpdates";
    static constexpr const char* shareFeedbackAction = "app.showFeedback";

    struct Link {
        std::string title;
        // The symbol the link is known by, and the themed symbolic icon that draws it here.
        std::string symbol;
        std::string iconName;
        std::string url;
        friend bool operator==(const Link&, const Link&) = default;
    };

    // The desktop's default handler, through the editor's link rules.
    static LinkOpener defaultLinkOpener();

    AboutPaneModel(model::AboutSupportInfo info, bool hasReleaseFeed, LinkOpener opener = defaultLinkOpener());

    const model::AboutSupportInfo& info() const { return info_; }
    // "v" + version + " (" + build + ")"; a missing value reads "Unknown".
    std::string versionLine() const;
    bool showsCheckForUpdates() const { return hasReleaseFeed_; }
    // Website, Release Notes, Penvarro on X.
    std::vector<Link> links() const;
    // Opens an https address; anything else is logged and not opened. True when opened.
    bool openAboutLink(const std::string& url) const;

private:
    model::AboutSupportInfo info_;
    bool hasReleaseFeed_;
    LinkOpener opener_;
};

} // namespace penvarro::settings
