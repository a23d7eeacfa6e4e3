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

} // namespace fixture
