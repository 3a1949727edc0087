#pragma once
// KivKinSPSheet: a sheet of parallel strings stretched between the rows of a matrix of reference
// nodes (RefFrames, one string per column) and wrapped over surfaces. Each pair of consecutive
// node rows bounds one sheet segment, in which every string carries MeshLong wrapping points.
// Longitudinal springs join consecutive points of a string, lateral springs join neighbouring
// strings at the same position along them, and the points may not enter the sheet's surfaces.
// The value holds one length per string, from its first to its last node.
//
// Mesh numbering: wrapping point k of string j in segment s has the sheet-wide number
// meshOffset[s] + k·stringCount + j; it is the row of P and the index of every per-point array.
// Along one string the points are also counted over all segments (the point switches of the
// longitudinal constraints, the rows of StiffnessRatiosLat and the lateral constraint positions).
//
// Each segment is solved as a sequence of quadratic programs (KivKinSPSheetSolve.cpp): spring
// energy, linearised contact rows against the surfaces, distance and linear constraints. The
// velocities solve a linear problem on the same structure; the Jacobians come from probing them.

#include "KivModelLib/wrapping/KivKinPLine.h"

#include <cstdint>
#include <memory>
#include <vector>

namespace RUzod {
class SPSheetPos;
class SPSheetVel;
} // namespace RUzod

class KivIntArray;
class KivIntArray2;
class KivKinSPSheetSolverType;
class KivMatrix;
class KivObjectPtr;
class KivSurface;
class KivSwitchVar;
class KivVar;
class KivVector;

// How the shortest-path sheets start their wrapping at their next position update, as the lines'
// modes do for the lines (KivKinSPLine.h); the studies set them. Initialisation mode: 0, or 2 to
// re-initialise the wrapping positions as a sheet's own initial-position switch does. Update mode:
// 0 normally, 1 while the study re-establishes its load-time positions, 2 during the single-step
// kinematic analysis.
extern int gSPSheetInitMode;
extern int gSPSheetUpdateMode;

class KivKinSPSheet : public KivKinPLine {
    KIV_RUNTIME_CLASS(KivKinSPSheet)
    KivKinSPSheet(KivFolder* owner, const ACollectedStr& name, MemberSpec spec);
    ~KivKinSPSheet() override;

    void UpdatePos() override;
    void UpdateVel() override;
    // The length accelerations are not modelled: 0.
    void UpdateAcc() override;
    // No acceleration is computed: kinematic constraints and drivers are refused on a sheet.
    bool CapabilityQuery2() override;
    // nDim: the number of columns of RefFrames, one value per string.
    void EvaluateNDim() override;
    // The measure's stamp clearing (which places the initial wrap positions), then the node check
    // re-armed.
    void ClearUpdateStamps() override;
    // The stamp reset of the PosVar moment: leaves the points on straight lines.
    void ResetForPosVar() override;
    // Places the initial wrap positions.
    void ClearApproxPos() override;

    // Places every wrapping point from InitWrapPosVecArr (straight without it), when the sheet
    // is configured and placement is allowed.
    void InitWrapPositions();
    // Puts the points of every string and segment on the straight line between its nodes, the
    // first on the start node.
    void PlaceMeshStraight();
    // Reports every node below a surface its string wraps on; true when one was reported.
    bool CheckNodePenetration();

    // --- Read access for drawings and tests ---------------------------------------------------------
    // The node at the start (end) of string j in segment s, k = s·stringCount + j; null beyond.
    KivRefFrame* GetStringStartFrame(int k) const;
    KivRefFrame* GetStringEndFrame(int k) const;
    // Wrapping point a of segment s (a row of P), null outside the segments and their points.
    const double* GetNodePos(int s, int a) const;
    // The wrapping points of segment s, -1 outside the segments.
    int GetNodeCount(int s) const;
    int GetStringCount() const { return m_stringCount; }
    int GetNodeRowCount() const { return m_nodeRowCount; }
    int GetSheetSegmentCount() const { return m_sheetSegmentCount; }
    int GetMeshCount(int s) const { return m_meshCount[static_cast<std::size_t>(s)]; }
    int GetMeshOffset(int s) const { return m_meshOffset[static_cast<std::size_t>(s)]; }
    int GetSurfaceCount() const { return static_cast<int>(m_surfaces.size()); }
    // Wrapping surface l as the mechanical object it is.
    KivMechObject* GetSurfaceObject(int l) const { return m_surfaces[static_cast<std::size_t>(l)]; }
    // The point numbers of lateral (longitudinal) distance constraint c and its segment (-1 none).
    const std::vector<int>& GetLatConPoints(int c) const {
        return m_latConPoints[static_cast<std::size_t>(c)];
    }
    const std::vector<int>& GetLongConPoints(int c) const {
        return m_longConPoints[static_cast<std::size_t>(c)];
    }
    int GetLatConSegment(int c) const { return m_latConSegment[static_cast<std::size_t>(c)]; }
    int GetLongConSegment(int c) const { return m_longConSegment[static_cast<std::size_t>(c)]; }
    // Iterations of the last position solution of segment s, and its active contact rows.
    int GetIterationCount(int s) const { return m_iterations[static_cast<std::size_t>(s)]; }
    int GetContactRowCount(int s) const { return m_contactRows[static_cast<std::size_t>(s)]; }
    KivMatrix& GetPMember() const { return *m_p; }
    // The position solver of segment s with its last problem; null for a segment without points.
    const RUzod::SPSheetPos* GetPositionSolver(int s) const {
        return m_posSolver[static_cast<std::size_t>(s)].get();
    }

protected:
    void ConfigureHook() override;

private:
    // Assembles and solves one quadratic program of the solution; a failure stops the load, a
    // fallback to another solver mode warns once.
    void AssembleAndSolve(RUzod::SPSheetPos& solver);
    // Brings the nodes, the surfaces' frames and the linear constraints' frames up to date to
    // `order` (0 positions, 1 velocities).
    void RefreshFrames(int order);
    // --- Set-up ------------------------------------------------------------------------------------
    // The node frames; a missing entry or one of another class ends the set-up.
    void ConfigureNodes();
    void ConfigureMeshCounts();
    void ConfigureSurfacesSwitch();
    void ConfigureLinearConstraints();
    void CheckDistanceConstraints();
    void BuildLongConstraintLists();
    void CheckStiffnessRatios();
    void CreateSolvers();
    // The frame of entry i of a frame pointer member: a missing entry or another class ends the
    // set-up with the text of its kind.
    KivRefFrame* RequireFrame(KivObjectPtr& member, int i, int count);

