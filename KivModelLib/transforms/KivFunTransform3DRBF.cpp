/*
 * Deforms space by a weighted sum of kernels centred at landmark points, plus an optional
 * polynomial. The landmarks pass through the pretransforms into Points0Pretransformed, from which
 * the bounding box points are derived, and both feed the update counter. TransformPoint compares
 * this counter with FittedVersion and calls FitCoefficients when they differ, so the linear system
 * is solved per change and not per point. The weights are fitted to carry the landmarks to
 * Points1, or taken from the model when Points1 is absent. KivFunTransform3DRBFdyn does the same
 * with PosVar as its transform moment.
 */
#include "KivModelLib/transforms/KivFunTransform3DRBF.h"

#include "KivModelLib/transforms/KivStyleBoundingBox.h"
#include "KivModelLib/transforms/KivStyleRBFFun.h"
#include "KivStd/values/RaiseFatal.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/ObjectMessages.h"
#include "RUzod/linalg/DenseLinAlg.h"
#include "core/LogTarget.h"

#include <vtkPoints.h>
#include <vtkSmartPointer.h>

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <vector>

using RUzod::LinAlg::MatrixFC;

namespace {

constexpr const char* kFitFailed =
    "Construction of RBF transform has failed. Please check input parameters and "
    "surfaces!";

// Data without dimensions counts as zero rows, so a member that holds nothing reads as no points.
int Rows(const KivValue& value) {
    const AData& data = *value.GetData();
    return data.GetRank() > 0 ? data.GetSize(0) : 0;
}
int Columns(const KivValue& value) {
    const AData& data = *value.GetData();
    return data.GetRank() > 1 ? data.GetSize(1) : 0;
}

// A member matrix of points: rows of three coordinates.
KivMatrix* CreatePointsMember(KivFolder* owner, const char* name, InitDemand demand, EvalMoment moment) {
    auto* matrix = CreateMember<KivMatrix>(owner, name, demand, moment);
    matrix->Data().SetDimension(3, 1);
    return matrix;
}

// The rows of a member matrix into rows first.. of m.
void CopyRows(const KivMatrix& points, int count, MatrixFC<double>& m, int first) {
    // The member stores its points row by row while MatrixFC stores columns one after another, so
    // the numbers are placed one at a time. The caller sizes m and makes sure that points has
    // count rows.
    const double* p = points.Data().DoubleElements();
    for (int i = 0; i < count; ++i)
        for (int c = 0; c < 3; ++c)
            m(first + i, c) = p[3 * i + c];
}

// A member that the model left out becomes `rows` × 3 zeros.
void ZerosUnlessDefined(KivMatrix& member, int rows) {
    // Values from the model stay as they are, even in the wrong number; the count is checked in
    // EvaluateMembersAtMoment. The row count may be 0, as for a polynomial of negative degree.
    if (member.IsDefinedInModel())
        return;
    member.Data().SetDimensions(std::vector<std::int32_t>{rows, 3});
    for (int i = 0; i < member.Data().GetCount(); ++i)
        member.Data()[i] = 0.0;
}

void EmptyTextsUnlessDefined(KivStringArray& member, int count) {
    if (member.IsDefinedInModel())
        return;
    member.Data().SetDimensions(std::vector<std::int32_t>{count});
    for (int i = 0; i < count; ++i)
        member.Data()[i] = ACollectedStr::Collect("");
}

} // namespace

// --- Kernels and fits ----------------------------------------------------------------------------

