/*
 * Checks that menu items built from closures run them when chosen, release their captures with the
 * menu, and appear correctly in the menu model. The tests append items to a menu and then look at
 * it from two sides. The helpers read the Gio menu model for titles and action names, as a popover
 * would, while activation goes by name through the menu's action group. What ran is observed
 * through counters, strings and weak pointers that the closures capture.
 */
#include <gtest/gtest.h>

#include <gio/gio.h>
#include <giomm/init.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "editing/ClosureMenuItem.h"

namespace closureMenuItemTests {

using namespace penvarro;
using editing::ClosureMenu;
using editing::ClosureMenuItem;

namespace {

// The menus are made after the toolkit's C++ bindings are set up, as in the program.
class ClosureMenuItemTest : public ::testing::Test {
protected:
    // Runs once, before the first test of the suite. giomm needs its type registrations in place
    // before it can wrap Gio objects.
    static void SetUpTestSuite() { Gio::init(); }
};

// Chooses an item the way a popover does: through the action group under the menu's prefix.
void choose(const ClosureMenu& menu, const ClosureMenuItem& item) {
    // The group knows its actions by their bare names; the prefix belongs only to the names stored
    // in the model. The null parameter means the action takes no argument.
    g_action_group_activate_action(G_ACTION_GROUP(menu.actions()->gobj()), item.actionName().c_str(), nullptr);
}

// A string attribute of entry `index` of `model`, empty when it has none.
std::string attribute(const Glib::RefPtr<Gio::MenuModel>& model, int index, const char* name) {
    // The lookup gives null when the attribute is missing or is not a string. Otherwise the caller
    // owns a reference, so the text is copied before the unref below.
    auto value = g_menu_model_get_item_attribute_value(model->gobj(), index, name, G_VARIANT_TYPE_STRING);
    if (!value) return {};
    std::string out = g_variant_get_string(value, nullptr);
    g_variant_unref(value);
    return out;
}

// The titles a popover shows for `model`, in order, its sections parted by "-".
std::vector<std::string> titles(const Glib::RefPtr<Gio::MenuModel>& model) {
    std::vector<std::string> out;
    for (int s = 0; s < model->get_n_items(); ++s) {
        auto section = model->get_item_link(s, Gio::MenuModel::Link::SECTION);
        if (!section) continue;
        // The mark goes in before the section's entries are read, so an empty section after the
        // first titles would still show up as an extra "-". That is how the tests notice doubled
        // separators.
        if (!out.empty()) out.emplace_back("-");
        for (int i = 0; i < section->get_n_items(); ++i) out.push_back(attribute(section, i, "label"));
    }
    return out;
}

// The action the entry titled `title` names, in any section of `model`; empty when none is.
std::string actionOf(const Glib::RefPtr<Gio::MenuModel>& model, const std::string& title) {
    for (int s = 0; s < model->get_n_items(); ++s) {
        auto section = model->get_item_link(s, Gio::MenuModel::Link::SECTION);
        if (!section) continue;
        for (int i = 0; i < section->get_n_items(); ++i) {
            // The first match wins, and the result carries the menu's prefix. Submenus are not
            // searched, so their own model has to be passed in.
            if (attribute(section, i, "label") == title) return attribute(section, i, "action");
        }
    }
    return {};
}

TEST_F(ClosureMenuItemTest, EachChoiceRunsTheClosureAgain) {
    ClosureMenu menu;
    int runs = 0;
    auto& item = menu.append("Open", [&] { ++runs; });
    choose(menu, item);
    choose(menu, item);
    choose(menu, item);
    EXPECT_EQ(runs, 3);
}

TEST_F(ClosureMenuItemTest, AClosureWhoseOwnerIsGoneDoesNothing) {
    ClosureMenu menu;
    auto owner = std::make_shared<int>(0);
    std::weak_ptr<int> weak = owner;
    // Capturing the weak pointer keeps the item from prolonging the owner's life; a captured
    // shared pointer would keep the count above zero after the reset below.
    auto& item = menu.append("Copy Link", [weak] {
        if (auto strong = weak.lock()) ++*strong;
    });
    choose(menu, item);
    EXPECT_EQ(*owner, 1);
    owner.reset();
    choose(menu, item); // the owner went away: nothing happens, nothing crashes
    EXPECT_TRUE(weak.expired());
}

TEST_F(ClosureMenuItemTest, AnItemNeverChosenRunsNothingAndItsCapturesGoWithTheMenu) {
    auto capture = std::make_shared<int>(0);
    std::weak_ptr<int> weak = capture;
    {
        ClosureMenu menu;
        menu.append("Open", [capture] { ++*capture; });
        // From here the closure's copy holds the only strong reference, so the weak pointer tells
        // exactly when the closure is destroyed.
        capture.reset();
        EXPECT_FALSE(weak.expired()) << "the item holds its closure";
    }
    EXPECT_TRUE(weak.expired()) << "destroying the menu releases the captures";
}

TEST_F(ClosureMenuItemTest, TheMenuModelNamesTheItemsActionsInSectionsWithoutKeys) {
    ClosureMenu menu("link");
    menu.appendSeparator(); // nothing before the first item
    menu.append(
        "Open", [] {}, "go-next-symbolic");
    menu.append("Open in New Tab", [] {});
    menu.appendSeparator();
    // The second separator in a row must not open an empty section: the titles below have a single
    // "-" and the model has two sections.
    menu.appendSeparator();
    menu.append("Copy Link", [] {});
    EXPECT_EQ(titles(menu.menu()), (std::vector<std::string>{"Open", "Open in New Tab", "-", "Copy Link"}));

    auto model = menu.menu();
    ASSERT_EQ(model->get_n_items(), 2);
    auto first = model->get_item_link(0, Gio::MenuModel::Link::SECTION);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->get_n_items(), 2);
    auto labelValue = g_menu_model_get_item_attribute_value(first->gobj(), 0, "label", G_VARIANT_TYPE_STRING);
    auto actionValue = g_menu_model_get_item_attribute_value(first->gobj(), 0, "action", G_VARIANT_TYPE_STRING);
    // With a null type any attribute type would be returned, so a null result means there is no
    // accelerator at all.
    auto accel = g_menu_model_get_item_attribute_value(first->gobj(), 0, "accel", nullptr);
    ASSERT_TRUE(labelValue && actionValue);
    EXPECT_STREQ(g_variant_get_string(labelValue, nullptr), "Open");
    EXPECT_STREQ(g_variant_get_string(actionValue, nullptr), ("link." + menu.items()[0]->actionName()).c_str());
    EXPECT_EQ(accel, nullptr);
    g_variant_unref(labelValue);
    g_variant_unref(actionValue);
    // items() counts on across sections and leaves separators out, so index 2 is "Copy Link"
    // although it is the first entry of the second section.
    EXPECT_TRUE(
        g_action_group_has_action(G_ACTION_GROUP(menu.actions()->gobj()), menu.items()[2]->actionName().c_str()));
    EXPECT_EQ(actionOf(model, "Copy Link"), "link." + menu.items()[2]->actionName());
    EXPECT_EQ(actionOf(model, "Share"), "");
}

TEST_F(ClosureMenuItemTest, ADisabledItemRunsNothingUntilEnabled) {
    ClosureMenu menu;
    int runs = 0;
    auto& item = menu.append("Open", [&] { ++runs; });
    item.setEnabled(false);
    // The activation still reaches the action group; it is the disabled state that keeps the
    // closure from running, and the choice is not made up for once the item is enabled, as the
    // final count of 1 shows.
    choose(menu, item);
    EXPECT_EQ(runs, 0);
    item.setEnabled(true);
    choose(menu, item);
    EXPECT_EQ(runs, 1);
}

TEST_F(ClosureMenuItemTest, ASubmenusItemsRunFromTheMenusOwnActions) {
    ClosureMenu menu("image");
    std::vector<std::string> runs;
    menu.append("Copy Image", [&] { runs.push_back("image"); });
    // The submenu is linked while still empty and filled afterwards through the returned
    // reference.
    auto& paths = menu.appendSubmenu("Copy Path");
    paths.append("Absolute Path", [&] { runs.push_back("absolute"); });
    paths.append("Relative to Document", [&] { runs.push_back("relative"); });
    menu.appendSeparator();
    menu.append("Delete Image", [&] { runs.push_back("delete"); });
    EXPECT_EQ(titles(menu.menu()), (std::vector<std::string>{"Copy Image", "Copy Path", "-", "Delete Image"}));
    EXPECT_EQ(titles(paths.menu()), (std::vector<std::string>{"Absolute Path", "Relative to Document"}));

    // The submenu sits in the first section; its items name actions of the menu's group.
    auto first = menu.menu()->get_item_link(0, Gio::MenuModel::Link::SECTION);
    ASSERT_TRUE(first);
    ASSERT_EQ(first->get_n_items(), 2);
    auto sub = first->get_item_link(1, Gio::MenuModel::Link::SUBMENU);
    ASSERT_TRUE(sub);
    // Comparing the pointers shows that the link leads to the submenu's own model and not to a
    // copy, which is why entries added after linking are visible.
    EXPECT_EQ(sub->gobj(), G_MENU_MODEL(paths.menu()->gobj()));
    auto second = menu.menu()->get_item_link(1, Gio::MenuModel::Link::SECTION);
    ASSERT_TRUE(second);
    EXPECT_FALSE(second->get_item_link(0, Gio::MenuModel::Link::SUBMENU)) << "Delete Image is an item";
    // The submenu's entry is not counted among the parent's items, so "Delete Image" has index 1
    // here although it is the third title.
    ASSERT_EQ(menu.items().size(), 2u);
    ASSERT_EQ(paths.items().size(), 2u);
    auto* relative = paths.items()[1].get();
    EXPECT_EQ(relative->title(), "Relative to Document");
    // The submenu was given no prefix of its own; its entries use the parent's "image." so that
    // one action group serves both levels.
    EXPECT_EQ(actionOf(sub, "Relative to Document"), "image." + relative->actionName());
    std::set<std::string> names;
    // Parent and submenu share one group, where two equal names would collide and a choice could
    // run the wrong closure. The set drops duplicates, so four names mean four distinct actions.
    for (const auto* item : {menu.items()[0].get(), paths.items()[0].get(), relative, menu.items()[1].get()})
        names.insert(item->actionName());
    EXPECT_EQ(names.size(), 4u) << "every item has its own action";
    EXPECT_TRUE(g_action_group_has_action(G_ACTION_GROUP(menu.actions()->gobj()), relative->actionName().c_str()));
    g_action_group_activate_action(G_ACTION_GROUP(menu.actions()->gobj()), relative->actionName().c_str(), nullptr);
    choose(menu, *menu.items()[1]);
    EXPECT_EQ(runs, (std::vector<std::string>{"relative", "delete"}));
}

} // namespace

} // namespace closureMenuItemTests
