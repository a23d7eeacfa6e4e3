#pragma once

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include <gtkmm/box.h>
#include <gtkmm/text.h>

#include "detail/DocumentTitleRules.h"
#include "model/FontChoices.h"
#include "model/UUID.h"
#include "platform/FileURL.h"

namespace penvarro::detail {

// The large borderless title above the text of a new Markdown document, where the user names
// it: Return renames the file (to a free name, never over another file), Escape keeps the
// name; both end the naming and give the caret back to the text. Leaving the field commits
// too, without moving the focus. The rules live in DocumentTitleRules; this is the GTK field
// around them. Main thread only.
class DocumentTitleEditor : public Gtk::Box {
public:
    struct Callbacks {
        // Whether an edit of this file's title was asked for (clearing the request).
        std::function<bool(const platform::FileURL&)> consumePendingEdit;
        // Whether an edit of this file's title is asked for, the request left in place: it is
        // consumed once the field has the keyboard, and the window's keys wait for the field
        // until then. Unset: the request is consumed as the edit is scheduled.
        std::function<bool(const platform::FileURL&)> hasPendingEdit;
        // The edit ended with the file at `now` (equal to `old` when nothing was renamed).
        std::function<void(const platform::FileURL& old, const platform::FileURL& now)> onCommitCompleted;
        // The window's rename (moves without replacing, reports the relocation, registers undo).
        TitleRenameFunction rename;
        // One attempt to give the editor text the caret; false when there is no editor (the
        // attempts stop).
        std::function<bool()> focusEditorAttempt;
        // The refusal sound (the widget's error bell when empty).
        std::function<void()> beep;
    };

    explicit DocumentTitleEditor(Callbacks callbacks);
    ~DocumentTitleEditor() override;

    // The field's focus, keys and text reach this editor no more; nothing commits from here on.
    // The field can outlive the editor (its parent or the window holds it), so the destructor
    // does this too; the pane does it first when it lets go of the field.
    void stopListening();

    // The shown file. The first file after showing starts like an appearance; a later
    // different file is a file change; both start an edit when one was asked for.
    void setFile(const std::optional<platform::FileURL>& url);
    // The next setFile counts as a new appearance (the pane stopped showing the title).
    void resetAppearance() { appeared_ = false; }
    // The family for a stored prose font, with the installed families asked of fontconfig,
    // only when the preference changed.
    void setTitleFontPreference(const model::EditorFontPreference& preference);
    void setDark(bool dark);

    const std::optional<platform::FileURL>& file() const { return url_; }
    // The family the title uses (none: the bold default font).
    const std::optional<std::string>& fontFamily() const { return fontFamily_; }
    Gtk::Text& field() { return field_; }
    const TitleEditKeys& keys() const { return keys_; }

    // What the field's keys and focus do (the controllers call these; tests too).
    void submit();        // Return / keypad Enter
    void cancelEditing(); // Escape
    void focusEntered();
    void focusLeft();

    // Commit and cancel of the title itself.
    void commitTitle(const std::string& text);
    void cancelTitleEdit();
    // Up to three attempts after 0, 50 and 150 ms; stops at the first without an editor.
    void returnFocusToEditor();

private:
    void handleAppear();
    void syncTitleFromFile();
    void requestEditIfPending(const platform::FileURL& url);
    void applyEditToken();
    // Gives the field the keyboard with its whole text selected, once it is in a window; then
    // the request for the edit is consumed.
    void beginEdit();
    void showTitle(const std::string& title);
    void endEditing();
    void applyFont();
    void setFamily(std::optional<std::string> family);

    Callbacks callbacks_;
    Gtk::Text field_;
    std::optional<platform::FileURL> url_;
    bool appeared_ = false;
    model::UUID editToken_ = model::UUID::random();
    TitleEditKeys keys_{editToken_};
    std::optional<std::string> fontFamily_;
    std::optional<model::EditorFontPreference> fontPreference_;
    unsigned beginEditSource_ = 0;
    // The edit asked for and not begun yet (its request still in place).
    std::optional<platform::FileURL> editAskedFor_;
    sigc::connection mappedForEdit_;
    Glib::RefPtr<Gtk::EventController> keyController_;
    Glib::RefPtr<Gtk::EventController> focusController_;
    sigc::connection realized_;
    // Tasks and idles hold this weakly: the field may go while they wait.
    std::shared_ptr<DocumentTitleEditor*> alive_ = std::make_shared<DocumentTitleEditor*>(this);
};

// Gives the editor text the caret after a title edit: `attempt` runs after 0, 50 and 150 ms
// and stops the series by answering false (no window or no editor any more).
void startEditorFocusReturn(std::function<bool()> attempt);

} // namespace penvarro::detail
