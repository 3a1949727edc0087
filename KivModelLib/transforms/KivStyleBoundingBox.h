#pragma once
// KivStyleBoundingBox: extra fixed landmarks of a morphing transform, on the faces of a box
// around the landmarks, so that the morph fades out away from them:
//
//   BoundingBox = { Type = BB_PrincipalAxes; ScaleXYZ = {2.0, 2.0, 2.0}; DivisionFactorXYZ = {2, 2, 2}; };
//
// The box is the bounding box of the points, along the global axes (BB_Cartesian) or along
// their principal directions (BB_PrincipalAxes: longest, middle and shortest extent), scaled by
// "ScaleXYZ" about its centre; each edge is divided "DivisionFactorXYZ" times, and the grid
// points on the box's faces are the extra landmarks: 8 corners for one division per axis, 26
// points for two. Scale factors must be above 0 and division factors at least 1.

#include "KivStd/KivEnumConstantTable.h"
#include "KivStd/values/KivListedEnum.h"
#include "Kivlang/KivStyle.h"

#include <vector>

class KivIntArray;
class KivVec3;
class vtkPoints;

// How the box is computed: BB_Cartesian (0) or BB_PrincipalAxes (1).
class KivEnumBoundingBoxType : public KivListedEnum<&KivEnumStates::KivEnumBoundingBoxType> {
    KIV_RUNTIME_CLASS(KivEnumBoundingBoxType)
    using KivListedEnum::KivListedEnum;

    // The states, in order.
    static const KivEnumStateTable& GetEnumStates() { return KivEnumStates::KivEnumBoundingBoxType(); }
};

class KivStyleBoundingBox : public KivStyle {
    KIV_RUNTIME_CLASS(KivStyleBoundingBox)
    KivStyleBoundingBox(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);

    // The scale and division factors at the Const moment: fatal errors for a scale factor not
    // above 0 and a division factor below 1.
    std::uint32_t EvaluateMembersAtMoment(EvalMoment moment) override;

    // Appends the box's points for the point set to `out`, three numbers per point: for grid
    // positions i = 0..nx (outermost), j = 0..ny, k = 0..nz (innermost), those on a face.
    void BoxPoints(vtkPoints* points, std::vector<double>& out) const;
    void CartesianBoxPoints(vtkPoints* points, std::vector<double>& out) const;
    // The box along the principal directions of the points; the scaled box keeps the centre of
    // the oriented box also for unequal scale factors.
    void PrincipalBoxPoints(vtkPoints* points, std::vector<double>& out) const;

    KivEnumBoundingBoxType& GetType() const { return *m_type; }
    KivVec3& GetScaleXYZ() const { return *m_scaleXYZ; }
    KivIntArray& GetDivisionFactorXYZ() const { return *m_divisionFactorXYZ; }

private:
    KivEnumBoundingBoxType* m_type;
    KivVec3* m_scaleXYZ;
    KivIntArray* m_divisionFactorXYZ;
};
