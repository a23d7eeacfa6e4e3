#include "settings/FeedbackView.h"

#include <gio/gio.h>

#include "platform/gtk/FileChooser.h"
#include "platform/gtk/NamedMainLoopSlots.h"

namespace penvarro::settings {

namespace {

void installStyle() {
    static bool installed = false;
    if (installed) return;
    auto display = Gdk::Display::get_default();
    if (!display) return;
    installed = true;
    auto css = Gtk::CssProvider::create();
    css->load_from_data(
        ".penvarro-placeholder-editor { border-radius: 6px; border: 1px solid alpha(currentColor, 0.25); }\n"
        ".penvarro-placeholder-editor textview, .penvarro-placeholder-editor textview text "
        "{ background: transparent; }\n"
        ".penvarro-placeholder-editor scrolledwindow { background: alpha(@theme_base_color, 0.7); }\n"
        ".penvarro-drop-zone { border-radius: 8px; border: 1.5px dashed alpha(currentColor, 0.35);"
        " background: alpha(@theme_bg_color, 0.35); }\n"
        ".penvarro-drop-zone.drop-targeted { border-color: @accent_color; background: alpha(@theme_bg_color, 0.72); "
        "}\n");
    Gtk::StyleContext::add_provider_for_display(display, css, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
}

Gtk::Label* makeLabel(const std::string& text, std::initializer_list<const char*> classes) {
    auto* label = Gtk::make_managed<Gtk::Label>(text);
    label->set_xalign(0);
    for (const char* css : classes) label->add_css_class(css);
    return label;
}

Gtk::Box* vertical(int spacing) {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::VERTICAL, spacing);
    box->set_halign(Gtk::Align::FILL);
    return box;
}

// An icon of the theme by its name (Gtk::Image's string constructor takes a file name).
Gtk::Image* themeIcon(const char* name) {
    auto* image = Gtk::make_managed<Gtk::Image>();
    image->set_from_icon_name(name);
    return image;
}

Gtk::Widget* iconAndLabel(const char* icon, const std::string& text) {
    auto* box = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 6);
    box->append(*themeIcon(icon));
    box->append(*Gtk::make_managed<Gtk::Label>(text));
    return box;
}

} // namespace

FeedbackView::FeedbackView(FeedbackFormModel& model, std::function<void()> onCancel)
    : Gtk::Box(Gtk::Orientation::VERTICAL, 20), model_(model), onCancel_(std::move(onCancel)),
      message_("Share an idea, a problem, or anything else\u2026") {
    installStyle();
    set_margin(28);
    set_size_request(formWidth - 2 * 28, -1);

    auto* header = vertical(6);
    header->append(*makeLabel("Share Feedback", {"title-1"}));
    header->append(*makeLabel("Share an idea or report a problem", {"title-3", "dim-label"}));
    append(*header);

    auto* message = vertical(8);
    message->append(*makeLabel("Message", {"heading"}));
    message_.set_size_request(-1, 150);
    message->append(message_);
    append(*message);

    auto* email = vertical(8);
    auto* emailTitle = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
    emailTitle->append(*makeLabel("Email", {"heading"}));
    emailTitle->append(*makeLabel("Optional", {"heading", "dim-label"}));
    email->append(*emailTitle);
    email_.set_placeholder_text("name@example.com");
    email_.set_input_purpose(Gtk::InputPurpose::EMAIL);
    email_.set_activates_default(true);
    email->append(email_);
    email->append(*makeLabel("Add your email if you'd like a reply.", {"caption", "dim-label"}));
    append(*email);

    auto* screenshots = vertical(10);
    auto* attachRow = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 12);
    attach_.set_child(*iconAndLabel("mail-attachment-symbolic", "Attach Screenshots"));
    attachRow->append(attach_);
    count_.add_css_class("dim-label");
    attachRow->append(count_);
    screenshots->append(*attachRow);
    dropZone_.add_css_class("penvarro-drop-zone");
    dropZone_.set_size_request(-1, 54);
    auto* dropIcon = themeIcon("image-x-generic-symbolic");
    dropIcon->add_css_class("dim-label");
    dropIcon->set_margin_start(20);
    dropZone_.append(*dropIcon);
    auto* dropText = makeLabel("Drop PNG, JPEG, HEIC, or TIFF screenshots here", {"dim-label"});
    dropText->set_hexpand(true);
    dropText->set_margin_end(20);
    dropZone_.append(*dropText);
    screenshots->append(dropZone_);
    screenshots->append(attachments_);
    append(*screenshots);

    // A grid, not a box: a box beside a wrapping label misjudges the label's one-line height.
    auto* privacy = Gtk::make_managed<Gtk::Grid>();
    privacy->set_column_spacing(10);
    auto* shield = themeIcon("security-medium-symbolic");
    shield->set_valign(Gtk::Align::START);
    shield->add_css_class("dim-label");
    privacy->attach(*shield, 0, 0);
    auto* note = makeLabel("Sends your message, optional email, and screenshots. Document contents are never included.",
                           {"dim-label"});
    note->set_wrap(true);
    note->set_hexpand(true);
    privacy->attach(*note, 1, 0);
    append(*privacy);

    status_.set_xalign(0);
    status_.set_wrap(true);
    status_.add_css_class("caption");
    status_.add_css_class("dim-label");
    append(status_);

    auto* buttons = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
    buttons->set_halign(Gtk::Align::END);
    send_.set_child(*iconAndLabel("mail-send-symbolic", "Send Feedback"));
    send_.add_css_class("suggested-action");
    buttons->append(cancel_);
    buttons->append(send_);
    append(*buttons);

    message_.signalTextChanged().connect([this](const std::string& text) { model_.setMessage(text); });
    email_.signal_changed().connect([this] { model_.setEmail(email_.get_text()); });
    attach_.signal_clicked().connect([this] { chooseScreenshots(); });
    cancel_.signal_clicked().connect([this] {
        if (onCancel_) onCancel_();
    });
    send_.signal_clicked().connect([this] { model_.startSending(); });

    auto drop = Gtk::DropTarget::create(GDK_TYPE_FILE_LIST, Gdk::DragAction::COPY);
    dropConnections_[0] = drop->signal_enter().connect(
        [this](double, double) {
            dropZone_.add_css_class("drop-targeted");
            return Gdk::DragAction::COPY;
        },
        false);
    dropConnections_[1] = drop->signal_leave().connect([this] { dropZone_.remove_css_class("drop-targeted"); });
    dropConnections_[2] = drop->signal_drop().connect(
        [this](const Glib::ValueBase& value, double, double) {
            dropZone_.remove_css_class("drop-targeted");
            std::vector<std::filesystem::path> files;
            const GValue* gvalue = value.gobj();
            if (G_VALUE_HOLDS(gvalue, GDK_TYPE_FILE_LIST)) {
                for (auto* item = static_cast<GSList*>(g_value_get_boxed(gvalue)); item; item = item->next) {
                    if (char* path = g_file_get_path(G_FILE(item->data))) {
                        files.emplace_back(path);
                        g_free(path);
                    }
                }
            }
            dropFiles(std::move(files));
            return true;
        },
        false);
    dropZone_.add_controller(drop);

    model_.setOnChange([this] { refresh(); });
    message_.setText(model_.draft().message);
    email_.set_text(model_.draft().email);
    refresh();
}

