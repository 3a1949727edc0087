/*
 * Derives the transition times and values of a square wave from sampled data that crosses a
 * threshold. The constructor makes the inherited Ts a computed member with UpdateTransitions as
 * its evaluation function, and one detection pass fills Ts, Values and, if the model gives none,
 * InitialValues. The two moment hooks decide when an earlier detection is stale, while a flag and
 * a dependency cache keep it from being repeated needlessly. The base class then builds its waves
 * from these members.
 */
#include "KivStd/functions/KivFunSquareWaveThreshold.h"

#include "KivStd/functions/KivFunTransitionType.h"
#include "KivStd/functions/ParamFunMessages.h"
#include "Kivlang/AValueDependencyCache.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/Parser/AData.h"
#include "Kivlang/Parser/AEnumData.h"

#include <algorithm>
#include <string>

namespace {

constexpr std::int32_t kTransitionEnd = 1;

} // namespace

KivFunSquareWaveThreshold::KivFunSquareWaveThreshold(KivFolder* owner, const ACollectedStr& name,
                                                     MemberSpec spec)
    : KivFunSquareWave(owner, name, std::move(spec)),
      m_tType(CreateMember<KivFunTransitionType>(this, "TType", InitDemand::Obligatory, EvalMoment::Const)),
      m_threshold(CreateMember<KivVar>(this, "Threshold", InitDemand::Obligatory, EvalMoment::DesignVar)),
      m_t(CreateMember<KivVector>(this, "T", InitDemand::Obligatory, EvalMoment::DesignVar)),
      m_data(CreateMember<KivVector>(this, "Data", InitDemand::Obligatory, EvalMoment::DesignVar)),
      m_outputValues(
          CreateMember<KivMatrix>(this, "OutputValues", InitDemand::Obligatory, EvalMoment::DesignVar)),
      m_transitionCache(std::make_unique<AValueDependencyCache>(m_ts)) {
    // The base class demands all three from the model. Here Ts and Values are results, so a model
    // may not set them, and InitialValues has a fallback.
    m_initialValues->GetMemberSpec().SetInitDemand(InitDemand::Optional);
    m_ts->GetMemberSpec().SetInitDemand(InitDemand::Denied);
    m_values->GetMemberSpec().SetInitDemand(InitDemand::Denied);

    // A rise completes its step at the crossing, a fall begins it there.
    const KivEnumStateTable& states = GetTransitionTypeStates();
    m_tType->Data().SetDimensions(std::vector<std::int32_t>{2});
    if (states.size() == 2) {
        m_tType->Data()[0] = states[1];
        m_tType->Data()[1] = states[0];
    }
    m_outputValues->Data().SetDimension(2, 1);

    m_ts->SetEvaluationFunction(this, &KivFunSquareWaveThreshold::UpdateTransitions);
    m_transitionSources = {m_threshold, m_t, m_data, m_outputValues, m_initialValues, m_dT};
    // TType feeds the detection too, but as a constant it stays out of m_transitionSources, the
    // list that determines the evaluation moment.
    m_ts->AddValueDependency(m_tType);
    for (KivValue* source : m_transitionSources)
        m_ts->AddValueDependency(source);
    // Values is written by the same pass that computes Ts, so depending on Ts brings it up to
    // date.
    m_values->AddValueDependency(m_ts);
}

KivFunSquareWaveThreshold::~KivFunSquareWaveThreshold() = default;

// The transitions can be found no earlier than their latest source, hence the maximum over the
// computed moments. Only a reset for exactly that moment makes them stale.
void KivFunSquareWaveThreshold::ResetForMoment(EvalMoment moment) {
    KivFunSquareWave::ResetForMoment(moment);
    EvalMoment transitionMoment = EvalMoment::NotDefinedDemand;
    for (const KivValue* source : m_transitionSources)
        transitionMoment = std::max(transitionMoment, source->GetComputedMoment());
    m_transitionMoment = transitionMoment;
    if (moment == m_transitionMoment)
        m_transitionsUpToDate = false;
}

// The base hook runs in every case. Its answer stands unless design variables are being
// re-evaluated and the sources depend on that moment or a later one; then the transitions are
// marked stale and true is returned.
bool KivFunSquareWaveThreshold::ReevaluationHook(EvalMoment moment) {
    const bool data = KivFunSquareWave::ReevaluationHook(moment);
    if (moment != EvalMoment::DesignVar || m_transitionMoment < EvalMoment::DesignVar)
        return data;
    m_transitionsUpToDate = false;
    return true;
}

void KivFunSquareWaveThreshold::UpdateTransitions() {
    // Before Ts reaches the moment of its latest source, the inputs may not have their values yet,
    // so nothing is detected.
    if (m_transitionsUpToDate || m_ts->GetComputedMoment() < m_transitionMoment)
        return;
    if (m_transitionCache->IsUpToDate())
        return;
    DetectTransitions();
    // The flag and the cache are updated only after detection has finished.
    m_transitionsUpToDate = true;
    m_transitionCache->Refresh();
}

