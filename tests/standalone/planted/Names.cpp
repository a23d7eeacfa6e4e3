/*
 * Turns a number into a label: 7 becomes "#7".
 */
#include <string>

namespace planted {

std::string nameOf(int number) {
    return "#" + std::to_string(number);
}

} // namespace planted
