// A tiny library for the reachability check's own tests: the program reaches the square
// through its base class and one free function; nothing reaches plantedHelper or the
// planted double.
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
    // Called only inside Shapes.cpp.
    int corners() const;
};

std::unique_ptr<Shape> makeSquare();
int twice(int value);
// Called only by twice, which the compiler gives its body: no call of it is left to follow.
int doubled(int value);
int plantedHelper(int value);

} // namespace fixture
