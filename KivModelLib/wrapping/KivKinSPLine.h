#pragma once
// KivKinSPLine: a string from via point to via point that, between two consecutive via points,
// wraps over surfaces along the shortest path. Each line segment (the stretch between two via
// points) is cut into sub-segments by mesh points; the solver moves the mesh points so that the
// segment is as short as possible without entering the surfaces enabled for it. The line
// publishes its mesh points in P, one row per point, segment after segment, and its length as Pos.
//
// Solver versions 3 and 4 run a Newton iteration per segment: a contact phase in which the
// surfaces push back as stiff penalties, then, for version 4, a penetration-removal phase that
// puts the penetrating mesh points on the surfaces with multipliers. The operations of one Newton
// step (contact primitives, assembly, step control) and the banded linear solvers are defined in
// KivKinSPLineContact.cpp, KivKinSPLineNewton.cpp and KivKinSPLineBanded.cpp.
//
// Solver version 2 (any SolverVersion up to 2) instead solves per segment a sequence of quadratic
// programs over tangent planes of the surfaces, with the segment's SPSheetPos, and its velocities
// with the segment's SPSheetVel (KivKinSPLineVersion2.cpp). The rates of versions 3 and 4 follow
// the contact points as material points of their surfaces (KivKinSPLineVelocity.cpp). The frame
// Jacobians come from probing the velocity update, which is linear in the frame velocities.
//
// The steps of the position update that every version takes (the placement modes that leave the
// solution out, the contact detection and the carrying of mesh points with moving surfaces) are
// defined in KivKinSPLineShared.cpp.

#include "KivModelLib/wrapping/KivKinPLine.h"
#include "Kivlang/KivEnum.h"

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

namespace RUzod {
class SPSheetPos;
class SPSheetVel;
} // namespace RUzod

class KivFloat;
class t_ErrVal;
class KivIntVar;
class KivMatrix;
class KivObjectPtr;
class KivRefFrame;
class KivSurface;
class KivSwitch;
class KivSwitchVar;
class KivVar;

// How the shortest-path lines start their wrapping at their next position update; the studies set
// them. Initialisation mode: 0, or 2 to re-initialise the wrapping positions as a line's own
// initial-position switch does; each kinematic analysis sets it for its own time and leaves it 0.
// Update mode: 0 normally, 1 while the study re-establishes its load-time positions, 2 during the
// single-step kinematic analysis. The sheets have theirs (KivKinSPSheet.h).
extern int gSPLineInitMode;
extern int gSPLineUpdateMode;

// The solver mode of the wrapping solvers: SPSolverFull (0) or SPSolverModes (3).
class KivKinSPSheetSolverType : public KivEnum {
    KIV_RUNTIME_CLASS(KivKinSPSheetSolverType)
    KivKinSPSheetSolverType(KivFolder* owner, const ACollectedStr& name, MemberSpec spec,
                            const std::int32_t* sizes = nullptr);

    // SPSolverFull and SPSolverModes of the global root, in that order.
    static const KivEnumStateTable& GetEnumStates();
};

// The state of one line segment in solver versions 3 and 4. m is the segment's mesh count, S the
// line's surface count; 3-vectors are stored as consecutive triples.
struct SPLineSegment {
    // --- Per surface and mesh point ---------------------------------------------------------------
    // Closest-point parameter record (4 numbers per mesh point) of each surface.
    std::vector<std::vector<double>> surfParam;
    // Global surface normal (3 per mesh point).
    std::vector<std::vector<double>> surfNormal;
    // The mesh point in the surface's frame, as the contact evaluation of the velocity gives it.
    std::vector<std::vector<double>> surfContactVec;
    // Signed distance of the mesh point from the surface, negative inside (m per surface).
    std::vector<std::vector<double>> gap;
    // Whether the mesh point touches the surface (m per surface).
    std::vector<std::vector<bool>> inContact;
    // Per surface the free mesh point nearest to it (-1 none).
    std::vector<int> closestMesh;

