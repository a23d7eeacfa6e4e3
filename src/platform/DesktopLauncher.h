#pragma once

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/FileURL.h"

typedef struct _GDBusConnection GDBusConnection;

namespace penvarro::platform {

// Hands files to the desktop. No GTK.
class DesktopLauncher {
public:
    // Opens the file with the handler of its content type (the file itself is never executed).
    // Failures are logged; nothing waits for the handler. Main thread.
    static void openWithDefaultApp(const FileURL& url);

    // Whether handing the file to the desktop could run it: a program, script, archive the
    // desktop runs (a jar), or desktop entry by its content type (by name and by content), or a
    // regular file with an execute bit. A link in a document never hands such a file over.
    static bool isProgramFile(const FileURL& url);
    // The content type GIO reads for a local file (by its name and, where that is not enough, by
    // its first bytes); none when it cannot be read.
    static std::optional<std::string> contentTypeOfURI(const std::string& fileURI);
    // The content-type rule of isProgramFile.
    static bool isProgramContentType(const std::string& contentType);

    // Asks the file manager (org.freedesktop.FileManager1.ShowItems on `connection`, the
    // session bus when none) to show the files selected; when that call fails, `openFolder` is
    // given each of their parent folders once, in order (by default: opened with the folder's
    // default application). Failures are logged and change nothing. Main thread.
    using FolderOpener = std::function<void(const FileURL& folder)>;
    static void showItemsInFileManager(const std::vector<FileURL>& urls, GDBusConnection* connection = nullptr,
                                       FolderOpener openFolder = {});
    // Opens a folder with its default application (the file manager). Failures are logged.
    static void openFolder(const FileURL& folder);
};

} // namespace penvarro::platform
