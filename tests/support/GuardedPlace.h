#pragma once

#include <cstddef>
#include <new>
#include <utility>

namespace penvarro::test {

// Pages of their own for one object, which nothing may touch once the object is gone. After
// vacate() (the object's destructor runs there) the pages are zeroed and made unreachable; a later
// read or write of them is caught, not a crash: the pages are made reachable again, the code goes
// on over zeros (an empty object to the standard library and a zeroed mutex), and touched() says
// so. One place is guarded at a time.
class GuardedPages {
public:
    explicit GuardedPages(std::size_t size);
    ~GuardedPages();
    GuardedPages(const GuardedPages&) = delete;
    GuardedPages& operator=(const GuardedPages&) = delete;

    void* memory() const { return memory_; }
    // Zeroes the pages, makes them unreachable and catches the first touch of them.
    void guard();
    // Whether anything touched the pages after guard().
    bool touched() const;

private:
    void* memory_ = nullptr;
    std::size_t size_ = 0;
    bool guarding_ = false;
};

template <class T>
class GuardedPlace {
public:
    GuardedPlace() : pages_(sizeof(T)) {}
    ~GuardedPlace() {
        if (object_) object_->~T();
    }
    GuardedPlace(const GuardedPlace&) = delete;
    GuardedPlace& operator=(const GuardedPlace&) = delete;

    template <class... Arguments>
    T& make(Arguments&&... arguments) {
        object_ = new (pages_.memory()) T(std::forward<Arguments>(arguments)...);
        return *object_;
    }
    // Destroys the object and guards its place.
    void vacate() {
        object_->~T();
        object_ = nullptr;
        pages_.guard();
    }
    bool touched() const { return pages_.touched(); }

private:
    GuardedPages pages_;
    T* object_ = nullptr;
};

} // namespace penvarro::test
