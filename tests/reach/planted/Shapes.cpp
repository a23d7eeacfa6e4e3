/*
 * Implements a square whose figures all come from corners(), and some free functions on numbers.
 * makeSquare returns it as a Shape, so its callers reach sides() through the virtual call.
 */
#include "Shapes.h"

namespace fixture {

Shape::~Shape() = default;

int Square::sides() const {
    return corners();
}

int Square::corners() const {
    return 4;
}

int Square::area() const {
    return corners() * corners();
}

std::unique_ptr<Shape> makeSquare() {
    return std::make_unique<Square>();
}

int doubled(int value) {
    return value + value;
}

int twice(int value) {
    return doubled(value);
}

int plantedHelper(int value) {
    return value + 1;
}

// `shape` is an index, not a number of sides: 1 gives 4, 4 gives 8, and anything outside 0 to 5
// gives 0.
int sidesOfShape(int shape) {
    switch (shape) {
    case 0: return 3;
    case 1: return 4;
    case 2: return 5;
    case 3: return 6;
    case 4: return 8;
    case 5: return 12;
    default: return 0;
    }
}

// Takes the number of sides itself, so 12 falls through to "polygon".
const char* shapeName(int sides) {
    switch (sides) {
    case 3: return "triangle";
    case 4: return "square";
    case 5: return "pentagon";
    case 6: return "hexagon";
    case 7: return "heptagon";
    case 8: return "octagon";
    default: return "polygon";
    }
}

} // namespace fixture
