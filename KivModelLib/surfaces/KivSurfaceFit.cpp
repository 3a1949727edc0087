/*
 * Fits a cylinder, an ellipsoid or a plane to a matrix of points by linear least squares and
 * writes size, centre and orientation into members. The constructors tie RunFit to one driving
 * member, the radius for the cylinder and the ellipsoid and sRel for the plane, and make the other
 * placement outputs depend on its value. Evaluating that member runs Fit, which copies the points,
 * builds a shape-specific linear system, solves it with SolveLeastSquares and turns the
 * coefficients into geometry. Failures end in FatalObjectError, so the return value of Fit carries
 * no error.
 */
#include "KivModelLib/surfaces/KivSurfaceFit.h"

#include "KivModelLib/mechanics/KivKinLinear.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/FatalObjectError.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivSwitchVar.h"
#include "RUzod/linalg/DenseLinAlg.h"
#include "RUzod/linalg/MatrixFC.h"

#include <algorithm>
#include <cmath>
#include <vector>

namespace {

using RUzod::LinAlg::MatrixFC;

constexpr const char* kNoPoints = "Number of points should be positive.";
constexpr const char* kSolveFailed =
    "Failed to solve internal system of equations. Please check your input to avoid singularities.";
constexpr const char* kEigenFailed =
    "Failed to find eigen values and vectors. Please check your input to avoid singularities.";

template <typename T> T* Output(KivFolder* owner, const char* name) {
    return CreateMember<T>(owner, name, InitDemand::Denied, EvalMoment::DesignVar);
}

template <typename T> T* Input(KivFolder* owner, const char* name, InitDemand demand = InitDemand::Optional) {
    return CreateMember<T>(owner, name, demand, EvalMoment::DesignVar);
}

KivSwitchVar* OffSwitch(KivFolder* owner, const char* name) {
    auto* member = Input<KivSwitchVar>(owner, name);
    member->SetOn(false);
    return member;
}

void SetIdentity(KivMat33& m) {
    for (int i = 0; i < 9; ++i)
        m.Data()[i] = i % 4 == 0 ? 1.0 : 0.0;
}

void SetVec3(KivVec3& v, double x, double y, double z) {
    v.Data()[0] = x;
    v.Data()[1] = y;
    v.Data()[2] = z;
}

void SetRowMajor(KivMat33& m, const double* r) {
    for (int i = 0; i < 9; ++i)
        m.Data()[i] = r[i];
}

// The rows of "Points"; a matrix of another width than 3 is refused.
std::vector<double> ReadPoints(const KivObject* surface, const KivMatrix& points) {
    const AData& data = points.Data();
    const int count = data.GetCount();
    // Empty data returns before the shape test, so it ends in the callers' message about the
    // number of points whatever its dimensions are.
    if (count == 0)
        return {};
    if (data.GetRank() != 2 || data.GetSize(1) != 3)
        FatalObjectError(surface, "Points must be a matrix of three columns, one point per row.");
    return std::vector<double>(data.DoubleElements(), data.DoubleElements() + count);
}

// Solves the normal equations (UᵀU) c = Uᵀ v of the n × w row-major U with the symmetric
// indefinite solver. A system that is singular to working precision (rank-deficient U) counts as
// a failed solve as well: the Bunch-Kaufman factorisation only notices exact zeros.
bool SolveLeastSquares(const std::vector<double>& u, const std::vector<double>& v, int n, int w,
                       std::vector<double>& c) {
    MatrixFC<double> a(w, w, 0.0), b(w, 1, 0.0);
    for (int i = 0; i < n; ++i) {
        const double* row = &u[static_cast<std::size_t>(i * w)];
        for (int r = 0; r < w; ++r) {
            b(r, 0) += row[r] * v[static_cast<std::size_t>(i)];
            for (int s = 0; s < w; ++s)
                a(r, s) += row[r] * row[s];
        }
    }
    // The eigenvalues come from a copy, because the solver further down needs the matrix intact.
    MatrixFC<double> copy(a), eigen(w, 1, 0.0);
    if (RUzod::LinAlg::SymmetricEigen(copy, eigen, 'N', 'L') != 0)
        return false;
    double largest = 0.0, smallest = std::fabs(eigen(0, 0));
    for (int k = 0; k < w; ++k) {
        largest = std::max(largest, std::fabs(eigen(k, 0)));
        smallest = std::min(smallest, std::fabs(eigen(k, 0)));
    }
    // The limit is relative: with w = 3 and a largest eigenvalue of 1, the smallest must exceed
    // 3e-14. Eigenvalues of UᵀU are squared singular values of U, so this is a singular value
    // ratio of about 1.7e-7. The negated comparison refuses a zero matrix.
    if (!(largest > 0.0) || smallest <= 1e-14 * w * largest)
        return false;
    MatrixFC<int> pivots(w, 1, 0);
    if (RUzod::LinAlg::SolveSymmetric(a, b, pivots, 'L') != 0)
        return false;
    // The solver has replaced the right-hand side in b by the solution. After a non-finite
    // coefficient c is partly filled, so it must not be read on failure.
    c.assign(static_cast<std::size_t>(w), 0.0);
    for (int k = 0; k < w; ++k) {
        c[static_cast<std::size_t>(k)] = b(k, 0);
        if (!std::isfinite(b(k, 0)))
            return false;
    }
    return true;
}

// Solves the symmetric 3 × 3 system m x = rhs (m row-major); false when singular.
bool SolveSymmetric3(const double* m, const double* rhs, double* x) {
    MatrixFC<double> a(3, 3, 0.0), b(3, 1, 0.0);
    for (int r = 0; r < 3; ++r) {
        b(r, 0) = rhs[r];
        for (int s = 0; s < 3; ++s)
            a(r, s) = m[3 * r + s];
    }
    MatrixFC<int> pivots(3, 1, 0);
    if (RUzod::LinAlg::SolveSymmetric(a, b, pivots, 'L') != 0)
        return false;
    for (int k = 0; k < 3; ++k)
        x[k] = b(k, 0);
    return std::isfinite(x[0]) && std::isfinite(x[1]) && std::isfinite(x[2]);
}

// R := identity, or RotationFromDirection(d) for a unit direction off the z axis.
void RotationOrIdentity(const double* d, double* r) {
    // The test is on the squared part across z, so 1e-6 means a sideways component of 1e-3 for a
    // unit vector. RotationFromDirection divides by that component, so directions near +z and near
    // -z both get the identity instead.
    if (d[0] * d[0] + d[1] * d[1] > 1e-6) {
        RotationFromDirection(d[0], d[1], d[2], r);
    } else {
        std::fill_n(r, 9, 0.0);
        r[0] = r[4] = r[8] = 1.0;
    }
}

} // namespace