namespace {

// Takes the squared distance s = r², so kernels that need no root avoid one. For s = 4, that is r
// = 2, the cubic kernel gives 4 · 2 = 8 and the linear one 2. The parameter c has no effect on the
// cubic, thin plate and linear kernels.
template <int Code> double KernelOf(double s, double c) {
    if constexpr (Code == RBFKernelCubic)
        return s * std::sqrt(s);
    else if constexpr (Code == RBFKernelGaussian)
        return std::exp(-c * s);
    else if constexpr (Code == RBFKernelThinPlate)
        // r² ln r = s ln(s) / 2, and 0 at r = 0.
        return s > 0.0 ? 0.5 * s * std::log(s) : 0.0;
    else if constexpr (Code == RBFKernelMultiQuadric)
        return std::sqrt(s + c);
    else if constexpr (Code == RBFKernelInverseMultiQuadric)
        return 1.0 / std::sqrt(s + c);
    else
        return std::sqrt(s);
}

// Calls f with the kernel of the code as a compile-time constant.
template <typename F> decltype(auto) WithKernel(int code, F&& f) {
    switch (code) {
    case RBFKernelCubic:
        return f(std::integral_constant<int, RBFKernelCubic>());
    case RBFKernelGaussian:
        return f(std::integral_constant<int, RBFKernelGaussian>());
    case RBFKernelThinPlate:
        return f(std::integral_constant<int, RBFKernelThinPlate>());
    case RBFKernelMultiQuadric:
        return f(std::integral_constant<int, RBFKernelMultiQuadric>());
    case RBFKernelInverseMultiQuadric:
        return f(std::integral_constant<int, RBFKernelInverseMultiQuadric>());
    // A code that is not listed is treated as linear, in line with the last branch of KernelOf.
    default:
        return f(std::integral_constant<int, RBFKernelLinear>());
    }
}

// result += Σ_i φ(|q − centre_i|²) · weight row i, over the rows in order.
template <int Code>
void AddKernelSums(const MatrixFC<double>& centres, const MatrixFC<double>& weights, const double* q,
                   double c, double* result) {
    const int n = centres.nRow;
    // The columns of a MatrixFC lie one after another, so the coordinates form three runs of n
    // numbers. With n = 5, the z of centre 2 is element 2 · 5 + 2 = 12.
    const double *x = centres.Data(), *y = x + n, *z = y + n;
    // The step between weight columns is the row count of weights, which has to be at least the
    // number of centres.
    const double *w0 = weights.Data(), *w1 = w0 + weights.nRow, *w2 = w1 + weights.nRow;
    double r0 = result[0], r1 = result[1], r2 = result[2];
    for (int i = 0; i < n; ++i) {
        const double dx = x[i] - q[0], dy = y[i] - q[1], dz = z[i] - q[2];
        const double k = KernelOf<Code>(dx * dx + dy * dy + dz * dz, c);
        r0 += k * w0[i];
        r1 += k * w1[i];
        r2 += k * w2[i];
    }
    result[0] = r0;
    result[1] = r1;
    result[2] = r2;
}

} // namespace

// Chooses the kernel anew on each call, which suits single values and matrix entries. RBFMapPoint
// chooses it once per point, outside the loop over the centres.
double RBFKernel(int code, double s, double c) {
    return WithKernel(code, [&](auto kernel) { return KernelOf<decltype(kernel)::value>(s, c); });
}

// Entry (i, j) is the kernel between row i of a and row j of b. Only the upper left a.nRow ×
// b.nRow block is written, which lets RBFFit pass its larger matrix and fill the border itself.
void RBFKernelMatrix(MatrixFC<double>& k, const MatrixFC<double>& a, const MatrixFC<double>& b, int code,
                     double c) {
    for (int j = 0; j < b.nRow; ++j)
        for (int i = 0; i < a.nRow; ++i) {
            double s = 0.0;
            for (int col = 0; col < a.nCol; ++col) {
                const double d = a(i, col) - b(j, col);
                s += d * d;
            }
            k(i, j) = RBFKernel(code, s, c);
        }
}

// Each row holds 1, then x, y, z, then their squares and so on, without mixed products such as
// x·y. For d = 2 the point (2, 3, 4) gives 1, 2, 3, 4, 4, 9, 16.
void RBFPolynomialBasis(MatrixFC<double>& b, const MatrixFC<double>& q, int d) {
    // A negative degree means no polynomial and leaves b untouched; callers count zero terms in
    // that case.
    if (d < 0)
        return;
    b.SetSize(q.nRow, 3 * d + 1);
    for (int i = 0; i < q.nRow; ++i) {
        b(i, 0) = 1.0;
        for (int c = 0; c < 3; ++c) {
            double power = 1.0;
            for (int k = 1; k <= d; ++k) {
                power *= q(i, c);
                b(i, 3 * k - 2 + c) = power;
            }
        }
    }
}

