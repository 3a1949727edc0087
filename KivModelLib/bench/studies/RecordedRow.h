#pragma once
// What a loaded study records per row, counted by kind of object: the element counts of the
// variables of every output registered with its output folder (its abscissa, the time, among the
// study's own), each counted by the kind of object that owns the variable: a reaction, a node, a
// segment, a joint, a driver or the study itself. A peer that is to hold what
// a user gets after the study's run keeps as many numbers per time point, kind by kind.

#include "KivModelLib/forces/KivReacForce.h"
#include "KivModelLib/joints/KivJoint.h"
#include "KivModelLib/joints/KivKinEq.h"
#include "KivModelLib/mechanics/KivRefFrame.h"
#include "KivModelLib/mechanics/KivSeg.h"
#include "KivModelLib/studies/KivMechStudyBase.h"
#include "KivStd/outputs/KivOutputFloat.h"
#include "KivStd/outputs/KivOutputFolder.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivValue.h"

#include <cstdio>
#include <string>

namespace benchrow {

// Numbers per row by kind. The joints' and drivers' reactions count under "reactions", the
// nodes' values under "nodes" (not their segments'), and whatever has none of these owners under
// "other".
struct RecordedRow {
    long segments = 0, nodes = 0, joints = 0, drivers = 0, reactions = 0, study = 0, other = 0;
    long Total() const { return segments + nodes + joints + drivers + reactions + study + other; }
};

// The kind's counter of the row that the variable's numbers count under: a reaction's or a
// node's wherever it lies (a joint's reaction, a segment's node), else the outermost segment,
// joint, driver or study among the owners (a joint's constraints and measures are the joint's).
inline long& KindOf(RecordedRow& row, const KivValue& variable, const KivObject& study) {
    long* kind = &row.other;
    for (const KivObject* owner = variable.GetOwner(); owner != nullptr; owner = owner->GetOwner()) {
        if (dynamic_cast<const KivReacForce*>(owner) != nullptr)
            return row.reactions;
        if (dynamic_cast<const KivRefNode*>(owner) != nullptr)
            return row.nodes;
        if (owner == &study)
            kind = &row.study;
        else if (dynamic_cast<const KivSeg*>(owner) != nullptr)
            kind = &row.segments;
        else if (dynamic_cast<const KivJoint*>(owner) != nullptr)
            kind = &row.joints;
        else if (dynamic_cast<const KivKinEq*>(owner) != nullptr)
            kind = &row.drivers;
    }
    return *kind;
}

// The study's recorded row, counted by kind; the abscissa outputs (the time) count as the
// study's. With `list`, every output's variable and element count printed as well.
inline RecordedRow CountRecordedRow(KivMechStudyBase& study, bool list = false) {
    RecordedRow row;
    KivOutputFolder& folder = study.GetOutputFolder();
    KivAbscissaFolder& abscissa = folder.GetAbscissaFolder();
    for (int i = 0; i < abscissa.GetAbscissaCount(); ++i)
        if (const KivOutputFloat* output = abscissa.GetAbscissaAt(i))
            row.study += output->GetVariableElementCount();
    for (const KivOutputFloat* output : folder.GetRegisteredOutputs()) {
        const KivValue* variable = output->GetVariable();
        if (variable == nullptr)
            continue;
        const int count = output->GetVariableElementCount();
        KindOf(row, *variable, study) += count;
        if (list)
            std::printf("  %s: %d\n", KivObject::GetCompleteName(variable).c_str(), count);
    }
    return row;
}

} // namespace benchrow
