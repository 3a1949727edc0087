/*
 * Relaxes the mesh points of a string segment between two fixed end points while keeping them out
 * of the enabled surfaces. AssembleSegmentSystem turns positions into residuals and blocks and
 * leaves gaps, normals and search records in the segment; LimitStep reads these to bound a solved
 * step, and ApplyStep moves the points and assembles again. A gap is signed, negative meaning
 * inside the surface. Phase 0 treats contacts as penalty springs, later phases as constraint rows
 * with multipliers for the pairs in inContact. ComputeSegmentLength must have refreshed the
 * sub-segment lengths before LimitStep or the fallback step uses them.
 */
#include "KivModelLib/wrapping/KivKinSPLineNewton.h"

#include "KivModelLib/wrapping/KivKinSPLine.h"

#include <algorithm>
#include <cmath>
#include <cstddef>

namespace SPLineNewton {

namespace {

// Both strides stay fixed in every phase, while a block is packed as f × f at the front of its 25
// doubles. With f = 3 only the first 9 are used.
constexpr std::size_t kRhs = 5;
constexpr std::size_t kBlock = 25;
// The elevation below which a limited step counts as having reached the surface.
constexpr double kReachedSurface = 1e-7;
// The search for the surface along a limited step gives up after this many evaluations.
constexpr int kMaxSurfaceSearch = 100;

double Dot3(const double* a, const double* b) {
    return a[0] * b[0] + a[1] * b[1] + a[2] * b[2];
}

int MeshCount(const SPLineSegment& segment) {
    return static_cast<int>(segment.pos.size() / 3);
}

// The block size of the segment's current phase.
int BlockSize(const SPLineSegment& segment) {
    // Phase 0 solves for coordinates only, phase 1 adds one multiplier per point and later phases
    // two.
    return segment.penetrationPhase == 0 ? 3 : segment.penetrationPhase == 1 ? 4 : 5;
}

// Moves every mesh point by factor(i) times its step.
template <class Factor> void MoveMesh(SPLineSegment& segment, const double* solution, Factor factor) {
    const int m = MeshCount(segment);
    for (int i = 0; i < m; ++i) {
        const double f = factor(i);
        for (int c = 0; c < 3; ++c)
            segment.pos[3 * i + c] += f * solution[kRhs * i + c];
    }
}

} // namespace

double SurfaceContact(SurfaceAccess& surface, const double* r, const double* axes, const double* x,
                      double* param, double* K, double* nG, double* xl, double c, double rho, bool reset) {
    const double d[3] = {x[0] - r[0], x[1] - r[1], x[2] - r[2]};
    // Multiplying by the columns of axes applies the transposed rotation, which takes the global
    // offset into the surface frame.
    for (int i = 0; i < 3; ++i)
        xl[i] = axes[i] * d[0] + axes[3 + i] * d[1] + axes[6 + i] * d[2];
    double record[4] = {0.0, 0.0, 0.0, 0.0};
    if (!reset)
        std::copy_n(param, 4, record);
    // The huge elevation makes every later test for a negative gap fail. K and param are left as
    // they were, so callers must not read K here.
    if (!surface.ClosestPoint(xl, record, reset)) {
        std::fill_n(nG, 3, 0.0);
        return 1e100;
    }
    // Only three values go back to the caller; the fourth keeps what it held before.
    std::copy_n(record, 3, param);
    double cp[3], n[3];
    surface.EvalPoint(cp, record);
    surface.EvalNormal(n, record);
    for (int i = 0; i < 3; ++i)
        nG[i] = axes[3 * i] * n[0] + axes[3 * i + 1] * n[1] + axes[3 * i + 2] * n[2];
    const double g = (xl[0] - cp[0]) * n[0] + (xl[1] - cp[1]) * n[1] + (xl[2] - cp[2]) * n[2] - rho;
    // K is written only for a penetration, so a caller has to check g < 0 before using it.
    if (g < 0.0) {
        double h[9];
        surface.EvalNormalDerivatives(h, record, xl);
        // axes H axesᵀ
        double ah[9];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j)
                ah[3 * i + j] = axes[3 * i] * h[j] + axes[3 * i + 1] * h[3 + j] + axes[3 * i + 2] * h[6 + j];
        for (int i = 0; i < 3; ++i)
            for (int j = 0; j < 3; ++j) {
                const double aha = ah[3 * i] * axes[3 * j] + ah[3 * i + 1] * axes[3 * j + 1] +
                                   ah[3 * i + 2] * axes[3 * j + 2];
                // This is the derivative of the penalty term c g n by position: the outer product
                // comes from the change of g, the curvature term from the turning of n.
                K[3 * i + j] = c * (g * aha + nG[i] * nG[j]);
            }
    }
    return g;
}

