#pragma once
// The 3-D functions of the modelling language: "cross", the cross product of two real
// 3-vectors, and "RotMat", a 3×3 rotation matrix (row-major, as every matrix of a model):
//
//   cross({1.0, 0.0, 0.0}, {0.0, 1.0, 0.0})   {0, 0, 1}
//   RotMat(pi/2, z)                           turns {1, 0, 0} into {0, 1, 0}; the angle is in
//                                             radians (also an integer one), the axis one of the
//                                             global constants x, y and z
//   RotMat(p1, p2, p3)                        the frame with origin p1, x axis towards p2 and
//                                             x-y plane through p3 (p3 on its positive y side):
//                                             its columns are the frame's axes
//
// The points are 3-vectors, real or integer in any mix. An axis other than x, y and z is
// refused ("Wrong axis specification."), and so are points that span no frame: a second point on
// the first, or a third point on the line through the first two.

#include "Kivlang/KivFunction.h"

// The base of the 3-D functions.
class KivFun3D : public KivFunction {
    KIV_RUNTIME_CLASS(KivFun3D)
    using KivFunction::KivFunction;
};

// "cross": the overload FloatFloatFunction of two real 3-vectors.
class KivFunCross : public KivFun3D {
    KIV_RUNTIME_CLASS(KivFunCross)
    KivFunCross(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
};

// "RotMat": the overloads RotMatXYZFloat and RotMatXYZInt (an angle and an axis), then
// RotMat3PointsIntIntInt to RotMat3PointsVec3Vec3Vec3 (three points, each an integer or a real
// 3-vector). A model may declare further objects of this class; each has the same overloads.
class KivFunRotMat : public KivFun3D {
    KIV_RUNTIME_CLASS(KivFunRotMat)
    KivFunRotMat(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
};
