// The fixture's test: the only caller of Square::area.
#include "Shapes.h"

int main() {
    return fixture::Square().area() == 16 ? 0 : 1;
}
