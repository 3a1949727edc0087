/*
 * Tests numbers from the model and reports through message objects: a non-finite element ends in a
 * throw, a negative number only in a warning.
 */
#include "KivModelLib/mechanics/ModelValueChecks.h"

#include "KivModelLib/MechanicalMessages.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/ObjectMessages.h"
#include "core/Format.h"

#include <cmath>

namespace modelcheck {

void RequireFinite(const KivFloat& value) {
    const AFloatData& data = value.Data();
    for (int i = 0; i < data.GetCount(); ++i) {
        if (std::isfinite(data[i]))
            continue;
        const AErrorInObject_FloatValueOutOfRange message(&value, 0.0, false, false, 0.0, true, true);
        message.Report(__FILE__, __LINE__);
        throw message;
    }
}

bool WarnIfNegative(const KivObject& value, const KivObject& owner, const char* quantity, double number) {
    // Every comparison with NaN is false, so NaN, like zero, gives no warning and answers false
    // here.
    if (!(number < 0.0))
        return false;
    AWarningMechSystem_NegativePhysicalValue(&value, &owner, quantity, number).Report(__FILE__, __LINE__);
    return true;
}

std::string NumberText(double number) {
    // The sign printf may put before a NaN differs between platforms, hence the fixed text.
    return std::isnan(number) ? std::string("nan") : StringPrintf("%g", number);
}

} // namespace modelcheck
