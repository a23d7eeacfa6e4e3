/*
 * Builds a centred panel for one file from its name alone, then refines the icon and kind line
 * when an asynchronous GIO query answers. The query carries a raw pointer to the view, so the
 * destructor cancels it and the callback checks for cancellation before touching that pointer. The
 * two buttons lead out to the file manager or to an application chooser. The chooser works on its
 * own copy of the URL and hands the chosen application to the launch function, so it can outlast
 * the view.
 */
#include "detail/UnopenableFileView.h"

#include "platform/DesktopLauncher.h"
#include "platform/Log.h"
#include "platform/UTF8.h"
#include "platform/gtk/NamedMainLoopSlots.h"

#include <gio/gio.h>
#include <giomm/file.h>
#include <glibmm/main.h>
#include <gtkmm/appchooserdialog.h>
#include <gtkmm/window.h>

#include <memory>

namespace penvarro::detail {

namespace {

const platform::Logger& unopenableFileViewLog() {
    static const platform::Logger log{"com.penvarro.app", "UnopenableFileView"};
    return log;
}

// The adjacent literals join into one comma-separated list. The callback may read only what is
// requested here, so a new getter there needs its attribute added.
constexpr const char* kQueryAttributes = G_FILE_ATTRIBUTE_STANDARD_ICON "," G_FILE_ATTRIBUTE_STANDARD_CONTENT_TYPE;

// The row and its children are managed: the widget the row is put into owns them, so the caller
// must give it a parent and never delete it.
Gtk::Box* labelledIcon(const char* iconName, const char* title) {
    auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    row->set_halign(Gtk::Align::CENTER);
    auto* icon = Gtk::make_managed<Gtk::Image>();
    icon->set_from_icon_name(iconName);
    row->append(*icon);
    row->append(*Gtk::make_managed<Gtk::Label>(title));
    return row;
}

// Works on UTF-8 characters rather than bytes, so accented letters change too and the result may
// differ in length from the input.
std::string uppercased(std::string text) {
    gchar* upper = g_utf8_strup(text.c_str(), static_cast<gssize>(text.size()));
    std::string result = upper ? upper : text;
    g_free(upper);
    return result;
}

} // namespace

UnopenableFileView::UnopenableFileView(platform::FileURL url)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 24), url_(std::move(url)) {
    set_hexpand(true);
    set_vexpand(true);
    set_valign(Gtk::Align::CENTER);
    set_halign(Gtk::Align::CENTER);
    set_margin(32);

    icon_.set_from_icon_name("application-x-generic");
    icon_.set_pixel_size(96);
    append(icon_);

    auto* texts = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 4);
    name_.set_text(platform::displayName(url_.lastPathComponent()));
    name_.add_css_class("heading");
    // A long name takes at most two lines of about 40 characters, then an ellipsis. WORD_CHAR also
    // breaks inside a word, which a file name without spaces needs.
    name_.set_wrap(true);
    name_.set_wrap_mode(Pango::WrapMode::WORD_CHAR);
    name_.set_lines(2);
    name_.set_ellipsize(Pango::EllipsizeMode::END);
    name_.set_justify(Gtk::Justification::CENTER);
    name_.set_max_width_chars(40);
    // No content type is known yet, so this first text comes from the extension; the query's
    // answer replaces it.
    kind_.set_text(fileKindDescription(url_, std::nullopt));
    kind_.add_css_class("dim-label");
    kind_.set_justify(Gtk::Justification::CENTER);
    texts->append(name_);
    texts->append(kind_);
    append(*texts);

    auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, 10);
    buttons->set_halign(Gtk::Align::CENTER);
    chooseButton_.set_child(*labelledIcon("application-x-executable-symbolic", "Choose App to Open With\u2026"));
    chooseButton_.add_css_class("suggested-action");
    chooseButton_.add_css_class("pill");
    showButton_.set_child(*labelledIcon("folder-symbolic", "Show in File Manager"));
    showButton_.add_css_class("flat");
    showButton_.add_css_class("dim-label");
    chooseButton_.signal_clicked().connect([this] { chooseApplication(*this, url_); });
    showButton_.signal_clicked().connect([this] { platform::DesktopLauncher::showItemsInFileManager({url_}); });
    buttons->append(chooseButton_);
    buttons->append(showButton_);
    append(*buttons);

    // The answer arrives through the main loop, so the callback finds the labels and icon already
    // set up.
    loadInfo();
}

UnopenableFileView::~UnopenableFileView() {
    if (cancellable_) {
        // A query still pending then ends with G_IO_ERROR_CANCELLED, which tells the callback that
        // its view pointer is dead. The unref drops only the view's own reference.
        g_cancellable_cancel(cancellable_);
        g_object_unref(cancellable_);
    }
}