    // --- Per mesh point (3m numbers for positions) ------------------------------------------------
    std::vector<double> pos;
    // Positions of the last accepted state.
    std::vector<double> posSaved;
    // Coordinates of a contact mesh point in the frame of its surface.
    std::vector<double> localPos;
    std::vector<double> vel;
    // Positions before the current iteration.
    std::vector<double> posPrev;
    // Surface in contact at each mesh point, -1 for none.
    std::vector<int> contactSurf;
    // Set: the mesh point is free of contact.
    std::vector<bool> freeMesh;

    // --- Per sub-segment (m + 1: via point, mesh points, via point) -----------------------------
    std::vector<double> subSegVec;
    std::vector<double> subSegLen;
    std::vector<double> subSegLenVel;
    // Rates of the sub-segment vectors (solver version 2).
    std::vector<double> subSegVecVel;

    // --- Solver state -----------------------------------------------------------------------------
    // 0 in the contact phase; in the penetration-removal phase the largest number of surfaces one
    // mesh point penetrates.
    int penetrationPhase = 0;
    int penetrationCount = 0;
    // Iterations over all passes since the stamps were cleared.
    int iterationCount = 0;
    // Largest norm of the position right-hand side at the last assembly.
    double maxResidual = 0.0;
    // Last step-limit case: -1 none, 0 get close to the surface, 1 get out of it, 2 get into it,
    // 3 get close and halve, 4 halved.
    int stepLimitMode = -1;
    // Accumulated solve time in steady-clock nanoseconds.
    std::int64_t solveTimeNs = 0;
};

// An anchor of the velocity update of versions 3 and 4: a mesh point on one or more surfaces, or
// (the last record of a segment) the end via point.
struct SPLineContactGroup {
    // The mesh point (the mesh count for the end via point) and its surfaces in surface order.
    int mesh = 0;
    std::vector<int> surfaces;
    // This anchor minus the previous one (the start via point for the first group).
    double chord[3] = {0.0, 0.0, 0.0};
    // The sub-segment lengths summed from the previous anchor to this one.
    double stretchLength = 0.0;
    // Inverse of the matrix with rows: the normals of the first two surfaces and the chord.
    double inverse[9] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    // Per surface: the mesh point relative to the surface frame, in global axes (3 each).
    std::vector<double> contactVec;
    // The anchor's velocity of the last update.
    double vel[3] = {0.0, 0.0, 0.0};
};

// An active contact row of the version-2 position problem of a segment.
struct SPLineContactRow {
    int surface = 0;
    // Mesh point within the segment.
    int mesh = 0;
    // Global surface normal at the contact and its rate.
    double normal[3] = {0.0, 0.0, 0.0};
    double normalRate[3] = {0.0, 0.0, 0.0};
    // The derivative of the global normal by the point (3 x 3, row-major), or unset.
    double normalDerivative[9] = {0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0, 0.0};
    bool derivativeValid = false;
};

