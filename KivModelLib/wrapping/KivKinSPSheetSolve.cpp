// The position and velocity solutions of the shortest-path sheet. Each segment is solved on its
// own: the wrapping points minimise the energy of the springs between the segment's two node rows
// subject to linearised contact rows (one tangent plane per point and surface), the distance
// constraints and the linear constraints. The velocities solve the linear problem that the rows
// active at the position solution define.
//
// A point shared by two consecutive pairs of a distance constraint's list gets the entries of both
// pairs: the row is the gradient of the summed distances, in the position and the velocity rows
// alike.

#include "KivModelLib/wrapping/KivKinSPSheet.h"

#include "KivModelLib/MechanicalMessages.h"
#include "KivModelLib/mechanics/KivRefFrame.h"
#include "KivModelLib/surfaces/KivSurface.h"
#include "Kivlang/FatalObjectError.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/ObjectMessages.h"
#include "RUzod/ErrorValues.h"
#include "RUzod/wrapping/SPSheetPos.h"
#include "RUzod/wrapping/SPSheetVel.h"
#include "core/AUsrMsg.h"
#include "core/LogSystem.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <string>
#include <vector>

namespace {

// The contact activation distance of the position solution.
constexpr double kActivationDistance = 0.0001;
// Caps the quadratic programs solved per segment in one position update. Reaching it ends the
// iteration with a warning, not an error, and the points of the last accepted step stay in use.
constexpr int kMaxIterations = 100;

double Dot(const double* a, const double* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

// Right-handed product a × b. The result is written component by component while a and b are still
// being read, so out must not be the same array as either input.
void Cross(const double* a, const double* b, double* out) {
    out[0] = a[1] * b[2] - a[2] * b[1];
    out[1] = a[2] * b[0] - a[0] * b[2];
    out[2] = a[0] * b[1] - a[1] * b[0];
}

// Axes·v and Axesᵀ·v of a row-major rotation matrix.
void Rotate(const double* axes, const double* v, double* out) {
    // Takes a vector from the axes of a surface or direction frame to global axes; RotateBack is
    // the inverse, because the transpose of a rotation undoes it. In both, out must not overlap v.
    for (int i = 0; i < 3; ++i)
        out[i] = axes[3 * i] * v[0] + axes[3 * i + 1] * v[1] + axes[3 * i + 2] * v[2];
}
void RotateBack(const double* axes, const double* v, double* out) {
    for (int i = 0; i < 3; ++i)
        out[i] = axes[i] * v[0] + axes[3 + i] * v[1] + axes[6 + i] * v[2];
}

void ImportantWarning(const KivObject* owner, const std::string& text) {
    KivErrorInObject_IncompleteCodedError(owner, text.c_str(), AUsrIO::ImportantWarning)
        .Report(__FILE__, __LINE__);
}

// Tells the two results that AssembleAndSolve turns into a warning from the errors it treats as
// fatal.
bool IsFallbackNotice(const t_ErrVal& error) {
    return error == ERR_SP_FALLBACK || error == ERR_SP_FALLBACK_FULL;
}

// The frame of a surface object, or null.
KivRefFrame* FrameOf(KivMechObject* object) {
    return object != nullptr ? object->GetRefFrame() : nullptr;
}

} // namespace

// --- Position ------------------------------------------------------------------------------------------

void KivKinSPSheet::UpdatePos() {
    KivKinMeasureReal::UpdatePos();
    // Set ahead of the early returns, so that the next UpdateVel hands it to the velocity solvers'
    // reset; UpdateVel clears it once its segments are done.
    m_velUpdatePending = true;
    if (GetConfigurationState() != 1)
        return;
    // Has to come before the node check and the segment solutions, which read node and surface
    // positions directly from their frames.
    RefreshFrames(0);
    // Without this restart the iteration begins from the points left in m_meshPos by the previous
    // update, so the earlier solution serves as the starting guess.
    if (m_initWrapPosForEachStepOnOff->IsOn() || gSPSheetInitMode != 0)
        InitWrapPositions();
    // The check runs at every update until it has reported something, then rests until the flag is
    // armed again, so a lasting penetration does not repeat its warnings at each step.
    if (m_checkNodes && CheckNodePenetration())
        m_checkNodes = false;
    // Here the initial positions are the result: the segment iteration is bypassed.
    if (m_initWrapPosOnlyOnOff->IsOn() || gSPSheetUpdateMode == 2) {
        InitWrapPositions();
        return;
    }
    if (gSPSheetUpdateMode != 0) {
        PlaceMeshStraight();
        return;
    }
    // Pair flags carry contact information from one iteration to the next within an update.
    // Clearing them lets the first problem choose its contact rows from the current gaps alone.
    std::fill(m_pairActive.begin(), m_pairActive.end(), 0);
    std::fill(m_posValues, m_posValues + m_stringCount, 0.0);
    // The contact records of all segments lie one after another in shared arrays. With 5 rows in
    // the first segment and 3 in the second, the second starts at record 5 and the third at 8.
    // UpdateVel rebuilds the same bases from m_contactRows, so both loops must visit the segments
    // in the same order.
    int rowBase = 0;
    std::vector<double> lengths(static_cast<std::size_t>(m_stringCount), 0.0);
    for (int s = 0; s < m_sheetSegmentCount; ++s) {
        SolveSegment(s, rowBase);
        rowBase += m_contactRows[static_cast<std::size_t>(s)];
        // Needed although SolveSegment measures lengths too: a segment without a solver returns
        // there at once, and its strings still need their straight node-to-node elements. The
        // element vectors stored here are also what UpdateVel projects the velocities on.
        ComputeLengths(s, lengths.data());
        for (int j = 0; j < m_stringCount; ++j)
            m_posValues[j] += lengths[static_cast<std::size_t>(j)];
    }
}

// Moves each node into the frame of every surface its string wraps on, finds the closest surface
// point and takes the sign of the gap along the normal. The sheet thickness is not added here, so
// the test is against the bare surface.
bool KivKinSPSheet::CheckNodePenetration() {
    bool reported = false;
    for (int f = 0; f < m_pointCount; ++f) {
        KivRefFrame* node = m_nodes[static_cast<std::size_t>(f)];
        for (int l = 0; l < GetSurfaceCount(); ++l) {
            // Nodes are numbered row by row, so the remainder is the string: with 4 strings, node
            // 9 is in row 2 and belongs to string 1.
            if (!IsSurfaceOn(l, f % m_stringCount))
                continue;
            KivSurface& surface = Surface(l);
            const double* r = surface.GetFramePos();
            const double d[3] = {node->GetPosition()[0] - r[0], node->GetPosition()[1] - r[1],
                                 node->GetPosition()[2] - r[2]};
            double q[3];
            RotateBack(surface.GetFrameAxes(), d, q);
            // The closest-point search starts from a zero record with its last argument true, the
            // same combination SolveSegment uses in its first iteration.
            double record[4] = {0.0, 0.0, 0.0, 0.0};
            if (!surface.ClosestPoint(q, record, this, true)) {
                const std::string nodeName = KivObject::GetCompleteName(node);
                const std::string sheetName = KivObject::GetCompleteName(this);
                const std::string surfaceName = KivObject::GetCompleteName(&surface);
                std::vector<char> text(nodeName.size() + sheetName.size() + surfaceName.size() + 128);
                std::snprintf(text.data(), text.size(),
                              "Closest point could not be found for via-point '%s' on '%s' for surface '%s.",
                              nodeName.c_str(), sheetName.c_str(), surfaceName.c_str());
                FatalObjectError(this, text.data());
            }
            double y[3], nu[3];
            surface.EvalPoint(y, record, this);
            surface.EvalNormal(nu, record, this);
            const double gap[3] = {q[0] - y[0], q[1] - y[1], q[2] - y[2]};
            // Only a strictly negative projection counts as penetration; a node lying exactly on
            // the surface gives 0 and passes.
            if (Dot(gap, nu) < 0.0) {
                AWarningMechSystem_Penetration(this, &surface, node, this).Report(__FILE__, __LINE__);
                reported = true;
            }
        }
    }
    return reported;
}

// Repeats linearise, solve and check until the longest string of the segment stops changing. Each
// pass builds tangent-plane rows at the current points, adds the constraints and end nodes,
// solves, and either takes the whole step or refuses it and enlarges the contact set. The last
// problem stays in the solver, because the velocity solution reads its row states and multipliers.
void KivKinSPSheet::SolveSegment(int s, int rowBase) {
    const auto k = static_cast<std::size_t>(s);
    RUzod::SPSheetPos* solver = m_posSolver[k].get();
    // Zeroed before the solver test so that a segment without wrapping points adds nothing to the
    // record bases of the segments after it.
    m_contactRows[k] = 0;
    m_iterations[k] = 0;
    if (solver == nullptr)
        return;
    const int m = m_segPointCount[k];
    const int o = m_meshOffset[k];
    const int surfaces = GetSurfaceCount();
    const double relTol = m_relTol->Data()[0];
    const double absTol = m_absTol->Data()[0];
    const double thickness = m_thickness->Data()[0];
    const auto& frames = m_nodeFrames[k];
    std::vector<double> lengths(static_cast<std::size_t>(m_stringCount), 0.0);
    double rel = 1.0;
    double abs = 1e100;
    // The huge starting length keeps the first pass from looking converged: a longest string of 2
    // gives a relative change of about 5e99, so a second pass has to confirm the result.
    double lmax = 1e100;
    int iteration = 0;
    // Only the relative length change steers the loop. The absolute error, the largest movement of
    // a point in the last pass, goes into the warning text.
    while (rel > relTol) {
        if (iteration == kMaxIterations) {
            char tail[160];
            std::snprintf(tail, sizeof tail, "at time %e: %e rel error, %e abs error",
                          GetTimeMember().Data()[0], rel, abs);
            ImportantWarning(this, "Number of allowed iterations for contact solution has been exceeded in " +
                                       KivObject::GetCompleteName(this) + ". Final error " + tail);
            break;
        }
        const bool first = iteration == 0;
        ++iteration;
        const double lmax0 = lmax;
        // Keeps the points the problem is linearised at. CheckSeparation takes them as the start
        // of the step, and the absolute error is measured from them.
        std::copy(m_meshPos.begin() + 3 * o, m_meshPos.begin() + 3 * (o + m), m_meshPosPrev.begin() + 3 * o);
        // Points times surfaces is the upper bound of the contact and check rows added below,
        // since each pair gives at most one row.
        solver->Reset(static_cast<std::uint64_t>(m) * static_cast<std::uint64_t>(surfaces));
        // Restarts at the segment's base in every pass, so the records left after the loop
        // describe the last problem, whose rows the velocity solution looks up.
        int record = rowBase;
        for (int i = 0; i < m; ++i) {
            const int u = o + i;
            const double* x = &m_meshPos[3 * static_cast<std::size_t>(u)];
            for (int l = 0; l < surfaces; ++l) {
                if (!IsSurfaceOn(l, u % m_stringCount))
                    continue;
                // Sheet-wide number of the point and surface pair. With 3 surfaces, point 7 and
                // surface 1 give pair 22, whose four closest-point parameters start at index 88 of
                // m_pairSurfParam.
                const auto p = static_cast<std::size_t>(u * surfaces + l);
                KivSurface& surface = Surface(l);
                const double* r = surface.GetFramePos();
                const double* axes = surface.GetFrameAxes();
                const double d[3] = {x[0] - r[0], x[1] - r[1], x[2] - r[2]};
                double q[3];
                RotateBack(axes, d, q);
                double* param = &m_pairSurfParam[4 * p];
                // The first pass searches from zero; later passes start from the parameters found
                // in the pass before.
                if (first)
                    std::fill(param, param + 4, 0.0);
                if (!surface.ClosestPoint(q, param, this, first)) {
                    LogSystem::Instance().Log("KIVLANG", "Position Analysis of KivKinSPSheet: \n", LogInfo);
                    FatalObjectError(this, "Closest point on a possible contact surface could not be found.");
                }
                double y[3], nu[3];
                surface.EvalPoint(y, param, this);
                surface.EvalNormal(nu, param, this);
                // Shifts the closest point outward by the thickness, so that the tangent plane
                // bounds the offset surface and the points keep that distance from the real one.
                for (int c = 0; c < 3; ++c)
                    y[c] += thickness * nu[c];
                double n[3], yg[3];
                Rotate(axes, nu, n);
                Rotate(axes, y, yg);
                for (int c = 0; c < 3; ++c)
                    yg[c] += r[c];
                // The condition n·x ≥ n·yg is written with both sides negated. For n = (0, 0, 1)
                // and a plane through z = 5, the row is (0, 0, -1) with right-hand side -5, which
                // keeps z at 5 or above.
                const double rhs = -Dot(n, yg);
                const double row[3] = {-n[0], -n[1], -n[2]};
                // A point farther than the activation distance outside the surface is only watched;
                // a point on or below it must come out.
                const double away[3] = {q[0] - y[0], q[1] - y[1], q[2] - y[2]};
                const double gap = std::sqrt(Dot(away, away));
                // A flagged pair becomes a contact row whatever its gap, which is how pairs caught
                // after the previous solve enter this problem. An unflagged point 0.00005 outside
                // also gets a contact row, being within the activation distance.
                if (m_pairActive[p] == 0 && gap > kActivationDistance && Dot(away, nu) > 0.0) {
                    solver->AddCheckRow(static_cast<std::int64_t>(p), i + 1, row, rhs);
                } else {
                    solver->AddContact(static_cast<std::int64_t>(p), i + 1, row, rhs);
                    // Records follow the order of the AddContact calls, so contact row d, counted
                    // from 1, belongs to record rowBase + d - 1. Watched rows get no record;
                    // recording them would break that match.
                    const auto at = static_cast<std::size_t>(record++);
                    m_conSurfIndex[at] = l;
                    m_conMeshIndex[at] = u;
                    std::copy(n, n + 3, &m_conNormal[3 * at]);
                }
                // The flag is used up here; the steps after the solve set the flags for the next
                // pass.
                m_pairActive[p] = 0;
            }
        }
        // The order contacts, lateral distances, longitudinal distances, linear constraints fixes
        // the row numbers. UpdateVel counts through the rows in this same order to read their
        // states, so a change here must be repeated there.
        AddDistanceRows(s, true);
        AddDistanceRows(s, false);
        std::vector<double> w;
        for (int i = 0; i < m_linConCount; ++i) {
            const int a = m_conLinPointIndex->Data()[i];
            if (a < o || a >= o + m)
                continue;
            double dir[3];
            LinearDirection(i, dir);
            w.assign(3 * static_cast<std::size_t>(m), 0.0);
            // The solver's rows hold all x entries, then all y, then all z, unlike m_meshPos,
            // which keeps the three coordinates of a point together. With 6 points in the segment,
            // local point 2 fills entries 2, 8 and 14.
            for (int c = 0; c < 3; ++c)
                w[static_cast<std::size_t>(a - o + c * m)] = dir[c];
            solver->AddLinearConstraint(
                w.data(), Dot(dir, m_linRefFrames[static_cast<std::size_t>(i)]->GetPosition()), false);
        }
        // The frame list holds the nodes of row s first and those of row s + 1 after them, hence
        // the shift by the string count for the end node.
        for (int j = 0; j < m_stringCount; ++j)
            solver->AddEndPoints(frames[static_cast<std::size_t>(j)]->GetPosition(),
                                 frames[static_cast<std::size_t>(m_stringCount + j)]->GetPosition(), j);
        AssembleAndSolve(*solver);
        solver->Classify();
        const double f =
            solver->CheckSeparation(&m_meshPosPrev[3 * static_cast<std::size_t>(o)], m_pairActive.data());
        solver->MarkActivePairs(m_pairActive.data(), true, 0);
        // The step is taken only when the check returns exactly 1; there is no partial step.
        if (f == 1.0) {
            solver->GetPoints(&m_meshPos[3 * static_cast<std::size_t>(o)]);
        } else {
            // The step is refused and the points stay: every contact row of this problem enters
            // the next one again beside the pairs just caught, so that the contact set only grows
            // until a step is taken (otherwise rows that did not bind here drop out and are caught
            // again, and the iteration cycles).
            for (std::uint64_t r = 0; r < solver->contactCount; ++r)
                m_pairActive[static_cast<std::size_t>(solver->contactPair[r])] = 1;
        }
        // Written in every pass, so P agrees with the working points even when the iteration limit
        // ends the loop.
        AFloatData& pData = m_p->Data();
        for (int e = 3 * o; e < 3 * (o + m); ++e)
            pData[e] = m_meshPos[static_cast<std::size_t>(e)];
        ComputeLengths(s, lengths.data());
        lmax = m_stringCount > 0 ? *std::max_element(lengths.begin(), lengths.end()) : 0.0;
        // Relative change of the segment's longest string: going from 2.000 to 2.001 gives about
        // 0.0005. A zero length counts as converged, which avoids dividing by it.
        rel = lmax != 0.0 ? std::fabs(lmax - lmax0) / lmax : 0.0;
        // After a refused step the points have not moved, so from the second pass on the length
        // change would be 0 and end the loop as if it had converged. Lifting the error above the
        // tolerance forces another pass with the larger contact set.
        if (f < relTol)
            rel = relTol + 1.0;
        abs = 0.0;
        for (int i = o; i < o + m; ++i)
            abs = std::max(abs, std::hypot(m_meshPos[3 * static_cast<std::size_t>(i)] -
                                               m_meshPosPrev[3 * static_cast<std::size_t>(i)],
                                           m_meshPos[3 * static_cast<std::size_t>(i) + 1] -
                                               m_meshPosPrev[3 * static_cast<std::size_t>(i) + 1],
                                           m_meshPos[3 * static_cast<std::size_t>(i) + 2] -
                                               m_meshPosPrev[3 * static_cast<std::size_t>(i) + 2]));
        if (f < absTol)
            abs = absTol + 1.0;
    }
    m_contactRows[k] = static_cast<int>(solver->contactCount);
    m_iterations[k] = iteration;
}

// The direction is rotated but not normalised; its length scales the row and the right-hand side
// alike.
void KivKinSPSheet::LinearDirection(int i, double* d) const {
    const double* c = &m_conLinDir->Data()[3 * i];
    Rotate(m_linDirRefFrames[static_cast<std::size_t>(i)]->GetAxes(), c, d);
}

// Fills g with the negative gradient of the summed pair distances, so that g·x at the current
// points equals minus that sum. For two points at x = 0 and x = 2 the entries are +1 and -1 and
// the product is -2. This is why AddDistanceRows can pass -value as right-hand side without a
// constant term.
void KivKinSPSheet::DistanceGradient(int s, const std::vector<int>& points, std::vector<double>& g) const {
    const int m = m_segPointCount[static_cast<std::size_t>(s)];
    const int o = m_meshOffset[static_cast<std::size_t>(s)];
    g.assign(3 * static_cast<std::size_t>(m), 0.0);
    for (std::size_t k = 0; k + 1 < points.size(); ++k) {
        const int a = points[k] - o;
        const int b = points[k + 1] - o;
        const double* xa = &m_meshPos[3 * static_cast<std::size_t>(points[k])];
        const double* xb = &m_meshPos[3 * static_cast<std::size_t>(points[k + 1])];
        const double d[3] = {xa[0] - xb[0], xa[1] - xb[1], xa[2] - xb[2]};
        const double length = std::sqrt(Dot(d, d));
        // Coinciding points have no direction between them; the pair is left out instead of
        // dividing by zero.
        if (length == 0.0)
            continue;
        for (int c = 0; c < 3; ++c) {
            g[static_cast<std::size_t>(a + c * m)] -= d[c] / length;
            g[static_cast<std::size_t>(b + c * m)] += d[c] / length;
        }
    }
}

// Adds one linearised row per distance constraint of the segment, lateral or longitudinal. The
// tests that skip a constraint must stay the same as in AddDistanceVelRows, which finds the row
// numbers by counting the constraints that pass them.
void KivKinSPSheet::AddDistanceRows(int s, bool lateral) {
    const auto& lists = lateral ? m_latConPoints : m_longConPoints;
    const auto& segments = lateral ? m_latConSegment : m_longConSegment;
    const AFloatData& values = (lateral ? m_conDistLatValue : m_conDistLongValue)->Data();
    RUzod::SPSheetPos& solver = *m_posSolver[static_cast<std::size_t>(s)];
    const int o = m_meshOffset[static_cast<std::size_t>(s)];
    std::vector<double> g;
    std::vector<std::int64_t> idx;
    std::vector<double> val;
    for (std::size_t c = 0; c < lists.size(); ++c) {
        if (segments[c] != s || lists[c].size() < 2)
            continue;
        // A constraint without an entry in the value vector counts as 0 and, like other values
        // that are not positive, adds no row.
        const double value = static_cast<int>(c) < values.GetCount() ? values[static_cast<int>(c)] : 0.0;
        if (!(value > 0.0))
            continue;
        DistanceGradient(s, lists[c], g);
        idx.clear();
        val.clear();
        // Zero entries are dropped to keep the row sparse. They occur for points outside the list
        // and also for an inner point on a straight run: with points at 0, 1 and 3 on one axis,
        // its two contributions are -1 and +1.
        for (std::size_t e = 0; e < g.size(); ++e)
            if (g[e] != 0.0) {
                idx.push_back(static_cast<std::int64_t>(e));
                val.push_back(g[e]);
            }
        solver.AddDistanceConstraint(idx.data(), val.data(), static_cast<std::int64_t>(idx.size()), -value,
                                     lists[c].front() - o, lists[c].back() - o);
    }
}

// Measures each string of the segment as a chain of straight elements from start node through the
// wrapping points to end node, so a points give a + 1 elements. The vectors and lengths are also
// stored sheet-wide for UpdateVel.
void KivKinSPSheet::ComputeLengths(int s, double* lengths) {
    const auto k = static_cast<std::size_t>(s);
    const int a = m_meshCount[k];
    const int o = m_meshOffset[k];
    const int b = m_stringCount;
    if (b <= 0)
        return;
    const int perString = m_stringMeshCount + m_sheetSegmentCount;
    // Elements before this segment on one string: the earlier wrapping points plus one extra per
    // earlier segment. With 4 strings and segments of 3 and 2 points, the second segment has
    // offset 12 and starts at 12 / 4 + 1 = 4. A string has 5 + 2 = 7 elements, so on string 2 it
    // starts at index 14 + 4 = 18.
    const int first = o / b + s;
    for (int j = 0; j < b; ++j) {
        double total = 0.0;
        for (int e = 0; e <= a; ++e) {
            const double* from = e == 0 ? m_nodeFrames[k][static_cast<std::size_t>(j)]->GetPosition()
                                        : &m_meshPos[3 * static_cast<std::size_t>(o + (e - 1) * b + j)];
            const double* to = e == a ? m_nodeFrames[k][static_cast<std::size_t>(b + j)]->GetPosition()
                                      : &m_meshPos[3 * static_cast<std::size_t>(o + e * b + j)];
            const auto at = static_cast<std::size_t>(j * perString + first + e);
            double* v = &m_subSegVec[3 * at];
            for (int c = 0; c < 3; ++c)
                v[c] = to[c] - from[c];
            m_subSegLen[at] = std::sqrt(Dot(v, v));
            total += m_subSegLen[at];
        }
        lengths[j] = total;
    }
}

// --- Velocity -------------------------------------------------------------------------------------------

void KivKinSPSheet::UpdateVel() {
    KivKinMeasureReal::UpdateVel();
    // Cleared before the early return, so an unconfigured sheet, or one whose points were only
    // placed by the update mode, reports zero velocity.
    std::fill(m_velValues, m_velValues + m_stringCount, 0.0);
    if (GetConfigurationState() != 1 || gSPSheetUpdateMode != 0)
        return;
    RefreshFrames(1);
    const int b = m_stringCount;
    const int perString = m_stringMeshCount + m_sheetSegmentCount;
    int rowBase = 0;
    for (int s = 0; s < m_sheetSegmentCount; ++s) {
        const auto k = static_cast<std::size_t>(s);
        const int a = m_meshCount[k];
        const int o = m_meshOffset[k];
        const int m = m_segPointCount[k];
        const auto& frames = m_nodeFrames[k];
        RUzod::SPSheetPos* position = m_posSolver[k].get();
        RUzod::SPSheetVel* solver = m_velSolver[k].get();
        if (position != nullptr && solver != nullptr) {
            const int contacts = m_contactRows[k];
            solver->ResetVelocity(m_velUpdatePending);
            // Rows that were not active at the position solution are skipped but keep their number
            // d, because the state lookup and the record index both depend on it.
            for (int d = 1; d <= contacts; ++d)
                if (position->GetRowStatus(d) > 0)
                    ContactVelocityRow(s, d, rowBase + d - 1);
            // Counts the distance constraints that had a row in the position problem, active or
            // not, so that the linear constraints are looked up behind them.
            int counter = 0;
            AddDistanceVelRows(s, true, contacts, counter);
            AddDistanceVelRows(s, false, contacts, counter);
            AddLinearVelRows(s, contacts + counter);
            for (int j = 0; j < b; ++j)
                solver->AddEndPoints(frames[static_cast<std::size_t>(j)]->GetVelocity(),
                                     frames[static_cast<std::size_t>(b + j)]->GetVelocity(), j);
            // The velocity problem goes through the same assemble and solve path as the position
            // problem; here the end points and the results are velocities.
            AssembleAndSolve(*solver);
            solver->Classify();
            solver->GetPoints(&m_meshVel[3 * static_cast<std::size_t>(o)]);
            (void)m;
        }
        // The lower limit of 1 guards the division when there are no strings. The index must match
        // the one in ComputeLengths, since the stored vectors and lengths are read back through
        // it.
        const int first = o / std::max(b, 1) + s;
        for (int j = 0; j < b; ++j) {
            double rate = 0.0;
            for (int e = 0; e <= a; ++e) {
                const double* from = e == 0 ? frames[static_cast<std::size_t>(j)]->GetVelocity()
                                            : &m_meshVel[3 * static_cast<std::size_t>(o + (e - 1) * b + j)];
                const double* to = e == a ? frames[static_cast<std::size_t>(b + j)]->GetVelocity()
                                          : &m_meshVel[3 * static_cast<std::size_t>(o + e * b + j)];
                const auto at = static_cast<std::size_t>(j * perString + first + e);
                double* v = &m_subSegVecVel[3 * at];
                for (int c = 0; c < 3; ++c)
                    v[c] = to[c] - from[c];
                // The rate of an element is its relative end velocity projected on its direction.
                // For the vector (3, 0, 4) and a relative velocity (1, 0, 0) it is 3 / 5 = 0.6. An
                // element of zero length has no direction and contributes 0.
                m_subSegLenVel[at] =
                    m_subSegLen[at] > 0.0 ? Dot(&m_subSegVec[3 * at], v) / m_subSegLen[at] : 0.0;
                rate += m_subSegLenVel[at];
            }
            m_velValues[j] += rate;
        }
        rowBase += m_contactRows[k];
    }
    m_velUpdatePending = false;
}

// Differentiates the contact row -n·x with respect to time. The normal changes as the point moves
// over the surface and as the surface turns, so the change of -n is split into a known part, rate,
// and a matrix, minusG, that belongs to the unknown point velocity.
void KivKinSPSheet::ContactVelocityRow(int s, int d, int record) {
    const auto at = static_cast<std::size_t>(record);
    const int u = m_conMeshIndex[at];
    const int l = m_conSurfIndex[at];
    const double* n = &m_conNormal[3 * at];
    const double* x = &m_meshPos[3 * static_cast<std::size_t>(u)];
    KivSurface& surface = Surface(l);
    KivRefFrame* frame = FrameOf(m_surfaces[static_cast<std::size_t>(l)]);
    const double* r = surface.GetFramePos();
    const double* axes = surface.GetFrameAxes();
    const double zero[3] = {0.0, 0.0, 0.0};
    const double* vf = frame != nullptr ? frame->GetVelocity() : zero;
    const double* omega = frame != nullptr ? frame->GetOmega() : zero;
    const double rel[3] = {x[0] - r[0], x[1] - r[1], x[2] - r[2]};
    double vs[3];
    // Velocity of the surface's body at the contact point: the frame's velocity plus ω × lever
    // arm. A surface without a frame is taken as resting.
    Cross(omega, rel, vs);
    for (int c = 0; c < 3; ++c)
        vs[c] += vf[c];

    // The derivative of the surface normal with respect to the point, by differences.
    double q[3];
    RotateBack(axes, rel, q);
    const auto pair = static_cast<std::size_t>(u * GetSurfaceCount() + l);
    double param[4];
    // Works on a copy, so that the perturbed searches do not alter the stored parameters that
    // belong to the position solution.
    std::copy_n(&m_pairSurfParam[4 * pair], 4, param);
    const auto fail = [&](const char* log) {
        LogSystem::Instance().Log("KIVLANG", log, LogInfo);
        FatalObjectError(this, "Closest point on a possible contact surface could not be found.");
    };
    if (!surface.ClosestPoint(q, param, this, false))
        fail("KivKinSPLine: Numerical diff. of normals: \n");
    double nu0[3];
    surface.EvalNormal(nu0, param, this);
    constexpr double h = 1e-8;
    double local[9]; // column k: the change of the normal along local axis k
    for (int c = 0; c < 3; ++c) {
        // Moves one local coordinate at a time, finds the closest point again and takes the
        // forward difference of the normals. On a sphere of radius 2 touched at (0, 0, 2), a shift
        // along x gives 0.5 in the x entry, while a shift along z leaves the normal unchanged.
        q[c] += h;
        if (!surface.ClosestPoint(q, param, this, false))
            fail("KivKinSPLine: Numerical diff. of normals (pertubed): \n");
        double nu[3];
        surface.EvalNormal(nu, param, this);
        for (int i = 0; i < 3; ++i)
            local[3 * i + c] = (nu[i] - nu0[i]) / h;
        q[c] -= h;
    }
    // G = Axes H Axesᵀ (row-major).
    double tmp[9], g[9];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            tmp[3 * i + j] = 0.0;
            for (int k = 0; k < 3; ++k)
                tmp[3 * i + j] += axes[3 * i + k] * local[3 * k + j];
        }
    // The second product uses the transposed axes, hence the index 3 * j + k; together the two
    // loops turn the local derivative into global axes.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            g[3 * i + j] = 0.0;
            for (int k = 0; k < 3; ++k)
                g[3 * i + j] += tmp[3 * i + k] * axes[3 * j + k];
        }
    double rate[3], wn[3];
    Cross(omega, n, wn);
    for (int i = 0; i < 3; ++i)
        rate[i] = g[3 * i] * vs[0] + g[3 * i + 1] * vs[1] + g[3 * i + 2] * vs[2] - wn[i];
    double minusG[9]; // column order
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            minusG[i + 3 * j] = -g[3 * i + j];
    const int o = m_meshOffset[static_cast<std::size_t>(s)];
    // The right-hand side makes the point follow the surface along the normal: for n = (0, 0, 1)
    // and a surface rising at 0.5 it is -0.5, matching the negated normal of the position row. Row
    // and point numbers are passed counted from 1.
    m_velSolver[static_cast<std::size_t>(s)]->AddContact(d, (u - o) + 1, rate, -Dot(vs, n), minusG);
}

