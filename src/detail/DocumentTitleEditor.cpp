#include "detail/DocumentTitleEditor.h"

#include <gtkmm/cssprovider.h>
#include <gtkmm/eventcontrollerfocus.h>
#include <gtkmm/eventcontrollerkey.h>
#include <gtkmm/root.h>
#include <gtkmm/window.h>
#include <gtkmm/stylecontext.h>
#include <pangomm/attrlist.h>

#include "platform/Async.h"
#include "platform/Log.h"
#include "platform/MainLoopSource.h"
#include "platform/gtk/WindowKeyboardOwner.h"

namespace penvarro::detail {

namespace {

const platform::Logger& documentTitleEditorLog() {
    static const platform::Logger log{"com.penvarro.app", "DocumentTitleEditor"};
    return log;
}

constexpr const char* kFieldClass = "penvarro-title-field";
constexpr const char* kDarkClass = "dark";

std::string caretRule(const char* selector, bool dark) {
    const auto colour = titleCaretColor(dark);
    return std::string(selector) + " { caret-color: rgb(" + std::to_string(colour.red) + ", " +
           std::to_string(colour.green) + ", " + std::to_string(colour.blue) + "); }\n";
}

// The title's frameless look and its caret colours, once per display.
void installTitleStyle(Gtk::Widget& widget) {
    auto display = widget.get_display();
    if (!display) return;
    static constexpr const char* key = "penvarro-title-style";
    if (g_object_get_data(G_OBJECT(display->gobj()), key)) return;
    std::string css = "text.penvarro-title-field { background: none; border: none; box-shadow: none; "
                      "outline: none; padding: 0; min-height: 0; }\n";
    css += caretRule("text.penvarro-title-field", false);
    css += caretRule("text.penvarro-title-field.dark", true);
    auto provider = Gtk::CssProvider::create();
    provider->load_from_data(css);
    Gtk::StyleContext::add_provider_for_display(display, provider, GTK_STYLE_PROVIDER_PRIORITY_APPLICATION);
    g_object_set_data(G_OBJECT(display->gobj()), key, GINT_TO_POINTER(1));
}

// The focus return's attempts, with the window's keys waiting until the first has given the
// text the caret: keys typed right after Return go to the text, not to a window whose focus
// is nowhere.
std::function<bool()> handingKeysOn(std::function<bool()> attempt, std::shared_ptr<void> handOff) {
    return [attempt = std::move(attempt), handOff = std::move(handOff)]() mutable {
        const bool focused = attempt && attempt();
        handOff.reset();
        return focused;
    };
}

} // namespace

DocumentTitleEditor::DocumentTitleEditor(Callbacks callbacks)
    : Gtk::Box(Gtk::Orientation::VERTICAL), callbacks_(std::move(callbacks)) {
    set_hexpand(true);
    set_valign(Gtk::Align::START);
    field_.add_css_class(kFieldClass);
    field_.set_hexpand(true);
    field_.set_margin_start(TitleInsets::leading);
    field_.set_margin_end(TitleInsets::trailing);
    field_.set_margin_top(TitleInsets::top);
    field_.set_margin_bottom(TitleInsets::bottom);
    field_.set_placeholder_text("");
    append(field_);
    applyFont();
    installTitleStyle(*this);
    realized_ = signal_realize().connect([this] { installTitleStyle(*this); });

    // Return and keypad Enter.
    g_signal_connect(field_.gobj(), "activate",
                     G_CALLBACK(+[](GtkText*, gpointer self) { static_cast<DocumentTitleEditor*>(self)->submit(); }),
                     this);
    auto keys = Gtk::EventControllerKey::create();
    keys->signal_key_pressed().connect(
        [this](guint keyval, guint, Gdk::ModifierType) {
            if (keyval != GDK_KEY_Escape) return false;
            cancelEditing();
            return true;
        },
        false);
    field_.add_controller(keys);
    keyController_ = keys;
    auto focus = Gtk::EventControllerFocus::create();
    focus->signal_enter().connect([this] { focusEntered(); });
    focus->signal_leave().connect([this] { focusLeft(); });
    field_.add_controller(focus);
    focusController_ = focus;
}

DocumentTitleEditor::~DocumentTitleEditor() {
    stopListening();
    if (beginEditSource_) g_source_remove(beginEditSource_);
}

void DocumentTitleEditor::stopListening() {
    alive_.reset();
    mappedForEdit_.disconnect();
    if (keyController_) field_.remove_controller(keyController_);
    if (focusController_) field_.remove_controller(focusController_);
    keyController_.reset();
    focusController_.reset();
    realized_.disconnect();
    g_signal_handlers_disconnect_by_data(field_.gobj(), this);
}

// --- The file and the title ---

void DocumentTitleEditor::setFile(const std::optional<platform::FileURL>& url) {
    std::optional<platform::FileURL> standardized;
    if (url && !url->isEmpty()) standardized = url->standardized();
    if (!appeared_) {
        appeared_ = true;
        url_ = standardized;
        handleAppear();
        return;
    }
    if (standardized == url_) return;
    url_ = standardized;
    syncTitleFromFile();
    if (url_) requestEditIfPending(*url_);
}

void DocumentTitleEditor::handleAppear() {
    syncTitleFromFile();
    if (url_) requestEditIfPending(*url_);
}

void DocumentTitleEditor::syncTitleFromFile() {
    showTitle(titleForURL(url_));
}

void DocumentTitleEditor::requestEditIfPending(const platform::FileURL& url) {
    if (callbacks_.hasPendingEdit) {
        // The request stays until the field has the keyboard: the keys typed meanwhile are the
        // title's, and wait for it.
        if (editAskedFor_ == url || !callbacks_.hasPendingEdit(url)) return;
        editAskedFor_ = url;
    } else if (!callbacks_.consumePendingEdit || !callbacks_.consumePendingEdit(url)) {
        return;
    }
    editToken_ = model::UUID::random();
    applyEditToken();
}

void DocumentTitleEditor::applyEditToken() {
    if (!keys_.takeEditToken(editToken_)) return;
    if (beginEditSource_) g_source_remove(beginEditSource_);
    // After the current event and layout: focus the field and select its whole text.
    beginEditSource_ = platform::addIdle(
        "DocumentTitleEditor begin edit",
        [](gpointer data) -> gboolean {
            auto* self = static_cast<DocumentTitleEditor*>(data);
            self->beginEditSource_ = 0;
            self->beginEdit();
            return G_SOURCE_REMOVE;
        },
        this, nullptr, G_PRIORITY_DEFAULT_IDLE);
}

void DocumentTitleEditor::beginEdit() {
    mappedForEdit_.disconnect();
    auto* root = field_.get_root();
    if (root) {
        field_.grab_focus();
        field_.select_region(0, -1);
    }
    if (!editAskedFor_) return;
    if (root && root->get_focus() == &field_) {
        const auto asked = *std::exchange(editAskedFor_, std::nullopt);
        if (callbacks_.consumePendingEdit) callbacks_.consumePendingEdit(asked);
        return;
    }
    // Not in a window, or not on screen yet: the edit begins once the field shows, and its
    // request keeps the window's keys waiting until then.
    mappedForEdit_ = field_.signal_map().connect([this] { beginEdit(); });
}

void DocumentTitleEditor::showTitle(const std::string& title) {
    if (field_.get_text().raw() == title) return;
    field_.set_text(title);
}

void DocumentTitleEditor::setTitleFontPreference(const model::EditorFontPreference& preference) {
    if (fontPreference_ == preference) return;
    fontPreference_ = preference;
    setFamily(titleFontFamily(preference, model::installedFontFamilies(),
                              [](std::string_view stack) { return model::usedFontFamily(stack); }));
}

void DocumentTitleEditor::setFamily(std::optional<std::string> family) {
    if (family == fontFamily_) return;
    fontFamily_ = std::move(family);
    applyFont();
}

void DocumentTitleEditor::applyFont() {
    Pango::FontDescription description;
    if (fontFamily_) description.set_family(*fontFamily_);
    description.set_weight(Pango::Weight::BOLD);
    description.set_absolute_size(titleFontSize * PANGO_SCALE);
    Pango::AttrList attributes;
    auto attribute = Pango::Attribute::create_attr_font_desc(description);
    attributes.insert(attribute);
    field_.set_attributes(attributes);
}

void DocumentTitleEditor::setDark(bool dark) {
    if (dark) {
        field_.add_css_class(kDarkClass);
    } else {
        field_.remove_css_class(kDarkClass);
    }
}

// --- Keys and focus ---

void DocumentTitleEditor::submit() {
    if (!alive_ || !keys_.submit()) return;
    const std::string text = field_.get_text();
    // From Return on, the keys typed wait for the text.
    auto handOff = platform::gtk::beginKeyboardHold(GTK_WIDGET(field_.gobj()), platform::KeyHold::titleField);
    std::weak_ptr<DocumentTitleEditor*> weak = alive_;
    commitTitle(text);
    if (weak.expired()) return;
    endEditing();
    auto attempt = handingKeysOn(callbacks_.focusEditorAttempt, std::move(handOff));
    platform::detach([weak, attempt]() -> platform::Task<void> {
        co_await platform::yieldOnce();
        if (auto self = weak.lock()) (*self)->keys_.settle();
        // Even when the title went with the naming session, the text gets the caret.
        startEditorFocusReturn(attempt);
    });
}

void DocumentTitleEditor::cancelEditing() {
    if (!alive_ || !keys_.cancel()) return;
    std::weak_ptr<DocumentTitleEditor*> weak = alive_;
    cancelTitleEdit();
    if (weak.expired()) return;
    endEditing();
    platform::detach([weak]() -> platform::Task<void> {
        co_await platform::yieldOnce();
        if (auto self = weak.lock()) (*self)->keys_.settle();
    });
}

void DocumentTitleEditor::focusEntered() {
    if (alive_) keys_.beginEditing();
}

void DocumentTitleEditor::focusLeft() {
    // A field that loses the focus because it is being destroyed commits nothing, and is not
    // asked for its window: by then it is half taken apart.
    if (!alive_) return;
    // The window going to the background takes the keyboard focus away but leaves it in the
    // field: the edit goes on when the window comes back, so that commits nothing.
    if (auto* window = dynamic_cast<Gtk::Window*>(field_.get_root()); window && !window->is_active()) return;
    if (!keys_.endEditing()) return;
    const std::string text = field_.get_text();
    commitTitle(text);
}

void DocumentTitleEditor::endEditing() {
    auto* root = field_.get_root();
    if (root && field_.has_focus()) {
        root->unset_focus();
    } else {
        // Nothing will report the end of this edit: it must not commit later.
        keys_.endEditing();
    }
}

// --- Commit, cancel, focus return ---

void DocumentTitleEditor::commitTitle(const std::string& text) {
    const auto result = detail::commitTitle(url_, text, callbacks_.rename);
    using Outcome = TitleCommitResult::Outcome;
    switch (result.outcome) {
    case Outcome::noURL: return;
    case Outcome::unchanged:
        showTitle(result.title);
        if (callbacks_.onCommitCompleted) callbacks_.onCommitCompleted(result.from, result.to);
        return;
    case Outcome::renamed:
        url_ = result.to;
        showTitle(result.title);
        if (callbacks_.onCommitCompleted) callbacks_.onCommitCompleted(result.from, result.to);
        return;
    case Outcome::failed:
        documentTitleEditorLog().error("Renaming the new document failed: {}",
                                       result.error ? result.error->description() : std::string("no rename"));
        if (callbacks_.beep) {
            callbacks_.beep();
        } else {
            field_.error_bell();
        }
        showTitle(result.title);
        return;
    }
}

void DocumentTitleEditor::cancelTitleEdit() {
    if (!url_) return;
    const auto current = *url_;
    showTitle(titleForURL(current));
    std::weak_ptr<DocumentTitleEditor*> weak = alive_;
    if (callbacks_.onCommitCompleted) callbacks_.onCommitCompleted(current, current);
    if (weak.expired()) return;
    returnFocusToEditor();
}

void DocumentTitleEditor::returnFocusToEditor() {
    startEditorFocusReturn(
        handingKeysOn(callbacks_.focusEditorAttempt,
                      platform::gtk::beginKeyboardHold(GTK_WIDGET(field_.gobj()), platform::KeyHold::titleField)));
}

void startEditorFocusReturn(std::function<bool()> attempt) {
    if (!attempt) return;
    platform::detach([attempt = std::move(attempt)]() -> platform::Task<void> {
        for (const auto delay : titleFocusReturnDelays) {
            try {
                if (delay.count() == 0) {
                    co_await platform::yieldOnce();
                } else {
                    co_await platform::sleepFor(delay);
                }
            } catch (const platform::CancelledError&) {
                // An interrupted wait does not stop the attempt after it.
            }
            if (!attempt()) co_return;
        }
    });
}

} // namespace penvarro::detail
