// A tiny library for the reachability check's own tests: the program reaches the square
// through its base class and one free function; nothing reaches plantedHelper or the
// planted double, and only the fixture's test calls Square::area.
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

} // namespace fixture