void KivKinSPSheet::AddDistanceVelRows(int s, bool lateral, int contactRows, int& counter) {
    const auto& lists = lateral ? m_latConPoints : m_longConPoints;
    const auto& segments = lateral ? m_latConSegment : m_longConSegment;
    const AFloatData& values = (lateral ? m_conDistLatValue : m_conDistLongValue)->Data();
    RUzod::SPSheetPos& position = *m_posSolver[static_cast<std::size_t>(s)];
    RUzod::SPSheetVel& solver = *m_velSolver[static_cast<std::size_t>(s)];
    const int m = m_segPointCount[static_cast<std::size_t>(s)];
    const int o = m_meshOffset[static_cast<std::size_t>(s)];
    const auto n = static_cast<std::size_t>(3 * m);
    std::vector<double> g;
    std::vector<double> hessian;
    for (std::size_t c = 0; c < lists.size(); ++c) {
        if (segments[c] != s || lists[c].size() < 2)
            continue;
        const double value = static_cast<int>(c) < values.GetCount() ? values[static_cast<int>(c)] : 0.0;
        if (!(value > 0.0))
            continue;
        const int row = contactRows + counter + 1;
        // Counted before the state test, since an inactive row still occupies its number. After 5
        // contact rows, the first lateral constraint is row 6 and its multiplier sits at index 5.
        ++counter;
        if (position.GetRowStatus(row) <= 0)
            continue;
        DistanceGradient(s, lists[c], g);
        // The curvature of the row, −λ Σ (I − e eᵀ)/|x_a − x_b| over the pairs, weighted by the
        // row's multiplier at the position solution.
        const double lambda = position.ineqMultipliers->data[row - 1];
        hessian.assign(n * n, 0.0);
        for (std::size_t k = 0; k + 1 < lists[c].size(); ++k) {
            const int pa = lists[c][k] - o;
            const int pb = lists[c][k + 1] - o;
            const double* xa = &m_meshPos[3 * static_cast<std::size_t>(lists[c][k])];
            const double* xb = &m_meshPos[3 * static_cast<std::size_t>(lists[c][k + 1])];
            const double d[3] = {xa[0] - xb[0], xa[1] - xb[1], xa[2] - xb[2]};
            const double length = std::sqrt(Dot(d, d));
            if (length == 0.0)
                continue;
            for (int i = 0; i < 3; ++i)
                for (int j = 0; j < 3; ++j) {
                    // Only directions across the pair contribute. For a pair along x at distance 2
                    // with multiplier 4, the xx block is 0 and the yy block is -4 / 2 = -2; it is
                    // added for each point with itself and subtracted between the two.
                    const double block =
                        -lambda * ((i == j ? 1.0 : 0.0) - d[i] * d[j] / (length * length)) / length;
                    const auto at = [&](int p, int q) {
                        return static_cast<std::size_t>(p + i * m) + n * static_cast<std::size_t>(q + j * m);
                    };
                    hessian[at(pa, pa)] += block;
                    hessian[at(pb, pb)] += block;
                    hessian[at(pa, pb)] -= block;
                    hessian[at(pb, pa)] -= block;
                }
        }
        // The prescribed distance does not change with time, so the right-hand side of the rate is
        // 0.
        solver.AddLinearConstraintVel(0, g.data(), 0.0, hessian.data());
    }
}

