#pragma once

#include <cstddef>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "model/OpenRequest.h"
#include "platform/FileURL.h"

namespace penvarro::windows {

// How files dropped on a document window (or chosen with Insert Image) are sorted: images go
// into the shown document, everything else opens through the window router. Free of widgets;
// the drop target and the content view controller carry the answers out.

// The content type of a URI, or nothing when it cannot be read.
using DropContentTypeReader = std::function<std::optional<std::string>(const std::string& uri)>;

// Reads a content type through GIO (by name and, when needed, by content).
std::optional<std::string> readDropContentType(const std::string& uri);

enum class DroppedFileKind { text, image, other };

// Text when the type is a kind of "text/plain", else image when it is an "image/*" type, else
// other (also when no type could be read).
DroppedFileKind droppedFileKind(const std::optional<std::string>& contentType);
bool isImageContentType(const std::optional<std::string>& contentType);

// What the drop target keeps of a drop: the local file URIs whose type reads as text or image,
// in drop order. Web URLs, folders, dangling links and files of other or unreadable types are
// left out.
std::vector<std::string> acceptedDropURIs(const std::vector<std::string>& uris,
                                          const DropContentTypeReader& contentTypeOf = readDropContentType);

// The window the URIs were dropped on, as the sorting sees it at that moment.
struct WindowDropDestination {
    // The URL of the saved file the window shows; none without a file or for an untitled one.
    std::optional<platform::FileURL> documentURL;
    // The detail pane shows the document in an editor.
    bool showsEditor = false;
    // No file, or an untitled document without text.
    bool isEmptyUntitled = false;
    // The window's controller, the anchor of the open requests.
    std::weak_ptr<model::WindowControllerHandle> windowController;
};

// The work a drop turns into.
struct WindowDropPlan {
    // Images inserted into the document at `documentURL` (local files, then http/https URLs).
    std::vector<platform::FileURL> localImages;
    std::vector<std::string> remoteImages;
    std::optional<platform::FileURL> documentURL;
    // Images left out because the window shows no saved document in an editor.
    std::size_t ignoredImages = 0;
    // Requests for the window router, awaited one after another.
    std::vector<model::OpenRequest> openRequests;
    // Other URIs that name no local file (nothing can open them).
    std::vector<std::string> unopenable;

    bool insertsImages() const { return documentURL && (!localImages.empty() || !remoteImages.empty()); }
};

// Sorts `uris` for `target`: images (readable type conforming to "image/*") into the document,
// others (unreadable types included) as tabs of the window, the first one in place of an empty
// untitled document.
WindowDropPlan sortDroppedURLs(const std::vector<std::string>& uris, const WindowDropDestination& target,
                               const DropContentTypeReader& contentTypeOf = readDropContentType);

} // namespace penvarro::windows
