#include "KivModelLib/KivModelLibModule.h"

#include "KivModelLib/ALibInitKivModelLib.h"
#include "KivModelLib/KivModelLibClassTable.h"
#include "KivModelLib/KivModelLibMessageCatalogue.h"
#include "KivModelLib/forces/KivReacForce.h"
#include "KivModelLib/joints/KivDrawStdJoint.h"
#include "KivModelLib/mechanics/KivDrawKinMeasure.h"
#include "KivModelLib/mechanics/KivDrawRefFrame.h"
#include "KivStd/scene/KivDrawObjectRigidFormatted.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/PutOffQuietClasses.h"

namespace {

void Start() {
    // A constraint puts its reaction off in its place (the drawings are KivStd's).
    KivFolder::DeclareClassBuiltPutOff(KivReacForce::GetRuntimeClass());
    // The default drawings' moment passes leave a drawing be while its members are put off: the
    // formatted drawings' moment hook answers at once, and the measure drawings' reset and member
    // updates look at their members only once those are made.
    DeclareClassQuietWhilePutOff<KivDrawRefFrame, KivDrawObjectRigidFormatted>();
    DeclareClassQuietWhilePutOff<KivDrawRefFrameNodes, KivDrawObjectRigidFormatted>();
    DeclareClassQuietWhilePutOff<KivDrawSegInertia, KivDrawObjectRigidFormatted>();
    DeclareClassQuietWhilePutOff<KivDrawKinMeasure, KivDrawKinMeasure>();
    DeclareClassQuietWhilePutOff<KivDrawStdJoint>();
}

} // namespace

KivanoModule KivModelLibModule() {
    return {"KivModelLib",
            &RegisterKivModelLibClasses,
            []() -> std::unique_ptr<ALibraryInit> { return std::make_unique<ALibInitKivModelLib>(); },
            &Start,
            &RegisterKivModelLibMessageFactories,
            nullptr};
}
