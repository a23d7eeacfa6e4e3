#pragma once

namespace fixture {

// A test double left in the library: no program uses it.
class PlantedDouble {
public:
    int answer(int question);

private:
    int asked_ = 0;
};

} // namespace fixture
