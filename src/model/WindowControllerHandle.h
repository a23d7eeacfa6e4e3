#pragma once

namespace penvarro::model {

// A document window's controller as the values of this layer refer to it. The windows layer's
// controller derives from it; two handles are the same window when they are the same object.
class WindowControllerHandle {
public:
    virtual ~WindowControllerHandle() = default;
};

} // namespace penvarro::model
