#include "app/CrashReporting.h"
#include "app/TelemetryService.h"
#include "documents/InterruptedWriteRecovery.h"
#include "editor/EditorPool.h"
#include "editor/EditorWebView.h"
#include "editor/EditorWebViewPreferences.h"
#include "filetree/LocationStore.h"
#include "platform/gtk/ApplicationActivation.h"

#include <gtkmm.h>

#include <memory>

namespace {

using penvarro::editor::EditorPool;
using penvarro::editor::EditorWebView;

// A window holding one editor with an empty document, until the document windows exist. When
// the editor cannot start, a card over it says why and offers a reload.
class MainWindow : public Gtk::ApplicationWindow {
public:
    MainWindow() {
        set_title("Penvarro");
        set_default_size(1100, 760);
        editor_ = EditorPool::shared().acquire();
        editor_->widget()->set_hexpand(true);
        editor_->widget()->set_vexpand(true);
        overlay_.set_child(*editor_->widget());
        buildFailureCard();
        overlay_.add_overlay(failureCard_);
        set_child(overlay_);
        std::weak_ptr<EditorWebView> weak = editor_;
        auto loadEmptyDocument = [this, weak] {
            auto editor = weak.lock();
            if (!editor) return;
            failureCard_.set_visible(false);
            const std::uint64_t version = editor->contentVersion + 1;
            editor->beginContentLoad(version);
            editor->commitContentLoad("", "Untitled.md", version, {}, [](auto) {});
        };
        editor_->onEditorReady = loadEmptyDocument;
        editor_->onReadyTimeout = [this] { showFailure(); };
        if (editor_->isEditorReady()) {
            loadEmptyDocument();
        } else if (editor_->hasGivenUpWaitingForReady()) {
            showFailure();
        }
    }

private:
    void buildFailureCard() {
        failureCard_.set_halign(Gtk::Align::CENTER);
        failureCard_.set_valign(Gtk::Align::CENTER);
        failureCard_.set_spacing(12);
        failureCard_.set_margin(24);
        failureCard_.add_css_class("card");
        failureCard_.add_css_class("osd");
        auto* icon = Gtk::make_managed<Gtk::Image>();
        icon->set_from_icon_name("dialog-warning-symbolic");
        icon->set_pixel_size(48);
        failureTitle_.set_text("Editor failed to initialize");
        failureTitle_.add_css_class("title-3");
        failureReason_.set_wrap(true);
        failureReason_.set_max_width_chars(50);
        failureReason_.set_justify(Gtk::Justification::CENTER);
        failureReason_.set_selectable(true);
        auto* reload = Gtk::make_managed<Gtk::Button>("Reload Editor");
        reload->add_css_class("suggested-action");
        reload->set_halign(Gtk::Align::CENTER);
        reload->signal_clicked().connect([this] { editor_->reloadEditor(); });
        for (Gtk::Widget* w : {static_cast<Gtk::Widget*>(icon), static_cast<Gtk::Widget*>(&failureTitle_),
                               static_cast<Gtk::Widget*>(&failureReason_), static_cast<Gtk::Widget*>(reload)}) {
            w->set_margin_start(24);
            w->set_margin_end(24);
            failureCard_.append(*w);
        }
        failureCard_.set_visible(false);
    }

    void showFailure() {
        const std::string& problem = editor_->pageProblem();
        failureReason_.set_text(problem.empty() ? "The editor page did not report that it is ready." : problem);
        failureCard_.set_visible(true);
    }

    std::shared_ptr<EditorWebView> editor_;
    Gtk::Overlay overlay_;
    Gtk::Box failureCard_{Gtk::Orientation::VERTICAL};
    Gtk::Label failureTitle_;
    Gtk::Label failureReason_;
};

} // namespace

int main(int argc, char* argv[]) {
    // Before anything can crash or leave a breadcrumb; both send nothing unless configured.
    penvarro::app::configureCrashReporting();
    penvarro::app::startTelemetry();
    auto app = Gtk::Application::create("com.penvarro.app", Gio::Application::Flags::HANDLES_OPEN);
    // The program's pinned folders; held here until the application state owns them.
    std::shared_ptr<penvarro::filetree::LocationStore> locationStore;
    app->signal_startup().connect([&locationStore, app] {
        // Files an earlier run was rewriting in place when it ended get their text back.
        penvarro::documents::recoverInterruptedWrites();
        // Before the first editor is made.
        EditorWebView::preferencesConfigurator = penvarro::editor::EditorWebViewPreferences::disableNear60FPSRenderingCap;
        EditorPool::shared().warmUp();
        penvarro::platform::gtk::trackWindowActivity(*app);
        locationStore = penvarro::filetree::LocationStore::create();
        // A first run starts with one pinned folder.
        (void)locationStore->createDefaultLocationIfNeeded();
        penvarro::app::startCrashReportUpload();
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
