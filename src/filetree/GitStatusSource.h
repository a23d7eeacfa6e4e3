#pragma once

#include <cstdint>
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
        // Moves whenever the service publishes new status. The read is tracked by the
        // observation facility, so a tracking step that calls it follows the service.
        virtual std::uint64_t statusRevision() const = 0;
        // Starts a new status run because files changed on disk.
        virtual void refreshAfterFileSystemChange() = 0;
        // The published status of a file (an observed read) or the rolled-up status of a
        // folder (not observed: read it after statusRevision moved); nothing when it has none.
        virtual std::optional<model::GitFileStatus> status(const platform::FileURL& url, bool isDirectory) const = 0;
    };

    virtual ~GitStatusSource() = default;

    // The service of `folder` with its use count raised, made when there is none.
    virtual std::shared_ptr<Service> acquire(const platform::FileURL& folder) = 0;
    // Lowers the use count of the service of `folder`; at zero it stops.
    virtual void release(const platform::FileURL& folder) = 0;
};

} // namespace penvarro::filetree
