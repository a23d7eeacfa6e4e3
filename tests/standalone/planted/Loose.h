#pragma once

// Uses std::string without including <string>.
namespace planted {

struct Label {
    std::string text;
};

} // namespace planted
