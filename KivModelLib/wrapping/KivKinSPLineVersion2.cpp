// Solver version 2 of the shortest-path line. Per segment the mesh points minimise the string's
// discrete spring energy between the two via points over a sequence of quadratic programs: every
// mesh point stays outside the tangent plane of each surface at its closest point. Pairs far from
// their surface only enter as check rows; a step that moves a point towards one of them is
// discarded and the pair becomes an active row of the next program. The velocities solve the
// differentiated optimality conditions of the last program (SPSheetVel): the active rows become
// equality rows on the velocities, the surface curvature, weighted by the row's multiplier, adds
// to the stiffness.

#include "KivModelLib/wrapping/KivKinSPLine.h"

#include "KivModelLib/mechanics/KivRefFrame.h"
#include "KivModelLib/surfaces/KivSurface.h"
#include "KivModelLib/wrapping/SPLineGeometry.h"
#include "Kivlang/FatalObjectError.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/ObjectMessages.h"
#include "RUzod/ErrorValues.h"
#include "RUzod/linalg/Vec3.h"
#include "RUzod/wrapping/SPSheetPos.h"
#include "RUzod/wrapping/SPSheetVel.h"
#include "core/AUsrMsg.h"
#include "core/LogTarget.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>

namespace {

void Report(const KivObject* owner, const std::string& text, AUsrIO::MessageKind kind) {
    KivErrorInObject_IncompleteCodedError(owner, text.c_str(), kind).Report(__FILE__, __LINE__);
}

using RUzod::Vec3::Cross;
using RUzod::Vec3::Dot;

// The transpose of Axes (row-major) times v.
void RotateBack(const double* axes, const double* v, double* out) {
    for (int i = 0; i < 3; ++i)
        out[i] = axes[i] * v[0] + axes[3 + i] * v[1] + axes[6 + i] * v[2];
}

// The surface's coordinates of the global point x.
void ToSurface(const KivSurface& surface, const double* x, double* q) {
    const double* r = surface.GetFramePos();
    const double d[3] = {x[0] - r[0], x[1] - r[1], x[2] - r[2]};
    RotateBack(surface.GetFrameAxes(), d, q);
}

double Distance3(const double* a, const double* b) {
    return std::sqrt(RUzod::Vec3::Distance2(a, b));
}

constexpr const char* kNoClosestPoint = "Closest point on a possible contact surface could not be found.";

} // namespace

void KivKinSPLine::ReportSolverAnswer(const t_ErrVal& answer, const std::string& suffix) {
    if (answer.IsEmpty())
        return;
    // The solver kept a usable result: said once per line.
    if (answer == ERR_SP_FALLBACK || answer == ERR_SP_FALLBACK_FULL ||
        answer == RUzod::Opt::ERR_MAX_ITERATIONS) {
        if (!m_solverWarningIssued) {
            m_solverWarningIssued = true;
            Report(this, answer.what(), AUsrIO::ImportantWarning);
        }
        return;
    }
    FatalObjectError(this, std::string(answer.what()) + suffix);
}

void KivKinSPLine::UpdatePosVersion2() {
    if (m_updateCount == 0 && m_stringRadius->Data()[0] != 0.0)
        Report(
            this,
            "StringRadius is different from 0 for " + KivObject::GetCompleteName(this) +
                " , even though this fuctionality, is not supported with the selected Shortest Path Solver",
            AUsrIO::ImportantWarning);
    ++m_updateCount;
    KivKinMeasureReal::UpdatePos();
    RefreshPoints(0);
    if (m_initWrapPosForEachStepOnOff->IsOn() || gSPLineInitMode != 0)
        InitWrapPositions();
    if (PlacedWithoutSolving())
        return;
    for (std::vector<std::int64_t>& flags : m_pairChanged)
        std::fill(flags.begin(), flags.end(), 0);
    if (!m_posInitialised)
        FollowMovingSurfaces(false);
    double total = 0.0;
    for (int s = 0; s < m_segmentCount; ++s)
        SolveSegmentVersion2(s, total);
    m_posValues[0] = total;
    m_lastSolveValid = true;
    m_lastSolveTime = GetTimeMember().Data()[0];
    // As in versions 3 and 4 the solution, not the velocity update, ends the fresh placement.
    m_posInitialised = false;
    m_velUpdatePending = true;
}

