/*
 * Reads the compare worker's user default, with an absent value counting as on.
 */
#include "detail/CompareWorkerFlag.h"

#include <nlohmann/json.hpp>

namespace penvarro::detail {

bool isCompareWorkerEnabled(const platform::Defaults& defaults) {
    if (!defaults.objectForKey(useCompareWorkerKey)) return true;
    return defaults.boolForKey(useCompareWorkerKey);
}

} // namespace penvarro::detail
