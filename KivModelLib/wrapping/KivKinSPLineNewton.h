#pragma once
// The Newton step of one shortest-path line segment: how far a mesh point lies above a surface
// (with the penalty stiffness that pushes it out), the right-hand side and diagonal blocks of
// the segment's system, step limiting and backtracking, the segment length, the remaining
// penetration, the fallback step and the changes of the contact set. The operations see the
// line only through a SegmentContext (its surfaces, the via points of the segment, stiffness
// and string radius), so a segment can be solved over any surface; `KivKinSPLine` offers them
// as its own operations on its segments.
//
// Arrays follow the banded solvers: 5 doubles per mesh point for right-hand sides and solutions
// (coordinates, then up to two contact multipliers), 25 per mesh point for the diagonal blocks.

#include <string>
#include <vector>

struct SPLineSegment;

namespace SPLineNewton {

// A surface in its own frame, as the contact evaluation asks it: the closest-point search on a
// parameter record of 4 doubles, the point, the unit normal and the normal's derivative by
// position at a record.
class SurfaceAccess {
public:
    virtual ~SurfaceAccess() = default;
    // False when the surface has no geometry to search.
    virtual bool ClosestPoint(const double* xl, double* record, bool searchStart) = 0;
    virtual void EvalPoint(double* out, const double* record) = 0;
    virtual void EvalNormal(double* out, const double* record) = 0;
    virtual void EvalNormalDerivatives(double* out, const double* record, const double* xl) = 0;
};

// The elevation g of the global point x above the surface whose frame has position r and
// row-major rotation axes (global = axes × local + r), less the string radius rho. The search
// starts from the caller's record unless `reset`; the record receives the first three values of
// the result. Out: the global normal nG, the point in the surface frame xl and, only when g < 0,
// the 3 × 3 penalty matrix K = c (g axes H axesᵀ + nG nGᵀ). A surface without geometry cannot
// be touched: g is then 1e100 and nG zero.
double SurfaceContact(SurfaceAccess& surface, const double* r, const double* axes, const double* x,
                      double* param, double* K, double* nG, double* xl, double c, double rho, bool reset);

// What a segment's Newton step needs from its line.
class SegmentContext {
public:
    virtual ~SegmentContext() = default;
    virtual int SurfaceCount() const = 0;
    // Whether the segment may wrap over surface k.
    virtual bool IsEnabled(int k) const = 0;
    // SurfaceContact of surface k.
    virtual double Contact(int k, const double* x, double* param, double* K, double* nG, double* xl, double c,
                           double rho, bool reset) = 0;
    // The elevation alone: Contact with scratch outputs and the search continued from the record.
    double Elevation(int k, const double* x, double* param, double c, double rho);

    // The via points at both ends of the segment.
    const double* start = nullptr;
    const double* end = nullptr;
    double stiffness = 10.0;
    double radius = 0.0;
};

// Per surface and mesh point: whether a contact was split off (SplitMultiplePenetration).
using SplitMap = std::vector<std::vector<bool>>;

// The right-hand side (the negative gradient of the string energy, with the surfaces as
// penalties in the contact phase or as constraint rows in the penetration phase) and the
// diagonal blocks (without the string's 2I) for damping `damping`. Sets `generalSolver` when
// `firstSolution` and a mesh point touches a surface. Always true.
bool AssembleSegmentSystem(SegmentContext& context, SPLineSegment& segment, double* rhs, double* blocks,
                           double damping, bool firstSolution, bool& generalSolver, bool resetSearch,
                           double& merit);
// Bounds the step factor alpha and the per-mesh-point factors so that mesh points above a
// surface do not jump far into it; kappa lets a point go slightly past the surface.
void LimitStep(SegmentContext& context, SPLineSegment& segment, const double* solution, double kappa,
               double& alpha, double* factors);
// Moves the mesh points by the scaled step and assembles anew; unless `late`, halves alpha while
// the merit grows (not below 0.1). Always true.
bool ApplyStep(SegmentContext& context, SPLineSegment& segment, const double* solution, double* rhs,
               double& alpha, const double* factors, double* blocks, double damping, bool late,
               double& merit);
// The length from via point to via point; refreshes subSegVec and subSegLen.
double ComputeSegmentLength(SegmentContext& context, SPLineSegment& segment);
// The largest-magnitude elevation of the active pairs; `multiplierFlag` set when an active pair
// has a positive multiplier in `solution`.
double MaxElevation(SegmentContext& context, SPLineSegment& segment, bool& multiplierFlag,
                    const double* solution);
// The fallback step: every penetrating mesh point pushed out along the normals of the surfaces
// it penetrates; free points stay. The multiplier entries are left. Always true.
bool SolveSegmentSystemGeneral(SegmentContext& context, SPLineSegment& segment,
                               const std::vector<bool>& freeMesh, double* solution);
// Drops, for mesh points touching several surfaces, the contacts that the projection onto the
// deepest one already clears, and marks them in `split`.
void SplitMultiplePenetration(SegmentContext& context, SPLineSegment& segment, SplitMap& split);
// Refreshes the gaps of mesh point i and takes back split contacts that penetrate again.
void UpdateContactPoint(SegmentContext& context, SPLineSegment& segment, int i, double c, double rho,
                        SplitMap& split);
// Releases the contacts whose multiplier is positive; true when one was released.
bool ReleaseContacts(SegmentContext& context, SPLineSegment& segment, const double* solution);

// The bending angle of the string at mesh point i, between its two sub-segments (subSegVec):
// 0 for a straight string, π for a full reversal, and 0 at a point without contact.
double BendAngle(const SPLineSegment& segment, int i);
// The text of the warning on a bend sharper than the limit at time t in segment s.
std::string MaxAngleText(int s, double t, double angle, double limit);

} // namespace SPLineNewton
