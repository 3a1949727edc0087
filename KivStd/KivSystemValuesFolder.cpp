/*
 * Builds the System tree by nesting: a folder's constructor creates its sub-folders or values at
 * once, so constructing KivSystemValuesFolder brings up the folders below it. SubFolder and
 * Constant create members as Denied and Const, which suits structure and limits, while
 * CreateSystemSwitch makes Optional switches that a model may set. Those switches take their Off
 * from the root that owns the tree, so the root must already hold that state when this tree is
 * built.
 */
#include "KivStd/KivSystemValuesFolder.h"

#include "KivStd/KivSystemValuesCompatibilityFolder.h"
#include "KivStd/KivSystemValuesEnvironmentFolder.h"
#include "KivStd/KivSystemValuesMKLFolder.h"
#include "KivStd/KivSystemValuesOpenMPFolder.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivSwitchVar.h"

#include <cstdint>
#include <limits>

namespace {

// A sub-folder of the System tree: Denied, Const, Normal.
template <typename T> T* SubFolder(KivFolder* owner, const char* name) {
    return CreateMember<T>(owner, name, InitDemand::Denied, EvalMoment::Const);
}

// T names the member type while V is deduced from the value, so the caller has to pair them: an
// integer with KivIntVar, a double with KivFloatVar.
template <typename T, typename V> void Constant(KivFolder* owner, const char* name, V value) {
    CreateMember<T>(owner, name, InitDemand::Denied, EvalMoment::Const)->Data()[0] = value;
}

} // namespace

KivSystemValuesFolder::KivSystemValuesFolder(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivSystemFolder(owner, name, std::move(spec)) {
    SubFolder<KivSystemValuesFloatFolder>(this, "Float");
    SubFolder<KivSystemValuesIntFolder>(this, "Int");
    SubFolder<KivSystemValuesLibFolder>(this, "Lib");
    SubFolder<KivSystemValuesCompatibilityFolder>(this, "Compatibility");
    SubFolder<KivSystemValuesEnvironmentFolder>(this, "Environment");
    SubFolder<KivSystemValuesStandardViewsFolder>(this, "StandardViews");
    SubFolder<KivSystemValuesDrawingFolder>(this, "Drawing");
}

KivSystemValuesFloatFolder::KivSystemValuesFloatFolder(KivFolder* owner, const ACollectedStr& name,
                                                       MemberSpec spec)
    : KivSystemFolder(owner, name, std::move(spec)) {
    Constant<KivIntVar>(this, "Digits", std::numeric_limits<double>::digits10);
    Constant<KivFloatVar>(this, "MaxVal", std::numeric_limits<double>::max());
    // For a double, min() is the smallest positive normal value, not the most negative one, which
    // is -max(); the MinVal of the Int folder is the most negative value, -2147483648.
    Constant<KivFloatVar>(this, "MinVal", std::numeric_limits<double>::min());
    Constant<KivFloatVar>(this, "Epsilon", std::numeric_limits<double>::epsilon());
}

KivSystemValuesIntFolder::KivSystemValuesIntFolder(KivFolder* owner, const ACollectedStr& name,
                                                   MemberSpec spec)
    : KivSystemFolder(owner, name, std::move(spec)) {
    Constant<KivIntVar>(this, "MaxVal", std::numeric_limits<std::int32_t>::max());
    Constant<KivIntVar>(this, "MinVal", std::numeric_limits<std::int32_t>::min());
}

KivSystemValuesLibFolder::KivSystemValuesLibFolder(KivFolder* owner, const ACollectedStr& name,
                                                   MemberSpec spec)
    : KivSystemFolder(owner, name, std::move(spec)) {
    SubFolder<KivSystemValuesMKLFolder>(this, "MKL");
    SubFolder<KivSystemValuesOpenMPFolder>(this, "OpenMP");
}

KivSystemValuesStandardViewsFolder::KivSystemValuesStandardViewsFolder(KivFolder* owner,
                                                                       const ACollectedStr& name,
                                                                       MemberSpec spec)
    : KivSystemFolder(owner, name, std::move(spec)) {
    // The definitions can be created before the layers they are filled from, since the filling
    // waits for the constants of a load, when both folders exist.
    SubFolder<KivSystemValuesStandardViewDefinitionsFolder>(this, "StandardViewDefinitions");
    SubFolder<KivSystemValuesLayersFolder>(this, "Layers");
}

KivSystemValuesDrawingFolder::KivSystemValuesDrawingFolder(KivFolder* owner, const ACollectedStr& name,
                                                           MemberSpec spec)
    : KivSystemFolder(owner, name, std::move(spec)) {
    SubFolder<KivSystemValuesDefaultVisibilityFolder>(this, "DefaultVisibility");
}

KivSystemValuesDefaultVisibilityFolder::KivSystemValuesDefaultVisibilityFolder(KivFolder* owner,
                                                                               const ACollectedStr& name,
                                                                               MemberSpec spec)
    : KivSystemFolder(owner, name, std::move(spec)) {
    // Each name becomes a switch through CreateSystemSwitch, which looks up the root's Off anew
    // for it; the order here is the member order.
    for (const char* kind :
         {"AllOnOff", "KivRefFrameOnOff", "KivSegOnOff", "KivJointOnOff", "KivParamSurfOnOff",
          "KivMuscleOnOff", "KivForceOnOff", "KivForceSurfaceOnOff", "KivKinMeasureOnOff"})
        CreateSystemSwitch(this, kind);
}

KivSwitchVar* CreateSystemSwitch(KivFolder* owner, const char* name) {
    auto* onOff = CreateMember<KivSwitchVar>(owner, name, InitDemand::Optional, EvalMoment::Const);
    // The global root may not be named yet while it builds its System tree; its Off is found
    // in the tree being built.
    KivObject* off = owner->GetRoot()->FindMemberByName(ACollectedStr::Collect("Off"));
    // A missing Off, or a member of that name that is no KivEnumState, makes the cast give null,
    // and the switch keeps the value it was created with. Otherwise the state's data is copied
    // into element 0, the only one a scalar switch has.
    if (auto* state = dynamic_cast<KivEnumState*>(off))
        onOff->Data().CopyElementFrom(state->Data(), 0);
    return onOff;
}
