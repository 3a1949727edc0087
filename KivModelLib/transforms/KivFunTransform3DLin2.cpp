/*
 * Fits a linear transform between two sets of landmarks with VTK and applies it to single points.
 * The values form a chain: the source points go through the pre-transforms into a second matrix,
 * and that matrix, the targets and the mode feed the fit. The fit leaves its outcome in two
 * places, the VTK transform that TransformPoint uses and the 4 × 4 matrix value. TransformPoint
 * evaluates no member itself, so the fit has to be evaluated before points are transformed.
 */
#include "KivModelLib/transforms/KivFunTransform3DLin2.h"

#include "KivModelLib/transforms/KivEnumVTKLandmarkTransformType.h"
#include "KivStd/values/RaiseFatal.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFixedShapeValue.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/ObjectMessages.h"

#include <vtkLandmarkTransform.h>
#include <vtkMatrix4x4.h>
#include <vtkPoints.h>
#include <vtkSmartPointer.h>

#include <cmath>

// Defined here so that the header can do without the VTK includes.
struct KivFunTransform3DLin2::LandmarkFit {
    vtkSmartPointer<vtkLandmarkTransform> transform = vtkSmartPointer<vtkLandmarkTransform>::New();
};

namespace {

// Data without a dimension counts as 0 rows, so it fails the test for more than three landmarks.
int Rows(const KivMatrix& m) {
    return m.Data().GetRank() > 0 ? m.Data().GetSize(0) : 0;
}

KivMatrix* CreatePoints(KivFolder* owner, const char* name, InitDemand demand) {
    auto* matrix = CreateMember<KivMatrix>(owner, name, demand, EvalMoment::DesignVar);
    matrix->Data().SetDimension(3, 1);
    return matrix;
}

// Reads three consecutive doubles per row, so the matrix must hold at least count rows of three.
// The data type is set before the points are allocated, and SetPoint then rounds each coordinate
// to float: 0.1 becomes about 0.1000000015.
vtkSmartPointer<vtkPoints> SinglePrecisionPoints(const KivMatrix& m, int count) {
    auto points = vtkSmartPointer<vtkPoints>::New();
    points->SetDataTypeToFloat();
    points->SetNumberOfPoints(count);
    const double* p = m.Data().DoubleElements();
    for (int i = 0; i < count; ++i)
        points->SetPoint(i, p + 3 * i);
    return points;
}

} // namespace

KivFunTransform3DLin2::KivFunTransform3DLin2(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFunTransform3D(owner, name, std::move(spec)),
      m_points0(CreatePoints(this, "Points0", InitDemand::Obligatory)),
      m_points1(CreatePoints(this, "Points1", InitDemand::Obligatory)),
      m_mode(new KivEnumVTKLandmarkTransformType(
          this, ACollectedStr::Collect("Mode"),
          MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal), KivValueShapes::Scalar)),
      m_points0Pretransformed(CreatePoints(this, "Points0Pretransformed", InitDemand::Denied)),
      m_transformationMatrix(
          CreateMember<KivMatrix>(this, "TransformationMatrix", InitDemand::Denied, EvalMoment::DesignVar)),
      LandmarkTransform(std::make_unique<LandmarkFit>()) {
    m_mode->SetRuntimeClass(KivEnumVTKLandmarkTransformType::GetRuntimeClass());
    m_transformationMatrix->Data().SetDimensions(std::vector<std::int32_t>{4, 4});
    // The diagonal of a 4 × 4 matrix stored row by row lies at 0, 5, 10 and 15, so the value is
    // the identity until the first fit.
    for (int i = 0; i < 16; ++i)
        m_transformationMatrix->Data()[i] = i % 5 == 0 ? 1.0 : 0.0;
    // VTK's own default is the similarity mode, so the rigid mode is set explicitly to match the
    // default of "Mode".
    LandmarkTransform->transform->SetMode(VTK_LANDMARK_RIGIDBODY);

    for (KivValue* member : std::initializer_list<KivValue*>{m_points0, m_points1, m_mode,
                                                             m_points0Pretransformed, m_transformationMatrix})
        GetUpdFunData().AddValueDependency(member);
    // The matrix depends on the pretransformed points and not on "Points0" directly; a change of
    // "Points0" reaches the fit through this link.
    m_points0Pretransformed->AddValueDependency(m_points0);
    m_points0Pretransformed->SetEvaluationFunction(this, &KivFunTransform3DLin2::ComputePretransformedPoints);
    for (KivValue* member : std::initializer_list<KivValue*>{m_points0Pretransformed, m_points1, m_mode})
        m_transformationMatrix->AddValueDependency(member);
    m_transformationMatrix->SetEvaluationFunction(this, &KivFunTransform3DLin2::ComputeTransformationMatrix);
}

