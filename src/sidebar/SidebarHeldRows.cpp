/*
 * A GObject list model that forwards another model's items and changes, and can merge changes
 * while held. sourceChanged() passes a change on at once when no hold is active; otherwise it
 * widens one recorded range. emitHeld() announces that range, on the last release or on a flush.
 * The range is described by the unchanged items at both ends, so it also covers untouched items
 * lying between two changes.
 */
#include "sidebar/SidebarHeldRows.h"

#include <algorithm>

namespace penvarro::sidebar {

namespace {

struct PenvarroSidebarHeldRows {
    GObject parent;
    GListModel* source;
    gulong changedHandler;
    unsigned holds;
    // While held with changes: the count the views know, the live count, the first position
    // that changed and how many items at the end stayed as they were.
    bool changed;
    guint heldCount;
    guint liveCount;
    guint first;
    guint keptAtEnd;
};

struct PenvarroSidebarHeldRowsClass {
    GObjectClass parent;
};

void heldRowsListModelInit(GListModelInterface* iface);

G_DEFINE_TYPE_WITH_CODE(PenvarroSidebarHeldRows, penvarro_sidebar_held_rows, G_TYPE_OBJECT,
                        G_IMPLEMENT_INTERFACE(G_TYPE_LIST_MODEL, heldRowsListModelInit))

PenvarroSidebarHeldRows* cast(GListModel* model) {
    return G_TYPE_CHECK_INSTANCE_CAST(model, penvarro_sidebar_held_rows_get_type(), PenvarroSidebarHeldRows);
}

GType itemType(GListModel* model) {
    return g_list_model_get_item_type(cast(model)->source);
}

guint itemCount(GListModel* model) {
    auto* self = cast(model);
    // Views must see the old count until they are told of the change, although the source has
    // already moved on.
    return self->changed ? self->heldCount : g_list_model_get_n_items(self->source);
}

gpointer item(GListModel* model, guint position) {
    auto* self = cast(model);
    // With 10 items held, 15 live and 5 kept at the end, position 6 becomes 6 - 5 + 10 = 11 in the
    // source. Positions before `first` need no shift.
    if (self->changed && position >= self->heldCount - self->keptAtEnd) {
        // The unchanged end, where it is now.
        position = position - (self->heldCount - self->keptAtEnd) + (self->liveCount - self->keptAtEnd);
    }
    return g_list_model_get_item(self->source, position);
}

void heldRowsListModelInit(GListModelInterface* iface) {
    iface->get_item_type = itemType;
    iface->get_n_items = itemCount;
    iface->get_item = item;
}

void emitHeld(PenvarroSidebarHeldRows* self) {
    if (!self->changed) return;
    // Cleared before the signal, because views ask for the count and items while handling it and
    // must then get the live ones.
    self->changed = false;
    // Continuing the numbers 10 held, 15 live, first 3 and 5 kept: 2 items are removed and 7 added
    // at position 3. An insertion that was fully undone gives 0 and 0 and is not announced.
    const guint removed = self->heldCount - self->first - self->keptAtEnd;
    const guint added = self->liveCount - self->first - self->keptAtEnd;
    if (removed || added) g_list_model_items_changed(G_LIST_MODEL(self), self->first, removed, added);
}

void sourceChanged(GListModel*, guint position, guint removed, guint added, gpointer data) {
    auto* self = static_cast<PenvarroSidebarHeldRows*>(data);
    if (!self->holds) {
        g_list_model_items_changed(G_LIST_MODEL(self), position, removed, added);
        return;
    }
    if (!self->changed) {
        self->changed = true;
        // The source has already changed when this runs, so the count from before is worked out
        // backwards: 13 items after adding 3 means 10.
        self->liveCount = g_list_model_get_n_items(self->source) - added + removed;
        self->heldCount = self->liveCount;
        self->first = position;
        self->keptAtEnd = self->liveCount - position - removed;
    }
    const guint before = self->liveCount;
    // Both ends can only shrink. After 3 items inserted at position 3 of 10, `first` is 3 and 7
    // are kept; 2 more inserted at 8 of the 13 leave min(7, 13 - 8) = 5 kept.
    self->first = std::min(self->first, position);
    self->keptAtEnd = std::min(self->keptAtEnd, before - position - removed);
    self->liveCount = before - removed + added;
}

void penvarro_sidebar_held_rows_dispose(GObject* object) {
    auto* self = reinterpret_cast<PenvarroSidebarHeldRows*>(object);
    // Dispose may run more than once, so a cleared source marks the work as done. The handler
    // carries a bare `self` and must be disconnected before the object goes away.
    if (self->source) {
        g_signal_handler_disconnect(self->source, self->changedHandler);
        g_clear_object(&self->source);
    }
    G_OBJECT_CLASS(penvarro_sidebar_held_rows_parent_class)->dispose(object);
}

void penvarro_sidebar_held_rows_class_init(PenvarroSidebarHeldRowsClass* klass) {
    G_OBJECT_CLASS(klass)->dispose = penvarro_sidebar_held_rows_dispose;
}

void penvarro_sidebar_held_rows_init(PenvarroSidebarHeldRows*) {}

} // namespace

GListModel* SidebarHeldRows::create(GListModel* source) {
    auto* self = static_cast<PenvarroSidebarHeldRows*>(g_object_new(penvarro_sidebar_held_rows_get_type(), nullptr));
    // The other fields need no setup: GObject zero-fills a new instance, so it starts with no
    // holds and no recorded change.
    self->source = G_LIST_MODEL(g_object_ref(source));
    self->changedHandler = g_signal_connect(source, "items-changed", G_CALLBACK(sourceChanged), self);
    return G_LIST_MODEL(self);
}

void SidebarHeldRows::hold(GListModel* model) {
    ++cast(model)->holds;
}

void SidebarHeldRows::release(GListModel* model) {
    auto* self = cast(model);
    // A release without a hold is ignored, so the unsigned counter cannot wrap, and an inner
    // release of nested holds announces nothing.
    if (!self->holds || --self->holds) return;
    emitHeld(self);
}

void SidebarHeldRows::flush(GListModel* model) {
    // The hold count is untouched, so the next change while held starts a new record from the
    // count just announced.
    emitHeld(cast(model));
}

} // namespace penvarro::sidebar
