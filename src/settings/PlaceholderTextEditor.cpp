/*
 * Lays a label over a text view and shows it while the buffer is empty and no input method is
 * composing. Buffer and preedit changes both lead to updatePlaceholder; a buffer change also sends
 * the text out, unless setText made it.
 */
#include "settings/PlaceholderTextEditor.h"

namespace penvarro::settings {

PlaceholderTextEditor::PlaceholderTextEditor(const std::string& placeholder) : placeholder_(placeholder) {
    add_css_class("penvarro-placeholder-editor");
    textView_.set_wrap_mode(Gtk::WrapMode::WORD_CHAR);
    textView_.set_accepts_tab(false);
    textView_.set_left_margin(textInset);
    textView_.set_right_margin(textInset);
    textView_.set_top_margin(textInset);
    textView_.set_bottom_margin(textInset);
    scroller_.set_policy(Gtk::PolicyType::NEVER, Gtk::PolicyType::AUTOMATIC);
    scroller_.set_child(textView_);

    placeholder_.add_css_class("dim-label");
    placeholder_.set_halign(Gtk::Align::START);
    placeholder_.set_valign(Gtk::Align::START);
    placeholder_.set_margin_start(textInset);
    placeholder_.set_margin_top(textInset);
    placeholder_.set_wrap(true);
    placeholder_.set_xalign(0);
    // Clicks pass through the hint to the text view beneath.
    placeholder_.set_can_target(false);
    placeholder_.set_can_focus(false);

    overlay_.set_child(scroller_);
    overlay_.add_overlay(placeholder_);
    set_child(overlay_);

    textView_.get_buffer()->signal_changed().connect([this] {
        updatePlaceholder();
        if (!settingText_) textChanged_.emit(text());
    });
    // Connected through the C interface with a bare pointer to this object, so the destructor has
    // to disconnect it.
    preeditHandler_ = g_signal_connect(textView_.gobj(), "preedit-changed", G_CALLBACK(onPreeditChanged), this);
    updatePlaceholder();
}

PlaceholderTextEditor::~PlaceholderTextEditor() {
    if (preeditHandler_) g_signal_handler_disconnect(textView_.gobj(), preeditHandler_);
}

void PlaceholderTextEditor::onPreeditChanged(GtkTextView*, const char* preedit, gpointer self) {
    auto* editor = static_cast<PlaceholderTextEditor*>(self);
    // Text being composed is not yet in the buffer, so the character count alone would leave the
    // hint showing behind it.
    editor->composing_ = preedit && *preedit;
    editor->updatePlaceholder();
}

std::string PlaceholderTextEditor::text() const {
    return textView_.get_buffer()->get_text(false);
}

void PlaceholderTextEditor::setText(const std::string& text) {
    if (this->text() == text) return;
    // Replacing the text raises the change signal inside set_text; the flag silences textChanged_
    // while the hint still updates.
    settingText_ = true;
    textView_.get_buffer()->set_text(text);
    settingText_ = false;
}

void PlaceholderTextEditor::updatePlaceholder() {
    placeholder_.set_visible(textView_.get_buffer()->get_char_count() == 0 && !composing_);
}

} // namespace penvarro::settings