// Solves the symmetric system with blocks K, B, Bᵀ and 0. The first n equations make kernel sum
// plus polynomial equal y at each point; the last p make the weights orthogonal to the basis
// terms, which gives as many equations as unknowns. Ten points with d = 1 give p = 4 and a 14 × 14
// matrix. The solver's status is returned, and RBFFitWeights takes anything but 0 as failure.
int RBFFit(const MatrixFC<double>& x, const MatrixFC<double>& y, int code, double c, int d,
           MatrixFC<double>& s) {
    const int n = x.nRow;
    MatrixFC<double> basis;
    RBFPolynomialBasis(basis, x, d);
    const int p = d >= 0 ? 3 * d + 1 : 0;
    // The zero fill also supplies the lower right p × p block, which is not written again.
    MatrixFC<double> m(n + p, n + p, 0.0);
    RBFKernelMatrix(m, x, x, code, c);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < p; ++j)
            m(i, n + j) = m(n + j, i) = basis(i, j);
    // s goes in as the right-hand side and comes back as the solution. Its last p rows stay zero,
    // as the orthogonality conditions require.
    s.SetSize(n + p, 3, 0.0);
    for (int i = 0; i < n; ++i)
        for (int col = 0; col < 3; ++col)
            s(i, col) = y(i, col);
    MatrixFC<int> pivots(n + p, 1);
    return RUzod::LinAlg::SolveSymmetric(m, s, pivots, 'U');
}

bool RBFFitWeights(const MatrixFC<double>& x, const MatrixFC<double>& y, int code, double c, int d,
                   MatrixFC<double>& weights, MatrixFC<double>& polyCoefs) {
    MatrixFC<double> solution;
    // A solver status of 0 is not enough: a NaN in the solution also counts as failure.
    bool failed = RBFFit(x, y, code, c, d, solution) != 0;
    for (int i = 0; i < solution.nRow * solution.nCol && !failed; ++i)
        failed = std::isnan(solution.Data()[i]);
    const int count = x.nRow;
    const int terms = d >= 0 ? 3 * d + 1 : 0;
    // Splits the stacked solution: the first rows are the kernel weights, one per point, and the
    // rest are the polynomial coefficients in the column order of RBFPolynomialBasis. This happens
    // after a failed fit too, so the return value is what tells the caller.
    weights.SetSize(count, 3);
    polyCoefs.SetSize(terms, 3);
    for (int col = 0; col < 3; ++col) {
        for (int i = 0; i < count; ++i)
            weights(i, col) = solution(i, col);
        for (int i = 0; i < terms; ++i)
            polyCoefs(i, col) = solution(count + i, col);
    }
    return !failed;
}

// The sums give the new coordinates themselves, not a displacement from q. Without a polynomial, a
// Gaussian kernel with positive c therefore sends points far from the centres towards the origin.
void RBFMapPoint(const MatrixFC<double>& x, const MatrixFC<double>& weights,
                 const MatrixFC<double>& polyCoefs, int code, double c, int d, const double* q, double* out) {
    // Collecting the sums here and copying them at the end allows out and q to be the same array.
    double result[3] = {0.0, 0.0, 0.0};
    WithKernel(code, [&](auto kernel) { AddKernelSums<decltype(kernel)::value>(x, weights, q, c, result); });
    if (d >= 0) {
        // 1, then x^k, y^k, z^k for k = 1..d, in the order of RBFPolynomialBasis.
        const int terms = std::min(3 * d + 1, polyCoefs.nRow);
        // Multiplied by the coordinates once per degree, so that in round k the entries are x^k,
        // y^k and z^k.
        double powers[3] = {1.0, 1.0, 1.0};
        for (int col = 0; col < 3 && terms > 0; ++col)
            result[col] += polyCoefs(0, col);
        for (int k = 1; k <= d; ++k)
            for (int axis = 0; axis < 3; ++axis) {
                powers[axis] *= q[axis];
                // For k = 2 and the y axis this is 3 · 2 − 2 + 1 = 5, the column of y² in the
                // basis.
                const int term = 3 * k - 2 + axis;
                // Coefficient rows missing from polyCoefs count as zero.
                if (term < terms)
                    for (int col = 0; col < 3; ++col)
                        result[col] += powers[axis] * polyCoefs(term, col);
            }
    }
    std::copy(result, result + 3, out);
}