// The matrix, normal and local point are thrown away, but param is still updated, so the next
// search for this pair starts from the point found here.
double SegmentContext::Elevation(int k, const double* x, double* param, double c, double rho) {
    double K[9], nG[3], xl[3];
    return Contact(k, x, param, K, nG, xl, c, rho, false);
}

// Phase 0 evaluates every enabled surface at every point and so discovers contacts. Later phases
// evaluate only the pairs already in inContact and never add one.
bool AssembleSegmentSystem(SegmentContext& context, SPLineSegment& segment, double* rhs, double* blocks,
                           double damping, bool firstSolution, bool& generalSolver, bool resetSearch,
                           double& merit) {
    merit = 0.0;
    segment.maxResidual = 0.0;
    const int f = BlockSize(segment);
    const bool contactPhase = segment.penetrationPhase == 0;
    const int m = MeshCount(segment);
    const int surfaces = context.SurfaceCount();
    for (int i = 0; i < m; ++i) {
        double* block = blocks + kBlock * i;
        std::fill_n(block, f * f, 0.0);
        // A multiplier row without a contact must not be singular. With 1 on the diagonal and 0 on
        // the right-hand side it simply yields a multiplier of 0.
        for (int c = 3; c < f; ++c)
            block[c * f + c] = 1.0;
        if (damping != 0.0)
            for (int c = 0; c < 3; ++c)
                block[c * f + c] = damping;
    }
    for (int i = 0; i < m; ++i) {
        double* r = rhs + kRhs * i;
        double* block = blocks + kBlock * i;
        const double* x = &segment.pos[3 * i];
        const double* previous = i == 0 ? context.start : x - 3;
        const double* next = i == m - 1 ? context.end : x + 3;
        // The residual pulls a point towards the midpoint of its neighbours: in one dimension,
        // neighbours 0 and 4 with the point at 1 give 0 + 4 - 2 = 2.
        for (int c = 0; c < 3; ++c)
            r[c] = previous[c] + next[c] - 2.0 * x[c];
        if (!contactPhase)
            r[3] = r[4] = 0.0;
        int contacts = 0;
        for (int k = 0; k < surfaces; ++k) {
            if (!context.IsEnabled(k))
                continue;
            double& gap = segment.gap[k][i];
            double* normal = &segment.surfNormal[k][3 * i];
            double* param = &segment.surfParam[k][4 * i];
            const bool touching = segment.inContact[k][i];
            // Pairs that are not evaluated below keep gap 0, which LimitStep takes as nothing to
            // limit.
            gap = 0.0;
            double K[9], xl[3];
            if (contactPhase)
                gap = context.Contact(k, x, param, K, normal, xl, context.stiffness, context.radius,
                                      resetSearch);
            else if (touching)
                gap = context.Contact(k, x, param, K, normal, xl, context.stiffness, context.radius, false);
            // In the constraint phases a touching pair keeps its row even with a gap of 0 or more,
            // since it is held as an equality until its contact is released.
            if (!(gap < 0.0 || (!contactPhase && touching))) {
                if (k == 0)
                    segment.freeMesh[i] = true;
                continue;
            }
            segment.freeMesh[i] = false;
            if (contactPhase) {
                for (int c = 0; c < 3; ++c) {
                    // The gap is negative here, so the subtraction pushes outwards: stiffness 10
                    // and gap -0.2 add 2 along the normal.
                    r[c] -= context.stiffness * gap * normal[c];
                    for (int j = 0; j < 3; ++j)
                        block[c * f + j] += K[3 * c + j];
                }
            } else {
                // The first contact takes multiplier column 3, every further one column 4.
                const int column = contacts == 0 ? 3 : 4;
                ++contacts;
                // In phase 1 the block has no column 4, so a second contact of the point gets no
                // row and adds nothing to the merit.
                if (column < f) {
                    // The row demands normal · step = -gap, so a full step lifts the point back
                    // onto the surface to first order. Its diagonal 1 must become 0 below, or the
                    // multiplier would enter the constraint.
                    r[column] = -gap;
                    merit += gap * gap;
                    for (int c = 0; c < 3; ++c) {
                        block[c * f + column] = normal[c];
                        block[column * f + c] = normal[c];
                    }
                    block[column * f + column] = 0.0;
                }
            }
            if (firstSolution)
                generalSolver = true;
        }
    }
    // The residual is complete only after all surfaces have added their forces, hence the separate
    // pass. In later phases the merit is the sum of squared constraint gaps instead, and
    // maxResidual stays 0.
    if (contactPhase)
        for (int i = 0; i < m; ++i) {
            const double* r = rhs + kRhs * i;
            const double squared = Dot3(r, r);
            merit += squared;
            segment.maxResidual = std::max(segment.maxResidual, std::sqrt(squared));
        }
    return true;
}

