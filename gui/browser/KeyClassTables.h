#pragma once
// The classes the model browser treats as the main kinds of model content. KeyClasses is what the
// class pane lists under "Key Classes", in this order; MajorGroupClasses holds the heads of the
// class groups that the component trees' "Include Sub Classes in Same Major Group" filter does not
// cross. Both name descriptors by identity: a class derived from a member is no member.
//
// Both are filled once, after the classes are registered: by the desktop module's start
// (FillKeyClassTables) or on first use, never while static objects are built. Descriptors live
// until the process ends, so the tables stay valid across later start-ups. User-interface thread.

#include <array>
#include <cstddef>
#include <set>

class KivRuntimeClass;

inline constexpr std::size_t KeyClassCount = 11;
inline constexpr std::size_t MajorGroupClassCount = 13;

// KivStudy, KivValue, KivForceBase, KivJoint, KivMuscle, KivRefFrame, KivKinEq, KivKinMeasure,
// KivDrawObject, KivConstitutiveModel, KivDataFileBase.
const std::array<const KivRuntimeClass*, KeyClassCount>& KeyClasses();
// KivJoint, KivKinEq, KivKinMeasure, KivMuscle, KivSeg, KivRefFrame, KivFixedRefFrame,
// KivReacForce, KivLigament, KivSurface, KivForceBase, KivMuscleModel, KivForceMeasure; ordered
// by descriptor identity, which carries no meaning.
const std::set<const KivRuntimeClass*>& MajorGroupClasses();
// Fills both tables now (the start-up's step); later calls change nothing.
void FillKeyClassTables();