// --- KivFunTransform3DRBF ------------------------------------------------------------------------

KivFunTransform3DRBF::KivFunTransform3DRBF(KivFolder* owner, const ACollectedStr& name, MemberSpec spec,
                                           EvalMoment transformMoment)
    : KivFunTransform3D(owner, name, std::move(spec)),
      m_rbfDef(CreateMember<KivStyleRBFFun>(this, "RBFDef", InitDemand::Optional, EvalMoment::Const)),
      m_points0(CreatePointsMember(this, "Points0", InitDemand::Obligatory, EvalMoment::DesignVar)),
      m_points0Pretransformed(
          CreatePointsMember(this, "Points0Pretransformed", InitDemand::Denied, transformMoment)),
      m_rbfCoefs(CreatePointsMember(this, "RBFCoefs", InitDemand::Optional, EvalMoment::DesignVar)),
      m_polynomDegree(
          CreateMember<KivIntVar>(this, "PolynomDegree", InitDemand::Optional, EvalMoment::Const)),
      m_polynomCoefs(CreatePointsMember(this, "PolynomCoefs", InitDemand::Optional, EvalMoment::DesignVar)),
      m_pointNames(
          CreateMember<KivStringArray>(this, "PointNames", InitDemand::Optional, EvalMoment::DesignVar)),
      m_pointDescriptions(CreateMember<KivStringArray>(this, "PointDescriptions", InitDemand::Optional,
                                                       EvalMoment::DesignVar)),
      m_points1(CreatePointsMember(this, "Points1", InitDemand::Optional, transformMoment)),
      m_boundingBox(
          CreateMember<KivStyleBoundingBox>(this, "BoundingBox", InitDemand::Optional, EvalMoment::Const)),
      m_boundingBoxOnOff(
          CreateMember<KivSwitchVar>(this, "BoundingBoxOnOff", InitDemand::Optional, EvalMoment::Const)),
      m_boundingBoxPoints(CreatePointsMember(this, "BoundingBoxPoints", InitDemand::Denied, transformMoment)),
      TransformMoment(transformMoment) {
    // Degree −1 means no polynomial. Degree 0 adds a constant and degree 1 a constant with x, y
    // and z.
    m_polynomDegree->Data()[0] = -1;
    m_boundingBoxOnOff->SetOn(false);
    // Gives the counter the same moment as Points1 and the two derived point matrices.
    GetUpdFunData().GetMemberSpec().SetEvalMoment(transformMoment);

    KivIntVar& counter = GetUpdFunData();
    // An input of the fit that is missing from this list could change without a new fit, because
    // TransformPoint looks at nothing but this counter.
    for (KivValue* member : std::initializer_list<KivValue*>{
             &m_rbfDef->GetType(), &m_rbfDef->GetParam(), &m_boundingBox->GetType(),
             &m_boundingBox->GetScaleXYZ(), &m_boundingBox->GetDivisionFactorXYZ(), m_points0,
             m_points0Pretransformed, m_points1, m_rbfCoefs, m_polynomDegree, m_polynomCoefs,
             m_boundingBoxOnOff, m_boundingBoxPoints})
        counter.AddValueDependency(member);

    // This covers the list of pretransforms; the counters of the single transforms are added at
    // Const in EvaluateMembersAtMoment.
    m_points0Pretransformed->AddValueDependency(&GetPreTransformsMember());
    m_points0Pretransformed->AddValueDependency(m_points0);
    m_points0Pretransformed->SetEvaluationFunction(this, &KivFunTransform3DRBF::ComputePretransformedPoints);

    for (KivValue* member : std::initializer_list<KivValue*>{
             m_boundingBoxOnOff, m_points0Pretransformed, m_points1, &m_boundingBox->GetType(),
             &m_boundingBox->GetScaleXYZ(), &m_boundingBox->GetDivisionFactorXYZ()})
        m_boundingBoxPoints->AddValueDependency(member);
    m_boundingBoxPoints->SetEvaluationFunction(this, &KivFunTransform3DRBF::ComputeBoundingBoxPoints);
}

