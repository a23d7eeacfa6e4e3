// The tabs of a real tab group as the user reads them: each shows its document's name in full
// while the tab bar has room, and its tooltip holds the whole name.

#include "RealWindowsTest.h"
#include "TestSupport.h"

#include <gtest/gtest.h>
#include <gtkmm.h>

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

// The label of a tab that shows its title.
Gtk::Label* titleLabel(platform::gtk::TabPage& page) {
    for (auto* child = page.tabLabel().get_first_child(); child; child = child->get_next_sibling()) {
        if (auto* label = dynamic_cast<Gtk::Label*>(child)) return label;
    }
    return nullptr;
}

// What the label shows once it has been laid out: its layout's text, or "…" when it is ellipsized.
std::string shownText(Gtk::Label& label) {
    auto* layout = gtk_label_get_layout(label.gobj());
    return pango_layout_is_ellipsized(layout) ? "\u2026" : pango_layout_get_text(layout);
}

} // namespace

TEST_F(TabLabelWindowTest, TwoTabsInAWideWindowShowTheirNamesInFullWithTheNameAsTooltip) {
    open("a.md", Preference::window);
    auto first = keyWindow("a.md");
    ASSERT_TRUE(first);
    first->group()->window().set_default_size(1300, 900);
    open("b.md", Preference::tab);
    ASSERT_EQ(tabTitles(), (Tabs{{"a.md", "b.md"}}));

    std::vector<Gtk::Label*> labels;
    for (const auto& page : first->group()->pages()) labels.push_back(titleLabel(*page));
    ASSERT_EQ(labels.size(), 2u);
    ASSERT_TRUE(labels[0] && labels[1]);
    // Laid out means allocated on screen: the tab bar shows once the second tab joined.
    ASSERT_TRUE(runMainLoopUntil(
        [&] {
            return labels[0]->get_mapped() && labels[1]->get_mapped() && labels[0]->get_width() > 0 &&
                   labels[1]->get_width() > 0;
        },
        20s));
    EXPECT_EQ(shownText(*labels[0]), "a.md");
    EXPECT_EQ(shownText(*labels[1]), "b.md");
    EXPECT_EQ(labels[0]->get_tooltip_text(), "a.md");
    EXPECT_EQ(labels[1]->get_tooltip_text(), "b.md");
}

} // namespace tabLabelWindowTests
