#pragma once
// Checks and small value helpers shared by the drivers: size refusals with the system's
// messages, and drive members filled with zeros.

#include <cstdint>
#include <string>

class AData;
class KivFloat;
class KivObject;
class KivParamFun;

namespace driver {

// Raises the general object error of the whole text on `object` as a fatal error.
[[noreturn]] void Fatal(const KivObject* object, const std::string& text);
// The size of dimension i of a value's data; 0 when it has fewer dimensions.
int SizeOf(const AData& data, int i);
// The value made a vector of n zeros (assigned by the program, not by the model).
void SetZeros(KivFloat& value, int n);
// Refuses a member whose first dimension is not `rows` with the wrong-number-of-driver-
// coordinates message (the member as wrong object, `owner` as owner, `reference` as the required
// value).
void CheckRowCount(const KivFloat& member, const KivObject* owner, const AData& reference, int rows);
// Refuses a function whose value is not one vector of `rows` elements in the same way (the
// function as wrong object, its output sizes as the given shape).
void CheckFunctionRows(KivParamFun& function, const KivObject* owner, const AData& reference, int rows);

} // namespace driver
