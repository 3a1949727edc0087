#include "RUzod/CMechObject.h"

namespace AMech {

CMechObject::~CMechObject() = default;

} // namespace AMech