void KivKinSPLine::SolveSegmentVersion2(int s, double& total) {
    const auto seg = static_cast<std::size_t>(s);
    SPLineSegment& segment = m_segState[seg];
    const int m = m_meshCount[seg];
    const int surfaces = GetSurfaceCount();
    const double* a = m_points[seg]->GetPosition();
    const double* b = m_points[seg + 1]->GetPosition();
    RUzod::SPSheetPos& solver = *m_posSolver[seg];
    std::vector<std::int64_t>& pairChanged = m_pairChanged[seg];
    std::vector<SPLineContactRow>& rows = m_contactRows[seg];
    // The distance below which a pair is an active row. With a single mesh point there is no
    // neighbour to measure from: half the via-point distance stands in.
    m_segSubLenMean[seg] = m >= 2 ? Distance3(&segment.pos[0], &segment.pos[3]) : 0.5 * Distance3(a, b);
    const double nearDistance = std::max(1e-4, m_segSubLenMean[seg]);

    const int maxIteration = m_maxIteration->Data()[0];
    const double relTol = m_relTol->Data()[0];
    const double absTol = m_absTol->Data()[0];
    const double maxStep = m_maxRelStepSize->Data()[0];
    double rel = 1.0, abs = 1e100, L0 = 1e100;
    int count = 0;
    while (rel > relTol || abs > absTol || count < 2) {
        ++count;
        if (count > maxIteration) {
            char numbers[128];
            std::snprintf(numbers, sizeof numbers, "at time %e: %e rel error, %e abs error",
                          GetTimeMember().Data()[0], rel, abs);
            Report(this,
                   "Number of allowed iterations for contact solution has been exceeded in " +
                       KivObject::GetCompleteName(this) + ". Final error " + numbers,
                   AUsrIO::ImportantWarning);
            break;
        }
        const bool first = count == 1;
        for (std::vector<double>& gaps : segment.gap)
            std::fill(gaps.begin(), gaps.end(), 100.0);
        segment.posPrev = segment.pos;
        solver.Reset(static_cast<std::uint64_t>(surfaces) * static_cast<std::uint64_t>(m));
        rows.clear();
        for (int F = 0; F < m; ++F) {
            const auto f = static_cast<std::size_t>(F);
            for (int k = 0; k < surfaces; ++k) {
                // A surface the segment may not wrap over sets it no bound.
                if (!IsSurfaceEnabled(s, k))
                    continue;
                const auto kk = static_cast<std::size_t>(k);
                KivSurface& surface = GetSurface(k);
                double q[3];
                ToSurface(surface, &segment.pos[3 * f], q);
                double* record = &segment.surfParam[kk][4 * f];
                if (first)
                    std::fill(record, record + 4, 0.0);
                if (!surface.ClosestPoint(q, record, this, first)) {
                    LogTargets::Kivlang.Info.Log("Position Analysis of KivKinSPLine: \n");
                    FatalObjectError(this, kNoClosestPoint);
                }
                double y[3], nu[3], n[3], yGlobal[3];
                surface.EvalPoint(y, record, this);
                surface.EvalNormal(nu, record, this);
                MulMat3Vec(surface.GetFrameAxes(), nu, n);
                const double d[3] = {q[0] - y[0], q[1] - y[1], q[2] - y[2]};
                const double gap = Dot(d, nu);
                segment.gap[kk][f] = gap > 1e-4 ? gap : 0.0;
                AddMulMat3Vec(surface.GetFramePos(), surface.GetFrameAxes(), y, yGlobal);
                const double offset = -Dot(n, yGlobal);
                const double row[3] = {-n[0], -n[1], -n[2]};
                const std::int64_t pair = static_cast<std::int64_t>(F) * surfaces + k;
                if (pairChanged[static_cast<std::size_t>(pair)] == 0 && std::sqrt(Dot(d, d)) > nearDistance) {
                    solver.AddCheckRow(pair, F + 1, row, offset);
                } else {
                    solver.AddContact(pair, F + 1, row, offset);
                    SPLineContactRow contact;
                    contact.surface = k;
                    contact.mesh = F;
                    std::copy(n, n + 3, contact.normal);
                    rows.push_back(contact);
                }
                // A pair once made active stays active for the rest of this solution: a row that
                // does not bind changes nothing, while handing it back to the check rows lets a
                // point creeping towards its surface discard every other step without end.
            }
        }
        solver.AddEndPoints(a, b, 0);
        const t_ErrVal assembled = solver.Assemble();
        if (assembled.IsError())
            FatalObjectError(this, assembled.what());
        ReportSolverAnswer(solver.Solve(0.0), "");
        solver.Classify();
        double step = solver.CheckSeparation(segment.posPrev.data(), pairChanged.data());
        solver.MarkActivePairs(pairChanged.data(), true, 0);
        solver.GetPoints(segment.pos.data());
        step = std::min(step, maxStep);
        if (step < 1.0)
            for (std::size_t j = 0; j < segment.pos.size(); ++j)
                segment.pos[j] = segment.posPrev[j] + step * (segment.pos[j] - segment.posPrev[j]);
        CopySegmentToP(s);

        const double L = ComputeSegmentLength(s);
        rel = std::fabs(L - L0) / L;
        abs = 0.0;
        for (int i = 0; i < m; ++i)
            abs = std::max(abs, Distance3(&segment.pos[static_cast<std::size_t>(3 * i)],
                                          &segment.posPrev[static_cast<std::size_t>(3 * i)]));
        // A discarded step cannot end the iteration.
        if (step < relTol)
            rel = abs = relTol + 1.0;
        if (!first && rel <= relTol && abs <= absTol) {
            int penetrations = 0;
            DetectContacts(segment, L, penetrations, s);
        }
        L0 = L;
    }
    // Without any iteration (MaxIteration below 1) the length is that of the mesh as it stands.
    if (count <= 1)
        L0 = ComputeSegmentLength(s);
    m_segLen[seg] = L0;
    total += L0;
}

