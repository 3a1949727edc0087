#include "KivStd/KivInterPolType.h"

#include "Kivlang/KivFolder.h"
#include "Kivlang/KivTreeRoots.h"

#include <array>

namespace {

constexpr std::array<const char*, 4> kStateNames = {"ConstantValue", "PiecewiseLinear", "Bezier", "Bspline"};

} // namespace

KivInterPolType::KivInterPolType(KivFolder* owner, const ACollectedStr& name, MemberSpec spec,
                                 const std::int32_t* sizes)
    : KivEnum(owner, name, std::move(spec), sizes) {
    InitStates(&GetInterPolStates());
}

const KivEnumStateTable& KivInterPolType::GetInterPolStates() {
    // One table for the whole run: enumeration data keeps a pointer to it. The states are looked
    // up again at every use, so a global root that was replaced is followed.
    static KivEnumStateTable states;
    KivFolder* root = KivTreeRoots::GetGlobalRoot();
    KivEnumStateTable found;
    if (root != nullptr)
        for (const char* stateName : kStateNames) {
            auto* state =
                dynamic_cast<KivEnumState*>(root->FindMemberByName(ACollectedStr::Collect(stateName)));
            if (state == nullptr)
                break;
            found.push_back(state);
        }
    if (found.size() != kStateNames.size())
        states.clear();
    else if (states != found)
        states = std::move(found);
    return states;
}
