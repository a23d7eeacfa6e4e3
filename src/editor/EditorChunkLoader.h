#pragma once

#include "editor/SchemeResponse.h"

#include <cstdint>
#include <filesystem>
#include <map>
#include <string>
#include <string_view>

namespace penvarro::editor {

// Serves the editor page and its files (scripts, styles, fonts, source maps) from the resource
// folder "TolvEditor/" under the private scheme "chunk-loader". Every HTML answer gets a fresh
// script nonce, written into its inline script tags and into a Content-Security-Policy header
// that admits, besides the page's own files, only scripts carrying that nonce.
//
// Stateless: one instance serves every editor of the process. EditorSchemeRouter calls
// serveResource on the main thread and answers WebKit at once.
class EditorChunkLoader {
public:
    // The scheme name, "chunk-loader".
    static constexpr std::string_view schemeName = "chunk-loader";
    // The entry URL of the editor page, "chunk-loader://editor/index.html".
    static constexpr std::string_view editorPageURL = "chunk-loader://editor/index.html";
    // The largest page file served (far above the page's own files; a bound on memory).
    static constexpr std::uint64_t maximumFileSize = std::uint64_t{64} << 20;

    // Serves from the installed or built "TolvEditor/" folder (platform::Resources::folder).
    EditorChunkLoader();

    // The folder the files come from.
    const std::filesystem::path& folder() const { return folder_; }

    // Answers one request for `url` (as WebKit hands it over, percent escapes intact):
    // - the path (without one leading "/") names a file of the folder; host, query and fragment
    //   play no part; escapes are not decoded;
    // - an empty path, or a path with a "." or ".." segment: badURL;
    // - no such file, or one that resolves outside the folder: fileDoesNotExist (the file is
    //   opened once and judged by the open descriptor, so swapping it for a link cannot leak);
    // - a file that cannot be read, or one larger than maximumFileSize: cannotOpenFile;
    // - success: HTTP 200 with "Content-Type" (from mimeTypesByExtension), "Content-Length",
    //   "Access-Control-Allow-Origin: *", and for "html" files the nonce-rewritten body, the
    //   "Content-Security-Policy" header and `scriptNonce` set.
    SchemeResponse serveResource(std::string_view url) const;

    // Extension (exact, case-sensitive) -> MIME type; 9 rows.
    static const std::map<std::string, std::string, std::less<>>& mimeTypesByExtension();
    // The MIME type for a path extension; "application/octet-stream" when not in the table.
    static std::string_view mimeTypeForExtension(std::string_view extension);

    // 16 bytes from the system's secure random source in standard Base64 (24 characters).
    static std::string makeNonce();

    // Writes `nonce` into every opening script tag of `html` that has no src attribute:
    // `<script a>` becomes `<script nonce="N" a>`. Invalid UTF-8 becomes U+FFFD.
    static std::string addScriptNonces(std::string_view html, std::string_view nonce);

    // The Content-Security-Policy header value of one HTML answer (12 directives).
    static std::string contentSecurityPolicy(std::string_view nonce);

private:
    std::filesystem::path folder_;
};

} // namespace penvarro::editor
