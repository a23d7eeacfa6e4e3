/*
 * Sorts the URIs an HTML preview meets by scheme and answers what may load and what a link does.
 * The web view's loads pass forNavigationAction() and then forResponse(), which knows whether the
 * main document is concerned. Activated links take their own path: linkAction() picks the outcome
 * and, when the user must be asked, fills in the host from hostForQuestion() for question() to
 * show. No state is kept between calls; the mapper passed in decides which file a preview URI
 * stands for.
 */
#include "preview/HTMLPreviewNavigationPolicy.h"

#include "editor/EditorInputRules.h"
#include "platform/UTF8.h"

#include <algorithm>
#include <cctype>

#include <glib.h>

namespace penvarro::preview {

namespace {

// Letters may stand anywhere, digits and "+.-" only after the first character. The cast is needed
// because the cctype functions are undefined for negative char values.
bool isSchemeCharacter(char c, bool first) {
    const auto u = static_cast<unsigned char>(c);
    if (std::isalpha(u)) return true;
    return !first && (std::isdigit(u) || c == '+' || c == '.' || c == '-');
}

} // namespace

std::string HTMLPreviewNavigationPolicy::schemeOf(std::string_view uri) {
    const auto colon = uri.find(':');
    if (colon == std::string_view::npos || colon == 0) return {};
    // Everything before the first colon must fit, or a relative path with a colon in it would pass
    // for a scheme: "a/b:c" gives none, "HTTP:x" gives "http".
    for (std::size_t i = 0; i < colon; ++i) {
        if (!isSchemeCharacter(uri[i], i == 0)) return {};
    }
    std::string scheme(uri.substr(0, colon));
    std::transform(scheme.begin(), scheme.end(), scheme.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return scheme;
}

HTMLPreviewNavigationPolicy::Decision HTMLPreviewNavigationPolicy::forNavigationAction(
    HTMLPreviewNavigationType type, std::string_view uri, const StaticHTMLResourceMapper* mapper) {
    if (uri.empty()) return Decision::cancel;
    // Tested before the scheme, so even a link to a mapped file is cancelled here. Going back,
    // reloading and resubmitting a form are judged by scheme below.
    if (type == HTMLPreviewNavigationType::formSubmitted || type == HTMLPreviewNavigationType::linkActivated) {
        return Decision::cancel;
    }
    const auto scheme = schemeOf(uri);
    if (scheme == StaticHTMLResourceMapper::scheme) {
        // Without a mapper, or when it finds no file for the URI, the load is cancelled.
        return mapper && mapper->fileURL(uri) ? Decision::allow : Decision::cancel;
    }
    if (scheme == "about") return Decision::allow;
    // Frames only: a main document of either kind is refused at its response.
    if (scheme == "data" || scheme == "blob") return Decision::allow;
    return Decision::cancel;
}

HTMLPreviewNavigationPolicy::Decision HTMLPreviewNavigationPolicy::forResponse(std::string_view uri,
                                                                               bool isMainFrameMainResource,
                                                                               bool isMIMETypeSupported) {
    if (!isMIMETypeSupported) return Decision::cancel;
    const auto scheme = schemeOf(uri);
    // Both conditions must hold: a data or blob frame inside the page passes, the same URI as the
    // main document does not.
    if (isMainFrameMainResource && (scheme == "data" || scheme == "blob")) return Decision::cancel;
    return Decision::allow;
}

std::string HTMLPreviewNavigationPolicy::hostForQuestion(std::string_view uri) {
    const std::string text(uri);
    // What the desktop would be handed; shown whole when nothing in it can be named.
    const std::string handedOn = editor::EditorInputRules::externalURL(text);
    // Stays empty for a mail link without recipients, a URI that does not parse or one without a
    // host; the whole link is then shown instead.
    std::string named;
    if (schemeOf(uri) == "mailto") {
        // Every addressee the mail program would take, wherever the link puts it.
        for (const auto& recipient : editor::EditorInputRules::mailLinkContents(text).recipients) {
            named += (named.empty() ? "" : ", ") + recipient;
        }
    } else if (GUri* parsed = g_uri_parse(text.c_str(), G_URI_FLAGS_PARSE_RELAXED, nullptr)) {
        // Host names are the same in any case; the question shows them as browsers do.
        g_autofree char* lowered = g_uri_get_host(parsed) ? g_ascii_strdown(g_uri_get_host(parsed), -1) : nullptr;
        named = lowered ? lowered : "";
        if (const int port = g_uri_get_port(parsed); port > 0 && !named.empty()) named += ":" + std::to_string(port);
        g_uri_unref(parsed);
    }
    // Shown in one line, nothing in it able to pass for something else.
    return platform::displayName(named.empty() ? handedOn : named);
}

HTMLPreviewNavigationPolicy::LinkQuestion HTMLPreviewNavigationPolicy::question(const LinkAction& action) {
    LinkQuestion question;
    question.message = "Open a link to \u201C" + action.host + "\u201D?";
    question
        .informativeText = "This page ran its own scripts, which can put what they read from your files into a link.";
    // Put in front, so the user reads about the body before the general warning.
    if (action.carriesBody) {
        question.informativeText = "The mail comes with a message body that the page wrote. " +
                                   question.informativeText;
    }
    return question;
}

HTMLPreviewNavigationPolicy::LinkAction HTMLPreviewNavigationPolicy::linkAction(
    std::string_view uri, bool userGesture, const StaticHTMLResourceMapper* mapper,
    const std::optional<platform::FileURL>& shownFile, bool scriptsRan) {
    using Kind = LinkAction::Kind;
    auto nothing = [](std::string reason) { return LinkAction{Kind::none, {}, std::nullopt, std::move(reason), {}}; };
    const auto scheme = schemeOf(uri);
    if (scheme.empty()) return nothing("no scheme");
    if (scheme == StaticHTMLResourceMapper::scheme) {
        auto file = mapper ? mapper->fileURL(uri) : std::nullopt;
        if (!file) return nothing("outside the previewed folder");
        // Only a fragment keeps a link in the preview: with a.html shown, "a.html#x" loads there,
        // while plain "a.html" or "b.html#x" goes to the window, if the user activated it.
        const bool hasFragment = uri.find('#') != std::string_view::npos;
        if (hasFragment && shownFile && file->standardized() == shownFile->standardized()) {
            // A place in the page shown: it stays in the preview, whoever asked.
            return LinkAction{Kind::loadInPreview, std::string(uri), std::nullopt, {}, {}};
        }
        if (!userGesture) return nothing("not activated by the user");
        return LinkAction{Kind::openInWindow, std::string(uri), std::move(file), {}, {}};
    }
    if (scheme == "http" || scheme == "https" || scheme == "mailto") {
        // Checked ahead of scriptsRan, so a script's own click cannot even bring up the question.
        if (!userGesture) return nothing("not activated by the user");
        if (scriptsRan) {
            const bool body = editor::EditorInputRules::mailLinkContents(std::string(uri)).hasBody;
            // The one outcome that fills in host and carriesBody, which question() reads.
            return LinkAction{Kind::askBeforeOpening, std::string(uri), std::nullopt, {}, hostForQuestion(uri), body};
        }
        return LinkAction{Kind::openExternally, std::string(uri), std::nullopt, {}, {}};
    }
    // Data, blob and about links end here too, although forNavigationAction() lets those schemes
    // load.
    return nothing("scheme " + scheme + " is not opened");
}

} // namespace penvarro::preview
