/*
 * Turns the order, cut-off frequencies and type set in a model into a digital Butterworth filter
 * and hands it to the base class. PrepareFilter runs the preparation of the base, drops the old
 * filter, has Design build the new one and stops if its status is an error. Design finds the
 * filter class by comparing the type with the global enumeration states. Extreme coefficients only
 * cause warnings, and the filter is set all the same.
 */
#include "KivStd/functions/KivFunButterworthFilter.h"

#include "KivStd/functions/KivFilterType.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/KivTreeRoots.h"
#include "Kivlang/ObjectMessages.h"
#include "Kivlang/Parser/AEnumData.h"
#include "RUzod/interp/CFilterDesignBandPassButterWorth.h"
#include "RUzod/interp/CFilterDesignBandStopButterWorth.h"
#include "RUzod/interp/CFilterDesignHighPassButterWorth.h"
#include "RUzod/interp/CFilterDesignLowPassButterWorth.h"

#include <algorithm>
#include <cmath>
#include <numbers>
#include <utility>

namespace {

// The source unit that the design error and the coefficient warnings name.
constexpr const char* kSourceUnit = "KivStd/KivFunButterworthFilter";

// Compares identity, not text: the state held by the type must be the very object found under this
// name at the global root. Without a root, a value or a state the answer is false, and Design then
// ends at the low-pass.
bool TypeIs(const KivFilterType& type, const char* name) {
    KivFolder* global = KivTreeRoots::GetGlobalRoot();
    if (global == nullptr || type.Data().GetCount() == 0)
        return false;
    const KivEnumState* state = type.Data()[0];
    return state != nullptr && global->FindMemberByName(ACollectedStr::Collect(name)) == state;
}

// The design of the type, from the given start state or the automatic-start switch.
template <typename Start>
std::unique_ptr<RUzod::DataIO::CFilterDirectFormIITransposed>
Design(const KivFilterType& type, int n, const double* w, Start start, bool forwardBackward) {
    using namespace RUzod::DataIO;
    if (TypeIs(type, "HighPass"))
        return std::make_unique<CFilterDesignHighPassButterWorth>(n, w[0], start, forwardBackward);
    if (TypeIs(type, "BandPass"))
        return std::make_unique<CFilterDesignBandPassButterWorth>(n, w, start, forwardBackward);
    if (TypeIs(type, "BandStop"))
        return std::make_unique<CFilterDesignBandStopButterWorth>(n, w, start, forwardBackward);
    // Low-pass is what remains when no other name matches. Its cut-off is passed as tan(πw/2), the
    // prewarping of the bilinear transform: w = 0.5 gives tan(π/4) = 1. The other designs are
    // handed w as it stands.
    return std::make_unique<CFilterDesignLowPassButterWorth>(n, std::tan(std::numbers::pi * w[0] / 2), start,
                                                             forwardBackward);
}

} // namespace

KivFunButterworthFilter::KivFunButterworthFilter(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFunLinFilterDesignBase(owner, name, std::move(spec)) {
    GetAutomaticInitialConditionOnOff().SetOn(true);
    GetFilterForwardBackwardOnOff().SetOn(true);
}

void KivFunButterworthFilter::PrepareFilter() {
    const int n = GetN().Data()[0];
    const bool automatic = GetAutomaticInitialConditionOnOff().IsOn();
    const bool forwardBackward = GetFilterForwardBackwardOnOff().IsOn();
    KivFunLinFilterDesignBase::PrepareFilter();

    // Dropping the old filter before the design, which may throw below, keeps a filter of earlier
    // settings from surviving a failed one.
    DropFilter();
    const double* w = GetW().Data().DoubleElements();
    // A start state given in the model takes precedence, and the automatic switch is then not
    // passed on. Start is deduced as a pointer in the first call and as bool in the second.
    std::unique_ptr<RUzod::DataIO::CFilterDirectFormIITransposed> filter =
        GetZ0().IsDefinedInModel() ? Design(GetType(), n, w, GetZ0().Data().DoubleElements(), forwardBackward)
                                   : Design(GetType(), n, w, automatic, forwardBackward);
    if (filter->GetStatus().IsError()) {
        const KivErrorInObject_IncompleteCodedError message(this, filter->GetStatus().what(),
                                                            AUsrIO::FatalError);
        // The message is reported and then thrown as well, so the preparation ends before
        // SetFilter is reached.
        message.Report(kSourceUnit, __LINE__);
        throw message;
    }
    // A polynomial of order 4 has 5 coefficients. The order is asked of the finished filter
    // instead of using n, as the band transforms of a Butterworth prototype double it.
    const int count = filter->GetOrder() + 1;
    const std::vector<double>& b = filter->GetNumerator();
    const std::vector<double>& a = filter->GetDenominator();
    // Both results are dereferenced at once, so each coefficient list must hold at least one
    // entry.
    const double bmax = *std::max_element(b.begin(), b.end());
    const double amax = *std::max_element(a.begin(), a.end());
    const auto warn = [this](const char* text, int line) {
        KivErrorInObject_IncompleteCodedError(this, text, AUsrIO::ImportantWarning).Report(kSourceUnit, line);
    };
    // The four checks are independent and none ends the preparation: a largest numerator
    // coefficient of 1e-15 gives one warning and the filter is still installed.
    if (bmax < 1e-14)
        warn(
            "The numerator coefficients in the designed filter are small. The filter may have poor accuracy.",
            __LINE__);
    if (bmax > 1e14)
        warn("The numerator coefficients in the designed filter are high. The filter may have poor accuracy.",
             __LINE__);
    if (amax < 1e-14)
        warn("The denominator coefficients in the designed filter are small. The filter may have poor "
             "accuracy.",
             __LINE__);
    if (amax > 1e14)
        warn("The denominator coefficients in the designed filter are high. The filter may have poor "
             "accuracy.",
             __LINE__);
    // The count is worked out beforehand, because the filter must not be used here once it has
    // been moved.
    SetFilter(std::move(filter), count);
}
