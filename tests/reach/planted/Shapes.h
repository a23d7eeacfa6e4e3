// A tiny library for the reachability check's own tests: the program reaches the square
// through its base class and two free functions, one defined here; nothing reaches
// plantedHelper or the planted double, and only the fixture's test calls Square::area and the
// functions defined here that the program does not.
#pragma once

#include <memory>

namespace fixture {

class Shape {
public:
    virtual ~Shape();
    virtual int sides() const = 0;
};

class Square : public Shape {
public:
    int sides() const override;
    // Called only inside Shapes.cpp, by sides, which an optimised build gives its body.
    int corners() const;
    // Called only by the fixture's test.
    int area() const;
    // Defined here, so made only in the objects that call it: only the fixture's test does.
    int diagonalSquared() const { return 2 * area(); }
};

std::unique_ptr<Shape> makeSquare();
int twice(int value);
// Called only by twice, which an optimised build gives its body: no call of it is left there.
int doubled(int value);
int plantedHelper(int value);
// The program's: a switch over six cases, which an unoptimised build may turn into a table of
// jumps in the object's read-only data.
int sidesOfShape(int shape);
// Called only by the fixture's test: its switch's table sits in the same read-only data as the
// one above, and names places in this function.
const char* shapeName(int sides);

// Defined here, so made only in the objects that call it: the program does.
inline int sidesTwice(const Shape& shape) {
    return twice(shape.sides());
}
// Defined here, so made only in the objects that call it: only the fixture's test does.
inline int perimeter(int side) {
    return 4 * side;
}
// Only the fixture's test makes an instance: a template is not a thing of the check's.
template <typename Number>
Number scaled(Number value, Number by) {
    return value * by;
}

} // namespace fixture
