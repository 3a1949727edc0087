/*
 * Measures the signed distance of each reference frame's origin from one parametric surface, with
 * first and second rates, either frame by frame or blended into a single smooth extreme.
 * Configuration sizes the per-frame arrays, resolves the frames and the surface, and clears the
 * search flags. A position update expresses each origin in the surface's frame, finds the closest
 * point and stores distance, normal and weights. The velocity update reads those stored results
 * and the acceleration update reads both earlier stages, so the three must run in that order for
 * the same instant.
 */
#include "KivModelLib/wrapping/KivKinPointSurface.h"

#include "KivModelLib/mechanics/KivRefFrame.h"
#include "KivModelLib/surfaces/KivSurface.h"
#include "KivStd/functions/RotationMatrices.h"
#include "Kivlang/AExpectedMembers.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/FatalObjectError.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/KivPick.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/ObjectMessages.h"
#include "core/AUsrMsg.h"
#include "core/Format.h"

#include <algorithm>
#include <cmath>

namespace {

double Dot(const double* a, const double* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Aᵀ v for a rotation matrix stored row by row.
void TransposeTimes(const double* a, const double* v, double* out) {
    // Entries i, 3 + i and 6 + i form column i, so global components become local ones without
    // building the transpose. The result is written while v is still being read, so out must not
    // overlap v.
    for (int i = 0; i < 3; ++i)
        out[i] = a[i] * v[0] + a[3 + i] * v[1] + a[6 + i] * v[2];
}

KivVar* DesignScalar(KivFolder* owner, const char* name, double initial) {
    auto* member = CreateMember<KivVar>(owner, name, InitDemand::Optional, EvalMoment::DesignVar);
    member->Data()[0] = initial;
    return member;
}

} // namespace

KivKinPointSurface::KivKinPointSurface(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivKinMeasureReal(owner, name, std::move(spec)), m_base(DesignScalar(this, "Base", 1.0)),
      m_exponent(DesignScalar(this, "Exponent", 2.0)),
      m_normed(
          CreateMember<KivSwitchVar>(this, "NormedMeasureOnOff", InitDemand::Optional, EvalMoment::Const)),
      m_surfacePick(
          KivPick<KivParamSurfAnalytical, KivPick_PickPolicy<KivParamSurfAnalytical>>::Create(this)) {
    // Starts in the blended form with one component; switched off, EvaluateNDim gives one
    // component per frame.
    m_normed->SetOn(true);
    GetExpectedMembers().Expect(KivRefFrame::GetRuntimeClass(), 1, 0, 0);
    GetExpectedMembers().Expect(KivParamSurfAnalytical::GetRuntimeClass(), 1, 1, 0);
    // The dimension follows the switch and the number of frames.
    GetNDimMember().AddDependency(m_normed);
    GetNDimMember().AddDependency(&GetRefFramesMember());
}

KivKinPointSurface::~KivKinPointSurface() = default;

bool KivKinPointSurface::IsNormed() const {
    return m_normed->IsOn();
}

// Refreshes m_pointCount only in the per-frame case; when normed, the count stays as ConfigureHook
// last set it.
void KivKinPointSurface::EvaluateNDim() {
    int n = 1;
    if (!IsNormed()) {
        m_pointCount = static_cast<int>(GetRefFramesMember().Data().GetCount());
        n = m_pointCount;
    }
    GetNDimMember().Data()[0] = n;
}

std::uint32_t KivKinPointSurface::EvaluateMembersAtMoment(EvalMoment moment) {
    const std::uint32_t result = KivKinMeasureReal::EvaluateMembersAtMoment(moment);
    if (moment != EvalMoment::DesignVar)
        return result;
    // ln E divides the normed measure and its rates; a base of 0 or less turns it into a maximum
    // or a constant.
    if (!(m_base->Data()[0] > 0.0)) {
        const AErrorInObject_FloatValueOutOfRange message(m_base, 0.0, false, false, 0.0, false, true);
        message.Report(__FILE__, __LINE__);
        throw message;
    }
    const double e = m_exponent->Data()[0];
    // Written as a negated comparison so that NaN is refused too. An exponent of 0.5 passes and
    // makes ln E negative, which ComputeWeights handles by shifting from the largest distance.
    if (!(e > 0.0) || e == 1.0) {
        // Exponents between 0 and 1 are allowed too (a smooth maximum); the range told for 1 is
        // the usual one.
        const AErrorInObject_FloatValueOutOfRange message(m_exponent, e == 1.0 ? 1.0 : 0.0, false, false, 0.0,
                                                          false, true);
        message.Report(__FILE__, __LINE__);
        throw message;
    }
    return result;
}

void KivKinPointSurface::CollectRefFrames() {
    KivKinMeasureReal::CollectRefFrames();
    // The surface is listed in "Surfaces" as well, for those who follow a measure's surfaces
    // (a force-moment measure includes their frames).
    KivObjectPtrArray& surfaces = GetSurfacesMember();
    // A list given in the model is kept as it is; otherwise the list is rebuilt from the expected
    // members at each call.
    if (surfaces.IsDefinedInModel())
        return;
    std::vector<KivObject*> found;
    GetExpectedMembers().CollectMembers(KivParamSurfAnalytical::GetRuntimeClass(), found);
    surfaces.Data().SetVectorSize(static_cast<int>(found.size()));
    for (std::size_t i = 0; i < found.size(); ++i)
        surfaces.Data()[static_cast<int>(i)] = TObjectPtrData{found[i], nullptr};
}

// Sizes everything by the current number of frames: vectors take 3 numbers per frame and surface
// parameters 4, so frame 2 starts at index 6 in the former and at index 8 in the latter. The
// updates index these arrays without checks, so a change in the number of frames needs a new
// configuration.
void KivKinPointSurface::ConfigureHook() {
    m_pointCount = static_cast<int>(GetRefFramesMember().Data().GetCount());
    SetUpValues();
    const auto n = static_cast<std::size_t>(m_pointCount);
    for (std::vector<double>* v : {&m_dist, &m_distVel, &m_distAcc, &m_weights})
        v->assign(n, 0.0);
    for (std::vector<double>* v :
         {&m_relPos, &m_relVel, &m_omegaCross, &m_localPos, &m_localVel, &m_closestPos, &m_closestNormal})
        v->assign(3 * n, 0.0);
    m_closestParams.assign(4 * n, 0.0);
    // A zero flag makes the first ClosestPoint call for that frame pass true as its last argument;
    // later calls continue from the parameters kept in m_closestParams.
    m_searchDone.assign(n, 0);
    m_surfaceCount = m_surfacePick->GetSize();
    m_points.assign(n, nullptr);
    KivObjectPtrArray& frames = GetRefFramesMember();
    for (int i = 0; i < m_pointCount; ++i) {
        KivRefFrame* frame = AsRefFrame(frames.GetObjectAt(i));
        if (frame == nullptr)
            FatalObjectError(this, "'RefFrames' holds an object that is not a frame.");
        m_points[static_cast<std::size_t>(i)] = frame;
        ConfigureDependency(*frame);
        AddRefFrame(frame);
    }
    // Only the first picked surface is measured. Without a surface, or without a frame for it, the
    // pointers stay null and the three updates return before using them.
    m_surface = m_surfaceCount > 0 ? m_surfacePick->GetAt(0) : nullptr;
    m_surfaceFrame = nullptr;
    if (m_surface != nullptr) {
        ConfigureDependency(*m_surface);
        m_surfaceFrame = m_surface->GetRefFrame();
        if (m_surfaceFrame != nullptr)
            AddRefFrame(m_surfaceFrame);
    }
    // Comes last, once the point frames and the surface's frame have all been added.
    BuildFrameMaps();
}

void KivKinPointSurface::RefreshFrames(int kind) {
    for (KivRefFrame* frame : m_points)
        RefreshIfStale(*frame, kind);
    if (m_surfaceFrame != nullptr)
        RefreshIfStale(*m_surfaceFrame, kind);
}

// With a = 1, E = 2 and distances 1 and 3, k is 0.693, the shift is 1, the weights are 1 and 0.25,
// and the sum is 1.25. UpdatePos then gives 1 - ln 1.25 / ln 2 = 0.678, just below the smaller
// distance. At least one distance is required, because the iterators are dereferenced.
void KivKinPointSurface::ComputeWeights() {
    const double k = m_base->Data()[0] * std::log(m_exponent->Data()[0]);
    // Measured from the distance of the largest weight, so that no weight overflows and not all
    // underflow; the common factor exp(-k·shift) cancels in every ratio and returns in the value.
    const auto [least, most] = std::minmax_element(m_dist.begin(), m_dist.end());
    // For k above 0 the smallest distance has the largest weight, for k below 0 the largest
    // distance has. Either way each exponent is 0 or less, the largest weight is 1 and the sum is
    // at least 1.
    m_shift = k > 0.0 ? *least : *most;
    m_expSum = 0.0;
    for (std::size_t i = 0; i < m_dist.size(); ++i) {
        m_weights[i] = std::exp(-k * (m_dist[i] - m_shift));
        m_expSum += m_weights[i];
    }
}

void KivKinPointSurface::UpdatePos() {
    KivKinMeasureReal::UpdatePos();
    RefreshFrames(0);
    if (m_surface == nullptr || m_surfaceFrame == nullptr)
        return;
    const double* rs = m_surfaceFrame->GetPosition();
    const double* axes = m_surfaceFrame->GetAxes();
    for (int i = 0; i < m_pointCount; ++i) {
        const auto k = static_cast<std::size_t>(i);
        const double* r = m_points[k]->GetPosition();
        double* rel = &m_relPos[3 * k];
        double* local = &m_localPos[3 * k];
        for (int j = 0; j < 3; ++j)
            rel[j] = r[j] - rs[j];
        // The surface works in its own frame's coordinates, so the relative position is rotated
        // before the search.
        TransposeTimes(axes, rel, local);
        double* q = &m_closestParams[4 * k];
        const bool found = m_surface->ClosestPoint(local, q, this, m_searchDone[k] == 0);
        m_searchDone[k] = 1;
        if (!found)
            FatalObjectError(
                this, FormatString("Closest point could not be found for point '%s' on '%s' for surface '%s.",
                                   KivObject::GetCompleteName(m_points[k]).c_str(),
                                   KivObject::GetCompleteName(this).c_str(),
                                   KivObject::GetCompleteName(m_surface).c_str()));
        double* c = &m_closestPos[3 * k];
        double* nrm = &m_closestNormal[3 * k];
        m_surface->EvalPoint(c, q, this);
        m_surface->EvalNormal(nrm, q, this);
        // The projection on the normal gives the sign: a point at height 3 over a closest point at
        // height 2 with an upward normal gives 1, and a point at height 1.5 gives -0.5.
        const double d[3] = {local[0] - c[0], local[1] - c[1], local[2] - c[2]};
        m_dist[k] = Dot(d, nrm);
        if (!IsNormed())
            m_posValues[i] = m_dist[k];
    }
    if (IsNormed() && m_pointCount > 0) {
        ComputeWeights();
        // -ln(S_true)/ln E with S_true = exp(-k·shift)·S.
        m_posValues[0] = m_base->Data()[0] * m_shift - std::log(m_expSum) / std::log(m_exponent->Data()[0]);
    }
}

// Uses the relative positions, normals and weights left by UpdatePos, and keeps its own relative
// and local velocities for UpdateAcc.
void KivKinPointSurface::UpdateVel() {
    KivKinMeasureReal::UpdateVel();
    RefreshFrames(1);
    if (m_surface == nullptr || m_surfaceFrame == nullptr)
        return;
    const double* vs = m_surfaceFrame->GetVelocity();
    const double* omega = m_surfaceFrame->GetOmega();
    const double* axes = m_surfaceFrame->GetAxes();
    double weighted = 0.0;
    for (int i = 0; i < m_pointCount; ++i) {
        const auto k = static_cast<std::size_t>(i);
        const double* v = m_points[k]->GetVelocity();
        double* relVel = &m_relVel[3 * k];
        double* cross = &m_omegaCross[3 * k];
        for (int j = 0; j < 3; ++j)
            relVel[j] = v[j] - vs[j];
        // The surface's frame turns, so the velocity seen in it is the relative velocity less
        // omega × r. The product is kept because UpdateAcc crosses it with omega again.
        CrossProduct(omega, &m_relPos[3 * k], cross);
        const double w[3] = {relVel[0] - cross[0], relVel[1] - cross[1], relVel[2] - cross[2]};
        TransposeTimes(axes, w, &m_localVel[3 * k]);
        // The rate needs no term for the closest point or the normal: the closest point slides
        // along the tangent plane, and a unit normal changes only at right angles to itself.
        m_distVel[k] = Dot(&m_closestNormal[3 * k], &m_localVel[3 * k]);
        if (!IsNormed())
            m_velValues[i] = m_distVel[k];
        weighted += m_weights[k] * m_distVel[k];
    }
    // The sum is 0 until ComputeWeights has run, so this also guards the division.
    if (IsNormed() && m_pointCount > 0 && m_expSum > 0.0) {
        const double a = m_base->Data()[0];
        const double k = a * std::log(m_exponent->Data()[0]);
        // The rate of S with the shift held fixed, which is allowed because the shift cancels in
        // the ratios. Weights 1 and 0.25 with distance rates 2 and 0 give, for a = 1, a measure
        // rate of 2 / 1.25 = 1.6.
        m_expSumRate = -k * weighted;
        m_velValues[0] = a * weighted / m_expSum;
    }
}

void KivKinPointSurface::UpdateAcc() {
    KivKinMeasureReal::UpdateAcc();
    RefreshFrames(2);
    if (m_surface == nullptr || m_surfaceFrame == nullptr)
        return;
    const double* as = m_surfaceFrame->GetAcceleration();
    const double* omega = m_surfaceFrame->GetOmega();
    const double* alpha = m_surfaceFrame->GetOmegaDot();
    const double* axes = m_surfaceFrame->GetAxes();
    const double a = m_base->Data()[0];
    const double lnE = std::log(m_exponent->Data()[0]);
    const double k = a * lnE;
    double t = 0.0;
    for (int i = 0; i < m_pointCount; ++i) {
        const auto n = static_cast<std::size_t>(i);
        const double* acc = m_points[n]->GetAcceleration();
        const double* rel = &m_relPos[3 * n];
        const double* relVel = &m_relVel[3 * n];
        double alphaCross[3], omegaRelVel[3], omegaOmegaRel[3];
        CrossProduct(alpha, rel, alphaCross);
        CrossProduct(omega, relVel, omegaRelVel);
        // The omega × r saved by UpdateVel is crossed once more, which gives the centripetal part.
        CrossProduct(omega, &m_omegaCross[3 * n], omegaOmegaRel);
        double qGlobal[3], qLocal[3];
        // The second derivative of the relative position as seen in the turning frame: relative
        // acceleration less the angular acceleration and Coriolis parts, plus the centripetal
        // part.
        for (int j = 0; j < 3; ++j)
            qGlobal[j] = acc[j] - as[j] - alphaCross[j] - 2.0 * omegaRelVel[j] + omegaOmegaRel[j];
        TransposeTimes(axes, qGlobal, qLocal);
        double distAcc = Dot(&m_closestNormal[3 * n], qLocal);
        double m[9] = {0, 0, 0, 0, 0, 0, 0, 0, 0};
        // The normal turns as the point moves along the surface, which adds a term quadratic in
        // the local velocity. The matrix is contracted with that velocity on both sides.
        m_surface->EvalNormalDerivatives(m, &m_closestParams[4 * n], &m_localPos[3 * n], this);
        const double* lv = &m_localVel[3 * n];
        for (int r = 0; r < 3; ++r)
            for (int c = 0; c < 3; ++c)
                distAcc += lv[r] * m[3 * r + c] * lv[c];
        m_distAcc[n] = distAcc;
        if (!IsNormed())
            m_accValues[i] = distAcc;
        // Collects the bracket of S'' = -k Σ e_i (d_i'' - k d_i'²); the factor -k is left out and
        // turns into a when divided by -ln E below.
        t += m_weights[n] * (distAcc - k * m_distVel[n] * m_distVel[n]);
    }
    // Second derivative of -ln S / ln E by the quotient rule. The first term needs m_expSumRate
    // from the velocity update of the same instant.
    if (IsNormed() && m_pointCount > 0 && m_expSum > 0.0)
        m_accValues[0] = m_expSumRate * m_expSumRate / (lnE * m_expSum * m_expSum) + a * t / m_expSum;
}

// Distances 3 and 4 with p = 2 give 5.
double KivKinPointSurface::PNorm(double p) const {
    double sum = 0.0;
    for (double d : m_dist)
        sum += std::pow(std::fabs(d), p);
    return std::pow(sum, 1.0 / p);
}

double KivKinPointSurface::PNormRate(double p) const {
    double sum = 0.0;
    for (std::size_t i = 0; i < m_dist.size(); ++i)
        sum += std::pow(std::fabs(m_dist[i]), p - 1.0) * m_distVel[i];
    // The chain rule leaves the norm to the power 1 - p. Distances 3 and 4 with rates 1 and 0 and
    // p = 2 give 3 / 5 = 0.6. For p above 1 that power is negative, so at least one distance must
    // be non-zero.
    return std::pow(PNorm(p), 1.0 - p) * sum;
}

double KivKinPointSurface::PNormAcc(double p) const {
    // With |d| throughout: for negative distances the measure is the norm of the magnitudes.
    double a = 0.0, b = 0.0;
    for (std::size_t i = 0; i < m_dist.size(); ++i) {
        const double d = std::fabs(m_dist[i]);
        a += std::pow(d, p - 1.0) * m_distVel[i];
        b += (p - 1.0) * std::pow(d, p - 2.0) * m_distVel[i] * m_distVel[i] +
             std::pow(d, p - 1.0) * m_distAcc[i];
    }
    // The first term comes from differentiating norm^(1 - p), the second from differentiating the
    // sum, so a and b must be complete before this point.
    const double norm = PNorm(p);
    return (1.0 - p) * std::pow(norm, 1.0 - 2.0 * p) * a * a + std::pow(norm, 1.0 - p) * b;
}
