#pragma once

#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace penvarro::model {

// Symbol names → themed symbolic icon names: the one table every toolbar, menu and menu row
// image comes from.
const std::vector<std::pair<std::string_view, std::string_view>>& symbolIcons();
// The themed icon name for `symbol`; none when the table lacks it.
std::optional<std::string_view> themedIconName(std::string_view symbol);

} // namespace penvarro::model