KivFunTransform3DRBF::~KivFunTransform3DRBF() = default;

// At DesignVar the coefficient matrices that the model left out get their sizes, from the number
// of landmarks and the degree. At RuntimeVar missing names and descriptions become one empty text
// per landmark.
bool KivFunTransform3DRBF::MomentHook(EvalMoment moment) {
    if (moment == EvalMoment::DesignVar) {
        LandmarkCount = Rows(*m_points0);
        PolyDegree = m_polynomDegree->Data()[0];
        PolyTermCount = PolyDegree >= 0 ? 3 * PolyDegree + 1 : 0;
        ZerosUnlessDefined(*m_rbfCoefs, LandmarkCount);
        ZerosUnlessDefined(*m_polynomCoefs, PolyTermCount);
        return true;
    }
    if (moment == EvalMoment::RuntimeVar) {
        LandmarkCount = Rows(*m_points0);
        EmptyTextsUnlessDefined(*m_pointDescriptions, LandmarkCount);
        EmptyTextsUnlessDefined(*m_pointNames, LandmarkCount);
        return true;
    }
    return false;
}

bool KivFunTransform3DRBF::ReevaluationHook(EvalMoment moment) {
    return moment == TransformMoment;
}

// The two counts are logged first, because the fatal message itself has no numbers in it.
void KivFunTransform3DRBF::RefuseCount(KivObject* member, const std::string& first, const std::string& second,
                                       const char* text) {
    LogTargets::Kivlang.Error.Log(first + "\n");
    LogTargets::Kivlang.Error.Log(second + "\n");
    RaiseFatal(KivErrorInObject_IncompleteCodedError(member, text, AUsrIO::FatalError));
}

