// The model information a mechanical study shows as its description in the model view.

#include "KivModelLib/studies/KivMechStudyBase.h"

#include "KivModelLib/forces/KivReacForce.h"
#include "KivModelLib/joints/KivJoint.h"
#include "KivModelLib/joints/KivKinEq.h"
#include "KivModelLib/joints/KivKinEqDriver.h"
#include "KivModelLib/mechanics/KivSeg.h"
#include "KivStd/values/GlobalStates.h"
#include "Kivlang/ATexObjectBlocks.h"
#include "core/ATex.h"

#include <algorithm>
#include <ostream>

namespace {

// Rows of a constraint by CType state.
struct RowKinds {
    // Rows whose state is none of the three counted here add to total only, so hard + soft +
    // forceDep can be less than total.
    int total = 0;
    int hard = 0;
    int soft = 0;
    int forceDep = 0;
    RowKinds& operator+=(const RowKinds& other) {
        total += other.total;
        hard += other.hard;
        soft += other.soft;
        forceDep += other.forceDep;
        return *this;
    }
};

// States are matched by pointer against the global state objects, not by name or value. A
// constraint of 3 rows with the states Hard, Soft, Soft gives total 3, hard 1, soft 2, forceDep 0.
RowKinds CountRowKinds(const KivKinEq& constraint) {
    KivEnumState* const hard = GlobalState("Hard");
    KivEnumState* const soft = GlobalState("Soft");
    KivEnumState* const forceDep = GlobalState("ForceDep");
    RowKinds kinds;
    kinds.total = constraint.GetDim();
    const auto& types = constraint.GetCType().Data();
    // The second bound keeps the loop inside CType when it holds fewer entries than the constraint
    // has rows; the rows left over still count in total.
    for (int i = 0; i < kinds.total && i < types.GetCount(); ++i) {
        const auto* state = dynamic_cast<const KivEnumState*>(types[i]);
        if (state == hard)
            ++kinds.hard;
        else if (state == soft)
            ++kinds.soft;
        else if (state == forceDep)
            ++kinds.forceDep;
    }
    return kinds;
}

// "(Total" and, when not every row is hard, ":Hard,Soft,ForceDep".
void WriteRowCounts(std::ostream& out, const RowKinds& kinds) {
    // The callers write both parentheses. With total 5 and hard 5 the text is "5"; with total 5,
    // hard 3 and soft 2 it is "5:3,2,0".
    out << kinds.total;
    if (kinds.hard < kinds.total)
        out << ":" << kinds.hard << "," << kinds.soft << "," << kinds.forceDep;
}

} // namespace

