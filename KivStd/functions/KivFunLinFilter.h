#pragma once
// KivFunLinFilter: the linear digital filters of a model. A filter is given by its denominator
// coefficients A and numerator coefficients B (KivFunLinFilter) or designed from a type, an order
// and cut-off frequencies (the Butterworth filter); a model calls it on an array of samples,
// which is filtered along its last dimension:
//
//   KivFunLinFilter Mean2 = { A = {1}; B = {0.5, 0.5}; };
//   Mean2({2, 4, 6})              {1, 3, 5}
//   Mean2(x, m)                   every (m+1)-th filtered sample, from the first
//   Mean2(x, z0), Mean2(x, m, z0) with z0 as the start state of every pass
//
// The switches choose a forward pass or zero-phase filtering (forward, then backward over the
// reversed result, the signal extended at both ends by odd reflection), and a zero or given start
// state ("z0") or the steady state of the first sample (AutomaticInitialConditionOnOff).

#include "Kivlang/KivFunction.h"

#include <memory>
#include <vector>

class AData;
class KivFloat;
class KivSwitchVar;
class KivVector;
class KivFunLinFilterBase;
namespace RUzod::DataIO {
class CFilterDirectFormIITransposed;
}

// The overload f(x) of a filter; the other call forms derive from it. Its result "Return" holds
// the filtered (and down-sampled) array. Not a class of its own in the registry.
class KivMonoFunLinFilter : public KivMonoFunction {
public:
    KivMonoFunLinFilter(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    KivValue* GetReturnObject() override;
    KivValue* Evaluate(KivFunction& function, const AUsrIO::CallPlace& call,
                       const KivArgumentList& arguments) override;
    KivFloat& GetReturn() const { return *m_return; }

protected:
    // The down-sampling step m and the start state z0 among the arguments; none here.
    virtual const AData* DownSampling(const KivArgumentList& arguments) const { return nullptr; }
    virtual const AData* InitialState(const KivArgumentList& arguments) const { return nullptr; }

private:
    KivFloat* m_return;
};

// f(x, m): every (m+1)-th sample of the filtered data.
class KivMonoFunLinFilterDownSamp : public KivMonoFunLinFilter {
public:
    KivMonoFunLinFilterDownSamp(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

protected:
    const AData* DownSampling(const KivArgumentList& arguments) const override { return arguments.at(1); }
};

// f(x, z0): z0 is the start state of every pass.
class KivMonoFunLinFilterInitialConditions : public KivMonoFunLinFilter {
public:
    KivMonoFunLinFilterInitialConditions(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

protected:
    const AData* InitialState(const KivArgumentList& arguments) const override { return arguments.at(1); }
};

// f(x, m, z0).
class KivMonoFunLinFilterDownSampInitialConditions : public KivMonoFunLinFilterDownSamp {
public:
    KivMonoFunLinFilterDownSampInitialConditions(KivFolder* owner, const ACollectedStr& name,
                                                 MemberSpec spec);

protected:
    const AData* InitialState(const KivArgumentList& arguments) const override { return arguments.at(2); }
};

class KivFunLinFilterBase : public KivFunction {
    KIV_RUNTIME_CLASS(KivFunLinFilterBase)
    KivFunLinFilterBase(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivFunLinFilterBase() override;

    KivVector& GetZ0() const { return *m_z0; }
    KivSwitchVar& GetAutomaticInitialConditionOnOff() const { return *m_automatic; }
    KivSwitchVar& GetFilterForwardBackwardOnOff() const { return *m_forwardBackward; }
    KivMonoFunLinFilter& GetFilterFun1() const { return *m_filterFun1; }
    // The prepared filter; null until prepared and after each new design-variable pass.
    RUzod::DataIO::CFilterDirectFormIITransposed* GetFilter() const { return m_filter.get(); }

    // Filters x along `dimension` (the last one when null) into the overload's "Return", keeping
    // every (m+1)-th sample (m null: all); z0, when given, starts every pass of every line.
    KivValue* Filter(KivMonoFunLinFilter& overload, const AData& x, const int* dimension, const AData* m,
                     const AData* z0);

    // --- Operations of filters -------------------------------------------------------------------

    // Validates the members and builds the filter; a failed check is a fatal error. The base
    // refuses a "z0" given with the automatic start.
    virtual void PrepareFilter();

    // The design-variable pass drops the filter; after its members were evaluated the filter is
    // prepared again.
    bool MomentHook(EvalMoment moment) override;
    bool ReevaluationHook(EvalMoment moment) override;
    std::uint32_t EvaluateMembersAtMoment(EvalMoment moment) override;

    // The filter's coefficients and start state, once it is prepared.
    bool HasSystemDescription() const override { return true; }
    void WriteSystemDescription(std::ostream& out) const override;

protected:
    // Takes a new filter; `denominatorCount` is the count of A that sets the padding of the
    // zero-phase filtering (3·(nA − 1) samples at each end).
    void SetFilter(std::unique_ptr<RUzod::DataIO::CFilterDirectFormIITransposed> filter,
                   int denominatorCount);
    void DropFilter();

private:
    KivVector* m_z0;
    KivSwitchVar* m_automatic;
    KivSwitchVar* m_forwardBackward;
    KivMonoFunLinFilter* m_filterFun1;
    std::unique_ptr<RUzod::DataIO::CFilterDirectFormIITransposed> m_filter;
    int m_denominatorCount = 0;
    std::vector<double> m_work;
};

// A filter given by its coefficients A (denominator) and B (numerator); A[0] must not be 0.
class KivFunLinFilter : public KivFunLinFilterBase {
    KIV_RUNTIME_CLASS(KivFunLinFilter)
    KivFunLinFilter(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    KivVector& GetA() const { return *m_a; }
    KivVector& GetB() const { return *m_b; }

    void PrepareFilter() override;

private:
    KivVector* m_a;
    KivVector* m_b;
};
