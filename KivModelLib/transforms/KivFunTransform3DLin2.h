#pragma once
// KivFunTransform3DLin2: the linear transform that carries source landmarks onto target
// landmarks best in the least-squares sense, as a rigid motion, a similarity (rigid motion and
// uniform scale) or a general affine map ("Mode"):
//
//   KivFunTransform3DLin2 Fit = {
//     Points0 = {{0, 0, 0}, {1, 0, 0}, {0, 1, 0}, {0, 0, 1}};
//     Points1 = {{1, 0, 0}, {1, 1, 0}, {0, 0, 0}, {1, 0, 1}};
//     Mode = VTK_LANDMARK_RIGIDBODY;
//   };
//
// At least four landmarks are needed, as many targets as sources. "TransformationMatrix" shows
// the fitted 4 × 4 homogeneous matrix (row by row); the landmarks are fitted in single
// precision.

#include "KivStd/functions/KivFunTransform3D.h"

#include <memory>

class KivEnumVTKLandmarkTransformType;
class KivMatrix;

class KivFunTransform3DLin2 : public KivFunTransform3D {
    KIV_RUNTIME_CLASS(KivFunTransform3DLin2)
    KivFunTransform3DLin2(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivFunTransform3DLin2() override;

    bool MomentHook(EvalMoment moment) override;
    bool ReevaluationHook(EvalMoment moment) override;
    // At DesignVar: as many targets as sources, and more than three of them.
    std::uint32_t EvaluateMembersAtMoment(EvalMoment moment) override;
    // The fitted matrix applied to the point.
    void TransformPoint(double* out, const double* in, KivMonoFunction* caller) override;

    // The evaluation of "Points0Pretransformed": "Points0" through the pre-transforms.
    void ComputePretransformedPoints();
    // The evaluation of "TransformationMatrix": the landmark fit.
    void ComputeTransformationMatrix();

    KivMatrix& GetTransformationMatrix() const { return *m_transformationMatrix; }

private:
    struct LandmarkFit;

    KivMatrix* m_points0;
    KivMatrix* m_points1;
    KivEnumVTKLandmarkTransformType* m_mode;
    KivMatrix* m_points0Pretransformed;
    KivMatrix* m_transformationMatrix;
    std::unique_ptr<LandmarkFit> LandmarkTransform;
};
