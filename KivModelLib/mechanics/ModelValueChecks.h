#pragma once
// Checks of the physical values a model gives its mechanical objects, made where an object takes
// them (at their evaluation moment): a value that is not a number or infinite cannot be analysed
// and stops the work with the range message on the value; a mass, a moment of inertia or a
// strength that is negative is analysed as given, after a warning that names it.

#include <string>

class KivFloat;
class KivObject;

namespace modelcheck {

// Refuses a value with a NaN or an infinite element: "Numerical value of <value> is out of range
// :  ]-Inf..Inf[", reported and thrown.
void RequireFinite(const KivFloat& value);
// Warns with the negative-value message when the number is below 0: the quantity ("mass") of the
// owner, placed at the value. Answers whether it warned.
bool WarnIfNegative(const KivObject& value, const KivObject& owner, const char* quantity, double number);
// The number as a message shows it: "%g", and "nan" for every NaN whatever its sign.
std::string NumberText(double number);

} // namespace modelcheck
