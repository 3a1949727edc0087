// The position update of the shortest-path line: the choice of the solver version, and the
// preparation and Newton solution of solver versions 3 and 4 per segment.

#include "KivModelLib/wrapping/KivKinSPLine.h"

#include "KivModelLib/wrapping/SPLineGeometry.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/ObjectMessages.h"
#include "core/AUsrMsg.h"
#include "core/ScopeTimer.h"
#include "core/TicTocMarks.h"

#include <algorithm>
#include <cmath>
#include <sstream>
#include <string>

namespace {

// Default stream formatting (six significant digits).
std::string StreamNumber(double value) {
    std::ostringstream text;
    // The classic locale keeps the decimal point a dot whatever the global locale of the host
    // program is.
    text.imbue(std::locale::classic());
    text << value;
    return text.str();
}

} // namespace

void KivKinSPLine::UpdatePos() {
    // The name is fixed: profiles of different builds stay comparable.
    static ScopeTimerRecord record("KivKinSPLine::UpdatePos::1954");
    ScopeTimer timer(record);
    if (GetSolverVersion() > 2)
        UpdatePosVersion3();
    else
        UpdatePosVersion2();
}

// Runs in a fixed order: refresh the via points, place or carry the mesh, then solve segment by
// segment. A true m_posInitialised means the mesh was freshly placed, so it must not be replaced
// by points carried from the last solution. The solve ends that state.
void KivKinSPLine::UpdatePosVersion3() {
    ++m_updateCount;
    KivKinMeasureReal::UpdatePos();
    RefreshPoints(0);
    if (m_initWrapPosForEachStepOnOff->IsOn()) {
        InitWrapPositions();
        m_posInitialised = true;
    } else if (gSPLineInitMode != 0) {
        // Here the placed positions count as fresh in mode 2. In another non-zero mode the flag is
        // left alone, so FollowMovingSurfaces may still replace them.
        InitWrapPositions();
        if (gSPLineInitMode == 2)
            m_posInitialised = true;
    }
    // This exit leaves m_posInitialised true, so the next real solve starts from the placed mesh.
    if (PlacedWithoutSolving())
        return;
    // Version 4 asks for the positions saved at contact detection, because its removal phase has
    // since shifted the mesh.
    if (!m_posInitialised)
        FollowMovingSurfaces(GetSolverVersion() == 4);
    double total = 0.0;
    for (int s = 0; s < m_segmentCount; ++s)
        SolveSegment(s, total);
    m_posValues[0] = total;
    m_lastSolveValid = true;
    m_lastSolveTime = GetTimeMember().Data()[0];
    m_posInitialised = false;
    // Makes the velocity update rebuild what depends on positions, and blocks ExtrapolateMesh
    // until velocities matching this solution exist.
    m_velUpdatePending = true;
}

// Warns once while the flag stays set, since a failing segment could otherwise repeat the message
// at each iteration.
void KivKinSPLine::ReportSolveFailure(int s) {
    if (m_solveFailureReported)
        return;
    m_solveFailureReported = true;
    const std::string text = "The linear system of the Newton step could not be solved in line segment " +
                             std::to_string(s) + " at time " + StreamNumber(GetTimeMember().Data()[0]) +
                             ". The step was skipped.";
    KivErrorInObject_IncompleteCodedError(this, text.c_str(), AUsrIO::ImportantWarning)
        .Report(__FILE__, __LINE__);
}

