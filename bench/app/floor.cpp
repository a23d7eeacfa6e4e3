// The least a WebKitGTK editor can cost on this display: a GTK 4 window holding one web view
// whose page is a single focused <textarea>, with the toolkit's and WebKit's defaults (sandbox
// on), drawn on the rendering path the program chooses for this display (no hardware
// acceleration where OpenGL is a software rasteriser). scripts/bench-app runs it beside the real
// program and the native peer, so each figure of the program can be read against what the
// platform itself needs.
//
// Usage: penvarro-floor [file]   (the file's text goes into the text area)
// Prints "Floor editor ready" once the page has loaded. The text starts 72 px down, inside the
// rows the probe watches for typed text.
#include "platform/WebRenderingPolicy.h"
#include "platform/gtk/GLRenderer.h"

#include <webkit/webkit.h>

#include <fstream>
#include <iterator>
#include <string>

namespace {

std::string escaped(const std::string& text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (char c : text) {
        switch (c) {
        case '&': out += "&amp;"; break;
        case '<': out += "&lt;"; break;
        case '>': out += "&gt;"; break;
        default: out += c;
        }
    }
    return out;
}

std::string page(const std::string& text) {
    return "<!doctype html><html><head><meta charset=utf-8><style>"
           "html,body{margin:0;height:100%}"
           "textarea{box-sizing:border-box;width:100%;height:100%;border:0;outline:0;resize:none;"
           "padding:72px 16px 12px;font:14px monospace;background:#fff;color:#000}"
           "</style></head><body><textarea autofocus spellcheck=false>" +
           escaped(text) + "</textarea><script>document.querySelector('textarea').focus()</script></body></html>";
}

void loadChanged(WebKitWebView* view, WebKitLoadEvent event, gpointer) {
    if (event != WEBKIT_LOAD_FINISHED) return;
    gtk_widget_grab_focus(GTK_WIDGET(view));
    g_printerr("Floor editor ready\n");
}

void activate(GtkApplication* app, gpointer data) {
    auto* text = static_cast<std::string*>(data);
    GtkWidget* window = gtk_application_window_new(app);
    gtk_window_set_title(GTK_WINDOW(window), "Floor");
    gtk_window_set_default_size(GTK_WINDOW(window), 1000, 700);
    const auto choice = penvarro::platform::chooseWebRendering(penvarro::platform::gtk::displayGLRenderer());
    g_printerr("[Rendering] %s\n", choice.reason.c_str());
    GtkWidget* view = webkit_web_view_new();
    if (choice.policy == penvarro::platform::WebRenderingPolicy::NoHardwareAcceleration) {
        webkit_settings_set_hardware_acceleration_policy(webkit_web_view_get_settings(WEBKIT_WEB_VIEW(view)),
                                                         WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
    }
    g_signal_connect(view, "load-changed", G_CALLBACK(loadChanged), nullptr);
    gtk_window_set_child(GTK_WINDOW(window), view);
    webkit_web_view_load_html(WEBKIT_WEB_VIEW(view), page(*text).c_str(), "about:blank");
    gtk_window_present(GTK_WINDOW(window));
}

} // namespace

int main(int argc, char** argv) {
    std::string text;
    if (argc > 1) {
        std::ifstream in(argv[1], std::ios::binary);
        text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    }
    GtkApplication* app = gtk_application_new("com.penvarro.floor", G_APPLICATION_NON_UNIQUE);
    g_signal_connect(app, "activate", G_CALLBACK(activate), &text);
    char* args[] = {argv[0], nullptr};
    int status = g_application_run(G_APPLICATION(app), 1, args);
    g_object_unref(app);
    return status;
}
