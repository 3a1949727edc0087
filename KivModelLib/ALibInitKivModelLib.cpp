#include "KivModelLib/ALibInitKivModelLib.h"

#include "KivModelLib/KivModelLibClassTable.h"
#include "KivModelLib/KivModelLibMessageCatalogue.h"
#include "KivModelLib/joints/KivKinEq.h"
#include "KivModelLib/mechanics/KivKinLinear.h"
#include "KivModelLib/mechanics/KivKinRotational.h"
#include "KivModelLib/mechanics/KivMechObject.h"
#include "KivStd/ALibInitKivStd.h"
#include "KivStd/scene/KivObjectLayer.h"
#include "Kivlang/KivTreeRoots.h"
#include "Kivlang/PlainValueClasses.h"

namespace {

constexpr KivBuiltInFunction kBuiltInFunctions[] = {
    {"KivFunSurfSTLSize", "STL_Size"},
    {"KivFunSurfSTLVertices", "STL_Vertices"},
    {"KivFunGenEigenProblem", "LAPACK_geev"},
    {"KivFunSolveGenEqSystem", "LAPACK_getrs"},
    {"KivFunSymEigenProblem", "LAPACK_syevd"},
    {"KivFunSolveSymEqSystem", "LAPACK_sysv"},
    {"KivFunTransform3DLinRef4Globals", "transf3D"},
};

} // namespace

void ALibInitKivModelLib::RegisterClasses() {
    // The layers of globals list reactions, which constraints make when first needed.
    KivObjectLayer::SetListedMembersMaker([](KivFolder& folder) {
        if (auto* object = dynamic_cast<KivMechObject*>(&folder))
            object->MakeMechanicalMembersPutOff();
    });
    // The type switches of the constraints and measures, several in every joint of a model: the
    // passes and resets of each moment pass their values by.
    DeclarePlainValueClass<KivKinEqType>();
    DeclarePlainValueClass<KivKinLinearType>();
    DeclarePlainValueClass<KivKinRotationalType>();
    DeclarePlainValueClass<KivRefFrameAxis>();
    const std::size_t first = m_classes.size();
    AppendALibInitKivModelLibClasses(m_classes);
    MakeBuiltInFunctions(std::span(m_classes).subspan(first), kBuiltInFunctions,
                         KivTreeRoots::GetGlobalRoot());
}

void ALibInitKivModelLib::RegisterMessages() {
    RegisterKivModelLibMessages(m_messageTypeGetters);
}

int ALibInitKivModelLib::RunSelfTest(std::string_view testName, int& runCount, int& errorCount) {
    return 0;
}
