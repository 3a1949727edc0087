#pragma once
// The base of every object of Kivano's numerics library: matrices, filters, solvers and the
// factor objects.

namespace RUzod {

class CMathObject {
public:
    CMathObject() = default;
    CMathObject(const CMathObject&) = default;
    CMathObject& operator=(const CMathObject&) = default;
    virtual ~CMathObject() = default;
};

} // namespace RUzod
