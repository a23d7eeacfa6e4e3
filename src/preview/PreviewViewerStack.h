#pragma once

#include <optional>
#include <string>

#include <gtkmm/spinner.h>
#include <gtkmm/stack.h>

namespace penvarro::preview {

class PreviewPlaceholderView;

// What both file viewers are built on: a stack with a centred progress indicator while the file
// loads ("loading"), the viewer's own content once it shows, and the placeholder ("failed")
// with its fixed title and themed icon when it cannot be shown. Main thread only.
class PreviewViewerStack : public Gtk::Stack {
public:
    const PreviewPlaceholderView& placeholder() const { return *placeholder_; }

protected:
    PreviewViewerStack(const std::string& placeholderTitle, const std::string& placeholderIcon);
    ~PreviewViewerStack() override;

    // The content page, named `name`; added once, right after construction.
    void addContent(Gtk::Widget& content, const std::string& name);
    void showLoading();
    void showContent();
    // The placeholder, with `description` when given (else the one it has).
    void showFailed(const std::optional<std::string>& description);

private:
    Gtk::Spinner spinner_;
    Gtk::Widget* content_ = nullptr;
    PreviewPlaceholderView* placeholder_ = nullptr;
};

} // namespace penvarro::preview