// Writes the contents, the three numbered sections and the configuration dependencies in one pass,
// straight to the stream. The first two sections come from the study's member lists whether or not
// it is prepared; only the reaction list of the third depends on IsPrepared.
void KivMechStudyBase::WriteModelInformation(std::ostream& out, int mode) {
    // The three helpers below hand the mode to ATex, so breaks, rules and names follow the
    // requested text mode, while the literal text goes to the stream unchanged.
    const auto br = [&] { ATex::TagLineBreak().Write(out, mode, ATex::NormalView); };
    const auto rule = [&] { ATex::TagRule().Write(out, mode, ATex::NormalView); };
    const auto name = [&](const KivObject* object) {
        ATex::NameOf(object).Write(out, mode, ATex::NormalView);
    };
    // Joints, drivers, other constraints and reaction forces all pass through here as
    // KivKinMeasureBase. Two segments A and B give "Segments(2): A B".
    const auto segmentList = [&](const KivKinMeasureBase& object) {
        out << "Segments(" << object.GetSegments().size() << "):";
        for (const KivSeg* segment : object.GetSegments()) {
            out << " ";
            name(segment);
        }
    };
    // The contents list and the section headings share these texts; section n uses titles[n - 1],
    // so the order here must match the order of the sections below.
    const char* titles[] = {"List of segments", "List of joints and kinematic constraints",
                            "List of reaction forces"};

    rule();
    out << "Mechanical System Infomation";
    br();
    rule();
    out << 0 << ") "
        << "Contents"
        << ":";
    br();
    for (int i = 0; i < 3; ++i) {
        out << i + 1 << ") " << titles[i];
        br();
    }

    rule();
    out << 1 << ") " << titles[0] << ":";
    br();
    for (std::size_t i = 0; i < m_segments.size(); ++i) {
        const KivSeg* segment = m_segments[i];
        // The sum is written ahead of the individual constraints, so they are collected with their
        // counts first instead of being written as they are found.
        std::vector<std::pair<const KivKinEq*, RowKinds>> attached;
        RowKinds sum;
        for (const KivKinEq* constraint : m_kinConstraints) {
            const auto& frames = constraint->GetSegments();
            // A constraint is listed under each study segment it refers to, so one between two
            // segments appears twice and the sums of the segments do not add up to the total of
            // section 2.
            if (std::find(frames.begin(), frames.end(), segment) == frames.end())
                continue;
            attached.emplace_back(constraint, CountRowKinds(*constraint));
            sum += attached.back().second;
        }
        out << i << ": ";
        name(segment);
        out << "  "
            << "Constraints(";
        WriteRowCounts(out, sum);
        out << "):";
        for (const auto& [constraint, kinds] : attached) {
            // A constraint owned by a joint is shown under the joint's name, any other under its
            // own. The pointer is a KivObject so that both branches below share one type.
            const KivObject* joint = dynamic_cast<const KivJoint*>(constraint->GetOwner());
            out << " ";
            name(joint != nullptr ? joint : constraint);
            out << "(";
            WriteRowCounts(out, kinds);
            out << ")";
        }
        br();
    }
    br();
    out << "Number of constraints are given in parentheses as (Total) or by type as "
           "(Total:Hard,Soft,ForceDep).";
    br();
    out << "Total number of rigid-body d.o.f.: " << m_nVelCoords;
    br();
    if (!m_missingSegments.empty()) {
        br();
        out << "The following segments appear to be missing in the study";
        br();
        for (std::size_t i = 0; i < m_missingSegments.size(); ++i) {
            out << i << ": ";
            name(m_missingSegments[i]);
            br();
        }
    }

    rule();
    out << 2 << ") " << titles[1] << ":";
    br();
    // The three row sums grow while their lists are written and are printed together at the end of
    // the section; coordinates is printed right after the joints.
    int jointRows = 0, driverRows = 0, otherRows = 0, coordinates = 0;
    out << "Joints:";
    br();
    if (m_joints.empty()) {
        out << "- none!";
        br();
    }
    for (std::size_t i = 0; i < m_joints.size(); ++i) {
        const auto* joint = dynamic_cast<const KivJoint*>(m_joints[i]);
        // An entry that is not a KivJoint keeps its line and index but adds no rows or
        // coordinates, and its segments are left out.
        const int rows = joint != nullptr ? joint->GetConstraints().GetDim() : 0;
        const int coords = joint != nullptr ? joint->GetDim() : 0;
        jointRows += rows;
        coordinates += coords;
        out << i << ": ";
        name(m_joints[i]);
        out << " (" << rows << "constr., " << coords << "coords.)"
            << "  ";
        if (joint != nullptr)
            segmentList(*joint);
        br();
    }
    out << "Total number of joint coordinates: " << coordinates;
    br();
    br();
    out << "Drivers:";
    br();
    if (m_drivers.empty()) {
        out << "- none!";
        br();
    }
    for (std::size_t i = 0; i < m_drivers.size(); ++i) {
        const int rows = m_drivers[i]->GetDim();
        driverRows += rows;
        out << i << ": ";
        name(m_drivers[i]);
        out << " (" << rows << "constr.)"
            << "  ";
        segmentList(*m_drivers[i]);
        br();
    }
    br();
    out << "Other:";
    br();
    bool anyOther = false;
    for (std::size_t i = 0; i < m_kinConstraints.size(); ++i) {
        const KivKinEq* constraint = m_kinConstraints[i];
        // Joint constraints and drivers have their own lists above; without this test their rows
        // would enter the grand total a second time.
        if (dynamic_cast<const KivJoint*>(constraint->GetOwner()) != nullptr ||
            dynamic_cast<const KivKinEqDriver*>(constraint) != nullptr)
            continue;
        anyOther = true;
        otherRows += constraint->GetDim();
        // The index is the position in m_kinConstraints, so the numbers can have gaps: if 0 and 1
        // belong to joints, the first line here starts with "2: ".
        out << i << ": ";
        name(constraint);
        out << " (" << constraint->GetDim() << "constr.)"
            << "  ";
        segmentList(*constraint);
        br();
    }
    if (!anyOther) {
        out << "- none!";
        br();
    }
    br();
    out << "Total number of constraints:";
    br();
    out << "Joints:  " << jointRows;
    br();
    out << "Drivers: " << driverRows;
    br();
    out << "Other:   " << otherRows;
    br();
    out << "Total:   " << jointRows + driverRows + otherRows;
    br();

    rule();
    out << 3 << ") " << titles[2] << ":";
    br();
    // An unprepared study gets the heading and the total below, but no list of forces.
    if (IsPrepared()) {
        for (std::size_t i = 0; i < m_reactionForces.size(); ++i) {
            const KivReacForce* reaction = m_reactionForces[i];
            int active = 0;
            const auto& types = reaction->GetType().Data();
            // Any state with a nonzero value counts as active, whichever kind it is; entries that
            // are not a KivEnumState are passed over.
            for (int k = 0; k < types.GetCount(); ++k)
                if (const auto* state = dynamic_cast<const KivEnumState*>(types[k]);
                    state != nullptr && state->GetValue() != 0)
                    ++active;
            out << i << ": ";
            name(reaction);
            out << " (" << active << " active of " << reaction->GetDim() << " reactions)"
                << "  ";
            segmentList(*reaction);
            br();
        }
    }
    // Runs before the kind counts are read, and outside the IsPrepared test, so it happens for an
    // unprepared study as well.
    ClassifyReactions();
    br();
    out << "Total number of active reaction and driver forces: "
        << GetReactionKindCount(ReacOn) + GetReactionKindCount(ReacForceConstraint) +
               GetReactionKindCount(ReacNonNegative) + GetReactionKindCount(ReacNonPositive);
    br();
    br();
    WriteConfigurationDependencies(out, mode);
}

// Uses the text mode current at the time of the call, where WriteModelInformation leaves the
// choice to its caller.
void KivMechStudyBase::WriteSystemDescription(std::ostream& out) const {
    // Describing the study classifies its reactions again, which changes no result.
    const_cast<KivMechStudyBase*>(this)->WriteModelInformation(out, ATex::GetCurrentTextMode());
}