std::uint32_t KivFunTransform3DRBF::EvaluateMembersAtMoment(EvalMoment moment) {
    const std::uint32_t result = KivFunTransform3D::EvaluateMembersAtMoment(moment);
    // Copies the constant settings into the plain fields used by the checks below and by the fit.
    // HasTargets decides from here on whether weights are fitted or read from the model.
    if (moment == EvalMoment::Const) {
        KernelCode = m_rbfDef->KernelType();
        PolyDegree = m_polynomDegree->Data()[0];
        PolyTermCount = PolyDegree >= 0 ? 3 * PolyDegree + 1 : 0;
        HasTargets = m_points1->IsDefinedInModel();
        // With these dependencies, a change inside a pretransform also makes Points0Pretransformed
        // out of date, and through it the fit.
        for (KivFunTransform3D* transform : GetPreTransforms())
            m_points0Pretransformed->AddValueDependency(&transform->GetUpdFunData());
    }
    if (moment == TransformMoment) {
        const int n = Rows(*m_points0);
        const std::string count = std::to_string(n);
        if (m_points1->IsDefinedInModel()) {
            // Points1 wins over given coefficients, which then have no effect; that deserves a
            // warning, not a stop.
            for (KivMatrix* given : {m_rbfCoefs, m_polynomCoefs})
                if (given->IsDefinedInModel())
                    KivErrorInObject_IncompleteCodedError(
                        given, "Assigned values are not used, when Points1 is also given.",
                        AUsrIO::ImportantWarning)
                        .Report(__FILE__, __LINE__);
        }
        const auto counts = [](const KivMatrix& m) {
            return std::to_string(Rows(m)) + ", " + std::to_string(Columns(m));
        };
        // Without Points1 the rows serve directly as kernel weights, so there has to be one for
        // each landmark.
        if (!HasTargets && Rows(*m_rbfCoefs) != n)
            RefuseCount(
                m_rbfCoefs, "Required number of coefficients :  " + count + ", 3",
                "Actual number of coefficients   :  " + counts(*m_rbfCoefs),
                m_rbfCoefs->IsDefinedInModel()
                    ? "Wrong number of coefficients"
                    : "Wrong number of coefficients; RBFCoefs must initialized when Points1 is not used");
        // A polynomial of degree 2 needs 3 · 2 + 1 = 7 rows. With a negative degree no
        // coefficients are used and the check is skipped.
        if (PolyDegree >= 0 && !HasTargets && Rows(*m_polynomCoefs) != PolyTermCount)
            RefuseCount(
                m_polynomCoefs, "Required number of coefficients :  " + std::to_string(PolyTermCount) + ", 3",
                "Actual number of coefficients   :  " + counts(*m_polynomCoefs),
                m_polynomCoefs->IsDefinedInModel()
                    ? "Wrong number of coefficients"
                    : "Wrong number of coefficients; PolynomCoefs must be initialized when Points1 is not "
                      "used and PolynomDegree>=0");
        // Row i of Points1 is the target of row i of Points0, so the fit needs equal counts.
        if (HasTargets && Rows(*m_points1) != n)
            RefuseCount(m_points1, "Number of points in Points0 :  " + count,
                        "Number of points in Points1 :  " + std::to_string(Rows(*m_points1)),
                        "Points1 must specify the same number of points as given in Points0");
        return 1;
    }
    if (moment == EvalMoment::RuntimeVar) {
        const int n = Rows(*m_points0);
        if (m_pointDescriptions->IsDefinedInModel() && m_pointDescriptions->Data().GetCount() != n)
            RaiseFatal(KivErrorInObject_IncompleteCodedError(
                m_pointDescriptions, "Number of point descriptions should correspond to the number of points",
                AUsrIO::FatalError));
        if (m_pointNames->IsDefinedInModel() && m_pointNames->Data().GetCount() != n)
            RaiseFatal(KivErrorInObject_IncompleteCodedError(
                m_pointNames, "Number of point names should correspond to the number of points",
                AUsrIO::FatalError));
        return 1;
    }
    return result;
}

void KivFunTransform3DRBF::AddMemberDependencies(KivValue& dependent, bool add) {
    if (!add)
        return;
    for (KivValue* member : std::initializer_list<KivValue*>{m_points0, &m_rbfDef->GetType(),
                                                             &m_rbfDef->GetParam(), m_polynomDegree})
        dependent.AddDependency(member);
    // Links the dependent value to what determines the weights: the targets when they are fitted,
    // the coefficients when the model supplies them.
    if (m_points1->IsDefinedInModel()) {
        dependent.AddDependency(m_points1);
    } else {
        dependent.AddDependency(m_rbfCoefs);
        dependent.AddDependency(m_polynomCoefs);
    }
}

void KivFunTransform3DRBF::ComputePretransformedPoints() {
    // The copy gives the output its size before the pretransforms write into it, and is already
    // the result when there are none.
    m_points0Pretransformed->Data().Assign(m_points0->Data());
    if (!GetPreTransforms().empty())
        ApplyPreTransforms(m_points0Pretransformed->Data().DoubleElements(),
                           m_points0->Data().DoubleElements(), Rows(*m_points0), nullptr);
}

