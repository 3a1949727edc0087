/*
 * Filters arrays of samples line by line along one dimension and optionally thins the result. The
 * four overloads share one Evaluate, which collects the optional step and start state through
 * virtual methods and passes them to KivFunLinFilterBase::Filter. That method sizes the result,
 * prepares the filter if there is none, runs it over each line into m_work and copies the kept
 * samples out. The filter object is built from member values, so the DesignVar hooks drop it and
 * EvaluateMembersAtMoment builds it again once those values are known.
 */
#include "KivStd/functions/KivFunLinFilter.h"

#include "KivStd/functions/BuiltinFunctions.h"
#include "KivStd/values/DeclareMember.h"
#include "Kivlang/ANumberFormat.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/KivlangAppDefaults.h"
#include "Kivlang/ObjectMessages.h"
#include "Kivlang/Parser/AData.h"
#include "RUzod/interp/CFilterDirectFormIITransposed.h"

#include <algorithm>
#include <cstdint>
#include <ostream>
#include <string>
#include <utility>

namespace {

// The source unit that the filter messages name.
constexpr const char* kSourceUnit = "KivStd/KivFunLinFilter";

// Reports first and then throws the same message, so code after a failed check never runs. The
// line passed in is that of the check.
[[noreturn]] void Fatal(const KivObject* on, const char* text, int line) {
    const KivErrorInObject_IncompleteCodedError message(on, text, AUsrIO::FatalError);
    message.Report(kSourceUnit, line);
    throw message;
}

// Falls back to the round-trip format when no number style is set or when the style returns an
// empty text, so a coefficient is not silently missing from the list.
std::string FormatCoefficient(double value) {
    if (const ANumberFormat* style = KivlangAppDefaults::GetNumberStyle()) {
        std::string text = style->FormatNumber(value);
        if (!text.empty())
            return text;
    }
    return FormatNumberRoundTrip(value);
}

// Stops at the shorter of count and the vector, so a list with fewer coefficients than the order
// calls for is printed as far as it goes. The title must open the brace that is closed here.
void WriteList(std::ostream& out, const char* title, const std::vector<double>& values, std::size_t count) {
    out << title;
    for (std::size_t i = 0; i < count && i < values.size(); ++i)
        out << (i > 0 ? ", " : "") << FormatCoefficient(values[i]);
    out << "};\n";
}

} // namespace

// --- The overloads ------------------------------------------------------------------------------