// Both alpha and factors are only ever lowered from the values the caller passes in, so they have
// to be initialised first. The gaps and normals must belong to the current positions.
void LimitStep(SegmentContext& context, SPLineSegment& segment, const double* solution, double kappa,
               double& alpha, double* factors) {
    const int m = MeshCount(segment);
    const bool contactPhase = segment.penetrationPhase == 0;
    std::vector<double> limit(static_cast<std::size_t>(m));
    std::vector<int> limitCase(static_cast<std::size_t>(m));
    // Mesh points placed onto one spot (coincident via points, contact points carried onto each
    // other) have sub-segments of length 0: measured by those alone, the limit would freeze the
    // step for good. The mean sub-segment length is the least length a point may travel by.
    double meanLength = 0.0;
    for (int i = 0; i <= m; ++i)
        meanLength += segment.subSegLen[i];
    meanLength /= m + 1;
    for (int k = 0; k < context.SurfaceCount(); ++k) {
        if (!context.IsEnabled(k))
            continue;
        bool limited = false;
        for (int i = 0; i < m; ++i) {
            limit[i] = 1.0;
            limitCase[i] = -1;
            const double* step = solution + kRhs * i;
            const double length = std::max(segment.subSegLen[i], meanLength);
            const double g = segment.gap[k][i];
            double s = Dot3(step, &segment.surfNormal[k][3 * i]);
            if (!(g > 0.0))
                continue;
            // Only points strictly above the surface get this far. A step needs a limit when it
            // heads inwards or is longer than both the local length and the gap.
            const double reach = std::sqrt(Dot3(step, step));
            const double bound = std::max(length, g);
            if (!(s < 0.0 || reach > bound))
                continue;
            const double u = reach > bound && contactPhase ? bound / reach : 1.0;
            // The ratio of g to s is the fraction of the step at which the linearised elevation
            // reaches 0: g = 0.2 and s = -0.8 give 0.25.
            double v = std::min(u, std::abs(g / s));
            if (!(v < 1.0))
                continue;
            limitCase[i] = 2;
            if (contactPhase && std::abs(g) > kReachedSurface) {
                // Walk along the step to the surface.
                for (int search = 0; v < 1.0 && search < kMaxSurfaceSearch; ++search) {
                    double x[3], K[9], normal[3], xl[3];
                    for (int c = 0; c < 3; ++c)
                        x[c] = segment.pos[3 * i + c] + v * step[c];
                    // Each trial also moves the pair's search record along, so the next
                    // closest-point search starts near the trial point.
                    const double gv = context.Contact(k, x, &segment.surfParam[k][4 * i], K, normal, xl,
                                                      context.stiffness, context.radius, false);
                    s = Dot3(normal, step);
                    // The correction has the sign of gv: a trial point still outside moves on, one
                    // already inside moves back.
                    const double w = gv / std::abs(s);
                    const double boundV = std::max(length, gv);
                    const double uv = w * reach > boundV ? boundV / reach : 1.0;
                    v += std::min(uv, w);
                    if (std::abs(gv) <= kReachedSurface)
                        break;
                }
            }
            // In phase 0 the point may pass the surface by a depth of kappa times length, so that
            // the contact is noticed at the next assembly. With length 0.5, kappa 0.01 and |s| =
            // 0.8 the factor grows by 0.00625, a depth of 0.005.
            limit[i] = contactPhase ? v + length * kappa / std::abs(s) : v;
            // Across several surfaces the smallest limit of a point remains.
            factors[i] = std::min(factors[i], limit[i]);
            limited = true;
        }
        if (!limited)
            continue;
        for (int i = 0; i < m; ++i)
            if (limit[i] < alpha) {
                // alpha ends as the smallest limit of all points, and the mode records which case
                // set it.
                alpha = limit[i];
                segment.stepLimitMode = limitCase[i];
            }
    }
}

