/*
 * Turns what a widget currently draws into RGBA bytes that a test can compare with expected
 * colours. The start-up helper has to run before a widget is made; the render helper then
 * snapshots the widget into a render node, lets the renderer of the widget's window draw that node
 * to a texture, and reorders the downloaded bytes into the returned struct. Calls share no state
 * apart from the start-up flag.
 */
#pragma once
// Reading back what a widget draws: its render node, rendered by its window's renderer.

#include <gtk/gtk.h>
#include <gtkmm/init.h>

#include <array>
#include <cstdint>
#include <vector>

namespace penvarro::test {

inline void initGtkOnce() {
    // The first call runs the initialiser and later calls skip it, so each test may call this
    // without tracking who came first.
    static const bool done = [] {
        gtk_init();
        Gtk::init_gtkmm_internals();
        return true;
    }();
    (void)done;
}

// The widget's own drawing as RGBA bytes (width × height × 4, rows top down); empty when it has
// no size or no window.
struct WidgetPixels {
    int width = 0;
    int height = 0;
    std::vector<std::uint8_t> rgba;
    // Rows are packed without padding: in an image 10 wide, (3, 2) starts at byte (2 * 10 + 3) * 4
    // = 92. Alpha is left out. Nothing checks the range, so (x, y) must lie inside a non-empty
    // image.
    std::array<int, 3> at(int x, int y) const {
        const auto* p = &rgba[(static_cast<std::size_t>(y) * width + x) * 4];
        return {p[0], p[1], p[2]};
    }
};

inline WidgetPixels renderWidget(GtkWidget* widget, double offsetY = 0) {
    WidgetPixels pixels;
    const int width = gtk_widget_get_width(widget);
    const int height = gtk_widget_get_height(widget);
    GtkNative* native = gtk_widget_get_native(widget);
    if (width <= 0 || height <= 0 || !native) return pixels;
    GskRenderer* renderer = gtk_native_get_renderer(native);
    GdkPaintable* paintable = gtk_widget_paintable_new(widget);
    GtkSnapshot* snapshot = gtk_snapshot_new();
    // A positive offset moves the drawing up while the viewport keeps the widget's size: with 100,
    // row 0 shows what the widget draws at y = 100.
    graphene_point_t shift = GRAPHENE_POINT_INIT(0, static_cast<float>(-offsetY));
    gtk_snapshot_translate(snapshot, &shift);
    gdk_paintable_snapshot(paintable, snapshot, gdk_paintable_get_intrinsic_width(paintable),
                           gdk_paintable_get_intrinsic_height(paintable));
    GskRenderNode* node = gtk_snapshot_free_to_node(snapshot);
    g_object_unref(paintable);
    // A widget that drew nothing gives a null node, and the caller gets the same empty result as
    // for a widget with no size.
    if (!node) return pixels;
    graphene_rect_t viewport = GRAPHENE_RECT_INIT(0, 0, static_cast<float>(width), static_cast<float>(height));
    GdkTexture* texture = gsk_renderer_render_texture(renderer, node, &viewport);
    gsk_render_node_unref(node);
    pixels.width = gdk_texture_get_width(texture);
    pixels.height = gdk_texture_get_height(texture);
    std::vector<std::uint8_t> bgra(static_cast<std::size_t>(pixels.width) * pixels.height * 4);
    gdk_texture_download(texture, bgra.data(), static_cast<gsize>(pixels.width) * 4);
    g_object_unref(texture);
    // Downloads come as cairo's ARGB32 (B, G, R, A in memory on little-endian machines).
    pixels.rgba.resize(bgra.size());
    // The bytes 10 20 30 ff make the value 0xff302010 and are written as 30 20 10 ff. Colours stay
    // premultiplied by alpha, as the download delivers them.
    for (std::size_t i = 0; i < bgra.size(); i += 4) {
        const std::uint32_t value = static_cast<std::uint32_t>(bgra[i]) |
                                    (static_cast<std::uint32_t>(bgra[i + 1]) << 8) |
                                    (static_cast<std::uint32_t>(bgra[i + 2]) << 16) |
                                    (static_cast<std::uint32_t>(bgra[i + 3]) << 24);
        pixels.rgba[i] = static_cast<std::uint8_t>((value >> 16) & 0xff);
        pixels.rgba[i + 1] = static_cast<std::uint8_t>((value >> 8) & 0xff);
        pixels.rgba[i + 2] = static_cast<std::uint8_t>(value & 0xff);
        pixels.rgba[i + 3] = static_cast<std::uint8_t>(value >> 24);
    }
    return pixels;
}

} // namespace penvarro::test