FeedbackView::~FeedbackView() {
    // The drop target reports a leave while the drop zone is being taken down.
    for (auto& connection : dropConnections_) connection.disconnect();
    model_.setOnChange({});
    for (const auto& chooser : choosers_) chooser.cancel();
}

void FeedbackView::dropFiles(std::vector<std::filesystem::path> files) {
    // Only as many as can still be kept are handed on; the model reads them one by one.
    const auto kept = model_.draft().attachments.size();
    const auto room = kept >= FeedbackFormModel::maximumAttachments ? 0 : FeedbackFormModel::maximumAttachments - kept;
    if (room == 0 || files.empty()) return;
    model_.startAddingAttachments(std::move(files));
}

void FeedbackView::chooseScreenshots() {
    std::erase_if(choosers_, [](const platform::DetachedTask& task) { return task.isFinished(); });
    auto* parent = dynamic_cast<Gtk::Window*>(get_root());
    auto choose = [this, parent]() -> platform::Task<void> {
        platform::gtk::OpenChooserRequest request;
        request.title = "Attach Screenshots";
        request.acceptLabel = "Attach";
        request.allowsMultipleSelection = true;
        request.fileTypes = {{"Images", {"image/*"}}};
        auto chosen = co_await platform::gtk::runOpenChooser(parent, request);
        if (!chosen.empty()) model_.startAddingAttachments(std::move(chosen));
    };
    choosers_.push_back(platform::detach(std::move(choose)));
}

void FeedbackView::refresh() {
    message_.setText(model_.draft().message);
    if (std::string(email_.get_text()) != model_.draft().email) email_.set_text(model_.draft().email);
    count_.set_text(model_.countText());
    send_.set_sensitive(model_.canSend());
    const auto& status = model_.statusMessage();
    status_.set_visible(status.has_value());
    status_.set_text(status ? *status : "");
    rebuildAttachmentList();
}

void FeedbackView::rebuildAttachmentList() {
    std::vector<model::UUID> ids;
    for (const auto& attachment : model_.draft().attachments) ids.push_back(attachment.id);
    if (ids == listed_) return;
    listed_ = ids;
    while (auto* child = attachments_.get_first_child()) attachments_.remove(*child);
    for (const auto& attachment : model_.draft().attachments) {
        auto* row = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 8);
        row->add_css_class("caption");
        auto* icon = themeIcon("image-x-generic-symbolic");
        icon->add_css_class("dim-label");
        row->append(*icon);
        auto* name = Gtk::make_managed<Gtk::Label>(attachment.filename);
        name->set_ellipsize(Pango::EllipsizeMode::MIDDLE);
        name->set_single_line_mode(true);
        name->set_xalign(0);
        name->set_hexpand(true);
        row->append(*name);
        auto* remove = Gtk::make_managed<Gtk::Button>();
        remove->set_icon_name("window-close-symbolic");
        remove->set_has_frame(false);
        remove->set_tooltip_text("Remove screenshot");
        // Removed on the next turn: the row, this button with it, is rebuilt by the removal.
        remove->signal_clicked().connect([this, id = attachment.id] {
            platform::gtk::connectIdleOnce("FeedbackView remove attachment",
                                           sigc::track_obj([this, id] { model_.removeAttachment(id); }, *this));
        });
        row->append(*remove);
        attachments_.append(*row);
    }
    attachments_.set_visible(!ids.empty());
}

} // namespace penvarro::settings
