#pragma once

namespace penvarro::platform {

// Gives the memory the heap holds freed back to the system (the pages of free blocks, also in
// the middle of the heap), so what start-up allocated and let go no longer counts as the
// program's. Costs a walk over the heap's free blocks: call it when the program is idle.
void releaseFreedHeapMemory();

} // namespace penvarro::platform
