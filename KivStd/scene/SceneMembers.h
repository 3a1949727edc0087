#pragma once
// Members of the scene-settings and camera objects: optional values evaluated with the model's
// scene variables, with their starting values.

#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivSwitchVar.h"

namespace scene_members {

template <typename T> T* SceneMember(KivFolder* owner, const char* name) {
    return CreateMember<T>(owner, name, InitDemand::Optional, EvalMoment::ModelSceneVar);
}

inline KivVar* SceneNumber(KivFolder* owner, const char* name, double value) {
    auto* member = SceneMember<KivVar>(owner, name);
    member->Data()[0] = value;
    return member;
}

inline KivSwitchVar* SceneSwitch(KivFolder* owner, const char* name, bool on = false) {
    auto* member = SceneMember<KivSwitchVar>(owner, name);
    member->SetOn(on);
    return member;
}

} // namespace scene_members
