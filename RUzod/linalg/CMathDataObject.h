#pragma once
// The base of the numerics library's data objects and data-file readers (motion-capture files,
// databases): a math object that is destroyed through its base.

#include "RUzod/linalg/CMathObject.h"

namespace RUzod {

class CMathDataObject : public CMathObject {
public:
    CMathDataObject() = default;
    ~CMathDataObject() override = default;
};

} // namespace RUzod