// Stands here because unique_ptr can delete a LandmarkFit only where that type is complete.
KivFunTransform3DLin2::~KivFunTransform3DLin2() = default;

bool KivFunTransform3DLin2::MomentHook(EvalMoment moment) {
    return moment == EvalMoment::DesignVar || moment == EvalMoment::RuntimeVar;
}

bool KivFunTransform3DLin2::ReevaluationHook(EvalMoment moment) {
    return moment == EvalMoment::DesignVar;
}

std::uint32_t KivFunTransform3DLin2::EvaluateMembersAtMoment(EvalMoment moment) {
    const std::uint32_t result = KivFunTransform3D::EvaluateMembersAtMoment(moment);
    if (moment != EvalMoment::DesignVar)
        return result;
    if (Rows(*m_points0) != Rows(*m_points1))
        RaiseFatal(KivErrorInObject_IncompleteCodedError(
            this, "Sizes of Points0 and Points1 have to be the same!", AUsrIO::FatalError));
    // The row counts were compared first, so this one test covers the targets too. Three rows are
    // refused and four are enough.
    if (Rows(*m_points0) <= 3)
        RaiseFatal(KivErrorInObject_IncompleteCodedError(
            m_points0, "Transform requires more than 3 landmark points to be constructed!",
            AUsrIO::FatalError));
    return result;
}

void KivFunTransform3DLin2::ComputePretransformedPoints() {
    // The copy gives the result its shape and is already the answer when there are no
    // pre-transforms; otherwise its elements are overwritten from "Points0".
    m_points0Pretransformed->Data().Assign(m_points0->Data());
    if (!GetPreTransforms().empty())
        ApplyPreTransforms(m_points0Pretransformed->Data().DoubleElements(),
                           m_points0->Data().DoubleElements(), Rows(*m_points0), nullptr);
}

void KivFunTransform3DLin2::ComputeTransformationMatrix() {
    const KivEnumState* mode = m_mode->Data().GetCount() > 0 ? m_mode->Data()[0] : nullptr;
    vtkLandmarkTransform& transform = *LandmarkTransform->transform;
    // GetValue gives VTK's mode number, not the position of the state. An empty or unset "Mode"
    // falls back to the rigid fit.
    transform.SetMode(mode != nullptr ? mode->GetValue() : VTK_LANDMARK_RIGIDBODY);
    // The smallest of the row counts keeps the copies below within each matrix: with 5, 5 and 4
    // rows, four pairs are fitted.
    const int count = std::min(Rows(*m_points0), std::min(Rows(*m_points0Pretransformed), Rows(*m_points1)));
    // VTK holds its own reference to the points, so the temporary smart pointers may go out of
    // scope after these calls.
    transform.SetSourceLandmarks(SinglePrecisionPoints(*m_points0Pretransformed, count));
    transform.SetTargetLandmarks(SinglePrecisionPoints(*m_points1, count));
    transform.Update();
    vtkMatrix4x4* matrix = transform.GetMatrix();
    AFloatData& out = m_transformationMatrix->Data();
    if (out.GetCount() != 16)
        out.SetDimensions(std::vector<std::int32_t>{4, 4});
    for (int j = 0; j < 16; ++j) {
        // The index runs row by row: j = 6 is row 1, column 2.
        const double value = matrix->GetElement(j / 4, j % 4);
        // A NaN element is reported and not stored, and the copying stops there.
        if (std::isnan(value)) {
            KivErrorInObject_IncompleteCodedError(
                this, "Construction of RBF transform has failed. Please check input parameters and surfaces!",
                AUsrIO::Error)
                .Report(__FILE__, __LINE__);
            return;
        }
        out[j] = value;
    }
}

void KivFunTransform3DLin2::TransformPoint(double* out, const double* in, KivMonoFunction* caller) {
    // VTK takes the input first, the reverse of this method's order. The point goes through the
    // transform object, not through the elements of m_transformationMatrix.
    LandmarkTransform->transform->TransformPoint(in, out);
}
