#include "KivStd/KivStdGlobalRoot.h"

#include "KivStd/KivSystemValuesFolder.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivObjectPtr.h"

#include <boost/numeric/conversion/cast.hpp>

namespace {

struct NamedState {
    const char* name;
    std::int32_t value;
};

// The named states of the root, in member order. Equal numbers do not make equal states: an
// enumeration value holds the state object itself, so Soft and ForceDep stay apart.
constexpr NamedState kStates[] = {
    {"Off", 0},
    {"On", 1},
    {"OutputFun", 0},
    {"ObjectiveFun", 1},
    {"EqualToZero", 2},
    {"LessThanZero", 3},
    {"GreaterThanZero", 4},
    {"NonPositive", 5},
    {"NonNegative", 6},
    {"Hard", 7},
    {"Soft", 8},
    {"ForceDep", 8},
    {"TransitionStart", 0},
    {"TransitionEnd", 1},
    {"x", 0},
    {"y", 1},
    {"z", 2},
    {"RotAxesAngles", 0},
    {"RotVector", 1},
    {"EulerParam", 2},
    {"PlanarAngles", 3},
    {"DirCosines", 4},
    {"CartesianCoord", 5},
    {"LineLineDistance", 6},
    {"SphericalCoord", 7},
    {"CylindricalCoord", 8},
    {"SPSolverFull", 0},
    {"SPSolverModes", 3},
    {"ConstantValue", 0},
    {"PiecewiseLinear", 1},
    {"Bezier", 2},
    {"Bspline", 3},
    {"LowPass", 0},
    {"HighPass", 1},
    {"BandPass", 2},
    {"BandStop", 3},
    {"OnCancel", 2},
    {"OnOK", 3},
    {"OnMouseDrag", 1001},
    {"OnMouseRelease", 1002},
    {"OriginTopLeft", 0},
    {"OriginTopRight", 1},
    {"OriginBottomLeft", 2},
    {"OriginBottomRight", 3},
    {"OriginCenter", 4},
    {"PriorityLow", 2},
    {"PriorityNormal", 3},
    {"PriorityHigh", 4},
};

constexpr double kPi = 3.141592653589793;

} // namespace

KivStdGlobalRoot::KivStdGlobalRoot() {
    // The root's own members made by KivGlobalBase ("Path") got their positions before this
    // object's append was in place.
    for (std::size_t i = 0; i < GetMemberCount(); ++i)
        m_globalIndex.try_emplace(GetMember(i)->GetName().GetCanonical(),
                                  boost::numeric_cast<std::int32_t>(i));
    CreateMember<KivObjectPtrNone>(this, "None", InitDemand::Denied, EvalMoment::SysConst);
    auto* pi = CreateMember<KivFloatVar>(this, "pi", InitDemand::Denied, EvalMoment::SysConst);
    pi->Data()[0] = kPi;
    for (const NamedState& state : kStates)
        new KivEnumState(this, ACollectedStr::Collect(state.name), state.value);
    m_systemValues =
        CreateMember<KivSystemValuesFolder>(this, "System", InitDemand::Denied, EvalMoment::Const);
}

KivStdGlobalRoot::KivStdGlobalRoot(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivStdGlobalRoot() {}

std::int32_t KivStdGlobalRoot::GetGlobalIndex(const ACollectedStr& name) const {
    const auto found = m_globalIndex.find(name.GetCanonical());
    return found != m_globalIndex.end() ? found->second : -1;
}

void KivStdGlobalRoot::AppendMember(KivObject* member) {
    const std::size_t position = GetMemberCount();
    KivGlobalBase::AppendMember(member);
    // A name that is a global member already keeps pointing to its first member.
    m_globalIndex.try_emplace(member->GetName().GetCanonical(), boost::numeric_cast<std::int32_t>(position));
}

KivObject* KivStdGlobalRoot::FindMemberByName(const ACollectedStr& name) {
    const std::int32_t index = GetGlobalIndex(name);
    if (index < 0)
        return nullptr;
    // Members removed since (constants at shut-down) may have moved others up.
    if (static_cast<std::size_t>(index) < GetMemberCount()) {
        KivObject* member = GetMember(static_cast<std::size_t>(index));
        if (member->GetName() == name)
            return member;
    }
    return KivGlobalBase::FindMemberByName(name);
}
