#include "detail/CompareWorkerFlag.h"

namespace penvarro::detail {

bool isCompareWorkerEnabled(const platform::Defaults& defaults) {
    if (!defaults.objectForKey(useCompareWorkerKey)) return true;
    return defaults.boolForKey(useCompareWorkerKey);
}

} // namespace penvarro::detail
