#include "platform/gtk/TabPage.h"

#include <algorithm>
#include <cctype>

#include <gtkmm.h>

#include "platform/gtk/TabGroup.h"
#include "platform/gtk/TabGroupManager.h"
#include "platform/gtk/TooltipText.h"

namespace penvarro::platform::gtk {

namespace {
constexpr const char* pageKey = "penvarro-tab-page";
// Characters of a name a narrow tab still shows, from both its ends.
constexpr int nameMinimumChars = 8;
// The longest ending after a name's last dot that counts as its extension.
constexpr std::size_t maxExtensionLength = 10;
} // namespace

TabPage::TabPage(TabGroupManager& manager) : manager_(&manager) {
    widget_ = std::make_unique<Gtk::Box>(Gtk::Orientation::VERTICAL);
    widget_->set_hexpand(true);
    widget_->set_vexpand(true);
    g_object_set_data(G_OBJECT(widget_->gobj()), pageKey, this);

    tabLabel_ = std::make_unique<Gtk::Box>(Gtk::Orientation::HORIZONTAL, 4);
    // A notebook gives a tab no more than its minimum width when the tabs share the bar, and an
    // ellipsized label's minimum is a lone "…". The tab expands to its share of the bar (see
    // TabGroup); below that its name keeps a few characters at each end, its extension stays
    // whole beside it, and the bar scrolls rather than shrink the tab further.
    titleBox_ = Gtk::make_managed<Gtk::Box>(Gtk::Orientation::HORIZONTAL);
    titleBox_->set_hexpand(true);
    titleBox_->set_halign(Gtk::Align::CENTER);
    nameLabel_ = Gtk::make_managed<Gtk::Label>();
    nameLabel_->set_ellipsize(Pango::EllipsizeMode::MIDDLE);
    nameLabel_->set_max_width_chars(28);
    // A short name's label may be wider than its text (its width in characters is an average
    // character's): the name keeps to its extension's side rather than float apart from it.
    nameLabel_->set_xalign(1.0F);
    extensionLabel_ = Gtk::make_managed<Gtk::Label>();
    titleBox_->append(*nameLabel_);
    titleBox_->append(*extensionLabel_);
    editedLabel_ = Gtk::make_managed<Gtk::Label>("\u2022");
    setTooltipText(*editedLabel_, "Edited");
    editedLabel_->set_visible(false);
    auto* close = Gtk::make_managed<Gtk::Button>();
    close->set_icon_name("window-close-symbolic");
    close->set_has_frame(false);
    close->set_focus_on_click(false);
    setTooltipText(*close, "Close Tab");
    close->add_css_class("flat");
    close->signal_clicked().connect([this] {
        auto self = shared_from_this();
        if (auto* g = group()) platform::detach(g->closePage(self));
    });
    tabLabel_->append(*titleBox_);
    tabLabel_->append(*editedLabel_);
    tabLabel_->append(*close);
}

TabPage::~TabPage() {
    if (widget_ && widget_->get_parent()) widget_->unparent();
}

void TabPage::setTitle(std::string title) {
    if (title == title_) return;
    title_ = std::move(title);
    refreshLabels();
    if (manager_) manager_->pagesDidChange();
}

void TabPage::setEdited(bool edited) {
    if (edited == edited_) return;
    edited_ = edited;
    refreshLabels();
    if (manager_) manager_->pagesDidChange();
}

TabPage::TitleParts TabPage::titleParts(const std::string& title) {
    const auto dot = title.rfind('.');
    if (dot == std::string::npos || dot == 0 || dot + 1 == title.size() || title.size() - dot - 1 > maxExtensionLength)
        return {title, ""};
    for (auto c : title.substr(dot + 1)) {
        if (!std::isalnum(static_cast<unsigned char>(c))) return {title, ""};
    }
    return {title.substr(0, dot), title.substr(dot)};
}

void TabPage::refreshLabels() {
    auto parts = titleParts(title_);
    // A short name is never widened beyond itself, which would set its extension apart.
    nameLabel_->set_width_chars(std::min(nameMinimumChars, static_cast<int>(g_utf8_strlen(parts.name.c_str(), -1))));
    nameLabel_->set_text(parts.name);
    extensionLabel_->set_text(parts.extension);
    extensionLabel_->set_visible(!parts.extension.empty());
    // The whole name, for a tab whose title is shortened.
    setTooltipText(*titleBox_, title_);
    editedLabel_->set_visible(edited_);
    if (auto* g = group()) g->refreshHeader();
}

Gtk::Widget& TabPage::tabLabel() {
    return *tabLabel_;
}

void TabPage::setHeaderContent(Gtk::Widget* content, Gtk::Box* titleSlot) {
    if (content == headerContent_ && titleSlot == headerTitleSlot_) return;
    auto* old = headerContent_;
    headerContent_ = content;
    headerTitleSlot_ = content ? titleSlot : nullptr;
    auto* g = group();
    // A row taken away leaves whatever header bar showed it.
    if (old && old != content && old->get_parent()) old->unparent();
    if (g) g->refreshHeader();
}

void TabPage::setTabRowLeadingInset(int width) {
    width = std::max(0, width);
    if (width == tabRowLeadingInset_) return;
    tabRowLeadingInset_ = width;
    if (auto* g = group()) g->refreshTabRowInset();
}

TabGroup* TabPage::group() const {
    if (closed_) return nullptr;
    auto* root = widget_->get_root();
    if (!root) return nullptr;
    return TabGroup::fromRoot(root->gobj());
}

TabPage* TabPage::containing(Gtk::Widget& widget) {
    for (GtkWidget* w = widget.gobj(); w; w = gtk_widget_get_parent(w)) {
        if (auto* page = static_cast<TabPage*>(g_object_get_data(G_OBJECT(w), pageKey))) return page;
    }
    return nullptr;
}

} // namespace penvarro::platform::gtk
