/*
 * Holds two Crates by value, so Crate must be complete.
 */
#pragma once

#include "Crate.h"

namespace planted {

struct Pallet {
    Crate first;
    Crate second;
};

} // namespace planted
