#include "platform/gtk/FadeView.h"

#include <gdkmm/frameclock.h>
#include <gtkmm/settings.h>
#include <gtkmm/widget.h>

#include <algorithm>
#include <cmath>

namespace penvarro::platform::gtk {

namespace {

constexpr const char* kFadeKey = "penvarro-fade";

struct Fade {
    guint tickId = 0;
    gint64 startMicros = -1;
    double from = 0.0;
    double to = 1.0;
    double duration = 0.0;
    bool hiding = false;
    std::function<void()> finished;
};

Fade* fadeOf(Gtk::Widget& view) {
    return static_cast<Fade*>(g_object_get_data(G_OBJECT(view.gobj()), kFadeKey));
}

void stopRunningFade(Gtk::Widget& view) {
    if (Fade* f = fadeOf(view)) {
        if (f->tickId) view.remove_tick_callback(f->tickId);
        // Dropping the data frees the old state; its completion never runs.
        g_object_set_data(G_OBJECT(view.gobj()), kFadeKey, nullptr);
    }
}

double bezier(double t, double p1, double p2) {
    double u = 1.0 - t;
    return 3 * u * u * t * p1 + 3 * u * t * t * p2 + t * t * t;
}

} // namespace

double fadeEaseOut(double progress) {
    if (progress <= 0.0) return 0.0;
    if (progress >= 1.0) return 1.0;
    // Solve x(t) = progress for the curve's parameter, then take y(t).
    double lo = 0.0, hi = 1.0, t = progress;
    for (int i = 0; i < 40; ++i) {
        t = (lo + hi) / 2;
        if (bezier(t, 0.0, 0.58) < progress)
            lo = t;
        else
            hi = t;
    }
    return bezier(t, 0.0, 1.0);
}

bool prefersReducedMotion(const Gtk::Widget& view) {
    auto settings = const_cast<Gtk::Widget&>(view).get_settings();
    return settings && !settings->property_gtk_enable_animations().get_value();
}

void fadeView(Gtk::Widget& view, bool hidden, double durationSeconds, std::function<void()> finished) {
    const double target = hidden ? 0.0 : 1.0;
    stopRunningFade(view);

    // Frames are drawn only for mapped widgets; a hidden widget about to be shown will be
    // mapped when its parent is.
    const bool willDraw = view.get_mapped() || (!hidden && view.get_parent() && view.get_parent()->get_mapped());
    if (prefersReducedMotion(view) || !(durationSeconds > 0.0) || !willDraw) {
        view.set_opacity(target);
        view.set_visible(!hidden);
        if (finished) finished();
        return;
    }

    if (!hidden && !view.get_visible()) {
        // Fade in from transparent.
        view.set_opacity(0.0);
        view.set_visible(true);
    }

    auto* fade = new Fade;
    fade->from = view.get_opacity();
    fade->to = target;
    fade->duration = durationSeconds;
    fade->hiding = hidden;
    fade->finished = std::move(finished);
    g_object_set_data_full(G_OBJECT(view.gobj()), kFadeKey, fade, [](gpointer p) { delete static_cast<Fade*>(p); });

    // The tick callback belongs to the widget: it goes away with it, so the completion below
    // never touches a destroyed view.
    Gtk::Widget* widget = &view;
    fade->tickId = view.add_tick_callback([widget](const Glib::RefPtr<Gdk::FrameClock>& clock) -> bool {
        Fade* f = fadeOf(*widget);
        if (!f) return false;
        gint64 now = clock->get_frame_time();
        if (f->startMicros < 0) f->startMicros = now;
        double progress = std::clamp((now - f->startMicros) / (f->duration * 1e6), 0.0, 1.0);
        widget->set_opacity(f->from + (f->to - f->from) * fadeEaseOut(progress));
        if (progress < 1.0) return true;
        bool hiding = f->hiding;
        auto finished = std::move(f->finished);
        f->tickId = 0;
        g_object_set_data(G_OBJECT(widget->gobj()), kFadeKey, nullptr);
        if (hiding && widget->get_opacity() == 0.0) widget->set_visible(false);
        if (finished) finished();
        return false;
    });
}

} // namespace penvarro::platform::gtk
