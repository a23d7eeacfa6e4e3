#pragma once

#include <optional>
#include <string>

#include "model/FileOpenability.h"
#include "model/UUID.h"
#include "platform/FileURL.h"

namespace penvarro::model {

// The file one window shows. Equal when id and url are equal; a new reload token asks the
// detail pane to load the same file again without changing the item's identity.
class FileItem {
public:
    // For a file: its standardized URL, classified by name alone (never the disk); a name that
    // decides nothing gives textEditor, and the document's read looks at the file itself.
    static FileItem forFile(const platform::FileURL& url);
    // For a file just saved under a new name: always opens in the text editor.
    static FileItem forSavedFile(const platform::FileURL& url);
    // For a file whose openability is already decided (a file that could not be read opens
    // as external).
    static FileItem forFile(const platform::FileURL& url, FileOpenability openability);
    // An untitled document: a fresh UUID as id, no URL.
    static FileItem untitled();

    const std::string& id() const { return id_; }
    const std::optional<platform::FileURL>& url() const { return url_; }
    FileOpenability openability() const { return openability_; }
    const UUID& reloadToken() const { return reloadToken_; }

    // A copy with only the reload token replaced.
    FileItem withNewReloadToken() const;
    // The same item after its file moved to `url`: id and reload token kept, the URL
    // standardized and the openability classified anew by name alone, as forFile does.
    FileItem relocated(const platform::FileURL& url) const;

    bool isUntitled() const { return !url_.has_value(); }
    // Whether the URL's extension, lower-cased, is "html" or "htm".
    bool isHTML() const;

    bool operator==(const FileItem& other) const { return id_ == other.id_ && url_ == other.url_; }

private:
    FileItem(std::string id, std::optional<platform::FileURL> url, FileOpenability openability)
        : id_(std::move(id)), url_(std::move(url)), openability_(openability), reloadToken_(UUID::random()) {}

    std::string id_;
    std::optional<platform::FileURL> url_;
    FileOpenability openability_;
    UUID reloadToken_;
};

} // namespace penvarro::model

template <>
struct std::hash<penvarro::model::FileItem> {
    std::size_t operator()(const penvarro::model::FileItem& item) const {
        std::size_t h = std::hash<std::string>()(item.id());
        if (!item.url()) return h * 31;
        return (h * 31 + 1) * 31 + std::hash<penvarro::platform::FileURL>()(*item.url());
    }
};
