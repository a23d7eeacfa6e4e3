/*
 * Decides what a right-click on an image may offer and carries out the copy, replace and delete
 * work. classifyImageReference turns the clicked reference into a context, and imageMenuItems
 * derives the rows' enabled states from it. deleteImage and replaceImage run later on that same
 * context, so both go through rangeStillHolds, which reads the editor's text again, before they
 * touch the stored range. Reading, decoding and scanning of files run in the background, while the
 * editor calls are awaited in the coroutine itself.
 */
#include "editing/ImageContextMenu.h"

#include "platform/DesktopLauncher.h"

#include <cerrno>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <glib.h>

#include <fstream>
#include <iterator>

#include "editing/FindBarState.h"
#include "editing/ImageReferenceScanner.h"
#include "editing/ImageResolver.h"
#include "editing/ImageStore.h"
#include "platform/FileRead.h"
#include "platform/Log.h"
#include "platform/URLHelpers.h"

namespace penvarro::editing {

namespace {

const platform::Logger& imageContextMenuLog() {
    static const platform::Logger log{"com.penvarro.app", "ImageContextMenu"};
    return log;
}

bool startsWithWebScheme(const std::string& path) {
    return g_ascii_strncasecmp(path.c_str(), "http://", 7) == 0 ||
           g_ascii_strncasecmp(path.c_str(), "https://", 8) == 0;
}

platform::FileURL folderURL(const std::string& path) {
    return platform::FileURL(std::filesystem::path(path), true);
}

// `path` strictly below `folder` (both with links resolved).
bool strictlyInside(const std::string& path, const std::string& folder) {
    if (path.size() <= folder.size()) return false;
    // The root already ends in the separator, so the test below would look for a second slash and
    // refuse "/a".
    if (folder == "/") return true;
    // The slash after the prefix keeps sibling names out: for folder "/a/assets", the path
    // "/a/assets2/x.png" has '2' at index 9 and is refused.
    return path.compare(0, folder.size(), folder) == 0 && path[folder.size()] == '/';
}

std::optional<std::string> readWhole(const std::string& path) {
    std::error_code error;
    // This test follows links, so a link to a regular file is accepted. With the error_code
    // overload a missing file gives false and does not throw.
    if (!std::filesystem::is_regular_file(path, error)) return std::nullopt;
    std::ifstream in(path, std::ios::binary);
    if (!in) return std::nullopt;
    std::string data((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    if (in.bad()) return std::nullopt;
    return data;
}

// Reads the editor's text and checks the range; false (logged) when it no longer holds the
// clicked reference or the text cannot be read.
platform::Task<bool> rangeStillHolds(ImageFlowEditor& editor, const ImageMenuContext& context, const char* action) {
    std::string text;
    try {
        auto reading = editor.getEditorText();
        text = co_await std::move(reading);
    } catch (const platform::CancelledError&) {
        // Cancellation goes on to the caller and is not reported as an unreadable text.
        throw;
    } catch (const std::exception& error) {
        imageContextMenuLog().notice("{}: the editor text could not be read ({}); nothing changed", action,
                                     platform::pub(std::string(error.what())));
        co_return false;
    }
    if (!rangeHoldsImageReference(text, context.sourceFrom, context.sourceTo, context.imagePath)) {
        imageContextMenuLog().notice("{}: the image reference is no longer where it was; nothing changed", action);
        co_return false;
    }
    co_return true;
}

} // namespace

ImageMenuContext classifyImageReference(std::string imagePath, std::int64_t sourceFrom, std::int64_t sourceTo,
                                        platform::FileURL documentURL, const PinnedFolders& pins, bool readOnly) {
    ImageMenuContext context;
    context.isWeb = startsWithWebScheme(imagePath);
    context.sourceFrom = sourceFrom;
    context.sourceTo = sourceTo;
    context.readOnly = readOnly;
    if (!context.isWeb) {
        if (auto resolved = resolveImageReference(imagePath, documentURL)) {
            auto pin = findPinnedFolderContaining(documentURL, pins);
            // The boundary is the pinned folder that holds the document, or the document's own
            // folder when there is no pin. Both sides are compared with links resolved, so a link
            // inside the boundary that leads outside leaves imageFileURL empty. For a document
            // /n/a.md without a pin, an image that resolves to /x.png is outside /n and gets no
            // local file.
            const std::string root = resolvedPath(pin ? pin->path() : documentURL.deletingLastPathComponent().path());
            const std::string file = resolvedPath(resolved->path());
            if (file == root || strictlyInside(file, root)) {
                context.imageFileURL = *resolved;
                context.isProgram = platform::DesktopLauncher::isProgramFile(*resolved);
            }
        }
    }
    // The two moves come last because the steps above still read both arguments.
    context.imagePath = std::move(imagePath);
    context.documentURL = std::move(documentURL);
    return context;
}

// The empty entries become separators through their empty title, and the Copy Image Path row has
// no command because it only opens its submenu. Replace and Delete Image depend on readOnly alone,
// so they are offered for web images and unresolved references as well.
std::vector<ImageMenuItem> imageMenuItems(const ImageMenuContext& c) {
    const bool local = c.imageFileURL.has_value();
    using C = ImageMenuCommand;
    return {
        {"Copy Image", local, C::copyImage, {}},
        {"Copy Image Path",
         true,
         std::nullopt,
         {{"Absolute Path", true, C::copyAbsolutePath, {}}, {"Relative to Document", true, C::copyRelativePath, {}}}},
        {},
        {"Replace\u2026", !c.readOnly, C::replace, {}},
        {},
        {"Open with Default App", (local && !c.isProgram) || c.isWeb, C::openWithDefaultApp, {}},
        {"Show in File Manager", local, C::showInFileManager, {}},
        {"Reveal in Sidebar", local, C::revealInSidebar, {}},
        {},
        {"Delete Image", !c.readOnly, C::deleteImage, {}},
    };
}

std::string imageAbsolutePathText(const ImageMenuContext& context) {
    return context.imageFileURL ? context.imageFileURL->path() : context.imagePath;
}

std::string imageRelativePathText(const ImageMenuContext& context) {
    return context.imageFileURL ? ImageStore::markdownPath(*context.imageFileURL, context.documentURL)
                                : context.imagePath;
}

bool rangeHoldsImageReference(const std::string& text, std::int64_t from, std::int64_t to,
                              const std::string& imagePath) {
    // Refuses negative, empty and reversed ranges before the text is cut.
    if (from < 0 || to <= from) return false;
    // A range of 0 to 11 fits "![a](b.png)". After one character is typed in front, the same range
    // starts with that character, the prefix test fails and the reference counts as gone.
    auto piece = textInUtf16Range(text, from, to);
    if (!piece) return false;
    // The range was measured on this text: the same offsets give the same reference.
    return piece->rfind("![", 0) == 0 && piece->back() == ')' && piece->find(imagePath) != std::string::npos;
}

std::vector<platform::FileURL> imageAssetFolders(const platform::FileURL& documentURL, const PinnedFolders& pins) {
    std::vector<platform::FileURL> folders;
    // When the document lies directly in the pinned folder, both entries name the same folder.
    // deleteImage only asks whether one of them holds the file, so the duplicate does no harm.
    if (auto pin = findPinnedFolderContaining(documentURL, pins)) folders.push_back(folderURL(pin->path() + "/assets"));
    folders.push_back(folderURL(documentURL.deletingLastPathComponent().path() + "/assets"));
    return folders;
}

// Removes the reference first and considers the file only after that succeeded. When a later step
// stops, the file stays on disk without this reference, and the text never points to a file this
// call has already trashed. Each test that fails from then on means the file is kept.
platform::Task<void> deleteImage(ImageMenuContext context, ImageFlowTarget target, TrashFile trash,
                                 std::chrono::milliseconds scanTime) {
    if (!target.editor) co_return;
    auto checking = rangeStillHolds(*target.editor, context, "delete");
    if (!co_await std::move(checking)) co_return;
    try {
        // Inserting an empty text over the range deletes the whole image Markdown.
        auto removing = target.editor->insertText("", context.sourceFrom, context.sourceTo);
        co_await std::move(removing);
    } catch (const platform::CancelledError&) {
        throw;
    } catch (const std::exception& error) {
        imageContextMenuLog().error("delete: source removal failed ({}) \u2014 keeping file untouched",
                                    platform::pub(std::string(error.what())));
        co_return;
    }
    if (!context.imageFileURL) {
        imageContextMenuLog().notice("delete: no resolved image URL (HTTP or empty); reference-only");
        co_return;
    }
    const platform::FileURL image = *context.imageFileURL;
    // Only a regular file (not a link, not a folder) strictly inside an assets folder.
    const std::string file = resolvedPath(image.path());
    struct stat info {};
    // lstat looks at the entry itself, so a link is not S_ISREG here even when it leads to a
    // regular file. A failed lstat also counts as not regular.
    const bool regular = ::lstat(image.path().c_str(), &info) == 0 && S_ISREG(info.st_mode);
    bool inAssets = false;
    // The folders are resolved like the file, so an assets folder reached through a link is
    // compared by its real location.
    for (const auto& folder : imageAssetFolders(context.documentURL, target.pins))
        if (strictlyInside(file, resolvedPath(folder.path()))) inAssets = true;
    if (!regular || !inAssets) {
        imageContextMenuLog().notice("delete: external image at {}; reference-only", platform::pub(image.path()));
        co_return;
    }
    const platform::FileURL canonical{std::filesystem::path(file)};
    auto pin = findPinnedFolderContaining(canonical, target.pins);
    const platform::FileURL root = pin ? folderURL(pin->path())
                                       : folderURL(canonical.deletingLastPathComponent().path());
    const std::string excluded = ImageReferenceScanner::canonicalPath(context.documentURL);
    // The deadline is fixed before the job is handed over, so time spent waiting for a background
    // thread counts against scanTime too.
    const auto deadline = ImageReferenceScanner::Clock::now() + scanTime;
    // Captures by value, so the background job shares no variables with this coroutine.
    auto scan = [canonical, root, excluded, deadline] {
        return ImageReferenceScanner::scan(canonical, root, excluded, deadline);
    };
    auto scanning = platform::runInBackground(std::move(scan));
    const auto result = co_await std::move(scanning);
    using Kind = ImageReferenceScanner::ScanResult::Kind;
    if (result.kind == Kind::stillReferenced) {
        imageContextMenuLog().notice("delete: image still referenced by {} other file(s), kept on disk", result.count);
        co_return;
    }
    // An unfinished scan cannot show that the image is unused, so it is treated like a found
    // reference and the file is kept.
    if (result.kind == Kind::timeout) {
        imageContextMenuLog().notice("delete: scan timeout in {}, kept on disk", platform::pub(root.path()));
        co_return;
    }
    if (!trash) co_return;
    auto trashing = trash(image);
    // A returned value is the error's text; an empty optional means that the file went to the
    // Trash.
    auto failed = co_await std::move(trashing);
    if (failed) {
        imageContextMenuLog().error("delete: trash failed {}", platform::pub(*failed));
    } else {
        imageContextMenuLog().notice("delete: trashed {}", platform::pub(image.path()));
    }
}

platform::Task<std::optional<platform::CappedImage>> copiedImagePixels(platform::FileURL image) {
    auto decode = [path = image.path()]() -> platform::CappedImage {
        // Prepared in advance so that each early way out only has to fill in the reason.
        platform::CappedImage refused;
        refused.outcome = platform::DecodeOutcome::refused;
        // O_NONBLOCK keeps the open from hanging on a named pipe that has no writer; the type
        // check follows on the open descriptor.
        const int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NONBLOCK);
        if (fd < 0) {
            refused.reason = g_strerror(errno);
            return refused;
        }
        struct stat info {};
        std::optional<std::string> bytes;
        // Type and size are taken from the descriptor that is read afterwards, so exchanging the
        // file at this path in between has no effect. A file of exactly 67108864 bytes passes, and
        // one byte more is refused. The read gets the same cap because the file can still grow
        // after fstat.
        if (::fstat(fd, &info) != 0 || !S_ISREG(info.st_mode)) {
            refused.reason = "not a regular file";
        } else if (static_cast<std::uint64_t>(info.st_size) > maximumCopiedImageBytes) {
            refused.reason = "larger than " + std::to_string(maximumCopiedImageBytes) + " bytes";
        } else if (auto read = platform::readToEnd(fd, static_cast<std::uint64_t>(info.st_size),
                                                   maximumCopiedImageBytes)) {
            bytes = std::move(*read);
        } else {
            refused.reason = g_strerror(read.error());
        }
        ::close(fd);
        // Reached after the close, so the descriptor is released for refused files as well as for
        // read ones.
        if (!bytes) return refused;
        return platform::decodePictureCappedNow(std::move(*bytes));
    };
    auto decoding = platform::runInBackground(std::move(decode));
    auto decoded = co_await std::move(decoding);
    if (decoded.outcome != platform::DecodeOutcome::decoded) {
        imageContextMenuLog().notice("copy image: the image could not be read for {}: {}", platform::pub(image.path()),
                                     platform::pub(platform::cappedImageFailure(decoded)));
        co_return std::nullopt;
    }
    co_return std::move(decoded);
}

// Reads and stores the chosen file before it looks at the editor's text, because both steps
// suspend and the user can go on typing meanwhile. The window and range checks therefore stand
// directly before the insertion; moved up, they could approve a range that has shifted by the time
// the text is written.
platform::Task<void> replaceImage(ImageMenuContext context, ImageFlowTarget target, platform::FileURL chosen,
                                  std::optional<model::ImageSettings::Snapshot> settings) {
    if (!target.editor) co_return;
    auto read = [path = chosen.path()] { return readWhole(path); };
    auto reading = platform::runInBackground(std::move(read));
    auto data = co_await std::move(reading);
    if (!data) {
        imageContextMenuLog().notice("replace: read failed {}", platform::pub(chosen.path()));
        co_return;
    }
    auto storing = ImageStore::store(std::move(*data), chosen.lastPathComponent(), context.documentURL, target.pins,
                                     settings);
    auto stored = co_await std::move(storing);
    std::string reference;
    if (stored) {
        reference = imageReference(stored->markdownPath);
    } else if (stored.error().kind == ImageStoreError::Kind::skipCopy) {
        // With skipCopy there is no stored copy, and this is not a failure: the reference points
        // to the chosen file where it lies. Other store errors end the command with the text
        // unchanged.
        reference = imageReference(ImageStore::markdownPath(chosen, context.documentURL));
    } else {
        imageContextMenuLog().error("replace save failed: {}", platform::pub(stored.error().description()));
        co_return;
    }
    // The offsets belong to the document that was clicked, and in another document they would mark
    // unrelated text.
    if (!target.stillShowsDocument()) {
        imageContextMenuLog().notice("replace: the window shows another document now; nothing changed");
        co_return;
    }
    auto checking = rangeStillHolds(*target.editor, context, "replace");
    if (!co_await std::move(checking)) co_return;
    try {
        auto inserting = target.editor->insertText(reference, context.sourceFrom, context.sourceTo);
        co_await std::move(inserting);
    } catch (const platform::CancelledError&) {
        throw;
    } catch (const std::exception& error) {
        imageContextMenuLog().error("replace: insertion failed ({})", platform::pub(std::string(error.what())));
        co_return;
    }
    // In the skipCopy case stored holds no value, so no line is logged.
    if (stored) imageContextMenuLog().notice("replaced image: {}", platform::pub(stored->absoluteURL.path()));
}

} // namespace penvarro::editing
