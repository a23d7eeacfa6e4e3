/*
 * Builds named GLib idle and timeout sources and attaches them to the default main context. Both
 * kinds go through one template, which sets priority and name first, and the once variants wrap
 * their slot so that the source ends after a single run.
 */
#include "platform/gtk/NamedMainLoopSlots.h"

namespace penvarro::platform::gtk {

namespace {

template <class SourceType>
sigc::connection attachNamedSlot(const Glib::RefPtr<SourceType>& source, const char* name,
                                 const sigc::slot<bool()>& slot, int priority) {
    source->set_priority(priority);
    // GLib keeps this pointer and does not copy the text, so a name built in a temporary string
    // would dangle.
    g_source_set_static_name(source->gobj(), name);
    auto connection = source->connect(slot);
    source->attach(Glib::MainContext::get_default());
    return connection;
}

sigc::slot<bool()> once(const sigc::slot<void()>& slot) {
    return [slot] {
        slot();
        // False tells GLib to remove the source.
        return false;
    };
}

} // namespace

sigc::connection connectIdle(const char* name, const sigc::slot<bool()>& slot, int priority) {
    return attachNamedSlot(Glib::IdleSource::create(), name, slot, priority);
}

void connectIdleOnce(const char* name, const sigc::slot<void()>& slot, int priority) {
    connectIdle(name, once(slot), priority);
}

sigc::connection connectTimeout(const char* name, const sigc::slot<bool()>& slot, unsigned intervalMs, int priority) {
    return attachNamedSlot(Glib::TimeoutSource::create(intervalMs), name, slot, priority);
}

void connectTimeoutOnce(const char* name, const sigc::slot<void()>& slot, unsigned intervalMs, int priority) {
    connectTimeout(name, once(slot), intervalMs, priority);
}

} // namespace penvarro::platform::gtk
