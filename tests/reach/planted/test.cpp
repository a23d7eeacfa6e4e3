// The fixture's test: the only caller of Square::area, Square::diagonalSquared, perimeter,
// scaled and shapeName.
#include "Shapes.h"

#include <cstring>

int main() {
    fixture::Square square;
    bool right = square.area() == 16 && square.diagonalSquared() == 32 && fixture::perimeter(2) == 8 &&
                 fixture::scaled(3, 2) == 6 && std::strcmp(fixture::shapeName(4), "square") == 0;
    return right ? 0 : 1;
}
