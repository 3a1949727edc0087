#pragma once
// The messages of the parametric functions (constants, polynomials, exponential series,
// interpolations and square waves): object errors placed at the object they concern, reported
// from the source unit that the function classes share.

#include <string>

class KivObject;

namespace ParamFunMessages {

// The source unit that the messages of the parametric functions name.
inline constexpr const char* kSourceUnit = "KivStd/KivFunVar2Vec";

// Reports `text` as a fatal object error at `object` and throws it.
[[noreturn]] void Fatal(const KivObject* object, const std::string& text);
// Reports `text` as an important warning at `object`; the work goes on.
void ImportantWarning(const KivObject* object, const std::string& text);

} // namespace ParamFunMessages
