/*
 * Reads the book count straight from a borrowed Shelf.
 */
#include "Shelf.h"

namespace planted {

int booksOn(const Shelf& shelf) {
    return shelf.books;
}

} // namespace planted
