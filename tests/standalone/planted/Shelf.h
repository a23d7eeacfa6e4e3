#pragma once

namespace planted {

struct Shelf {
    int books = 0;
};

} // namespace planted