void KivKinSPSheet::AddLinearVelRows(int s, int firstRow) {
    RUzod::SPSheetPos& position = *m_posSolver[static_cast<std::size_t>(s)];
    RUzod::SPSheetVel& solver = *m_velSolver[static_cast<std::size_t>(s)];
    const int m = m_segPointCount[static_cast<std::size_t>(s)];
    const int o = m_meshOffset[static_cast<std::size_t>(s)];
    int row = firstRow;
    std::vector<double> w(3 * static_cast<std::size_t>(m), 0.0);
    for (int i = 0; i < m_linConCount; ++i) {
        const int a = m_conLinPointIndex->Data()[i];
        if (a < o || a >= o + m)
            continue;
        // Counts every linear constraint with a point in this segment before testing its state,
        // just as the position problem added them. The row number counts from 1 for the state, and
        // row - 1 is passed on below.
        ++row;
        if (position.GetRowStatus(row) <= 0)
            continue;
        KivRefFrame* dirFrame = m_linDirRefFrames[static_cast<std::size_t>(i)];
        KivRefFrame* refFrame = m_linRefFrames[static_cast<std::size_t>(i)];
        double d[3], rate[3];
        LinearDirection(i, d);
        // The direction turns with its frame: its rate is ω × d.
        Cross(dirFrame->GetOmega(), d, rate);
        const double* x = &m_meshPos[3 * static_cast<std::size_t>(a)];
        std::fill(w.begin(), w.end(), 0.0);
        for (int c = 0; c < 3; ++c)
            w[static_cast<std::size_t>(a - o + c * m)] = rate[c];
        // Follows from differentiating d·x = d·p, with p the reference frame's position: d·v =
        // rate·p + d·(velocity of p) - rate·x. The part with the unknown v is not on this side.
        const double rhs =
            Dot(rate, refFrame->GetPosition()) + Dot(d, refFrame->GetVelocity()) - Dot(rate, x);
        solver.AddConstraintRate(row - 1, w.data(), rhs, nullptr, false);
    }
}

