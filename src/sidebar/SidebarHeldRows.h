#pragma once

#include <gio/gio.h>

namespace penvarro::sidebar {

// A list model showing the items of another, whose changes can be held back and then told to
// the views over it as one change. A list view hears of every change at once: opening a
// thousand folders one by one makes it move, bind and rebuild its row widgets a thousand times,
// where one change covering them all makes each row widget once. While changes are held, the
// model answers its count from before them; nothing reads its items meanwhile (a hold lasts one
// synchronous batch of changes on the main thread).
class SidebarHeldRows {
public:
    // A new model (a full reference) following `source`.
    static GListModel* create(GListModel* source);
    // Holds changes back until as many releases as holds; holds nest.
    static void hold(GListModel* model);
    static void release(GListModel* model);
    // Tells what is held so far, and goes on holding.
    static void flush(GListModel* model);
};

} // namespace penvarro::sidebar
