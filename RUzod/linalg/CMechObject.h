#pragma once
// The common base of the kinematic solver layer: the kinematic models that solvers see, the
// solvers, the least-squares problems and the derivative tensors they pass around.

#include "RUzod/linalg/CMathObject.h"

namespace AMech {

// A numerics object of the mechanics; it reports through its message stream like every
// numerics object and adds nothing else.
class CMechObject : public RUzod::CMathObject {
public:
    CMechObject() = default;
    CMechObject(const CMechObject&) = default;
    CMechObject& operator=(const CMechObject&) = default;
    ~CMechObject() override;
};

} // namespace AMech
