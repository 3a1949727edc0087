/*
 * Gives the program a class descriptor for a grid's view state class that adds no members or
 * behaviour of its own to its base, and one exported function that returns that descriptor.
 */
#include "gui/browser/ZavuvGridViewData_1DScroll_SelMem.h"

#include "gui/kit/ZavuvGridViewData.h"

#include "Kivlang/KivRuntimeClass.h"

#include <typeinfo>

namespace {

// The view state of a one-way scrolling grid, as the base keeps it; only this unit declares it.
class ZavuvGridViewData_1DScroll_SelMem : public ZavuvGridViewData_1DScroll {
    KIV_RUNTIME_CLASS(ZavuvGridViewData_1DScroll_SelMem)
    using ZavuvGridViewData_1DScroll::ZavuvGridViewData_1DScroll;
};

// The base class is named by the address of its GetRuntimeClass function, not by a call to it, so
// this constant needs no other descriptor to exist when it is initialised.
constexpr KivClassInfo kSelMemInfo{"ZavuvGridViewData_1DScroll_SelMem",
                                   KivClassKind::Unlisted,
                                   nullptr,
                                   nullptr,
                                   nullptr,
                                   &ZavuvGridViewData_1DScroll::GetRuntimeClass,
                                   "",
                                   false,
                                   false,
                                   false,
                                   nullptr};

KIV_DEFINE_RUNTIME_CLASS(ZavuvGridViewData_1DScroll_SelMem, kSelMemInfo)

} // namespace

const KivRuntimeClass* RegisterZavuvGridViewData_1DScroll_SelMem() {
    return ZavuvGridViewData_1DScroll_SelMem::GetRuntimeClass();
}
