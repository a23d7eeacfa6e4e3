#pragma once

#include <gtkmm.h>

#include <string>

namespace penvarro::settings {

// A multi-line plain-text editor that shows a dim hint while it is empty. The hint sits where
// the first typed character goes and hides as soon as there is text or an input method is
// composing. Lines wrap at the editor's width; long text scrolls vertically. Main thread.
class PlaceholderTextEditor : public Gtk::Frame {
public:
    // The inset of the text (and of the hint) from the editor's edges.
    static constexpr int textInset = 10;

    explicit PlaceholderTextEditor(const std::string& placeholder);
    ~PlaceholderTextEditor() override;

    std::string text() const;
    // Replaces the text when it differs (the form emptying its draft); the hint follows.
    void setText(const std::string& text);
    // Emitted with the whole text after every edit.
    sigc::signal<void(const std::string&)>& signalTextChanged() { return textChanged_; }

    bool isPlaceholderShown() const { return placeholder_.get_visible(); }
    Gtk::TextView& textView() { return textView_; }
    Gtk::Label& placeholderLabel() { return placeholder_; }

private:
    static void onPreeditChanged(GtkTextView* view, const char* preedit, gpointer self);
    void updatePlaceholder();

    Gtk::Overlay overlay_;
    Gtk::ScrolledWindow scroller_;
    Gtk::TextView textView_;
    Gtk::Label placeholder_;
    bool composing_ = false;
    bool settingText_ = false;
    sigc::signal<void(const std::string&)> textChanged_;
    gulong preeditHandler_ = 0;
};

} // namespace penvarro::settings
