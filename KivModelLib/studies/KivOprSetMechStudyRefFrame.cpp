/*
 * Sets up two settings folders that each hold one optional, constant reference member.
 * KivOprSetMechStudyRefFrame has a single reference, with no class restriction set here, while
 * KivMechObjectExcluder has an array of them.
 */
#include "KivModelLib/studies/KivOprSetMechStudyRefFrame.h"

#include "KivModelLib/mechanics/KivMechObject.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivObjectPtr.h"

KivOprSetMechStudyRefFrame::KivOprSetMechStudyRefFrame(KivFolder* owner, const ACollectedStr& name,
                                                       MemberSpec spec)
    : KivOprSetMechSolver(owner, name, std::move(spec)),
      m_inertialRef(
          CreateMember<KivObjectPtrVar>(this, "InertialRef", InitDemand::Optional, EvalMoment::Const)) {}

KivOprSetMechStudyRefFrame::~KivOprSetMechStudyRefFrame() = default;

KivMechObjectExcluder::KivMechObjectExcluder(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivOprSetMechSolver(owner, name, std::move(spec)),
      m_objects(CreateMember<KivObjectPtrArray>(this, "Objects", InitDemand::Optional, EvalMoment::Const)) {
    // Restricts the elements to KivMechObject, so code that reads the list can expect that class.
    m_objects->AllowClass(KivMechObject::GetRuntimeClass());
}

KivMechObjectExcluder::~KivMechObjectExcluder() = default;
