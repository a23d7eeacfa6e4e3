// The fixture's test: the only caller of Square::area and shapeName.
#include "Shapes.h"

#include <cstring>

int main() {
    return fixture::Square().area() == 16 && std::strcmp(fixture::shapeName(4), "square") == 0 ? 0 : 1;
}
