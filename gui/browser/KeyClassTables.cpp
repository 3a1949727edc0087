/*
 * Builds two fixed tables of runtime class descriptors, one an ordered array for listing and the
 * other a set for membership tests. Both are function-local statics, so an initialiser runs once,
 * on the first call, and later calls return the same object. FillKeyClassTables triggers both at a
 * chosen moment, which has to come after class registration because the descriptors are read and
 * stored right then.
 */
#include "gui/browser/KeyClassTables.h"

#include "KivModelLib/forces/KivForce.h"
#include "KivModelLib/forces/KivForceMeasure.h"
#include "KivModelLib/forces/KivReacForce.h"
#include "KivModelLib/joints/KivJoint.h"
#include "KivModelLib/joints/KivKinEq.h"
#include "KivModelLib/mechanics/KivKinMeasure.h"
#include "KivModelLib/mechanics/KivMechObject.h"
#include "KivModelLib/mechanics/KivRefFrame.h"
#include "KivModelLib/mechanics/KivSeg.h"
#include "KivModelLib/muscles/KivLigament.h"
#include "KivModelLib/muscles/KivMuscle.h"
#include "KivModelLib/muscles/KivMuscleModel.h"
#include "KivModelLib/surfaces/KivSurface.h"
#include "KivStd/datafiles/KivDataFileBase.h"
#include "KivStd/operations/KivStudy.h"
#include "KivStd/scene/KivDrawObject.h"
#include "Kivlang/KivValue.h"

const std::array<const KivRuntimeClass*, KeyClassCount>& KeyClasses() {
    // Built on the first call, which comes after registration: the accessors only hand out
    // descriptors that already exist.
    static const std::array<const KivRuntimeClass*, KeyClassCount> table = {
        KivStudy::GetRuntimeClass(),        KivValue::GetRuntimeClass(),
        KivForceBase::GetRuntimeClass(),    KivJoint::GetRuntimeClass(),
        KivMuscle::GetRuntimeClass(),       KivRefFrame::GetRuntimeClass(),
        KivKinEq::GetRuntimeClass(),        KivKinMeasure::GetRuntimeClass(),
        KivDrawObject::GetRuntimeClass(),   KivConstitutiveModel::GetRuntimeClass(),
        KivDataFileBase::GetRuntimeClass(),
    };
    return table;
}

const std::set<const KivRuntimeClass*>& MajorGroupClasses() {
    static const std::set<const KivRuntimeClass*> table = [] {
        // The array length is fixed by MajorGroupClassCount, so one entry too many does not
        // compile. One entry too few would compile and leave a null pointer, which would then
        // become a member of the set; change the count together with the list.
        const KivRuntimeClass* const members[MajorGroupClassCount] = {
            KivJoint::GetRuntimeClass(),         KivKinEq::GetRuntimeClass(),
            KivKinMeasure::GetRuntimeClass(),    KivMuscle::GetRuntimeClass(),
            KivSeg::GetRuntimeClass(),           KivRefFrame::GetRuntimeClass(),
            KivFixedRefFrame::GetRuntimeClass(), KivReacForce::GetRuntimeClass(),
            KivLigament::GetRuntimeClass(),      KivSurface::GetRuntimeClass(),
            KivForceBase::GetRuntimeClass(),     KivMuscleModel::GetRuntimeClass(),
            KivForceMeasure::GetRuntimeClass(),
        };
        return std::set<const KivRuntimeClass*>(std::begin(members), std::end(members));
    }();
    return table;
}

// The returned references are dropped on purpose: the calls matter only because they run the
// static initialisers.
void FillKeyClassTables() {
    KeyClasses();
    MajorGroupClasses();
}