class KivKinSPLine : public KivKinPLine {
    KIV_RUNTIME_CLASS(KivKinSPLine)
    KivKinSPLine(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivKinSPLine() override;

    // Takes SolverVersion and MaxAngle from the System values unless the model sets them.
    void CountOutputUpdate() override;
    void UpdatePos() override;
    // The length rate, linear in the velocities of the via points and the surface frames.
    void UpdateVel() override;
    // The length acceleration is not computed: 0 (drivers and kinematic constraints on a
    // wrapping line are refused when they are configured).
    void UpdateAcc() override;
    // False: the line has no acceleration for drivers and kinematic constraints to act on.
    bool CapabilityQuery2() override;
    // The measure's stamp clearing (which places the initial wrap positions), then the
    // once-per-analysis reports re-armed and the per-segment counters zeroed.
    void ClearUpdateStamps() override;
    // The stamp reset of the PosVar moment: leaves the mesh points on straight lines.
    void ResetForPosVar() override;
    // Places the initial wrap positions.
    void ClearApproxPos() override;

    // Places every mesh point from InitWrapPosVectors or InitWrapPosVecArr (straight without
    // them), when the line is configured and placement is allowed.
    void InitWrapPositions();
    // Puts the mesh points of every segment evenly on the straight line between its via points.
    void PlaceMeshStraight();
    // Checks the via points against the surfaces once, then places the mesh without solving
    // when the line only shows its initial positions or the update mode asks for initial or
    // straight placement; true when it did.
    bool PlacedWithoutSolving();

    // Mesh point b of segment a (a row of P), or null outside the segments and their points.
    const double* GetNodePos(int a, int b) const;
    // Mesh count of segment a, -1 outside the segments.
    int GetNodeCount(int a) const;

    // --- Read access for drawings, tests and the Newton step --------------------------------------
    int GetSurfaceCount() const { return static_cast<int>(m_surfaceCount); }
    // Surface k as the mechanical object it is (its frame through GetRefFrame).
    KivMechObject* GetSurfaceObject(int k) const { return m_surfaces[static_cast<std::size_t>(k)]; }
    // Surface k; defined with the contact primitives.
    KivSurface& GetSurface(int k) const;
    KivRefFrame* GetSurfaceFrame(int k) const { return m_surfaceFrames[static_cast<std::size_t>(k)]; }
    int GetMeshCount(int s) const { return m_meshCount[static_cast<std::size_t>(s)]; }
    int GetMeshCountMax() const { return m_meshCountMax; }
    int GetMeshOffset(int s) const { return m_meshOffset[static_cast<std::size_t>(s)]; }
    bool IsSurfaceEnabled(int s, int k) const {
        return m_surfEnabled[static_cast<std::size_t>(s)][static_cast<std::size_t>(k)];
    }
    SPLineSegment& GetSegmentState(int s) { return m_segState[static_cast<std::size_t>(s)]; }
    const SPLineSegment& GetSegmentState(int s) const { return m_segState[static_cast<std::size_t>(s)]; }
    // The version the solver runs: SolverVersion truncated to an integer.
    int GetSolverVersion() const;
    int GetUpdateCount() const { return m_updateCount; }
    bool IsPosInitialised() const { return m_posInitialised; }
    KivMatrix& GetPMember() const { return *m_p; }
    // The version-2 solvers of segment s; null before configuration.
    RUzod::SPSheetPos* GetPosSolver(int s) const { return m_posSolver[static_cast<std::size_t>(s)].get(); }
    RUzod::SPSheetVel* GetVelSolver(int s) const { return m_velSolver[static_cast<std::size_t>(s)].get(); }
    // The mode of the version-2 solvers: 0 full, 3 modal.
    int GetSolverMode() const { return m_solverMode; }
    double GetSegSubLenMean(int s) const { return m_segSubLenMean[static_cast<std::size_t>(s)]; }
    const std::vector<SPLineContactGroup>& GetContactGroups(int s) const {
        return m_contactGroups[static_cast<std::size_t>(s)];
    }
    const std::vector<SPLineContactRow>& GetContactRows(int s) const {
        return m_contactRows[static_cast<std::size_t>(s)];
    }

    // --- Surface contact primitives (KivKinSPLineContact.cpp) --------------------------------------
    // Elevation g of the global point x above the surface (minus the radius rho). The parameter
    // record holds 4 numbers: the search starts from it unless `reset`, and it receives the first
    // three of the result. Out: the global normal nG, the point in the surface frame xl and, when
    // g < 0, the 3 x 3 penalty matrix K of stiffness c.
    double SurfaceContact(KivSurface& surface, const double* x, double* param, double* K, double* nG,
                          double* xl, double c, double rho, bool reset);
    double SurfaceElevation(KivSurface& surface, const double* x, double* param, double c, double rho);
    // The normal derivative at the point closest to x, in global axes (3 x 3, row-major).
    bool SurfaceNormalDerivative(KivSurface& surface, const double* x, double* out);
    // In-place inverses of row-major matrices; false, the matrix unchanged, for determinant 0.
    static bool Invert4(double* a);
    static bool InvertSym3(double* a);
    static bool Invert3(double* a);
    static bool Invert5(double* a);
    // Reports via points below a surface enabled for their segment; true when it reported.
    bool CheckViaPointPenetration();
    // Reports, once per analysis when `report`, a bend sharper than MaxAngle at a contact point.
    bool CheckMaxAngle(SPLineSegment& segment, int s, bool report);

    // --- Newton system of one segment (KivKinSPLineNewton.cpp) -------------------------------------
    // Mesh points of the split bookkeeping: per surface, per mesh point.
    using SplitMap = std::vector<std::vector<bool>>;
    // Right-hand side (5 per mesh point) and diagonal blocks (25 per mesh point) for damping
    // `damping`; sets `generalSolver` when a first solution has penetrating points.
    bool AssembleSegmentSystem(int s, double* rhs, double* blocks, double damping, bool firstSolution,
                               bool& generalSolver, bool resetSearch, double& merit);
    void LimitStep(int s, const double* solution, double kappa, double& alpha, double* factors);
    bool ApplyStep(int s, const double* solution, double* rhs, double& alpha, const double* factors,
                   double* blocks, double damping, bool late, double& merit);
    // The segment length from via point to via point; refreshes subSegVec and subSegLen.
    double ComputeSegmentLength(int s);
    // The largest-magnitude elevation of the active pairs; `multiplierFlag` set when an active
    // pair has a positive multiplier in `solution`.
    double MaxElevation(int s, bool& multiplierFlag, const double* solution);
    // The fallback step: contact points pushed out along their surface normals.
    bool SolveSegmentSystemGeneral(int s, std::vector<bool> freeMesh, double* solution);
    void SplitMultiplePenetration(int s, SplitMap& split);
    void UpdateContactPoint(int s, int i, double c, double rho, SplitMap& split);
    // Releases contacts whose multiplier pulls; true when one was released.
    bool ReleaseContacts(int s, const double* solution);

    // --- Banded linear solvers (KivKinSPLineBanded.cpp) --------------------------------------------
    // Block-tridiagonal systems along a segment: blocks 25 numbers per mesh point, right-hand
    // sides 5 per mesh point (the solution overwrites them). False on a failed inversion or on
    // inconsistent sizes.
    bool SolveReducedBlockTridiagonal(const std::vector<bool>& freeMesh, std::vector<double>& blocks,
                                      std::vector<double>& rhs, int blockSize, int s, bool zeroDamping,
                                      int mode);
    bool SolveBlockTridiagonal(const std::vector<bool>& freeMesh, std::vector<double>& blocks,
                               std::vector<double>& rhs, int blockSize, const std::vector<double>& couplings,
                               bool keepDirection);
    bool SolveBlockTridiagonal3(const std::vector<bool>& freeMesh, std::vector<double>& blocks,
                                std::vector<double>& rhs);
    static bool SolveTridiagonal(const std::vector<double>& sub, const std::vector<double>& diag,
                                 const std::vector<double>& super, std::vector<double>& rhs);
    static double Determinant(const double* block, int n);
    static bool InvertByCofactors(double* block, int n);
    static bool ScaleByDeterminant(double* block, const double* cofactors, int n);

    // --- Debug log ------------------------------------------------------------------------------
    // Appends one record of a Newton iteration of segment s to "<owner>.csv" in the working folder.
    void WriteDebugLogRecord(int s, const double* solution, int iteration, double alpha, bool generalSolver,
                             double absError, double relError, double damping, double elevation);

protected:
    void ConfigureHook() override;

    // The position solution of versions 3 and 4.
    void UpdatePosVersion3();
    // The position solution of version 2 (KivKinSPLineVersion2.cpp).
    void UpdatePosVersion2();
    // The velocity updates (KivKinSPLineVelocity.cpp, KivKinSPLineVersion2.cpp).
    void UpdateVelVersion2();
    void UpdateVelVersion3();

private:
    void ConfigureMeshCounts(int version);
    // One SPSheetPos and one SPSheetVel per segment.
    void ConfigureSolvers();
    // Version 2: solves segment s by a sequence of quadratic programs; adds its length to
    // `total`.
    void SolveSegmentVersion2(int s, double& total);
    // Version 2: the velocity problem of segment s; answers the segment's length rate.
    double SolveSegmentVelocity(int s);
    // Versions 3 and 4: the contact groups of segment s, and the segment's length rate.
    void BuildContactGroups(int s);
    double SegmentRateVersion3(int s);
    // Reports a solver answer: fallback notices and the iteration limit once per object as a
    // warning, other errors as fatal errors with `suffix` appended.
    void ReportSolverAnswer(const t_ErrVal& answer, const std::string& suffix);
    void ConfigureSurfaceMap();
    void SizeSegmentState();
    // Solves segment s; adds its length to `total`.
    void SolveSegment(int s, double& total);
    // Carries contact mesh points with their surfaces at a new step.
    void FollowMovingSurfaces(bool keepSaved);
    // Moves mesh points along their last velocities to the current time; s < 0 all segments.
    void ExtrapolateMesh(int s);
    // Contact detection of segment s of length `length`; the largest number of surfaces one mesh
    // point penetrates goes to `penetrationCount`.
    void DetectContacts(SPLineSegment& segment, double length, int& penetrationCount, int s);
    // Writes the mesh points of segment s into P.
    void CopySegmentToP(int s);
    void ReportSolveFailure(int s);
    // Placement from InitWrapPosVecArr; false when a fatal error ended it.
    void PlaceFromVecArr(double& total);
    void PlaceFromVectors(double& total);

    // --- What the line is (members) ----------------------------------------------------------------
    KivFloat* m_stringMesh;
    KivSwitch* m_stringSurfaceMap;
    KivVar* m_stringRadius;
    KivMatrix* m_initWrapPosVectors;
    KivObjectPtr* m_initWrapPosVecArr;
    KivSwitchVar* m_initWrapPosOnlyOnOff;
    KivSwitchVar* m_initWrapPosForEachStepOnOff;
    KivVar* m_solverVersion;
    KivVar* m_contactStiffness;
    KivIntVar* m_writeDebugLog;
    KivVar* m_relTol;
    KivVar* m_absTol;
    KivVar* m_absSurfDistTol;
    KivVar* m_augLagCoef;
    KivIntVar* m_maxIteration;
    KivVar* m_maxRelStepSize;
    KivKinSPSheetSolverType* m_solverType;
    KivMatrix* m_p;
    KivVar* m_maxAngle;
    KivPick<KivMechObject, KivPick_PickPolicy<KivMechObject>>* m_surfacePick;

    // --- What the configuration derived --------------------------------------------------------
    std::uint64_t m_surfaceCount = 0;
    std::vector<KivMechObject*> m_surfaces;
    std::vector<KivRefFrame*> m_surfaceFrames;
    std::vector<int> m_meshCount;
    int m_meshCountMax = 0;
    // meshOffset[segmentCount] is the total mesh count N.
    std::vector<int> m_meshOffset;
    std::vector<std::vector<bool>> m_surfEnabled;
    std::vector<double> m_segSubLenMean;
    int m_solverMode = 3;
    std::vector<std::unique_ptr<RUzod::SPSheetPos>> m_posSolver;
    std::vector<std::unique_ptr<RUzod::SPSheetVel>> m_velSolver;

    // --- What the updates computed -------------------------------------------------------------
    std::vector<SPLineSegment> m_segState;
    bool m_checkViaPoints = true;
    bool m_maxAngleReported = false;
    bool m_initWrapAllowed = false;
    bool m_posInitialised = true;
    bool m_velUpdatePending = true;
    bool m_solverWarningIssued = false;
    // A failed linear solve was reported in this analysis.
    bool m_solveFailureReported = false;
    // Versions 3 and 4: per segment the anchors of the velocity update.
    std::vector<std::vector<SPLineContactGroup>> m_contactGroups;
    // Version 2: per segment the active contact rows of the last position problem, and per mesh
    // point and surface (point * S + surface) the pairs that enter as active rows.
    std::vector<std::vector<SPLineContactRow>> m_contactRows;
    std::vector<std::vector<std::int64_t>> m_pairChanged;
    int m_updateCount = 0;
    double m_lastSolveTime = 0.0;
    bool m_lastSolveValid = false;
};