// Needs a or b to be non-zero, because both are divided by their joint length e; the vector need
// not be a unit one, since f takes out its length. For (0, 3, 4), e is 3 and f is 5, and the third
// column comes out as (0, 0.6, 0.8).
void RotationFromDirection(double a, double b, double c, double* r) {
    const double e = std::sqrt(a * a + b * b);
    const double f = std::sqrt(a * a + b * b + c * c);
    const double rz[9] = {a / e, -b / e, 0.0, b / e, a / e, 0.0, 0.0, 0.0, 1.0};
    const double ry[9] = {c / f, 0.0, e / f, 0.0, 1.0, 0.0, -e / f, 0.0, c / f};
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            r[3 * i + j] = rz[3 * i] * ry[j] + rz[3 * i + 1] * ry[3 + j] + rz[3 * i + 2] * ry[6 + j];
}

// --- KivSurfCylinderFit ----------------------------------------------------------------------------

KivSurfCylinderFit::KivSurfCylinderFit(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivSurfCylinder(owner, name, std::move(spec)), m_fixedDirection(OffSwitch(this, "FixedDirection")),
      m_direction(Input<KivVec3>(this, "Direction")),
      m_pointsProjection(Output<KivMatrix>(this, "PointsProjection")),
      m_points(Input<KivMatrix>(this, "Points", InitDemand::Obligatory)),
      m_aEig(Output<KivMat33>(this, "AEig")), m_sMean(Output<KivVec3>(this, "sMean")),
      m_sRel(Output<KivVec3>(this, "sRel")), m_aRel(Output<KivMat33>(this, "ARel")) {
    m_pointsProjection->Data().SetDimensions(std::vector<std::int32_t>{0, 3});
    SetIdentity(*m_aRel);
    KivVar& radius = GetRadiusMember();
    radius.GetMemberSpec().SetInitDemand(InitDemand::Denied);
    radius.Data()[0] = 0.01;
    m_pointsProjection->AddDependency(m_points);
    for (KivObject* input :
         std::initializer_list<KivObject*>{m_direction, m_sMean, m_aEig, m_fixedDirection, m_points,
                                           m_pointsProjection, &GetCapRatioMember(), &GetCapRatio2Member()})
        radius.AddDependency(input);
    // One evaluation of the radius runs the whole fit. ARel and sRel are filled as side effects of
    // that run, so they are made to depend on the radius's value.
    radius.SetEvaluationFunction(this, &KivSurfCylinderFit::RunFit);
    m_aRel->AddValueDependency(&radius);
    m_sRel->AddValueDependency(&radius);
}

void KivSurfCylinderFit::RunFit() {
    Fit();
}

// The scatter of the points gives the axis, a rotation brings the axis onto z, the rotated points
// without their z give a circle, and its centre is turned back into the owner frame. sMean, sRel
// and the radius are written only after the solve has succeeded; AEig, ARel and the projection
// have already changed by then.
bool KivSurfCylinderFit::Fit() {
    const std::vector<double> p = ReadPoints(this, *m_points);
    const int n = static_cast<int>(p.size() / 3);
    if (n < 1)
        FatalObjectError(this, kNoPoints);
    AData& projection = m_pointsProjection->Data();
    if (projection.GetRank() != 2 || projection.GetSize(0) != n || projection.GetSize(1) != 3) {
        projection.SetDimensions(std::vector<std::int32_t>{n, 3});
        projection.ZeroRange(0, 3 * n);
    }
    double m[3] = {0.0, 0.0, 0.0};
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < 3; ++j)
            m[j] += p[static_cast<std::size_t>(3 * i + j)] / n;
    // Scatter about the mean, not divided by n: a common factor scales the eigenvalues and leaves
    // the eigenvectors alone.
    MatrixFC<double> s(3, 3, 0.0), w(3, 1, 0.0);
    for (int i = 0; i < n; ++i)
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                s(r, c) += (p[static_cast<std::size_t>(3 * i + r)] - m[r]) *
                           (p[static_cast<std::size_t>(3 * i + c)] - m[c]);
    // Afterwards the columns of s are the eigenvectors, by ascending eigenvalue. This runs with a
    // fixed direction too, because AEig is filled from it.
    if (RUzod::LinAlg::SymmetricEigen(s, w, 'V', 'L') != 0)
        FatalObjectError(this, kEigenFailed);
    double a[3];
    // Column 2 is the direction of greatest spread, which is the cylinder's axis only if the cloud
    // is long enough. For points spread evenly over a full cylinder the variance is L²/12 along
    // the axis and R²/2 across it, so L must exceed about 2.45 R. FixedDirection supplies the axis
    // for shorter clouds.
    if (m_fixedDirection->IsOn())
        std::copy_n(m_direction->Data().DoubleElements(), 3, a);
    else
        for (int j = 0; j < 3; ++j)
            a[j] = s(j, 2);
    const double length = std::sqrt(a[0] * a[0] + a[1] * a[1] + a[2] * a[2]);
    if (!(length > 0.0))
        FatalObjectError(this, "The direction of the cylinder's axis is the zero vector.");
    for (double& x : a)
        x /= length;
    // Within 1e-3 rad of z the cylinder keeps the frame's axes: the axis is then z itself (+z
    // also for an axis near -z, the same line), so that the ends, the projection across the axis
    // and ARel agree.
    if (a[0] * a[0] + a[1] * a[1] <= 1e-6) {
        a[0] = a[1] = 0.0;
        a[2] = 1.0;
    }
    // k / 3 picks the eigenvector and k % 3 its component, so the eigenvectors become rows. They
    // stay as computed, whatever axis was chosen above.
    for (int k = 0; k < 9; ++k)
        m_aEig->Data()[k] = s(k % 3, k / 3);
    double r[9];
    RotationOrIdentity(a, r);
    SetRowMajor(*m_aRel, r);
    std::vector<double> u(static_cast<std::size_t>(3 * n)), rhs(static_cast<std::size_t>(n));
    for (int i = 0; i < n; ++i) {
        const double d[3] = {p[static_cast<std::size_t>(3 * i)] - m[0],
                             p[static_cast<std::size_t>(3 * i + 1)] - m[1],
                             p[static_cast<std::size_t>(3 * i + 2)] - m[2]};
        double q[3];
        // This is Rᵀ d: the columns of r are the cylinder's axes, hence the steps of 3.
        for (int j = 0; j < 3; ++j)
            q[j] = r[j] * d[0] + r[3 + j] * d[1] + r[6 + j] * d[2];
        q[2] = 0.0;
        for (int j = 0; j < 3; ++j)
            projection.DoubleElements()[3 * i + j] = q[j];
        const auto k = static_cast<std::size_t>(i);
        // The circle is fitted as x² + y² = c0 x + c1 y + c2, which is linear in c and has its
        // centre at (c0/2, c1/2). A circle about (1, 0) with radius 2 gives c = (2, 0, 3), and the
        // radius formula at the end returns sqrt(4 + 0 + 12) / 2 = 2.
        u[3 * k] = q[0];
        u[3 * k + 1] = q[1];
        u[3 * k + 2] = 1.0;
        rhs[k] = q[0] * q[0] + q[1] * q[1];
    }
    std::vector<double> c;
    if (!SolveLeastSquares(u, rhs, n, 3, c))
        FatalObjectError(this, kSolveFailed);
    SetVec3(*m_sMean, m[0], m[1], m[2]);
    const double half = 0.5 * GetLengthMember().Data()[0];
    double centre[3];
    // Columns 0 and 1 of r carry the circle's centre back into the owner's axes. With the axis on
    // z, mean (0, 0, 1), c0 = 0.02, c1 = 0 and length 0.4, the result is (0.01, 0, 0.8).
    for (int j = 0; j < 3; ++j)
        centre[j] = m[j] + r[3 * j] * c[0] / 2 + r[3 * j + 1] * c[1] / 2 - half * a[j];
    SetVec3(*m_sRel, centre[0], centre[1], centre[2]);
    GetRadiusMember().Data()[0] = std::sqrt(c[0] * c[0] + c[1] * c[1] + 4.0 * c[2]) / 2.0;
    return true;
}