void KivFunTransform3DRBF::ComputeBoundingBoxPoints() {
    // Cleared before the early return, so that FitCoefficients does not pick up box points from an
    // earlier evaluation.
    BoxPointsValid = false;
    // Box points take part only in a fit, and without targets there is none.
    if (!m_boundingBoxOnOff->IsOn() || !HasTargets)
        return;
    const int n = Rows(*m_points0);
    const double* p = m_points0Pretransformed->Data().DoubleElements();
    auto points = vtkSmartPointer<vtkPoints>::New();
    // The box is computed from single precision coordinates, while the fit reads the landmarks in
    // double precision.
    points->SetDataTypeToFloat();
    points->SetNumberOfPoints(n);
    for (int i = 0; i < n; ++i)
        points->SetPoint(i, p + 3 * i);
    std::vector<double> box;
    m_boundingBox->BoxPoints(points, box);
    // box is a flat list of x, y, z, so 24 numbers make 8 points.
    const int m = static_cast<int>(box.size() / 3);
    AFloatData& data = m_boundingBoxPoints->Data();
    data.SetDimensions(std::vector<std::int32_t>{m, 3});
    for (int i = 0; i < 3 * m; ++i)
        data[i] = box[static_cast<std::size_t>(i)];
    BoxPointsValid = true;
}

// Fills the matrices that TransformPoint maps with. The centres are the landmarks followed by the
// box points: 10 landmarks and 8 box points make 18 rows, with the box in rows 10 to 17.
void KivFunTransform3DRBF::FitCoefficients() {
    const int n = Rows(*m_points0Pretransformed);
    const int m = BoxPointsValid ? Rows(*m_boundingBoxPoints) : 0;
    const int count = n + m;
    Centres.SetSize(count, 3);
    CopyRows(*m_points0Pretransformed, n, Centres, 0);
    // No box points are present here, since ComputeBoundingBoxPoints leaves BoxPointsValid false
    // without targets; the centres are just the landmarks.
    if (!HasTargets) {
        // The model's own coefficients: as many weights as landmarks (checked at load).
        Weights.SetSize(count, 3, 0.0);
        for (int i = 0; i < std::min(count, Rows(*m_rbfCoefs)); ++i)
            for (int c = 0; c < 3; ++c)
                Weights(i, c) = m_rbfCoefs->Data()[3 * i + c];
        PolyCoefs.SetSize(PolyTermCount, 3, 0.0);
        for (int i = 0; i < std::min(PolyTermCount, Rows(*m_polynomCoefs)); ++i)
            for (int c = 0; c < 3; ++c)
                PolyCoefs(i, c) = m_polynomCoefs->Data()[3 * i + c];
        return;
    }
    Targets.SetSize(count, 3);
    CopyRows(*m_points1, std::min(n, Rows(*m_points1)), Targets, 0);
    // The box points are entered as both centre and target, so the fit keeps them where they are
    // while the landmarks move.
    if (m > 0) {
        CopyRows(*m_boundingBoxPoints, m, Targets, n);
        CopyRows(*m_boundingBoxPoints, m, Centres, n);
    }
    // A failed fit is reported and not raised as fatal. TransformPoint still records the version,
    // so the message appears once per change of the inputs and not once per point.
    if (!RBFFitWeights(Centres, Targets, KernelCode, m_rbfDef->GetParam().Data()[0], PolyDegree, Weights,
                       PolyCoefs))
        KivErrorInObject_IncompleteCodedError(this, kFitFailed, AUsrIO::Error).Report(__FILE__, __LINE__);
}

// The first point after a change pays for the fit and later ones reuse it. Since the centres are
// pretransformed landmarks, in has to be given in that same space.
void KivFunTransform3DRBF::TransformPoint(double* out, const double* in, KivMonoFunction* caller) {
    const int version = GetUpdFunData().Data()[0];
    if (version != FittedVersion) {
        FitCoefficients();
        FittedVersion = version;
    }
    // The kernel parameter is read from the member again, but it is one of the counter's
    // dependencies, so a new value leads to a new fit first.
    RBFMapPoint(Centres, Weights, PolyCoefs, KernelCode, m_rbfDef->GetParam().Data()[0], PolyDegree, in, out);
}

// --- KivFunTransform3DRBFdyn ---------------------------------------------------------------------

KivFunTransform3DRBFdyn::KivFunTransform3DRBFdyn(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFunTransform3DRBF(owner, name, std::move(spec), EvalMoment::PosVar) {}
