#pragma once

#include <functional>

#include <gtkmm/box.h>
#include <gtkmm/button.h>

namespace penvarro::detail {

// An invisible, focusable widget that takes the keyboard for the placeholder: N and O run the
// two callbacks, Escape is swallowed, everything else goes on. It asks for the focus once, one
// main-loop turn after it first comes on screen (or is updated), never again after that.
class PlaceholderKeyboardView : public Gtk::Widget {
public:
    PlaceholderKeyboardView();
    ~PlaceholderKeyboardView() override;

    void setCallbacks(std::function<void()> onNewDocument, std::function<void()> onOpenDocument);
    // Asks for the focus once per view (see above).
    void requestInitialFocus();
    bool didRequestInitialFocus() const { return didRequestInitialFocus_; }

    // The key handling; true when the key was consumed. Public for tests.
    bool handleKey(unsigned keyval, unsigned state);

private:
    std::function<void()> onNewDocument_;
    std::function<void()> onOpenDocument_;
    bool didRequestInitialFocus_ = false;
    guint focusSource_ = 0;
};

// What an empty window shows: a document icon and two buttons, "New Document" (N) and "Open
// Document" (O), each also a single key through the invisible keyboard view.
class PlaceholderView : public Gtk::Box {
public:
    PlaceholderView(std::function<void()> onNewDocument, std::function<void()> onOpenDocument);

    // Hands new callbacks to the buttons and the keyboard view, then asks for the initial
    // focus (a no-op after the first time).
    void update(std::function<void()> onNewDocument, std::function<void()> onOpenDocument);

    Gtk::Button& newDocumentButton() { return newButton_; }
    Gtk::Button& openDocumentButton() { return openButton_; }
    PlaceholderKeyboardView& keyboardView() { return keyboard_; }

private:
    std::function<void()> onNewDocument_;
    std::function<void()> onOpenDocument_;
    Gtk::Button newButton_;
    Gtk::Button openButton_;
    PlaceholderKeyboardView keyboard_;
};

} // namespace penvarro::detail