    // --- Position solution (KivKinSPSheetSolve.cpp) -------------------------------------------------
    void SolveSegment(int s, int rowBase);
    void AddDistanceRows(int s, bool lateral);
    void ComputeLengths(int s, double* lengths);
    // The velocity rows of segment s, from the position problem's row states.
    void AddDistanceVelRows(int s, bool lateral, int contactRows, int& counter);
    void AddLinearVelRows(int s, int firstRow);
    void ContactVelocityRow(int s, int d, int record);
    // The direction of linear constraint i in global axes.
    void LinearDirection(int i, double* d) const;
    // The gradient entries of a distance constraint's list at the current positions (local
    // numbers within segment s; 3m values in x, y and z blocks).
    void DistanceGradient(int s, const std::vector<int>& points, std::vector<double>& g) const;
    bool IsSurfaceOn(int l, int string) const;
    KivSurface& Surface(int l) const;

    // --- What the sheet is (members) ------------------------------------------------------------
    KivIntArray* m_meshLong;
    KivVar* m_thickness;
    KivVar* m_stiffnessLong;
    KivVar* m_stiffnessLat;
    KivMatrix* m_stiffnessRatiosLong;
    KivMatrix* m_stiffnessRatiosLat;
    KivIntArray2* m_surfacesSwitch;
    KivIntArray* m_conDistLongIndex;
    KivIntArray2* m_conDistLongPointSwitch;
    KivVector* m_conDistLongValue;
    KivIntArray* m_conDistLatIndex;
    KivIntArray2* m_conDistLatPointSwitch;
    KivVector* m_conDistLatValue;
    KivIntArray* m_conLinPointIndex;
    KivObjectPtr* m_conLinRefFrame;
    KivMatrix* m_conLinDir;
    KivObjectPtr* m_conLinDirRefFrame;
    KivObjectPtr* m_initWrapPosVecArr;
    KivSwitchVar* m_initWrapPosOnlyOnOff;
    KivSwitchVar* m_initWrapPosForEachStepOnOff;
    KivVar* m_relTol;
    KivVar* m_absTol;
    KivVar* m_contactActivationDist;
    KivVar* m_augLagCoef;
    KivKinSPSheetSolverType* m_solverType;
    KivMatrix* m_p;
    KivPick<KivMechObject, KivPick_PickPolicy<KivMechObject>>* m_surfacePick;

    // --- What the set-up derived ----------------------------------------------------------------
    int m_nodeRowCount = 0;
    int m_stringCount = 0;
    int m_sheetSegmentCount = 0;
    // Node (row i, column j) at i·stringCount + j.
    std::vector<KivRefFrame*> m_nodes;
    std::vector<KivMechObject*> m_surfaces;
    std::vector<int> m_meshCount, m_segPointCount, m_meshOffset;
    int m_meshPointCount = 0;
    int m_stringMeshCount = 0;
    // Per segment the nodes of row s, then those of row s + 1, and their indices in RefFrames.
    std::vector<std::vector<KivRefFrame*>> m_nodeFrames;
    std::vector<std::vector<int>> m_nodeIndex;
    // Surface l, string j at l·stringCount + j.
    std::vector<int> m_surfaceOn;
    int m_linConCount = 0;
    std::vector<KivRefFrame*> m_linRefFrames, m_linDirRefFrames;
    std::vector<std::vector<int>> m_latConPoints, m_longConPoints;
    std::vector<int> m_latConSegment, m_longConSegment;
    int m_solverMode = 3;
    std::vector<std::unique_ptr<RUzod::SPSheetPos>> m_posSolver;
    std::vector<std::unique_ptr<RUzod::SPSheetVel>> m_velSolver;

    // --- What the updates computed --------------------------------------------------------------
    std::vector<double> m_meshPos, m_meshVel, m_meshPosPrev;
    std::vector<double> m_pairSurfParam;
    std::vector<std::int64_t> m_pairActive;
    std::vector<int> m_conSurfIndex, m_conMeshIndex;
    std::vector<double> m_conNormal;
    // Per string its longitudinal elements over all segments (stringMeshCount + segments).
    std::vector<double> m_subSegVec, m_subSegVecVel, m_subSegLen, m_subSegLenVel;
    // Active contact rows of each segment's last position problem.
    std::vector<int> m_contactRows;
    std::vector<int> m_iterations;
    bool m_velUpdatePending = true;
    bool m_initWrapAllowed = false;
    bool m_checkNodes = true;
    bool m_solverWarningIssued = false;
};
