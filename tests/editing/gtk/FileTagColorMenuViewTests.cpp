// The tag colour row on real GTK widgets: its dots in menu order, what they say, how they are
// drawn (rendered into an image and read back) and what a click picks.
#include "editing/FileTagColorMenuView.h"

#include "TestSupport.h"

#include <gtest/gtest.h>
#include <gtkmm.h>
#include <gtkmm/init.h>

#include <cairo.h>

#include <cmath>
#include <vector>

namespace fileTagColorMenuViewTests {

using namespace penvarro;
using editing::FileTagColorButton;
using editing::FileTagColorMenuView;

namespace {

class FileTagColorMenuViewTest : public testing::Test {
protected:
    static void SetUpTestSuite() {
        gtk_init();
        Gtk::init_gtkmm_internals();
    }
};

struct Pixel {
    double r, g, b, a;
};

// The dot of `color` in a state, drawn on a 24 × 24 transparent image.
class DrawnDot {
public:
    DrawnDot(const model::FileTagColor& color, bool selected, bool hovered) {
        surface_ = cairo_image_surface_create(CAIRO_FORMAT_ARGB32, 24, 24);
        cairo_t* cr = cairo_create(surface_);
        FileTagColorButton::drawDot(cr, 24, 24, color, selected, hovered);
        cairo_destroy(cr);
        cairo_surface_flush(surface_);
    }
    ~DrawnDot() { cairo_surface_destroy(surface_); }
    DrawnDot(const DrawnDot&) = delete;
    DrawnDot& operator=(const DrawnDot&) = delete;

    Pixel at(int x, int y) const {
        const auto* data = cairo_image_surface_get_data(surface_);
        const int stride = cairo_image_surface_get_stride(surface_);
        std::uint32_t v = *reinterpret_cast<const std::uint32_t*>(data + y * stride + x * 4);
        double a = ((v >> 24) & 0xff) / 255.0;
        auto channel = [&](int shift) { return a > 0 ? ((v >> shift) & 0xff) / 255.0 / a : 0.0; };
        return {channel(16), channel(8), channel(0), a};
    }
    bool isWhite(int x, int y) const {
        auto p = at(x, y);
        return p.a > 0.9 && p.r > 0.9 && p.g > 0.9 && p.b > 0.9;
    }
    bool isColour(int x, int y, const model::FileTagColor& c) const {
        auto p = at(x, y);
        return p.a > 0.9 && std::abs(p.r - c.red) < 0.05 && std::abs(p.g - c.green) < 0.05 &&
               std::abs(p.b - c.blue) < 0.05;
    }
    bool isEmpty(int x, int y) const { return at(x, y).a < 0.05; }

private:
    cairo_surface_t* surface_ = nullptr;
};

} // namespace

TEST_F(FileTagColorMenuViewTest, TheRowHasTheSevenDotsInMenuOrderWithWhatAClickDoes) {
    FileTagColorMenuView row({6, 3});
    int minimumWidth = 0, naturalWidth = 0, minimumBaseline = 0, naturalBaseline = 0;
    row.measure(Gtk::Orientation::HORIZONTAL, -1, minimumWidth, naturalWidth, minimumBaseline, naturalBaseline);
    EXPECT_GE(minimumWidth, FileTagColorMenuView::width);

    // The label each dot picks, left to right.
    std::vector<int> order;
    row.onPick = [&](int label) { order.push_back(label); };
    for (auto* child = row.get_first_child()->get_first_child(); child; child = child->get_next_sibling()) {
        auto* dot = dynamic_cast<FileTagColorButton*>(child);
        ASSERT_NE(dot, nullptr);
        const auto picked = order.size();
        g_signal_emit_by_name(dot->gobj(), "clicked");
        ASSERT_EQ(order.size(), picked + 1);
        EXPECT_EQ(row.buttonForLabel(order.back()), dot);
    }
    EXPECT_EQ(order, (std::vector<int>{6, 7, 5, 2, 4, 3, 1}));
    EXPECT_EQ(row.buttonForLabel(0), nullptr);
    EXPECT_EQ(row.buttonForLabel(8), nullptr);

    for (int label : order) {
        auto* dot = row.buttonForLabel(label);
        const bool selected = label == 6 || label == 3;
        EXPECT_EQ(dot->isTagSelected(), selected) << label;
        const auto name = model::FileTagSet::systemLabelName(label);
        const std::string expected = std::string(selected ? "Remove " : "Add ") + name.value_or("Tag");
        EXPECT_EQ(dot->actionText(), expected);
        EXPECT_EQ(std::string(dot->get_tooltip_text()), expected);
    }

    // Hovering changes the drawing, not what a click does.
    auto* red = row.buttonForLabel(6);
    red->setHovered(true);
    EXPECT_TRUE(red->isHovered());
    EXPECT_EQ(std::string(red->get_tooltip_text()), red->actionText());
    red->setHovered(false);
    EXPECT_FALSE(red->isHovered());

    std::vector<int> picks;
    row.onPick = [&](int label) { picks.push_back(label); };
    g_signal_emit_by_name(row.buttonForLabel(2)->gobj(), "clicked");
    g_signal_emit_by_name(row.buttonForLabel(6)->gobj(), "clicked");
    EXPECT_EQ(picks, (std::vector<int>{2, 6}));
}

// Centre 12,12. A 14-pixel dot reaches 7 from the centre, a hovered one 9.
TEST_F(FileTagColorMenuViewTest, DotsAreDrawnWithTheirStateMarks) {
    const auto blue = *model::FileTagColor::forLabelNumber(4);
    {
        DrawnDot plain(blue, false, false);
        EXPECT_TRUE(plain.isColour(12, 12, blue));
        EXPECT_TRUE(plain.isColour(12, 7, blue));
        EXPECT_TRUE(plain.isEmpty(12, 3)) << "a resting dot is 14 pixels across";
        EXPECT_TRUE(plain.isEmpty(1, 1));
    }
    {
        DrawnDot add(blue, false, true);
        EXPECT_TRUE(add.isColour(12, 4, blue) || add.isColour(11, 4, blue)) << "a hovered dot is 18 pixels across";
        // A plus: white on the centre lines, colour off them.
        EXPECT_TRUE(add.isWhite(12, 8) || add.isWhite(11, 8));
        EXPECT_TRUE(add.isWhite(8, 12) || add.isWhite(8, 11));
        EXPECT_TRUE(add.isColour(8, 8, blue));
    }
    {
        DrawnDot remove(blue, true, true);
        // A cross: white on the diagonals, colour on the centre lines away from the middle.
        EXPECT_TRUE(remove.isWhite(9, 9) || remove.isWhite(8, 8));
        EXPECT_TRUE(remove.isWhite(14, 9) || remove.isWhite(15, 8));
        EXPECT_TRUE(remove.isColour(12, 6, blue));
    }
    {
        DrawnDot checked(blue, true, false);
        // A check: its low point and its right arm white, the top left untouched.
        bool lowWhite = false;
        for (int y = 13; y <= 15 && !lowWhite; ++y)
            for (int x = 10; x <= 12 && !lowWhite; ++x) lowWhite = checked.isWhite(x, y);
        EXPECT_TRUE(lowWhite);
        bool armWhite = false;
        for (int y = 8; y <= 11 && !armWhite; ++y)
            for (int x = 14; x <= 16 && !armWhite; ++x) armWhite = checked.isWhite(x, y);
        EXPECT_TRUE(armWhite);
        EXPECT_TRUE(checked.isColour(9, 8, blue));
    }
}

} // namespace fileTagColorMenuViewTests
