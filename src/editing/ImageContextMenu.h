#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "editing/ImageFlows.h"
#include "editing/PinnedFolders.h"
#include "platform/Async.h"
#include "platform/CappedImageDecode.h"
#include "platform/FileURL.h"

namespace penvarro::editing {

// One right-click on an image of the editor, as the menu sees it: built afresh for every click
// and kept by its items.
struct ImageMenuContext {
    // The link target as the page reports it.
    std::string imagePath;
    // The range of the image's whole Markdown (UTF-16 offsets).
    std::int64_t sourceFrom = 0;
    std::int64_t sourceTo = 0;
    platform::FileURL documentURL;
    // The reference is an http or https address.
    bool isWeb = false;
    // The local file, only when it lies inside the pinned folder that holds the document (else
    // the document's folder).
    std::optional<platform::FileURL> imageFileURL;
    // The local file could run if handed to the desktop (a program, a desktop entry, an execute
    // bit): it is only ever shown in the file manager.
    bool isProgram = false;
    // The editor is read-only: nothing that changes the text.
    bool readOnly = false;
};

// Classifies a clicked reference for the document.
ImageMenuContext classifyImageReference(std::string imagePath, std::int64_t sourceFrom, std::int64_t sourceTo,
                                        platform::FileURL documentURL, const PinnedFolders& pins, bool readOnly);

enum class ImageMenuCommand {
    copyImage,
    copyAbsolutePath,
    copyRelativePath,
    replace,
    openWithDefaultApp,
    showInFileManager,
    revealInSidebar,
    deleteImage,
};

// One row of the image menu: a command, a submenu, or a separator.
struct ImageMenuItem {
    std::string title; // empty for a separator
    bool enabled = true;
    std::optional<ImageMenuCommand> command;
    std::vector<ImageMenuItem> submenu;

    bool isSeparator() const { return title.empty(); }
};

// The menu's ten rows with their enabled states, in order.
std::vector<ImageMenuItem> imageMenuItems(const ImageMenuContext& context);

// What Absolute Path and Relative to Document copy.
std::string imageAbsolutePathText(const ImageMenuContext& context);
std::string imageRelativePathText(const ImageMenuContext& context);

// True when `text`'s UTF-16 range `from`..`to` still holds an image reference to `imagePath`.
bool rangeHoldsImageReference(const std::string& text, std::int64_t from, std::int64_t to,
                              const std::string& imagePath);

// Moves a file to the Trash; the error's text, or none when it went. Main thread.
using TrashFile = std::function<platform::Task<std::optional<std::string>>(platform::FileURL)>;

// The assets folders whose images Delete may trash: "assets" in the pinned folder that holds
// the document, then "assets" beside the document.
std::vector<platform::FileURL> imageAssetFolders(const platform::FileURL& documentURL, const PinnedFolders& pins);

// The largest image file Copy Image reads.
inline constexpr std::uint64_t maximumCopiedImageBytes = 64u * 1024u * 1024u;

// What Copy Image puts on the clipboard: the pixels a decoder process made of the file under its
// memory cap (platform::decodePictureCappedNow), never the file's bytes, so nothing of it is
// decoded in this process. The file (a regular file of at most maximumCopiedImageBytes) is read
// and decoded off the main thread. None when it cannot be read or the decoder refuses it, logged
// "copy image: the image could not be read for <path>: <why>" and nothing else. Main thread.
platform::Task<std::optional<platform::CappedImage>> copiedImagePixels(platform::FileURL image);

// Delete Image: removes the reference (only while the range still holds it), then trashes the
// file only when it is a regular file strictly inside an assets folder of the document and no
// other Markdown file under its root refers to it (asked within `scanTime`). Main thread.
platform::Task<void> deleteImage(ImageMenuContext context, ImageFlowTarget target, TrashFile trash,
                                 std::chrono::milliseconds scanTime = std::chrono::milliseconds(1500));

// Replace…: stores the chosen file by the image rules and puts a reference to it over the
// range, if the range still holds the image reference by then. Main thread.
platform::Task<void> replaceImage(ImageMenuContext context, ImageFlowTarget target, platform::FileURL chosen,
                                  std::optional<model::ImageSettings::Snapshot> settings = std::nullopt);

} // namespace penvarro::editing
