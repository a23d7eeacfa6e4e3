#include <gtkmm.h>

#include <memory>

namespace {

class MainWindow : public Gtk::ApplicationWindow {
public:
    MainWindow() {
        set_title("Penvarro");
        set_default_size(1100, 760);
    }
};

} // namespace

int main(int argc, char* argv[]) {
    auto app = Gtk::Application::create("com.penvarro.app", Gio::Application::Flags::HANDLES_OPEN);
    auto present = [app] {
        auto windows = app->get_windows();
        if (!windows.empty()) {
            windows.front()->present();
            return;
        }
        auto* window = new MainWindow();
        app->add_window(*window);
        window->signal_hide().connect([window] { delete window; });
        window->present();
    };
    app->signal_activate().connect(present);
    app->signal_open().connect([present](const Gio::Application::type_vec_files&, const Glib::ustring&) {
        present();
    });
    return app->run(argc, argv);
}