bool ApplyStep(SegmentContext& context, SPLineSegment& segment, const double* solution, double* rhs,
               double& alpha, const double* factors, double* blocks, double damping, bool late,
               double& merit) {
    bool scratch = false;
    if (segment.stepLimitMode == 2) {
        // Points move by their own factors but at most 5 % beyond the common one: with alpha 0.4 a
        // factor of 0.9 is cut to 0.42, while 0.41 is used as it is. This branch never backtracks.
        const double cap = 1.05 * alpha;
        MoveMesh(segment, solution, [&](int i) { return std::min(factors[i], cap); });
        return AssembleSegmentSystem(context, segment, rhs, blocks, damping, false, scratch, false, merit);
    }
    MoveMesh(segment, solution, [&](int) { return alpha; });
    // Nothing has moved, so the earlier assembly and merit still hold.
    if (alpha == 0.0)
        return true;
    double newMerit = merit;
    for (;;) {
        AssembleSegmentSystem(context, segment, rhs, blocks, damping, false, scratch, false, newMerit);
        // Each trial is compared with the merit on entry, not with the previous trial. The bound
        // on alpha is tested before halving, so a start at 1 can go through 0.125 to 0.0625 before
        // it stops.
        if (late || newMerit <= merit || segment.stepLimitMode == 2 || alpha <= 0.1)
            break;
        const double halved = 0.5 * alpha;
        // Modes 3 and 4 remember that the step was halved and are not changed by further halvings.
        if (segment.stepLimitMode < 1)
            segment.stepLimitMode = segment.stepLimitMode == 0 ? 3 : 4;
        // The old positions are not stored; the points go back by the negative difference, for
        // example by -0.5 times the step when alpha drops from 1 to 0.5.
        MoveMesh(segment, solution, [&](int) { return halved - alpha; });
        alpha = halved;
    }
    merit = newMerit;
    return true;
}

// m mesh points make m + 1 sub-segments, and entry i ends at mesh point i, so both arrays need one
// entry more than there are points. Without mesh points the result is the straight distance
// between the end points.
double ComputeSegmentLength(SegmentContext& context, SPLineSegment& segment) {
    const int m = MeshCount(segment);
    double total = 0.0;
    for (int i = 0; i <= m; ++i) {
        const double* from = i == 0 ? context.start : &segment.pos[3 * (i - 1)];
        const double* to = i == m ? context.end : &segment.pos[3 * i];
        double* v = &segment.subSegVec[3 * i];
        for (int c = 0; c < 3; ++c)
            v[c] = to[c] - from[c];
        segment.subSegLen[i] = std::sqrt(Dot3(v, v));
        total += segment.subSegLen[i];
    }
    return total;
}

// The result keeps its sign, so gaps of -0.3 and 0.1 give -0.3; with no active pair it is 0.
double MaxElevation(SegmentContext& context, SPLineSegment& segment, bool& multiplierFlag,
                    const double* solution) {
    multiplierFlag = false;
    double result = 0.0;
    const bool contactPhase = segment.penetrationPhase == 0;
    const int m = MeshCount(segment);
    for (int i = 0; i < m; ++i) {
        // Multiplier entries are matched to active surfaces in ascending order of k, as the
        // assembly hands them out.
        std::size_t column = 3;
        for (int k = 0; k < context.SurfaceCount(); ++k) {
            if (!context.IsEnabled(k))
                continue;
            const double gap = segment.gap[k][i];
            if (!(contactPhase ? gap < 0.0 : static_cast<bool>(segment.inContact[k][i])))
                continue;
            if ((gap != 0.0 || contactPhase) && std::abs(gap) > std::abs(result))
                result = gap;
            // A point has two multiplier entries; further contacts have none of their own.
            if (column < kRhs && solution[kRhs * i + column] > 0.0)
                multiplierFlag = true;
            ++column;
        }
    }
    return result;
}

