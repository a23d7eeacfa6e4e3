/*
 * Sorts dropped URIs by content type into work for a window, without carrying any of it out.
 * acceptedDropURIs narrows a drop to local text and image files, while sortDroppedURLs splits a
 * list into images for the shown document and open requests for the rest. Both take the type
 * lookup as a function and treat a missing lookup like an unreadable type. The input order is kept
 * within each resulting list.
 */
#include "windows/WindowDrop.h"

#include <gio/gio.h>

#include <algorithm>
#include <cctype>
#include <filesystem>
#include <system_error>

namespace penvarro::windows {

namespace {

std::string lowerScheme(const std::string& uri) {
    auto colon = uri.find(':');
    if (colon == std::string::npos) return {};
    std::string scheme = uri.substr(0, colon);
    // std::tolower is undefined for negative values, so a char is made unsigned before the call.
    for (char& c : scheme) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return scheme;
}

// Follows the MIME type hierarchy instead of comparing strings, so "text/markdown" can count as
// "text/plain".
bool conformsTo(const std::string& type, const char* supertype) {
    return g_content_type_is_a(type.c_str(), supertype) != FALSE;
}

} // namespace

std::optional<std::string> readDropContentType(const std::string& uri) {
    GFile* file = g_file_new_for_uri(uri.c_str());
    // Runs synchronously on the calling thread. The error is not collected: a null info is the
    // only sign of failure and becomes an empty result.
    GFileInfo* info = g_file_query_info(file, G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE, G_FILE_QUERY_INFO_NONE, nullptr,
                                        nullptr);
    g_object_unref(file);
    if (!info) return std::nullopt;
    std::optional<std::string> type;
    // The string belongs to `info`, so it is copied into `type` before `info` is released.
    if (const char* contentType = g_file_info_get_content_type(info)) type = contentType;
    g_object_unref(info);
    return type;
}

DroppedFileKind droppedFileKind(const std::optional<std::string>& contentType) {
    if (!contentType || contentType->empty()) return DroppedFileKind::other;
    // Text is tested before image, so a type that conforms to both counts as text here, while
    // isImageContentType still says image.
    if (conformsTo(*contentType, "text/plain")) return DroppedFileKind::text;
    if (conformsTo(*contentType, "image/*")) return DroppedFileKind::image;
    return DroppedFileKind::other;
}

bool isImageContentType(const std::optional<std::string>& contentType) {
    return contentType && !contentType->empty() && conformsTo(*contentType, "image/*");
}

std::vector<std::string> acceptedDropURIs(const std::vector<std::string>& uris,
                                          const DropContentTypeReader& contentTypeOf) {
    std::vector<std::string> kept;
    for (const auto& uri : uris) {
        // Tested before the type is read, so no lookup is spent on a URI that names no local file.
        if (!platform::FileURL::fromURLString(uri)) continue; // local files only
        auto type = contentTypeOf ? contentTypeOf(uri) : std::nullopt;
        if (droppedFileKind(type) != DroppedFileKind::other) kept.push_back(uri);
    }
    return kept;
}

WindowDropPlan sortDroppedURLs(const std::vector<std::string>& uris, const WindowDropDestination& target,
                               const DropContentTypeReader& contentTypeOf) {
    WindowDropPlan plan;
    if (uris.empty()) return plan;

    std::vector<std::string> images;
    std::vector<platform::FileURL> others;
    for (const auto& uri : uris) {
        auto type = contentTypeOf ? contentTypeOf(uri) : std::nullopt;
        // The type is judged before the URI's form, so a web URL whose type reads as an image
        // joins the images and not `unopenable`.
        if (isImageContentType(type)) {
            images.push_back(uri);
        } else if (auto url = platform::FileURL::fromURLString(uri)) {
            others.push_back(*url);
        } else {
            plan.unopenable.push_back(uri);
        }
    }

    if (!images.empty()) {
        // Images need both a saved document and a visible editor. If either is missing, all of
        // them are only counted as ignored. With both, an https image, an existing file and a
        // missing file give one remote image, one local image and one ignored.
        if (target.documentURL && target.showsEditor) {
            plan.documentURL = target.documentURL;
            for (const auto& uri : images) {
                auto scheme = lowerScheme(uri);
                if (scheme == "http" || scheme == "https") {
                    plan.remoteImages.push_back(uri);
                    continue;
                }
                // Only existing files reach the insertion.
                auto url = platform::FileURL::fromURLString(uri);
                // With an error code the check does not throw; a path that cannot be examined
                // yields false and counts as ignored.
                std::error_code error;
                if (url && std::filesystem::is_regular_file(url->fsPath(), error)) {
                    plan.localImages.push_back(*url);
                } else {
                    ++plan.ignoredImages;
                }
            }
            // Keeps `documentURL` set only when at least one image is left to insert.
            if (!plan.insertsImages()) plan.documentURL.reset();
        } else {
            plan.ignoredImages = images.size();
        }
    }

    if (!others.empty()) {
        auto request = [&](std::vector<platform::FileURL> urls, model::OpenRequest::Preference preference) {
            model::OpenRequest r;
            r.urls = std::move(urls);
            r.source = model::OpenRequest::Source::dragDrop;
            r.preference = preference;
            r.anchorWindow = target.windowController;
            r.cliWait = false;
            return r;
        };
        // Files a, b and c on an empty untitled window become two requests: a replaces the current
        // document, then b and c open as tabs. On another window, one tab request holds all three.
        if (target.isEmptyUntitled) {
            plan.openRequests.push_back(request({others.front()}, model::OpenRequest::Preference::replaceCurrent));
            // A single file leaves nothing for tabs, so no request with an empty list is made.
            if (others.size() > 1) {
                plan.openRequests.push_back(
                    request({others.begin() + 1, others.end()}, model::OpenRequest::Preference::tab));
            }
        } else {
            plan.openRequests.push_back(request(std::move(others), model::OpenRequest::Preference::tab));
        }
    }
    return plan;
}

} // namespace penvarro::windows
