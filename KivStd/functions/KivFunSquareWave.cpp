/*
 * Builds one numeric wave per row of the value matrix and evaluates them all at the same
 * parameter. PrepareFunctionData checks the members and rebuilds the waves over a shared array of
 * transition times; the evaluators then write one output element per wave. Without waves, both
 * evaluators write nothing.
 */
#include "KivStd/functions/KivFunSquareWave.h"

#include "KivStd/functions/ParamFunMessages.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/Parser/AData.h"
#include "RUzod/interp/ASquareWaveFunctionOneDim.h"

#include <limits>

KivFunSquareWave::KivFunSquareWave(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivParamFun(owner, name, std::move(spec)),
      m_initialValues(KivVector::CreateMember({this, "InitialValues", InitDemand::Obligatory,
                                               EvalMoment::DesignVar, AccessLevel::Normal, false})),
      m_ts(KivVector::CreateMember(
          {this, "Ts", InitDemand::Obligatory, EvalMoment::DesignVar, AccessLevel::Normal, false})),
      m_values(CreateMember<KivMatrix>(this, "Values", InitDemand::Obligatory, EvalMoment::DesignVar)),
      m_dT(KivVector::CreateMember(
          {this, "dT", InitDemand::Obligatory, EvalMoment::DesignVar, AccessLevel::Normal, false})) {
    AddDefiningMember(*m_initialValues);
    AddDefiningMember(*m_ts);
    AddDefiningMember(*m_values);
    AddDefiningMember(*m_dT);
}

KivFunSquareWave::~KivFunSquareWave() = default;

void KivFunSquareWave::PrepareFunctionData() {
    const AFloatData& initial = m_initialValues->Data();
    const AFloatData& ts = m_ts->Data();
    const AFloatData& values = m_values->Data();
    const AFloatData& dT = m_dT->Data();
    // A missing dimension counts as 0, so values without rows need an empty set of initial values
    // to pass the check below.
    const int rows = values.GetRank() >= 1 ? values.GetSize(0) : 0;
    const int columns = values.GetRank() >= 2 ? values.GetSize(1) : 0;
    if (initial.GetCount() != rows)
        ParamFunMessages::Fatal(m_initialValues,
                                "The number of initial values must match the number of square "
                                "wave functions specified by Values");
    // Equal neighbours are refused as well: {1, 2, 2} fails at i = 2.
    for (int i = 1; i < ts.GetCount(); ++i)
        if (ts[i - 1] >= ts[i])
            ParamFunMessages::Fatal(m_ts, "The values in Ts must be monotonically increasing");
    SetOutputSizes({rows});
    // The waves hold a pointer into m_times, so they are dropped before assign can move that
    // memory, and the new ones are built only after it is filled.
    m_waves.clear();
    m_times.assign(ts.DoubleElements(), ts.DoubleElements() + ts.GetCount());
    for (int r = 0; r < rows; ++r) {
        // Values are stored row by row, so with 3 columns the wave for r = 2 starts at element 6.
        m_waves.push_back(std::make_unique<RUzod::ASquareWaveFunctionOneDim>(
            m_times.data(), static_cast<int>(m_times.size()), values.DoubleElements() + r * columns, columns,
            dT.DoubleElements(), dT.GetCount(), initial[r]));
        if (const char* error = m_waves.back()->GetErrorText()) {
            // The text is copied first because it comes from the wave that the next statement
            // destroys. Clearing leaves no partly built set behind.
            const std::string text(error);
            m_waves.clear();
            ParamFunMessages::Fatal(this, text);
        }
    }
}

void KivFunSquareWave::Evaluate(double* out, double t) {
    for (std::size_t r = 0; r < m_waves.size(); ++r) {
        m_waves[r]->SetX(t);
        if (!m_waves[r]->Evaluate(out + r, 0))
            out[r] = std::numeric_limits<double>::quiet_NaN();
    }
}

void KivFunSquareWave::EvaluateDerivative(double* out, double t, int order) {
    if (m_waves.empty())
        return;
    // The waves are moved to a new parameter together, so the first one stands for all. Writing
    // the test as a negated equality also sends a NaN t through SetX.
    if (!(t == m_waves.front()->GetX()))
        for (const auto& wave : m_waves)
            wave->SetX(t);
    for (std::size_t r = 0; r < m_waves.size(); ++r)
        if (!m_waves[r]->Evaluate(out + r, order))
            out[r] = std::numeric_limits<double>::quiet_NaN();
}