void KivKinSPSheet::UpdateAcc() {
    KivKinMeasureReal::UpdateAcc();
    std::fill(m_accValues, m_accValues + m_stringCount, 0.0);
}

void KivKinSPSheet::AssembleAndSolve(RUzod::SPSheetPos& solver) {
    if (const t_ErrVal error = solver.Assemble(); error.IsError())
        FatalObjectError(this, error.what());
    // Errors other than the two fallback results are fatal. After a fallback the solution is used
    // as it is, and the caller goes on with its next step.
    if (const t_ErrVal error = solver.Solve(0.0); error.IsError()) {
        if (!IsFallbackNotice(error))
            FatalObjectError(this, error.what());
        // A solve that fell back to another mode is told once per analysis.
        if (!m_solverWarningIssued) {
            m_solverWarningIssued = true;
            ImportantWarning(this, error.what());
        }
    }
}

bool KivKinSPSheet::CapabilityQuery2() {
    return false;
}

// Run with order 0 before the position solution and order 1 before the velocity solution, because
// both read the frames directly. Surfaces without a frame are passed over; the two lists of linear
// constraint frames are parallel and share one index.
void KivKinSPSheet::RefreshFrames(int order) {
    for (KivRefFrame* node : m_nodes)
        RefreshIfStale(*node, order);
    for (KivMechObject* surface : m_surfaces)
        if (KivRefFrame* frame = FrameOf(surface))
            RefreshIfStale(*frame, order);
    for (std::size_t i = 0; i < m_linRefFrames.size(); ++i) {
        RefreshIfStale(*m_linRefFrames[i], order);
        RefreshIfStale(*m_linDirRefFrames[i], order);
    }
}
