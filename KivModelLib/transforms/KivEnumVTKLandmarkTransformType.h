#pragma once
// KivEnumVTKLandmarkTransformType: the mode of a landmark-based linear 3-D transform, one of the
// global constants VTK_LANDMARK_RIGIDBODY (6: rotation and translation), VTK_LANDMARK_SIMILARITY
// (7: also a uniform scale) and VTK_LANDMARK_AFFINE (12: a general affine map). The numbers are
// VTK's landmark-transform modes and go to VTK unchanged; they are not the states' positions, so
// an integer assigned to such a value selects by position (2 is VTK_LANDMARK_AFFINE). A new value
// holds VTK_LANDMARK_RIGIDBODY.

#include "KivStd/KivEnumConstantTable.h"
#include "KivStd/values/KivListedEnum.h"

class KivEnumVTKLandmarkTransformType
    : public KivListedEnum<&KivEnumStates::KivEnumVTKLandmarkTransformType> {
    KIV_RUNTIME_CLASS(KivEnumVTKLandmarkTransformType)
    using KivListedEnum::KivListedEnum;
};