void UnopenableFileView::loadInfo() {
    // Off the main thread: a file on a slow mount must not stall the window.
    cancellable_ = g_cancellable_new();
    GFile* file = g_file_new_for_path(url_.path().c_str());
    g_file_query_info_async(
        file, kQueryAttributes, G_FILE_QUERY_INFO_NONE, G_PRIORITY_DEFAULT, cancellable_,
        +[](GObject* source, GAsyncResult* result, gpointer data) {
            GError* error = nullptr;
            GFileInfo* info = g_file_query_info_finish(G_FILE(source), result, &error);
            // Must come before any use of data, which dangles once the view is destroyed. With an
            // error set there is no info to release.
            if (error && g_error_matches(error, G_IO_ERROR, G_IO_ERROR_CANCELLED)) {
                // The view is gone.
                g_error_free(error);
                return;
            }
            auto* self = static_cast<UnopenableFileView*>(data);
            std::optional<std::string> contentType;
            if (info) {
                if (const char* type = g_file_info_get_content_type(info)) contentType = type;
                // The icon and the type string belong to info: the image takes its own reference
                // and contentType copies the text, so both outlast the unref below.
                if (GIcon* icon = g_file_info_get_icon(info)) {
                    gtk_image_set_from_gicon(self->icon_.gobj(), icon);
                }
                g_object_unref(info);
            }
            if (error) {
                unopenableFileViewLog().info("Could not read the type of {}: {}", platform::priv(self->url_.path()),
                                             platform::pub(std::string(error->message)));
                g_error_free(error);
            }
            // Reached after a failure too; contentType is then empty and the line keeps its
            // extension-based text.
            self->kind_.set_text(fileKindDescription(self->url_, contentType));
        },
        this);
    // The running query holds its own reference to the file.
    g_object_unref(file);
}

std::string UnopenableFileView::fileKindDescription(const platform::FileURL& url,
                                                    const std::optional<std::string>& contentType) {
    // An unknown type (plain bytes) has no useful description: the extension says more.
    if (contentType && !contentType->empty() && !g_content_type_is_unknown(contentType->c_str())) {
        gchar* description = g_content_type_get_description(contentType->c_str());
        std::string text = description ? description : "";
        g_free(description);
        // An empty description falls through to the extension, so the line is never blank.
        if (!text.empty()) return text;
    }
    const std::string extension = url.pathExtension();
    if (!extension.empty()) return uppercased(extension) + " File";
    return "File";
}

void UnopenableFileView::chooseApplication(Gtk::Widget& parent, const platform::FileURL& url) {
    // Null when the parent is in no window; the chooser then opens without a transient parent.
    auto* window = dynamic_cast<Gtk::Window*>(parent.get_root());
    auto file = Gio::File::create_for_path(url.path());
    // Its own window, not a dialog of the document window.
    auto* dialog = window ? new Gtk::AppChooserDialog(file, *window) : new Gtk::AppChooserDialog(file);
    dialog->set_title("Choose Application");
    dialog->set_heading("Choose an application to open this file.");
    dialog->set_modal(false);
    dialog->set_hide_on_close(true);
    // Captures the URL by value, because the view that asked may be gone when the user answers.
    // Every response, cancelling included, ends in the release below, as nothing else owns the
    // dialog.
    dialog->signal_response().connect([dialog, url](int response) {
        if (response == Gtk::ResponseType::OK) {
            if (auto app = dialog->get_app_info()) launchWithApplication(app->gobj(), url);
        }
        dialog->hide();
        // Deleted after the signal has returned.
        platform::gtk::connectIdleOnce("UnopenableFileView dialog release", [dialog] { delete dialog; });
    });
    dialog->show();
}

bool UnopenableFileView::launchWithApplication(GAppInfo* app, const platform::FileURL& url) {
    if (!app) return false;
    GFile* file = g_file_new_for_path(url.path().c_str());
    // The list holds a borrowed pointer: g_list_free releases only the nodes, and the file is
    // unreferenced separately.
    GList* files = g_list_append(nullptr, file);
    GError* error = nullptr;
    const bool launched = g_app_info_launch(app, files, nullptr, &error);
    if (!launched) {
        unopenableFileViewLog().error("Could not open {} with {}: {}", platform::priv(url.path()),
                                      platform::pub(std::string(g_app_info_get_id(app) ? g_app_info_get_id(app) : "?")),
                                      platform::pub(std::string(error ? error->message : "unknown error")));
        if (error) g_error_free(error);
    }
    g_list_free(files);
    g_object_unref(file);
    return launched;
}

} // namespace penvarro::detail
