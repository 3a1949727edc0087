#include "KivModelLib/forces/KivDrawForce.h"

#include "KivStd/values/KivRGBs.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivSwitchVar.h"

namespace {

KivSwitchVar* Switch(KivFolder* owner, const char* name, bool on) {
    auto* made = CreateMember<KivSwitchVar>(owner, name, InitDemand::Optional, EvalMoment::ModelSceneVar);
    made->SetOn(on);
    return made;
}

KivVar* Number(KivFolder* owner, const char* name, double value) {
    auto* made = CreateMember<KivVar>(owner, name, InitDemand::Optional, EvalMoment::ModelSceneVar);
    made->Data()[0] = value;
    return made;
}

KivRGB* Colour(KivFolder* owner, const char* name, double r, double g, double b) {
    auto* made = CreateMember<KivRGB>(owner, name, InitDemand::Optional, EvalMoment::ModelSceneVar);
    made->Data()[0] = r;
    made->Data()[1] = g;
    made->Data()[2] = b;
    return made;
}

} // namespace

KivDrawForce::KivDrawForce(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivDrawObject(owner, name, std::move(spec)), m_showTotalForces(Switch(this, "ShowTotalForces", true)),
      m_showComponentForces(Switch(this, "ShowComponentForces", false)),
      m_forceScale(Number(this, "ForceScale", 0.001)), m_componentScale(Number(this, "ComponentScale", 0.2)),
      m_momentToForceScale(Number(this, "MomentToForceScale", 0.1)),
      m_maximumForceLength(Number(this, "MaximumForceLength", 0.25)),
      m_minimumForceLength(Number(this, "MinimumForceLength", 0.2)),
      m_reactionForceColor(Colour(this, "ReactionForceColor", 0.8, 0.3, 0.3)),
      m_appliedForceColor(Colour(this, "AppliedForceColor", 0.3, 0.8, 0.3)),
      m_scaleToView(Switch(this, "ScaleToView", true)) {}
