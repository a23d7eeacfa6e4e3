/*
 * Multiplies each question by a running count of calls, raised first: answer(5) gives 5, then 10.
 */
#include "PlantedDouble.h"

namespace fixture {

int PlantedDouble::answer(int question) {
    ++asked_;
    return question * asked_;
}

} // namespace fixture