// Uses neither the residuals nor the blocks, only the gaps, normals and lengths already in the
// segment. Points marked in the caller's freeMesh get a zero step.
bool SolveSegmentSystemGeneral(SegmentContext& context, SPLineSegment& segment,
                               const std::vector<bool>& freeMesh, double* solution) {
    const int m = MeshCount(segment);
    const int surfaces = context.SurfaceCount();
    for (int i = 0; i < m; ++i) {
        double* step = solution + kRhs * i;
        std::fill_n(step, 3, 0.0);
        if (surfaces == 0 || freeMesh[i])
            continue;
        for (int k = 0; k < surfaces; ++k) {
            const double gap = segment.gap[k][i];
            if (!context.IsEnabled(k) || !(gap < 0.0))
                continue;
            // The push clears the penetration and adds half the length of the sub-segment before
            // the point: length 0.4 and gap -0.1 give 0.3, which leaves the point about 0.2 above
            // the surface.
            const double push = 0.5 * segment.subSegLen[i] - gap;
            for (int c = 0; c < 3; ++c)
                step[c] += push * segment.surfNormal[k][3 * i + c];
        }
    }
    return true;
}

void SplitMultiplePenetration(SegmentContext& context, SPLineSegment& segment, SplitMap& split) {
    const int m = MeshCount(segment);
    const int surfaces = context.SurfaceCount();
    split.resize(static_cast<std::size_t>(surfaces));
    for (auto& row : split)
        row.resize(static_cast<std::size_t>(m), false);
    for (int i = 0; i < m; ++i) {
        int first = -1;
        for (int k = 0; k < surfaces; ++k) {
            // Marks from an earlier call are cleared here, so split describes only this pass.
            split[k][i] = false;
            if (!context.IsEnabled(k) || !segment.inContact[k][i])
                continue;
            if (first < 0) {
                first = k;
                continue;
            }
            // Project onto the deeper surface; the other keeps its contact only when the
            // projection still lies inside it.
            const bool kDeeper = segment.gap[k][i] <= segment.gap[first][i];
            const int deep = kDeeper ? k : first;
            const int other = kDeeper ? first : k;
            double q[3];
            // The gap of a penetrated surface is negative, so subtracting it along the normal
            // moves q outwards onto that surface.
            for (int c = 0; c < 3; ++c)
                q[c] = segment.pos[3 * i + c] - segment.gap[deep][i] * segment.surfNormal[deep][3 * i + c];
            if (context.Elevation(other, q, &segment.surfParam[other][4 * i], context.stiffness,
                                  context.radius) >= 0.0) {
                segment.inContact[other][i] = false;
                split[other][i] = true;
            }
        }
    }
}

void UpdateContactPoint(SegmentContext& context, SPLineSegment& segment, int i, double c, double rho,
                        SplitMap& split) {
    for (int k = 0; k < context.SurfaceCount(); ++k) {
        if (!context.IsEnabled(k))
            continue;
        // The bounds tests let callers pass an empty split map, which then counts as nothing split
        // off.
        const bool isSplit = static_cast<std::size_t>(k) < split.size() &&
                             static_cast<std::size_t>(i) < split[k].size() && split[k][i];
        if (!segment.inContact[k][i] && !isSplit)
            continue;
        const double g = context.Elevation(k, &segment.pos[3 * i], &segment.surfParam[k][4 * i], c, rho);
        // A split contact returns only when the point is inside again. Otherwise its mark stays,
        // so the pair is checked anew at the next call.
        if (isSplit && g < 0.0) {
            segment.inContact[k][i] = true;
            split[k][i] = false;
        }
        // Pairs out of contact are stored as 0, as the assembly does, even if a positive elevation
        // was just measured.
        segment.gap[k][i] = segment.inContact[k][i] ? g : 0.0;
    }
}

// At convergence the multiplier times the normal balances the string's pull on the point. A
// positive value means the string pulls outwards, which a surface could hold only by sticking to
// it, so the contact is let go.
bool ReleaseContacts(SegmentContext& context, SPLineSegment& segment, const double* solution) {
    bool changed = false;
    const int m = MeshCount(segment);
    for (int i = 0; i < m; ++i) {
        if (segment.contactSurf[i] < 0)
            continue;
        std::size_t column = 3;
        for (int k = 0; k < context.SurfaceCount(); ++k) {
            if (!context.IsEnabled(k) || !segment.inContact[k][i])
                continue;
            if (column < kRhs && solution[kRhs * i + column] > 0.0) {
                segment.inContact[k][i] = false;
                changed = true;
            }
            // The column advances for a released contact too, so the next contact still reads its
            // own entry. Contacts beyond the second have no entry and are never released here.
            ++column;
        }
    }
    return changed;
}

} // namespace SPLineNewton
