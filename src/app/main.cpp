#include "editor/EditorPool.h"
#include "editor/EditorWebView.h"
#include "editor/EditorWebViewPreferences.h"

#include <gtkmm.h>

#include <memory>

namespace {

using penvarro::editor::EditorPool;
using penvarro::editor::EditorWebView;

// A window holding one editor with an empty document, until the document windows exist.
class MainWindow : public Gtk::ApplicationWindow {
public:
    MainWindow() {
        set_title("Penvarro");
        set_default_size(1100, 760);
        editor_ = EditorPool::shared().acquire();
        editor_->widget()->set_hexpand(true);
        editor_->widget()->set_vexpand(true);
        set_child(*editor_->widget());
        std::weak_ptr<EditorWebView> weak = editor_;
        auto loadEmptyDocument = [weak] {
            auto editor = weak.lock();
            if (!editor) return;
            const std::uint64_t version = editor->contentVersion + 1;
            editor->beginContentLoad(version);
            editor->commitContentLoad("", "Untitled.md", version, {}, [](auto) {});
        };
        if (editor_->isEditorReady()) {
            loadEmptyDocument();
        } else {
            editor_->onEditorReady = loadEmptyDocument;
        }
    }

private:
    std::shared_ptr<EditorWebView> editor_;
};

} // namespace

int main(int argc, char* argv[]) {
    auto app = Gtk::Application::create("com.penvarro.app", Gio::Application::Flags::HANDLES_OPEN);
    app->signal_startup().connect([] {
        // Before the first editor is made.
        EditorWebView::preferencesConfigurator = penvarro::editor::EditorWebViewPreferences::disableNear60FPSRenderingCap;
        EditorPool::shared().warmUp();
    });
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