void KivFunSquareWaveThreshold::DetectTransitions() {
    const AFloatData& t = m_t->Data();
    const AFloatData& data = m_data->Data();
    const AFloatData& output = m_outputValues->Data();
    const AFloatData& dT = m_dT->Data();
    const int n = t.GetCount();
    for (int i = 1; i < n; ++i)
        if (t[i - 1] >= t[i])
            ParamFunMessages::Fatal(m_t, "The values in T must be monotonically increasing");
    const int rows = output.GetRank() >= 1 ? output.GetSize(0) : 0;
    const int outputColumns = output.GetRank() >= 2 ? output.GetSize(1) : 0;
    if (data.GetCount() != n)
        ParamFunMessages::Fatal(m_data, "The Data must contain the same number of columns as T has elements, "
                                        "i.e., the number of data and parameter values must match");
    if (outputColumns != 2)
        ParamFunMessages::Fatal(m_outputValues, "OutputValues must have two columns: the value below the "
                                                "threshold and the value at or above it");
    const double threshold = m_threshold->Data()[0];
    // A sample equal to the threshold is high, and a NaN sample is low because the comparison is
    // false.
    const auto high = [&](int j) { return data[j] >= threshold; };

    int crossings = 0;
    for (int j = 1; j < n; ++j)
        crossings += high(j) != high(j - 1) ? 1 : 0;
    // Durations are needed only if something crosses; the check also keeps the remainder below
    // from dividing by zero.
    if (crossings > 0 && dT.GetCount() == 0)
        ParamFunMessages::Fatal(m_dT, "No transition durations given");
    // Durations repeat from the start when dT is shorter: {0.1, 0.2} with three crossings gives
    // 0.1, 0.2, 0.1.
    std::vector<double> duration(static_cast<std::size_t>(crossings));
    for (int k = 0; k < crossings; ++k)
        duration[static_cast<std::size_t>(k)] = dT[k % dT.GetCount()];

    std::vector<double> times(static_cast<std::size_t>(crossings));
    std::vector<int> columns(static_cast<std::size_t>(crossings));
    int recorded = 0;
    int skipped = 0;
    bool state = n > 0 && high(0);
    for (int j = 1; j < n; ++j) {
        const bool now = high(j);
        if (now == state)
            continue;
        // A fall uses entry 1 of TType and the low value, a rise entry 0 and the high value.
        const int entry = now ? 0 : 1;
        const int column = now ? 1 : 0;
        const bool ends = m_tType->GetStateValue(entry) == kTransitionEnd;
        const auto u = static_cast<std::size_t>(recorded);
        // The recorded time is where the step ends, so a step that begins at the crossing is moved
        // later by its duration. With a crossing at 2 and a duration of 0.5, it is 2 or 2.5.
        times[u] = ends ? t[j] : t[j] + duration[u];
        columns[u] = column;
        // If the gap to the previous entry is shorter than that entry's duration, both go: the new
        // one is not kept and the previous slot is freed for reuse. With durations of 0.5, entries
        // at 1.0 and 1.2 vanish together. Removing a pair, not one entry, keeps rises and falls
        // alternating.
        if (recorded > 0 && duration[u - 1] > times[u] - times[u - 1]) {
            --recorded;
            ++skipped;
        } else {
            ++recorded;
        }
        // The state follows the data even when the entries were dropped, so the next crossing is
        // still recognised.
        state = now;
    }
    if (skipped != 0)
        ParamFunMessages::ImportantWarning(
            this,
            "Some of the detected transitions in the data set were skipped (i.e. not entered into 'Ts') "
            "because they too close compared to the transition time 'dT'. " +
                std::to_string(skipped) + " transitions were skipped!");

    m_ts->Data().SetDimensions(std::vector<std::int32_t>{recorded});
    for (int k = 0; k < recorded; ++k)
        m_ts->Data()[k] = times[static_cast<std::size_t>(k)];
    // One row per component and one column per kept transition. If a rise and then a fall are
    // kept, an output row {0, 5} becomes {5, 0}.
    m_values->Data().SetDimensions(std::vector<std::int32_t>{rows, recorded});
    for (int r = 0; r < rows; ++r)
        for (int k = 0; k < recorded; ++k)
            m_values->Data()[r * recorded + k] = output[r * 2 + columns[static_cast<std::size_t>(k)]];
    // Values set by the model are left alone. Otherwise each component starts on the side of the
    // first sample, or at its low value if there are no samples.
    if (!m_initialValues->IsDefinedInModel()) {
        const int column = n > 0 && high(0) ? 1 : 0;
        m_initialValues->Data().SetDimensions(std::vector<std::int32_t>{rows});
        for (int r = 0; r < rows; ++r)
            m_initialValues->Data()[r] = output[r * 2 + column];
    }
}
