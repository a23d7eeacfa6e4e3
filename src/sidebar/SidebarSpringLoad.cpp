/*
 * Keeps at most one main-loop timeout, for the folder under a drag. update starts, keeps or
 * replaces the wait, and cancel drops it. Folder, callback and source id are set and cleared
 * together.
 */
#include "sidebar/SidebarSpringLoad.h"

#include "platform/MainLoopSource.h"

#include <glib.h>

namespace penvarro::sidebar {

SidebarSpringLoad::SidebarSpringLoad(std::chrono::milliseconds delay) : delay_(delay) {}

SidebarSpringLoad::~SidebarSpringLoad() {
    // The timeout holds a bare pointer to this object, so it must not outlive it.
    cancel();
}

void SidebarSpringLoad::update(const std::optional<Row>& row, std::function<void(const platform::FileURL&)> expand) {
    if (!row || !row->isFolder || row->isExpanded) {
        cancel();
        return;
    }
    // Still on the same folder: the running wait goes on.
    if (folder_ && *folder_ == row->url) return;
    cancel();
    folder_ = row->url;
    expand_ = std::move(expand);
    source_ = platform::addTimeout(
        "SidebarSpringLoad open", static_cast<guint>(delay_.count()),
        +[](gpointer data) -> gboolean {
            auto* self = static_cast<SidebarSpringLoad*>(data);
            // Returning G_SOURCE_REMOVE ends this source, so its id is forgotten first. All state
            // is cleared before expand runs, which may then call update or cancel.
            self->source_ = 0;
            auto folder = std::move(self->folder_);
            auto expand = std::move(self->expand_);
            self->folder_.reset();
            self->expand_ = nullptr;
            if (folder && expand) expand(*folder);
            return G_SOURCE_REMOVE;
        },
        this, nullptr, G_PRIORITY_DEFAULT);
}

void SidebarSpringLoad::cancel() {
    if (source_) g_source_remove(source_);
    source_ = 0;
    folder_.reset();
    expand_ = nullptr;
}

} // namespace penvarro::sidebar
