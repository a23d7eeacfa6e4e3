/*
 * Exits with twice the square's sides plus a figure chosen by argc: without arguments, 8 + 4 = 12.
 */
#include "Shapes.h"

int main(int argc, char**) {
    return fixture::sidesTwice(*fixture::makeSquare()) + fixture::sidesOfShape(argc);
}
