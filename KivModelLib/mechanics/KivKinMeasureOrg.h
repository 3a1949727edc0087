#pragma once
// Measures made of the components of other measures (their sub-measures, the measures among
// their members or referred to by them).
//
//   KivKinMeasureCombBase  finds and configures the sub-measures, gathers their values and
//                          frames, builds the default component table (every component of every
//                          sub-measure, in member order) and answers the force-at-point question
//                          through the sub-measures
//   KivKinMeasureOrg       the measure organiser: a selection of sub-measure components, chosen
//                          by MeasureOrganizer (indices into the concatenated components) and
//                          copied one to one; the base of constraints, drivers and joints. An
//                          approximate position set on a row travels down to the component.

#include "KivModelLib/mechanics/KivKinMeasure.h"

#include <cstdint>
#include <vector>

class KivKinMeasureCombBase : public KivKinMeasure {
    KIV_RUNTIME_CLASS(KivKinMeasureCombBase)
    KivKinMeasureCombBase(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    // The sub-measure checks of the load: dependency edges on the sub-measures' dimensions,
    // misuse of KinMeasureIndexArr refused.
    void CollectDependencies() override;
    void EvaluateKinMeasureArr() override;
    // The number of elements of KinMeasureArr.
    void EvaluateNDim() override;
    int GetSubMeasureCount() override;
    KivKinMeasure* GetSubMeasure(int i) override;
    // A combination computes after its dependencies, in every kind.
    KivMechUpdateTiming GetUpdateTiming(int kind) const override;
    // Acceleration is computed only when every sub-measure computes its own: a combination of a
    // wrapping line or sheet cannot be driven either.
    bool CapabilityQuery2() override;
    // One record per frame over all sub-measures, each the response of this measure's velocity.
    void CollectForceAtPointEntries(AForceAtPointList& out, KivObject* body) override;

protected:
    // The sub-measures configured first; their offsets, and the gathered vectors sized for a
    // measure that computes from gathered values (`gathered`), else left empty.
    void CollectSubMeasures(bool gathered = true);
    // The frames of all sub-measures, in sub-measure order, then the maps.
    void BuildFrameMaps() override;

    std::vector<int> m_subMeasureOffsets;
    int m_nSubComponents = 0;
    std::vector<double> m_gatheredPos, m_gatheredVel, m_gatheredAcc;

private:
    KivPick<KivKinMeasure, KivPick_PickPolicy<KivKinMeasure>>* m_subMeasurePick;
};

class KivKinMeasureOrg : public KivKinMeasureCombBase {
    KIV_RUNTIME_CLASS(KivKinMeasureOrg)
    KIV_MECH_STAMP_ONLY_KINDS(KivKinMeasureOrg)
    KIV_MECH_BASE_MOMENT_HOOK(KivKinMeasureOrg)
    KivKinMeasureOrg(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    // The default table, narrowed to the components MeasureOrganizer selects.
    void EvaluateKinMeasureArr() override;
    void UpdatePos() override;
    void UpdateVel() override;
    void UpdateAcc() override;
    // The gathering line that carries the kind's components (see GatherLine).
    const void* GetUpdateHint(int kind) const override {
        if (kind < 0 || kind > 2)
            return nullptr;
        for (int line = 0; line < kind; ++line)
            if (line + m_gather[line].carried >= kind)
                return &m_gather[line];
        return &m_gather[kind];
    }
    bool CapabilityQuery1() override;
    // As its sub-measures: it copies their components.
    bool DependsExplicitlyOnTime() override;
    // Row i's value goes to the selected component of its measure.
    void SetApproxPos(double value, int index) override;

    KivIntArray& GetMeasureOrganizer() const { return *m_measureOrganizer; }

protected:
    void ConfigureHook() override;
    // The gathering lines emptied, or filled from the component tables just built.
    void ComponentTablesChanged(bool filled) override;
    // Switches of a subclass's own that its position update reads after the organiser's, kept in
    // the spare bytes of the position's gathering line (which that update has just read), so that
    // reading them costs no line of their own (see KivKinEq). They outlast the lines' refilling.
    std::uint8_t GetGatherLineSwitches() const { return m_gather[0].switches; }
    void SetGatherLineSwitches(std::uint8_t switches) { m_gather[0].switches = switches; }

private:
    KivIntArray* m_measureOrganizer;

    // What the update of one kind (0 position, 1 velocity, 2 acceleration) reads, on a cache line
    // of its own: the values it writes and where each gathered component lives. Filled by the
    // configuration of the frame maps for up to kInlineComponents components; `count` is -1
    // otherwise (and until then), and the update reads the component tables instead. Only
    // organisers copy components one to one, so only they carry the lines.
    // A line carries the kinds after its own too where each of their components lies the same
    // distance from the line's own (as the values of a sub-measure kept in its room lie, a kind
    // after the other), and their values at a short distance from the line's: a step's passes
    // over the positions, the velocities and the accelerations then read one line of the organiser
    // for the three kinds. The later kinds' own lines are filled as well, and read only where their
    // components are carried nowhere before.
    static constexpr int kInlineComponents = 6;
    struct alignas(64) GatherLine {
        double* values = nullptr;
        std::int8_t count = -1;
        // Beside the count: GetGatherLineSwitches (the position's line alone).
        std::uint8_t switches = 0;
        // How many of the kinds after the line's own it carries (0 to 2): the j-th of them has the
        // numbers shifts[j] places from the line's sources as its components, and its values
        // offsets[j] numbers from `values`.
        std::uint8_t carried = 0;
        std::int8_t offsets[2] = {};
        std::int8_t shifts[2] = {};
        const double* sources[kInlineComponents] = {};
    };
    static_assert(sizeof(GatherLine) == 64, "a gathering line fills one cache line");
    GatherLine m_gather[3];
    // Lets each line carry the kinds after its own that fit on it (see GatherLine).
    void CarryFollowingKinds();
    // Copies the components of the j-th kind (1 or 2) that the line carries after its own.
    static void CopyCarried(const GatherLine& line, int j);
};
