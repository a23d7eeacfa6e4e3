/*
 * Switches a viewer between its pages. Each show method sets the spinner and the visible page
 * together, so the spinner turns only while the loading page is up.
 */
#include "preview/PreviewViewerStack.h"

#include "preview/PreviewPlaceholderView.h"

namespace penvarro::preview {

PreviewViewerStack::PreviewViewerStack(const std::string& placeholderTitle, const std::string& placeholderIcon) {
    set_hexpand(true);
    set_vexpand(true);
    set_transition_type(Gtk::StackTransitionType::NONE);
    spinner_.set_halign(Gtk::Align::CENTER);
    spinner_.set_valign(Gtk::Align::CENTER);
    spinner_.set_size_request(32, 32);
    add(spinner_, "loading");
    // Managed, so the stack owns the placeholder and this pointer is only for access.
    placeholder_ = Gtk::make_managed<PreviewPlaceholderView>(placeholderTitle, placeholderIcon);
    add(*placeholder_, "failed");
}

PreviewViewerStack::~PreviewViewerStack() = default;

void PreviewViewerStack::addContent(Gtk::Widget& content, const std::string& name) {
    content_ = &content;
    add(content, name);
}

void PreviewViewerStack::showLoading() {
    spinner_.start();
    set_visible_child(spinner_);
}

void PreviewViewerStack::showContent() {
    spinner_.stop();
    // Before addContent() there is nothing to switch to, and the current page stays.
    if (content_) set_visible_child(*content_);
}

void PreviewViewerStack::showFailed(const std::optional<std::string>& description) {
    spinner_.stop();
    if (description) placeholder_->setDescription(*description);
    set_visible_child(*placeholder_);
}

} // namespace penvarro::preview