// Newton iteration in up to two phases. Phase 0 lets the string penetrate, with three unknowns per
// mesh point. If version 4 then finds contacts, or phase 0 runs out of iterations, a removal phase
// with four or five unknowns per point follows. The final length is added to total.
void KivKinSPLine::SolveSegment(int s, double& total) {
    const auto seg = static_cast<std::size_t>(s);
    SPLineSegment& segment = m_segState[seg];
    const int m = m_meshCount[seg];
    if (m == 0) {
        m_segLen[seg] = ComputeSegmentLength(s);
        total += m_segLen[seg];
        return;
    }
    Tic("pos_timing");
    const int version = GetSolverVersion();
    const int maxIteration = m_maxIteration->Data()[0];
    const double relTol = m_relTol->Data()[0];
    const double absTol = m_absTol->Data()[0];
    const double surfTol = m_absSurfDistTol->Data()[0];
    const double stiffness = m_contactStiffness->Data()[0];
    const double radius = m_stringRadius->Data()[0];
    const double kappa = 0.02 / stiffness;
    // The cast truncates: 33 allowed iterations give 26.4, so the late stage begins at iteration
    // 26.
    const int lateBound = static_cast<int>(0.8 * maxIteration);
    const bool debugLog = m_writeDebugLog->Data()[0] != 0;
    const auto mm = static_cast<std::size_t>(m);

    segment.penetrationPhase = 0;
    // Sized for the largest block, five unknowns and 25 entries per mesh point, so the change of
    // phase needs no reallocation. Ten mesh points give 50 and 250 values.
    std::vector<double> rhs(5 * mm, 0.0), blocks(25 * mm, 0.0), solution(5 * mm, 0.0), factors(mm, 1.0);
    SplitMap split(static_cast<std::size_t>(m_surfaceCount), std::vector<bool>(mm, false));
    bool general = false;
    double merit = 0.0;
    AssembleSegmentSystem(s, rhs.data(), blocks.data(), 0.0, m_posInitialised, general, true, merit);
    // Contacts of the previous solution are dropped after the first assembly; DetectContacts sets
    // them anew at the end of a phase 0 pass.
    segment.penetrationCount = 0;
    for (std::vector<bool>& flags : segment.inContact)
        std::fill(flags.begin(), flags.end(), false);
    segment.maxResidual = 1e100;

    double L0 = m_segLen[seg];
    double L = L0;
    // These values fail the first convergence test, so at least one iteration is tried.
    double alpha = 1.0, rel = 10.0 * relTol, abs = 1e100, elev = 0.0, damping = 0.0;
    int k = 0, j = 0;
    bool continueRemoval = false;
    bool multiplierFlag = false;
    for (;;) {
        // Convergence of the pass so far.
        if (rel <= alpha * relTol && abs <= alpha * absTol &&
            !(version == 4 && segment.penetrationCount != 0 && segment.penetrationPhase != 0))
            break;
        // Removal also needs the elevation within the surface tolerance. The length and point
        // tolerances shrink with alpha, because a shortened step moves less without being closer
        // to the solution: alpha 0.25 turns 1e-6 into 2.5e-7.
        if (segment.penetrationPhase > 0 && std::fabs(elev) < surfTol && (rel < alpha * relTol || j == 0) &&
            abs < alpha * absTol)
            break;
        ++j;
        ++k;
        if (k > maxIteration) {
            std::string text = std::string("Number of allowed iterations ") +
                               (segment.penetrationPhase != 0 ? "during contact penetration removal"
                                                              : "for penetrated contact solution") +
                               " has been exceeded in line segment " + std::to_string(s) +
                               ". Final error at time " + StreamNumber(GetTimeMember().Data()[0]) + " : " +
                               StreamNumber(rel) + " rel error, " + StreamNumber(abs) + " abs error";
            // In the removal phase, or in version 3, no later phase can help, so the last iterate
            // is kept as the result.
            if (segment.penetrationPhase != 0 || version == 3) {
                KivErrorInObject_IncompleteCodedError(this, text.c_str(), AUsrIO::ImportantWarning)
                    .Report(__FILE__, __LINE__);
                break;
            }
            text += ", continuing with removing penetration";
            KivErrorInObject_IncompleteCodedError(this, text.c_str(), AUsrIO::Warning)
                .Report(__FILE__, __LINE__);
            // One more step is still taken before the removal phase starts, even when
            // DetectContacts then finds nothing.
            continueRemoval = true;
        }

        // The Newton step.
        const int blockSize = segment.penetrationPhase == 0 ? 3 : segment.penetrationPhase == 1 ? 4 : 5;
        segment.stepLimitMode = -1;
        alpha = 1.0;
        std::fill(factors.begin(), factors.end(), 1.0);
        segment.posPrev = segment.pos;
        // The solver overwrites its right-hand side with the step, while ApplyStep still needs the
        // original rhs.
        solution = rhs;
        bool solved;
        if (general)
            solved = SolveSegmentSystemGeneral(s, segment.freeMesh, solution.data());
        else if (version == 4)
            solved = SolveReducedBlockTridiagonal(segment.freeMesh, blocks, solution, blockSize, s,
                                                  damping == 0.0, 0);
        else
            solved = SolveBlockTridiagonal3(segment.freeMesh, blocks, solution);
        if (solved) {
            if (segment.penetrationPhase == 0 && !general)
                LimitStep(s, solution.data(), kappa, alpha, factors.data());
            const bool late = general || k >= lateBound;
            ApplyStep(s, solution.data(), rhs.data(), alpha, factors.data(), blocks.data(), damping, late,
                      merit);
            // A full step shows that damping is no longer needed, except late in phase 0, where it
            // is kept.
            if (alpha == 1.0 && (k < lateBound || segment.penetrationPhase > 0))
                damping = 0.0;
            if (segment.penetrationPhase > 0)
                for (int i = 0; i < m; ++i)
                    if (!segment.freeMesh[static_cast<std::size_t>(i)])
                        UpdateContactPoint(s, i, stiffness, radius, split);
        } else {
            // The solvers work on the blocks in place: the system is assembled again for the next
            // iteration, whose step is not taken as a sign of convergence.
            ReportSolveFailure(s);
            // With a zero step the points stay where they are, and the request for the general
            // solver from this assembly is ignored.
            std::fill(solution.begin(), solution.end(), 0.0);
            bool unused = false;
            AssembleSegmentSystem(s, rhs.data(), blocks.data(), damping, false, unused, false, merit);
        }

        // The errors of the iteration.
        L = ComputeSegmentLength(s);
        // A length at or below absTol is not used as a divisor; the error is set to a value that
        // passes for a full step. Otherwise 2.0 going to 1.99 gives 0.01 / 1.99, about 0.005.
        rel = absTol < L ? std::fabs(L - L0) / L : 0.1 * relTol;
        abs = 0.0;
        for (int i = 0; i < m; ++i)
            abs = std::max(abs, PointDistance(&segment.pos[static_cast<std::size_t>(3 * i)],
                                              &segment.posPrev[static_cast<std::size_t>(3 * i)]));
        if (segment.penetrationPhase > 0)
            elev = MaxElevation(s, multiplierFlag, solution.data());
        // Late in phase 0 the next step is damped, less so on finer meshes: 20 mesh points give 10
        // / 400 = 0.025.
        if (k >= lateBound && segment.penetrationPhase == 0)
            damping = 10.0 / (static_cast<double>(m) * m);
        if (debugLog)
            WriteDebugLogRecord(s, solution.data(), j, alpha, general, abs, rel, damping, elev);
        // The general solver serves a single step; an assembly at the end of a pass has to ask for
        // it again.
        general = false;
        // After a failed solve the points have not moved, which would look like convergence, so
        // the error is forced high.
        if (!solved)
            abs = 1e100;

        const bool passEnds =
            continueRemoval ||
            (rel <= alpha * relTol &&
             ((segment.penetrationPhase == 0 && abs <= alpha * absTol) ||
              (segment.penetrationPhase > 0 && std::fabs(elev) < surfTol && abs < alpha * absTol))) ||
            (segment.penetrationPhase > 0 && multiplierFlag && j > 1 && std::fabs(elev) < surfTol);
        if (!passEnds) {
            L0 = L;
            continue;
        }

        // The end of a pass: contacts found, released, or the penetration phase begins.
        bool penetrationsFound = false;
        // Versions other than 4 also detect contacts here, for carrying the mesh and for the
        // velocities, but accept the penetrated solution.
        if (segment.penetrationPhase == 0) {
            int count = 0;
            DetectContacts(segment, L, count, s);
            segment.penetrationCount = count;
            penetrationsFound = version == 4 && count > 0;
        }
        if (!penetrationsFound) {
            // A released contact changes the unknowns, so the system is rebuilt, and the raised
            // elevation keeps the old value from passing the next test.
            if (segment.penetrationPhase > 0 && ReleaseContacts(s, solution.data())) {
                AssembleSegmentSystem(s, rhs.data(), blocks.data(), damping, false, general, false, merit);
                elev = 10.0 * surfTol;
            } else {
                CheckMaxAngle(segment, s, true);
            }
        } else {
            CheckMaxAngle(segment, s, false);
        }
        if (penetrationsFound || continueRemoval) {
            // The phase number is the largest count of surfaces touching one mesh point, at least
            // 1: one surface gives blocks of four, two or more give blocks of five.
            segment.penetrationPhase = std::max(segment.penetrationCount, 1);
            segment.iterationCount += j;
            AssembleSegmentSystem(s, rhs.data(), blocks.data(), 0.0, false, general, false, merit);
            if (segment.penetrationCount > 1)
                SplitMultiplePenetration(s, split);
            // Removal gets its own full iteration allowance; the steps taken so far are already in
            // iterationCount.
            k = 0;
            j = 0;
            damping = 0.0;
            elev = 10.0 * surfTol;
        }
        continueRemoval = false;
        L0 = L;
    }
    if (j == 0 && debugLog)
        WriteDebugLogRecord(s, solution.data(), 0, alpha, general, abs, rel, damping, elev);
    segment.iterationCount += j;
    CopySegmentToP(s);
    // L0 holds the length after the last completed iteration, whether the loop converged or hit
    // its limit.
    m_segLen[seg] = L0;
    total += L0;
    // Closes the Tic above; the return for a segment without mesh points comes before that Tic, so
    // the pair stays balanced.
    segment.solveTimeNs += Toc();
}
