#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>

#include "model/GitFileStatus.h"
#include "platform/FileURL.h"

namespace penvarro::filetree {

// What the sidebar controller uses of the Git status services. The services live with Git,
// above this library; the window state hands the controller a source built over the
// program's registry. Main thread only.
class GitStatusSource {
public:
    // The status service of one folder, shared by everyone who acquired it.
    class Service {
    public:
        virtual ~Service() = default;
        // The folder the service was acquired for; releasing goes by it.
        virtual const platform::FileURL& locationDirectory() const = 0;
        // `listener` is told the files and folders whose status moved each time the service
        // publishes; returns the token that removes it.
        virtual std::uint64_t addStatusChangeListener(std::function<void(const model::GitStatusChange&)> listener) = 0;
        virtual void removeStatusChangeListener(std::uint64_t token) = 0;
        // Starts a new status run because files changed on disk.
        virtual void refreshAfterFileSystemChange() = 0;
        // The published status of a file or the rolled-up status of a folder; nothing when it
        // has none. A row reads it once when it is made and then follows the changes it is told.
        virtual std::optional<model::GitFileStatus> status(const platform::FileURL& url, bool isDirectory) const = 0;
    };

    virtual ~GitStatusSource() = default;

    // The service of `folder` with its use count raised, made when there is none.
    virtual std::shared_ptr<Service> acquire(const platform::FileURL& folder) = 0;
    // Lowers the use count of the service of `folder`; at zero it stops.
    virtual void release(const platform::FileURL& folder) = 0;
};

} // namespace penvarro::filetree