// --- Velocities ---------------------------------------------------------------------------------------

void KivKinSPLine::UpdateVelVersion2() {
    KivKinMeasureReal::UpdateVel();
    RefreshPoints(1);
    m_velValues[0] = 0.0;
    if (gSPLineUpdateMode != 0)
        return;
    double total = 0.0;
    for (int s = 0; s < m_segmentCount; ++s) {
        const double rate = SolveSegmentVelocity(s);
        m_segLenVel[static_cast<std::size_t>(s)] = rate;
        total += rate;
    }
    m_velValues[0] = total;
    m_velUpdatePending = false;
}

double KivKinSPLine::SolveSegmentVelocity(int s) {
    const auto seg = static_cast<std::size_t>(s);
    SPLineSegment& segment = m_segState[seg];
    const int m = m_meshCount[seg];
    RUzod::SPSheetPos& position = *m_posSolver[seg];
    RUzod::SPSheetVel& solver = *m_velSolver[seg];
    std::vector<SPLineContactRow>& rows = m_contactRows[seg];
    const bool rebuild = m_velUpdatePending;
    solver.ResetVelocity(rebuild);
    const auto contactRows =
        static_cast<std::int64_t>(std::min<std::uint64_t>(position.contactCount, rows.size()));
    for (std::int64_t v = 1; v <= contactRows; ++v) {
        const int state = position.GetRowStatus(v);
        if (state == 2)
            Report(this, "Weak contact is not handled for velocity analysis.", AUsrIO::ImportantWarning);
        if (state == 0)
            continue;
        SPLineContactRow& row = rows[static_cast<std::size_t>(v - 1)];
        KivSurface& surface = GetSurface(row.surface);
        const double* r = surface.GetFramePos();
        const double* axes = surface.GetFrameAxes();
        const double* rDot = surface.GetFrameVel();
        const double* omega = surface.GetFrameOmega();
        const double* x = &segment.pos[static_cast<std::size_t>(3 * row.mesh)];
        Cross(omega, row.normal, row.normalRate);
        const double arm[3] = {x[0] - r[0], x[1] - r[1], x[2] - r[2]};
        double vs[3];
        Cross(omega, arm, vs);
        for (int c = 0; c < 3; ++c)
            vs[c] += rDot[c];
        // The normal's derivative by the point depends on the positions only: it is found once
        // per position solution, by differences of the closest-point normals.
        if (rebuild || !row.derivativeValid) {
            double q[3], n0[3], nk[3], local[9];
            RotateBack(axes, arm, q);
            double record[4];
            const double* pairRecord = &segment.surfParam[static_cast<std::size_t>(row.surface)]
                                                         [4 * static_cast<std::size_t>(row.mesh)];
            std::copy(pairRecord, pairRecord + 4, record);
            if (!surface.ClosestPoint(q, record, this, false)) {
                LogTargets::Kivlang.Info.Log("KivKinSPLine: Numerical diff. of normals: \n");
                FatalObjectError(this, kNoClosestPoint);
            }
            surface.EvalNormal(n0, record, this);
            for (int k = 0; k < 3; ++k) {
                double perturbed[4];
                std::copy(record, record + 4, perturbed);
                q[k] += 1e-8;
                if (!surface.ClosestPoint(q, perturbed, this, false)) {
                    LogTargets::Kivlang.Info.Log("KivKinSPLine: Numerical diff. of normals (pertubed): \n");
                    FatalObjectError(this, kNoClosestPoint);
                }
                surface.EvalNormal(nk, perturbed, this);
                for (int i = 0; i < 3; ++i)
                    local[3 * i + k] = (nk[i] - n0[i]) / 1e-8;
                q[k] -= 1e-8;
            }
            // G = Axes · local · Axesᵀ.
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) {
                    double sum = 0.0;
                    for (int p = 0; p < 3; ++p)
                        for (int t = 0; t < 3; ++t)
                            sum += axes[3 * i + p] * local[3 * p + t] * axes[3 * j + t];
                    row.normalDerivative[3 * i + j] = sum;
                }
            row.derivativeValid = true;
        }
        const double* G = row.normalDerivative;
        double rate[3], curvature[9];
        MulMat3Vec(G, vs, rate);
        for (int c = 0; c < 3; ++c)
            rate[c] -= row.normalRate[c];
        // −G in column order.
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                curvature[i + 3 * j] = -G[3 * i + j];
        solver.AddContact(v, row.mesh + 1, rate, -Dot(vs, row.normal), curvature);
    }
    solver.AddEndPoints(m_points[seg]->GetVelocity(), m_points[seg + 1]->GetVelocity(), 0);
    const t_ErrVal assembled = solver.Assemble();
    if (assembled.IsError())
        FatalObjectError(this, std::string(assembled.what()) + "Try to use a use a larger AugLagCoef value.");
    ReportSolverAnswer(solver.Solve(0.0), "");
    solver.Classify();
    solver.GetPoints(segment.vel.data());

    // The sub-segments from the start via point through the mesh points to the end via point.
    double rate = 0.0;
    for (int i = 0; i <= m; ++i) {
        const auto ii = static_cast<std::size_t>(i);
        const double* from = i == 0 ? m_points[seg]->GetVelocity() : &segment.vel[3 * (ii - 1)];
        const double* to = i == m ? m_points[seg + 1]->GetVelocity() : &segment.vel[3 * ii];
        double* d = &segment.subSegVecVel[3 * ii];
        for (int c = 0; c < 3; ++c)
            d[c] = to[c] - from[c];
        const double length = segment.subSegLen[ii];
        segment.subSegLenVel[ii] = length > 0.0 ? Dot(&segment.subSegVec[3 * ii], d) / length : 0.0;
        rate += segment.subSegLenVel[ii];
    }
    return rate;
}
