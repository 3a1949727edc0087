#pragma once
// The common base of Kivano's sparse factor objects, through which an owner holds and
// deletes whichever factorisation it chose.

#include "RUzod/linalg/CMathObject.h"

namespace RUzod {

// Base of the sparse factor objects (UMFPACK, CHOLMOD and the two solver choices of the
// kinematic solvers). It adds nothing but the virtual destructor: construction, factorisation
// and solves differ per class.
class CMathFactorObject : public CMathObject {
public:
    CMathFactorObject() = default;
    CMathFactorObject(const CMathFactorObject&) = delete;
    CMathFactorObject& operator=(const CMathFactorObject&) = delete;
    ~CMathFactorObject() override = default;
};

} // namespace RUzod
