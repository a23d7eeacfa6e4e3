#pragma once

// Included <string> once; it no longer does, and Labels.cpp, which never changed, leaned on it.
namespace planted {

struct Crate {
    int items = 0;
};

} // namespace planted
