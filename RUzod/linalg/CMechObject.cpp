/*
 * Defines the destructor out of line, in one translation unit.
 */
#include "RUzod/linalg/CMechObject.h"

namespace AMech {

CMechObject::~CMechObject() = default;

} // namespace AMech
