#include "Shapes.h"

int main(int argc, char**) {
    return fixture::twice(fixture::makeSquare()->sides()) + fixture::sidesOfShape(argc);
}