// --- KivSurfEllipsoidFit ---------------------------------------------------------------------------

KivSurfEllipsoidFit::KivSurfEllipsoidFit(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivSurfEllipsoid(owner, name, std::move(spec)), m_fixedAxes(OffSwitch(this, "FixedAxes")),
      m_axisSymmetry(OffSwitch(this, "AxisSymmetry")), m_spherical(OffSwitch(this, "Spherical")),
      m_axis(DeclareRefFrameAxis(this, "Axis", InitDemand::Optional, EvalMoment::DesignVar)),
      m_points(Input<KivMatrix>(this, "Points", InitDemand::Obligatory)),
      m_sRel(Output<KivVec3>(this, "sRel")), m_aRel(Output<KivMat33>(this, "ARel")) {
    const KivEnumStateTable& axes = KivRefFrameAxis::GetEnumStates();
    if (axes.size() == 3)
        m_axis->Data()[0] = axes[2];
    SetIdentity(*m_aRel);
    KivVec3& radius = GetRadiusMember();
    radius.GetMemberSpec().SetInitDemand(InitDemand::Denied);
    SetVec3(radius, 0.01, 0.01, 0.01);
    for (KivObject* input :
         std::initializer_list<KivObject*>{m_fixedAxes, m_axisSymmetry, m_spherical, m_axis, m_points})
        radius.AddDependency(input);
    radius.SetEvaluationFunction(this, &KivSurfEllipsoidFit::RunFit);
    m_aRel->AddValueDependency(&radius);
    m_sRel->AddValueDependency(&radius);
}

void KivSurfEllipsoidFit::RunFit() {
    Fit();
}

// The variants solve "quadratic terms + 2 g·x = 1" for their coefficients and then move the
// quadric to its centre to read off the radii. The general one needs a 4 × 4 matrix and an
// eigen-decomposition and returns early; the others have no mixed terms and are finished axis by
// axis.
bool KivSurfEllipsoidFit::Fit() {
    const std::vector<double> p = ReadPoints(this, *m_points);
    const int n = static_cast<int>(p.size() / 3);
    if (n < 1)
        FatalObjectError(this, kNoPoints);
    const bool spherical = m_spherical->IsOn();
    const bool symmetric = m_axisSymmetry->IsOn() && !spherical;
    // Spherical wins over AxisSymmetry, which wins over FixedAxes. w counts the unknowns, three
    // linear ones plus 1, 2, 3 or 6 quadratic ones, and is also the least number of points that
    // can give a solvable system.
    const int w = symmetric ? 5 : spherical ? 4 : m_fixedAxes->IsOn() ? 6 : 9;
    const int axis = std::clamp(static_cast<int>(m_axis->GetValue()), 0, 2);
    std::vector<double> u(static_cast<std::size_t>(n * w)), ones(static_cast<std::size_t>(n), 1.0);
    for (int i = 0; i < n; ++i) {
        const double* x = &p[static_cast<std::size_t>(3 * i)];
        double* row = &u[static_cast<std::size_t>(i * w)];
        double* linear = row + w - 3;
        for (int j = 0; j < 3; ++j)
            linear[j] = 2.0 * x[j];
        switch (w) {
        case 4:
            row[0] = x[0] * x[0] + x[1] * x[1] + x[2] * x[2];
            break;
        case 5:
            // row[1] has to be set first, since row[0] subtracts it from the full sum of squares.
            // For axis 2 the row starts with x² + y², z².
            row[1] = x[axis] * x[axis];
            row[0] = x[0] * x[0] + x[1] * x[1] + x[2] * x[2] - row[1];
            break;
        case 6:
            for (int j = 0; j < 3; ++j)
                row[j] = x[j] * x[j];
            break;
        default:
            for (int j = 0; j < 3; ++j)
                row[j] = x[j] * x[j];
            // The factor 2 lets c[3] to c[5] go unchanged into both mirrored places of the
            // symmetric matrix built below.
            row[3] = 2.0 * x[0] * x[1];
            row[4] = 2.0 * x[0] * x[2];
            row[5] = 2.0 * x[1] * x[2];
            break;
        }
    }
    std::vector<double> c;
    if (!SolveLeastSquares(u, ones, n, w, c))
        FatalObjectError(this, kSolveFailed);
    KivVec3& radius = GetRadiusMember();
    if (w == 9) {
        const double a[16] = {c[0], c[3], c[4], c[6], c[3], c[1], c[5], c[7],
                              c[4], c[5], c[2], c[8], c[6], c[7], c[8], -1.0};
        // The gradient vanishes at the centre, so A3 x0 = -g, with A3 the upper left block and g =
        // c[6] to c[8]. Negating the matrix lets g serve as the right-hand side as it is.
        const double minusA3[9] = {-a[0], -a[1], -a[2], -a[4], -a[5], -a[6], -a[8], -a[9], -a[10]};
        double x0[3];
        if (!SolveSymmetric3(minusA3, &c[6], x0))
            FatalObjectError(this, kSolveFailed);
        SetVec3(*m_sRel, x0[0], x0[1], x0[2]);
        // B = T A Tᵀ with T the identity whose fourth row is (x0, 1): the quadric about the centre.
        double t[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, x0[0], x0[1], x0[2], 1};
        double ta[16] = {}, b[16] = {};
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                for (int k = 0; k < 4; ++k)
                    ta[4 * i + j] += t[4 * i + k] * a[4 * k + j];
        for (int i = 0; i < 4; ++i)
            for (int j = 0; j < 4; ++j)
                for (int k = 0; k < 4; ++k)
                    b[4 * i + j] += ta[4 * i + k] * t[4 * j + k];
        // b[15] is the quadric's value at the centre; dividing by its negative gives xᵀ M x = 1,
        // whose eigenvalues are 1 / radius². The sign matters when the origin lies outside: the
        // unit sphere about (2, 0, 0) has squares' coefficients of -1/3 and b[15] = 1/3, so M
        // becomes the identity.
        const double scale = -b[15];
        MatrixFC<double> block(3, 3, 0.0), wr(3, 1, 0.0), wi(3, 1, 0.0), vl(1, 1, 0.0), vr(3, 3, 0.0);
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                block(i, j) = b[4 * i + j] / scale;
        if (RUzod::LinAlg::GeneralEigen(block, wr, wi, vl, vr, 'N', 'V') != 0)
            FatalObjectError(this, kEigenFailed);
        for (int k = 0; k < 3; ++k)
            radius.Data()[k] = 1.0 / std::sqrt(wr(k, 0));
        for (int k = 0; k < 9; ++k)
            m_aRel->Data()[k] = vr(k % 3, k / 3);
        return true;
    }
    // The three layouts of c are brought to one form, the sum of d x² + 2 lin x = 1, so that one
    // formula serves them.
    double d[3], lin[3];
    switch (w) {
    case 4:
        std::fill_n(d, 3, c[0]);
        std::copy_n(&c[1], 3, lin);
        break;
    case 5:
        std::fill_n(d, 3, c[0]);
        d[axis] = c[1];
        std::copy_n(&c[2], 3, lin);
        break;
    default:
        std::copy_n(&c[0], 3, d);
        std::copy_n(&c[3], 3, lin);
        break;
    }
    // Completing the square gives the centre -lin / d and the squared radii value / d. For the
    // unit sphere about (2, 0, 0), d is -1/3 and lin[0] is 2/3, so value is 1 - 4/3 = -1/3, the
    // centre 2 and the radius 1.
    double value = 1.0;
    for (int j = 0; j < 3; ++j)
        value += lin[j] * lin[j] / d[j];
    SetVec3(*m_sRel, -lin[0] / d[0], -lin[1] / d[1], -lin[2] / d[2]);
    SetVec3(radius, std::sqrt(value / d[0]), std::sqrt(value / d[1]), std::sqrt(value / d[2]));
    // An earlier general fit may have left rotated axes here.
    SetIdentity(*m_aRel);
    return true;
}

// --- KivSurfPlaneFit -------------------------------------------------------------------------------

KivSurfPlaneFit::KivSurfPlaneFit(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivSurfEllipsoid(owner, name, std::move(spec)), m_fixedNormal(OffSwitch(this, "FixedNormal")),
      m_fixedPoint(OffSwitch(this, "FixedPoint")), m_point(Input<KivVec3>(this, "Point")),
      m_normal(Input<KivVec3>(this, "Normal")),
      m_points(Input<KivMatrix>(this, "Points", InitDemand::Obligatory)),
      m_sRel(Output<KivVec3>(this, "sRel")), m_aRel(Output<KivMat33>(this, "ARel")) {
    SetIdentity(*m_aRel);
    KivVec3& radius = GetRadiusMember();
    // Unlike in the other two fits, the radius is an input here, so sRel takes its place as the
    // member whose evaluation runs the fit.
    radius.GetMemberSpec().SetInitDemand(InitDemand::Optional);
    SetVec3(radius, 0.1, 0.1, 0.00001);
    for (KivObject* input :
         std::initializer_list<KivObject*>{&radius, m_points, m_point, m_normal, m_fixedNormal, m_fixedPoint})
        m_sRel->AddDependency(input);
    m_sRel->SetEvaluationFunction(this, &KivSurfPlaneFit::RunFit);
    m_aRel->AddValueDependency(m_sRel);
}

void KivSurfPlaneFit::RunFit() {
    Fit();
}

bool KivSurfPlaneFit::Fit() {
    const std::vector<double> p = ReadPoints(this, *m_points);
    const int n = static_cast<int>(p.size() / 3);
    if (n < 1)
        FatalObjectError(this, kNoPoints);
    const bool fixed = m_fixedPoint->IsOn();
    const double* point = m_point->Data().DoubleElements();
    const int rows = fixed ? n + 1 : n;
    // n·x = -1 cannot pass through the origin: points there move the problem 0.1 along z.
    bool atOrigin = fixed && point[0] * point[0] + point[1] * point[1] + point[2] * point[2] < 1e-6;
    for (int i = 0; i < n && !atOrigin; ++i) {
        const double* x = &p[static_cast<std::size_t>(3 * i)];
        atOrigin = x[0] * x[0] + x[1] * x[1] + x[2] * x[2] < 1e-6;
    }
    const double shift = atOrigin ? 0.1 : 0.0;
    std::vector<double> x(static_cast<std::size_t>(3 * rows)), v(static_cast<std::size_t>(rows), -1.0);
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < 3; ++j)
            x[static_cast<std::size_t>(3 * i + j)] =
                p[static_cast<std::size_t>(3 * i + j)] + (j == 2 ? shift : 0.0);
    if (fixed) {
        // Scaling both sides by 1000 gives this row a weight of 1e6 in the normal equations,
        // against 1 for a measured point, so the solved plane passes very nearly through Point.
        for (int j = 0; j < 3; ++j)
            x[static_cast<std::size_t>(3 * n + j)] = 1000.0 * (point[j] + (j == 2 ? shift : 0.0));
        v[static_cast<std::size_t>(n)] = -1000.0;
    }
    double normal[3];
    // With a fixed normal the system built above is not solved, so a single point or collinear
    // points are enough.
    if (m_fixedNormal->IsOn()) {
        std::copy_n(m_normal->Data().DoubleElements(), 3, normal);
    } else {
        std::vector<double> c;
        if (!SolveLeastSquares(x, v, rows, 3, c))
            FatalObjectError(this, kSolveFailed);
        // The solution is not of unit length and points from the plane towards the origin: points
        // on x = 2 give (-0.5, 0, 0).
        std::copy_n(c.data(), 3, normal);
    }
    const double length = std::sqrt(normal[0] * normal[0] + normal[1] * normal[1] + normal[2] * normal[2]);
    if (!(length > 0.0))
        FatalObjectError(this, "The normal of the plane is the zero vector.");
    for (double& e : normal)
        e /= length;
    double r[9];
    RotationOrIdentity(normal, r);
    SetRowMajor(*m_aRel, r);
    if (fixed) {
        SetVec3(*m_sRel, point[0], point[1], point[2]);
    } else {
        double mean[3] = {0.0, 0.0, 0.0};
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < 3; ++j)
                mean[j] += p[static_cast<std::size_t>(3 * i + j)] / n;
        SetVec3(*m_sRel, mean[0], mean[1], mean[2]);
    }
    return true;
}
