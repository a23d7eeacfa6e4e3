/*
 * Trims the C library's heap, keeping no padding at its top.
 */
#include "platform/HeapMemory.h"

#include <malloc.h>

namespace penvarro::platform {

void releaseFreedHeapMemory() {
    malloc_trim(0);
}

} // namespace penvarro::platform
