// Uses std::string, which it had through Pallet.h and Crate.h: it compiles in a batch after
// Names.cpp, but no longer on its own.
#include "Pallet.h"

namespace planted {

std::string labelOf(const Pallet& pallet) {
    return std::to_string(pallet.first.items + pallet.second.items) + " items";
}

} // namespace planted
