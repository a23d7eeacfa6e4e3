// Another program holding a picture on the clipboard, for the end-to-end tests of image paste:
//   penvarro_clipboard_owner MIME-TYPE FILE
// offers FILE's bytes as MIME-TYPE on the X clipboard, says "ready" on standard output once it
// owns it, and keeps it until it is ended.

#include <gtk/gtk.h>

#include <cstdio>

int main(int argc, char** argv) {
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s MIME-TYPE FILE\n", argv[0]);
        return 64;
    }
    gtk_init();
    gchar* contents = nullptr;
    gsize length = 0;
    if (!g_file_get_contents(argv[2], &contents, &length, nullptr)) {
        std::fprintf(stderr, "cannot read %s\n", argv[2]);
        return 1;
    }
    GBytes* bytes = g_bytes_new_take(contents, length);
    GdkDisplay* display = gdk_display_get_default();
    GdkContentProvider* provider = gdk_content_provider_new_for_bytes(argv[1], bytes);
    gdk_clipboard_set_content(gdk_display_get_clipboard(display), provider);
    gdk_display_sync(display);
    std::printf("ready\n");
    std::fflush(stdout);
    GMainLoop* loop = g_main_loop_new(nullptr, FALSE);
    g_main_loop_run(loop);
    return 0;
}
