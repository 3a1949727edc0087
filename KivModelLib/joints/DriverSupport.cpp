/*
 * Shared checks and helpers for drivers. The refusals report their message first and then throw
 * it, so a caller continues only when the sizes fit.
 */
#include "KivModelLib/joints/DriverSupport.h"

#include "KivModelLib/MechanicalMessages.h"
#include "KivStd/functions/KivParamFun.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/ObjectMessages.h"

#include <vector>

namespace driver {

void Fatal(const KivObject* object, const std::string& text) {
    const KivErrorInObject_IncompleteCodedError message(object, text.c_str(), AUsrIO::FatalError);
    message.Report(__FILE__, __LINE__);
    throw message;
}

// The rank test lets callers ask for a dimension the data lacks, so a value of rank 0 counts as
// having 0 rows.
int SizeOf(const AData& data, int i) {
    return i < data.GetRank() ? data.GetSize(i) : 0;
}

void SetZeros(KivFloat& value, int n) {
    value.Data().SetDimensions(std::vector<std::int32_t>{n});
    value.Data().ZeroRange(0, n);
    value.SetAssignmentState(1);
}

// Only the first dimension is compared; further ones are left to the caller.
void CheckRowCount(const KivFloat& member, const KivObject* owner, const AData& reference, int rows) {
    const AData& data = member.Data();
    if (SizeOf(data, 0) == rows)
        return;
    std::vector<std::int32_t> shape;
    for (int i = 0; i < data.GetRank(); ++i)
        shape.push_back(data.GetSize(i));
    // The message receives a bare pointer without a length, so -2 marks the end: a 3 by 2 member
    // is passed as 3, 2, -2.
    shape.push_back(-2);
    const AErrorMechSystem_WrongNumberOfDriverCoord message(&member, owner, "", &reference, shape.data());
    message.Report(__FILE__, __LINE__);
    throw message;
}

void CheckFunctionRows(KivParamFun& function, const KivObject* owner, const AData& reference, int rows) {
    // Must precede the size query, so that the sizes belong to the updated function.
    function.UpdateFunctionData();
    const std::vector<std::int32_t>& sizes = function.GetOutputSizes();
    // Stricter than the member check: for 3 rows, an output of 3 by 1 is refused because it has
    // two dimensions.
    if (sizes.size() == 1 && sizes[0] == rows)
        return;
    const std::vector<std::int32_t> shape = function.GetOutputShape();
    const AErrorMechSystem_WrongNumberOfDriverCoord message(&function, owner, "", &reference, shape.data());
    message.Report(__FILE__, __LINE__);
    throw message;
}

} // namespace driver