KivMonoFunLinFilter::KivMonoFunLinFilter(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivMonoFunction(owner, name, std::move(spec)),
      m_return(CreateReturnObject<KivFloat>(EvalMoment::ConfigVar)) {
    // Created in the base constructor, x is argument 0 in each derived overload too. Their own
    // arguments follow it, and the at(1) and at(2) lookups depend on this order.
    CreateArgument<KivFloat>("x");
}

KivValue* KivMonoFunLinFilter::GetReturnObject() {
    return m_return;
}

// Passing a null dimension selects the last one. The cast requires that the function is a
// KivFunLinFilterBase, which holds for the overloads created in its constructor.
KivValue* KivMonoFunLinFilter::Evaluate(KivFunction& function, const AUsrIO::CallPlace& call,
                                        const KivArgumentList& arguments) {
    return static_cast<KivFunLinFilterBase&>(function).Filter(
        *this, *arguments.at(0), nullptr, DownSampling(arguments), InitialState(arguments));
}

KivMonoFunLinFilterDownSamp::KivMonoFunLinFilterDownSamp(KivFolder* owner, const ACollectedStr& name,
                                                         MemberSpec spec)
    : KivMonoFunLinFilter(owner, name, std::move(spec)) {
    CreateArgument<KivIntVar>("m");
}

KivMonoFunLinFilterInitialConditions::KivMonoFunLinFilterInitialConditions(KivFolder* owner,
                                                                           const ACollectedStr& name,
                                                                           MemberSpec spec)
    : KivMonoFunLinFilter(owner, name, std::move(spec)) {
    CreateArgument<KivVector>("z0");
}

KivMonoFunLinFilterDownSampInitialConditions::KivMonoFunLinFilterDownSampInitialConditions(
    KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivMonoFunLinFilterDownSamp(owner, name, std::move(spec)) {
    // The base classes have already added x and m, which makes z0 argument 2.
    CreateArgument<KivVector>("z0");
}

// --- KivFunLinFilterBase ------------------------------------------------------------------------

KivFunLinFilterBase::KivFunLinFilterBase(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFunction(owner, name, std::move(spec)),
      m_z0(KivVector::CreateMember(
          {this, "z0", InitDemand::Optional, EvalMoment::DesignVar, AccessLevel::Normal, false})),
      m_automatic(DeclareMember<KivSwitchVar>({this, "AutomaticInitialConditionOnOff", InitDemand::Optional,
                                               EvalMoment::Const, AccessLevel::Normal, false})),
      m_forwardBackward(DeclareMember<KivSwitchVar>({this, "FilterForwardBackwardOnOff", InitDemand::Optional,
                                                     EvalMoment::Const, AccessLevel::Normal, false})),
      m_filterFun1(CreateOverload<KivMonoFunLinFilter>(this, "FilterFun1")) {
    // By default a call makes a single forward pass and does not start from the steady state.
    m_automatic->SetOn(false);
    m_forwardBackward->SetOn(false);
    CreateOverload<KivMonoFunLinFilterDownSamp>(this, "FilterFun2");
    CreateOverload<KivMonoFunLinFilterInitialConditions>(this, "FilterFun3");
    CreateOverload<KivMonoFunLinFilterDownSampInitialConditions>(this, "FilterFun4");
}

// Placed here because the header only declares the filter class, and the unique_ptr needs its full
// definition to delete it.
KivFunLinFilterBase::~KivFunLinFilterBase() = default;

// Takes ownership and stores the count together with the filter, since the length check in Filter
// needs the count that belongs to this very filter.
void KivFunLinFilterBase::SetFilter(std::unique_ptr<RUzod::DataIO::CFilterDirectFormIITransposed> filter,
                                    int denominatorCount) {
    m_filter = std::move(filter);
    m_denominatorCount = denominatorCount;
}

void KivFunLinFilterBase::DropFilter() {
    m_filter.reset();
}

// Only checks; the derived class calls this first and then builds the filter.
void KivFunLinFilterBase::PrepareFilter() {
    if (m_z0->IsDefinedInModel() && m_automatic->IsOn())
        Fatal(m_z0,
              "The initial condition vector must not be specified when AutomaticInitialConditionOnOff is set "
              "to on",
              __LINE__);
}

// Dropping the filter is what makes EvaluateMembersAtMoment build a new one, as it prepares only
// when none is held. Without it, changed coefficients would go unnoticed.
bool KivFunLinFilterBase::MomentHook(EvalMoment moment) {
    if (moment != EvalMoment::DesignVar)
        return false;
    DropFilter();
    return true;
}

bool KivFunLinFilterBase::ReevaluationHook(EvalMoment moment) {
    if (moment != EvalMoment::DesignVar)
        return false;
    DropFilter();
    return true;
}

std::uint32_t KivFunLinFilterBase::EvaluateMembersAtMoment(EvalMoment moment) {
    // The members must be evaluated first, because PrepareFilter reads their values.
    const std::uint32_t result = KivFunction::EvaluateMembersAtMoment(moment);
    if (moment == EvalMoment::DesignVar && !m_filter)
        PrepareFilter();
    return result;
}

KivValue* KivFunLinFilterBase::Filter(KivMonoFunLinFilter& overload, const AData& x, const int* dimension,
                                      const AData* m, const AData* z0) {
    const int rank = x.GetRank();
    int step = 0;
    if (m != nullptr) {
        step = static_cast<const AIntData&>(*m)[0];
        // Besides being meaningless, a step of -1 would make the divisor step + 1 below zero.
        if (step < 0)
            Fatal(this, "The downsampling cooefficient must be non-negative", __LINE__);
    }
    // For a scalar the rank is 0: a given dimension always fails the range test, and a missing one
    // is caught by the rank test.
    int d = rank - 1;
    if (dimension != nullptr) {
        d = *dimension;
        if (d < 0 || d >= rank)
            Fatal(this,
                  "The dimension requested to be filter is not a valid dimension of the data to be filtered.",
                  __LINE__);
    } else if (rank < 1) {
        Fatal(
            this,
            "The input data must be a vector (or collection of vectors) with more than one element; scalars "
            "cannot be filtered.",
            __LINE__);
    }

    const int length = x.GetSize(d);
    // A dimension without samples gives a result without samples.
    const int kept = length > 0 ? (length - 1) / (step + 1) + 1 : 0;
    std::vector<std::int32_t> sizes;
    for (int i = 0; i < rank; ++i)
        sizes.push_back(i == d ? kept : x.GetSize(i));
    // The result lives in the overload itself, so the next call of the same overload overwrites
    // it.
    AFloatData& result = overload.GetReturn().Data();
    result.SetDimensions(sizes);
    // Done before the exit for empty data, so wrong filter members are reported even when there is
    // nothing to filter.
    if (!m_filter)
        PrepareFilter();
    // Also covers a zero size in another dimension, which would make the stride or the block count
    // zero. A zero stride or length would divide by zero below.
    if (length == 0 || x.GetCount() == 0)
        return &overload.GetReturn();

    const int count = x.GetCount();
    // Holds the full-length output in the layout of x, because filtering must see every sample
    // before the result is thinned. As a member it keeps its storage between calls.
    m_work.assign(static_cast<std::size_t>(count), 0.0);
    // The stride is the distance between neighbours on a line. For sizes {2, 3, 4} and d = 1 it is
    // 4, and 24 / (4 * 3) gives 2 blocks with 4 lines each.
    std::int64_t stride = 1;
    for (int i = d + 1; i < rank; ++i)
        stride *= x.GetSize(i);
    const std::int64_t blocks = count / (stride * length);
    const double* in = x.DoubleElements();
    double* out = result.DoubleElements();
    const bool forwardBackward = m_filter->IsForwardBackward();
    const double* start = nullptr;
    for (std::int64_t b = 0; b < blocks; ++b) {
        for (std::int64_t o = 0; o < stride; ++o) {
            // The reflection at each end takes 3 * (count of A - 1) samples from the line itself.
            // With 3 coefficients in A that is 6, so 7 samples pass and 6 are refused.
            if (forwardBackward && length <= 3 * (m_denominatorCount - 1))
                Fatal(
                    this,
                    "When filtering both in the forward and reverse direction, the data length must be more "
                    "than 3 times the filter order",
                    __LINE__);
            // The same z0 starts each line; its length must equal the order of the filter.
            if (z0 != nullptr) {
                if (z0->GetRank() < 1 || z0->GetSize(0) != m_filter->GetOrder())
                    Fatal(this, "The initial condition vector has wrong length", __LINE__);
                start = z0->DoubleElements();
            }
            // Continuing the example, block 1 and offset 2 start at 1 * 4 * 3 + 2 = 14, and the
            // line is 14, 18, 22.
            const std::int64_t first = b * stride * length + o;
            if (forwardBackward)
                m_filter->FilterForwardBackward(length, in + first, m_work.data() + first, start,
                                                static_cast<int>(stride));
            else
                m_filter->Filter(length, in + first, m_work.data() + first, start, static_cast<int>(stride));
            // In the result a block is only kept samples long. With m = 1 the example keeps 2, so
            // the line starts at 1 * 4 * 2 + 2 = 10: out[10] takes m_work[14] and out[14] takes
            // m_work[22].
            const std::int64_t target = b * stride * kept + o;
            for (int k = 0; k < kept; ++k)
                out[target + k * stride] = m_work[static_cast<std::size_t>(first + k * (step + 1) * stride)];
        }
    }
    return &overload.GetReturn();
}

void KivFunLinFilterBase::WriteSystemDescription(std::ostream& out) const {
    if (!m_filter)
        return;
    // An order of n - 1 means up to n coefficients in each list but only n - 1 state values.
    const std::size_t n = static_cast<std::size_t>(m_filter->GetOrder()) + 1;
    out << "Linear filter coefficients: \n";
    WriteList(out, " A = {", m_filter->GetDenominator(), n);
    WriteList(out, " B = {", m_filter->GetNumerator(), n);
    WriteList(out, " z0 = {", m_filter->GetInitialState(), n - 1);
}

// --- KivFunLinFilter ----------------------------------------------------------------------------

KivFunLinFilter::KivFunLinFilter(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFunLinFilterBase(owner, name, std::move(spec)),
      m_a(KivVector::CreateMember(
          {this, "A", InitDemand::Obligatory, EvalMoment::DesignVar, AccessLevel::Normal, false})),
      m_b(KivVector::CreateMember(
          {this, "B", InitDemand::Obligatory, EvalMoment::DesignVar, AccessLevel::Normal, false})) {}

// Runs the checks, then builds the filter from A and B with either the model's z0 or the automatic
// switch as its start.
void KivFunLinFilter::PrepareFilter() {
    const int na = m_a->Data().GetCount();
    const int nb = m_b->Data().GetCount();
    const bool automatic = GetAutomaticInitialConditionOnOff().IsOn();
    const bool forwardBackward = GetFilterForwardBackwardOnOff().IsOn();
    KivFunLinFilterBase::PrepareFilter();
    // The count is tested first, so an empty A is refused without reading its element 0.
    if (na == 0 || m_a->Data()[0] == 0.0)
        Fatal(m_a, "First element must be non-zero.", __LINE__);
    KivVector& z0 = GetZ0();
    using RUzod::DataIO::CFilterDirectFormIITransposed;
    if (z0.IsDefinedInModel()) {
        // With A = {1} and B = {0.5, 0.5} the longest has 2 elements, so z0 must have exactly 1.
        if (std::max(na, nb) != z0.Data().GetCount() + 1)
            Fatal(&z0, "Number of elements must be one less than the longest of A and B.", __LINE__);
        DropFilter();
        SetFilter(std::make_unique<CFilterDirectFormIITransposed>(
                      na, m_a->Data().DoubleElements(), nb, m_b->Data().DoubleElements(),
                      z0.Data().DoubleElements(), forwardBackward),
                  na);
        return;
    }
    // Without a z0 the switch decides the start state. The base check has already ruled out that
    // both are given.
    DropFilter();
    SetFilter(std::make_unique<CFilterDirectFormIITransposed>(na, m_a->Data().DoubleElements(), nb,
                                                              m_b->Data().DoubleElements(), automatic,
                                                              forwardBackward),
              na);
}
