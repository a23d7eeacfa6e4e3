#pragma once

// What the tooltip panel's content shows, read off its widgets: the label first, then the
// shortcut group (the key caps with a "+" between two, then "or" and the second shortcut as one
// text).

#include <gtkmm/label.h>

#include <string>
#include <vector>

#include "settings/KeyCapView.h"
#include "settings/TooltipContent.h"

namespace penvarro::test {

inline Gtk::Label& tooltipLabel(settings::TooltipContent& content) {
    return *dynamic_cast<Gtk::Label*>(content.get_first_child());
}

inline std::string tooltipLabelText(settings::TooltipContent& content) {
    return tooltipLabel(content).get_text();
}

inline std::vector<std::string> tooltipKeyCaps(settings::TooltipContent& content) {
    std::vector<std::string> caps;
    for (auto* child = content.get_last_child()->get_first_child(); child; child = child->get_next_sibling()) {
        if (auto* cap = dynamic_cast<settings::KeyCapView*>(child)) caps.push_back(cap->get_text());
    }
    return caps;
}

// The "+" between the caps.
inline std::size_t tooltipCapJoiners(settings::TooltipContent& content) {
    std::size_t joiners = 0;
    for (auto* child = content.get_last_child()->get_first_child(); child; child = child->get_next_sibling()) {
        auto* label = dynamic_cast<Gtk::Label*>(child);
        if (label && child->has_css_class("penvarro-key-joiner") && label->get_text() == "+") ++joiners;
    }
    return joiners;
}

inline std::vector<std::string> tooltipAlternativeTexts(settings::TooltipContent& content) {
    std::vector<std::string> texts;
    for (auto* child = content.get_last_child()->get_first_child(); child; child = child->get_next_sibling()) {
        if (dynamic_cast<settings::KeyCapView*>(child) || child->has_css_class("penvarro-key-joiner")) continue;
        if (auto* label = dynamic_cast<Gtk::Label*>(child)) texts.push_back(label->get_text());
    }
    return texts;
}

} // namespace penvarro::test
