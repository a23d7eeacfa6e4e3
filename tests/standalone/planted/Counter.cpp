// Uses Shelf without including Shelf.h: it compiles in a batch after First.cpp, not on its own.
namespace planted {

int twiceTheBooksOn(const Shelf& shelf) {
    return 2 * shelf.books;
}

} // namespace planted
