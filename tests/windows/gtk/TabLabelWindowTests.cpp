// The tabs of a real tab group as the user reads them: each shows its document's name in full
// while the tab bar has room, and its tooltip holds the whole name.

#include "RealWindowsTest.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <gtkmm.h>

#include <algorithm>
#include <string>
#include <vector>

#include "platform/gtk/TabGroup.h"
#include "platform/gtk/TabPage.h"
#include "windows/PenvarroWindowController.h"

namespace tabLabelWindowTests {

using namespace penvarro;
using namespace std::chrono_literals;
using model::OpenRequest;
using platform::FileURL;
using test::runMainLoopUntil;
using Preference = OpenRequest::Preference;

namespace {

class TabLabelWindowTest : public test::RealWindowsTest {
protected:
    void open(const std::string& name, Preference preference) {
        OpenRequest r;
        r.urls.push_back(FileURL::fromPath(dir_.write(name, "# " + name + "\n")));
        r.preference = preference;
        route(std::move(r));
    }
};

// The part of a tab that shows its title: the name and its extension, each in a label.
Gtk::Widget* titleOf(platform::gtk::TabPage& page) {
    return page.tabLabel().get_first_child();
}

std::vector<Gtk::Label*> titleLabels(platform::gtk::TabPage& page) {
    std::vector<Gtk::Label*> labels;
    auto* title = titleOf(page);
    for (auto* child = title ? title->get_first_child() : nullptr; child; child = child->get_next_sibling()) {
        if (auto* label = dynamic_cast<Gtk::Label*>(child); label && label->get_visible()) labels.push_back(label);
    }
    return labels;
}

// What a label shows once it has been laid out: its layout's text, or "…" when it is ellipsized.
std::string shownText(Gtk::Label& label) {
    auto* layout = gtk_label_get_layout(label.gobj());
    return pango_layout_is_ellipsized(layout) ? "\u2026" : pango_layout_get_text(layout);
}

std::string shownTitle(platform::gtk::TabPage& page) {
    std::string shown;
    for (auto* label : titleLabels(page)) shown += shownText(*label);
    return shown;
}

bool laidOut(platform::gtk::TabPage& page) {
    auto labels = titleLabels(page);
    return !labels.empty() && std::all_of(labels.begin(), labels.end(), [](Gtk::Label* label) {
        return label->get_mapped() && label->get_width() > 0;
    });
}

// How far the end of a label's text lies from the label's own end, in pixels.
int gapAfterText(Gtk::Label& label) {
    int x = 0;
    int y = 0;
    gtk_label_get_layout_offsets(label.gobj(), &x, &y);
    int width = 0;
    pango_layout_get_pixel_size(gtk_label_get_layout(label.gobj()), &width, nullptr);
    return label.get_width() - (x + width);
}

} // namespace

TEST_F(TabLabelWindowTest, AShortNameSitsRightBesideItsExtension) {
    // Names of a few narrow letters, whose labels are as wide as that many average characters.
    open("Untitled.md", Preference::window);
    auto first = keyWindow("Untitled.md");
    ASSERT_TRUE(first);
    first->group()->window().set_default_size(1300, 900);
    open("illicit.md", Preference::tab);
    const auto pages = first->group()->pages();
    ASSERT_EQ(pages.size(), 2u);
    ASSERT_TRUE(runMainLoopUntil([&] { return laidOut(*pages[0]) && laidOut(*pages[1]); }, 20s));
    for (auto* page : {pages[0].get(), pages[1].get()}) {
        const auto labels = titleLabels(*page);
        ASSERT_EQ(labels.size(), 2u) << shownTitle(*page);
        EXPECT_LE(gapAfterText(*labels[0]), 1) << shownTitle(*page) << ": the name floats apart from its extension";
    }
}

TEST_F(TabLabelWindowTest, TwoTabsInAWideWindowShowTheirNamesInFullWithTheNameAsTooltip) {
    open("a.md", Preference::window);
    auto first = keyWindow("a.md");
    ASSERT_TRUE(first);
    first->group()->window().set_default_size(1300, 900);
    open("b.md", Preference::tab);
    ASSERT_EQ(tabTitles(), (Tabs{{"a.md", "b.md"}}));

    const auto pages = first->group()->pages();
    ASSERT_EQ(pages.size(), 2u);
    // Laid out means allocated on screen: the tab bar shows once the second tab joined.
    ASSERT_TRUE(runMainLoopUntil([&] { return laidOut(*pages[0]) && laidOut(*pages[1]); }, 20s));
    EXPECT_EQ(shownTitle(*pages[0]), "a.md");
    EXPECT_EQ(shownTitle(*pages[1]), "b.md");
    EXPECT_EQ(titleOf(*pages[0])->get_tooltip_text(), "a.md");
    EXPECT_EQ(titleOf(*pages[1])->get_tooltip_text(), "b.md");
}

} // namespace tabLabelWindowTests
