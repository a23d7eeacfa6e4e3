#pragma once

#include <string>

namespace penvarro::editor {

class EditorImageLoader;

// What the scheme router needs of one editor web view. The editor web view implements it and
// registers itself with EditorSchemeRouter::registerView before it loads the page. Called on
// the main thread only.
class EditorSchemeClient {
public:
    virtual ~EditorSchemeClient() = default;

    // The page scheme has just answered an HTML document of this view with `nonce` written
    // into its inline scripts. The bridge's sender check trusts the page that carries the
    // latest nonce of its view. Called before WebKit sees the answer.
    virtual void recordPageNonce(const std::string& nonce) = 0;

    // The page scheme has just answered one of the page's own files for this view: its load is
    // going on.
    virtual void pageResourceServed() {}

    // This view's image loader (its document, resolver, cache and running loads).
    virtual EditorImageLoader& imageLoader() = 0;
};

} // namespace penvarro::editor
