/*
 * Solves linear systems in which one small block per mesh point couples only to its neighbours, by
 * eliminating along the points and substituting back. The public solvers check the sizes and,
 * where needed, add the string terms; Sweep then does the elimination and uses the small inverses
 * for its pivot blocks. Without damping, SolveReducedStraight first shrinks the system to the
 * contact and end points and afterwards spreads the result over the others. A Workspace carries
 * the intermediate arrays through these steps. The KivKinSPLine members at the bottom forward to
 * these functions, with one workspace per thread for the block solvers.
 */
#include "KivModelLib/wrapping/KivKinSPLineBanded.h"

#include "KivModelLib/mechanics/KivRefFrame.h"
#include "KivModelLib/wrapping/KivKinSPLine.h"

#include <algorithm>
#include <cstddef>
#include <vector>

namespace SPLineBanded {

namespace {

// The largest block size, so that blocks of 3, 4 or 5 rows fit one fixed 25-number array with the
// same row stride.
constexpr int kStride = 5;

// Copies the n × n matrix a (row stride n) into the top left of a 5 × 5 array.
void ToStride5(const double* a, int n, double* out) {
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            out[i * kStride + j] = a[i * n + j];
}

double Det3(double a00, double a01, double a02, double a10, double a11, double a12, double a20, double a21,
            double a22) {
    return a00 * (a11 * a22 - a12 * a21) - a01 * (a10 * a22 - a12 * a20) + a02 * (a10 * a21 - a11 * a20);
}

// The coupling between mesh points i − 1 and i (i = 0 … N).
double Coupling(std::span<const double> couplings, std::size_t count, std::size_t i) {
    // An empty span, as the damped and the 3 × 3 solvers pass, gives the plain string coupling −1
    // everywhere. The size test also keeps i = count in range.
    return couplings.size() < count + 1 ? -1.0 : couplings[i];
}

// Whether to eliminate from the last mesh point to the first: when the free run after the last
// contact point is longer than the one before the first.
bool SweepBackwards(const std::vector<bool>& freeMesh, std::size_t count, bool keepNaturalDirection) {
    if (keepNaturalDirection)
        return false;
    std::size_t first = count;
    std::size_t last = 0;
    for (std::size_t i = 0; i < count; ++i)
        if (!freeMesh[i]) {
            first = std::min(first, i);
            last = i;
        }
    // Without contact every block is diagonal, so neither direction saves anything, and first and
    // last hold no contact index.
    if (first == count)
        return false;
    // Example: with 10 mesh points and contacts at 2 and 4, 2 free points come before and 10 − 1 −
    // 4 = 5 after, so the sweep runs backwards. A tie keeps the forward direction.
    return first < count - 1 - last;
}

// Block elimination for count ≥ 1 mesh points; the checks of the public solvers come first.
bool Sweep(const std::vector<bool>& freeMesh, std::span<const double> blocks, std::span<double> rhs,
           std::size_t count, int b, std::span<const double> couplings, bool keepNaturalDirection,
           Workspace& work) {
    // Each step expresses the solution of point t as x[t] = partial[t] − coupling[t] · x[next],
    // where only the next point's three coordinates enter. rhs is first written after every pivot
    // block has been inverted, which is what leaves it unchanged on failure.
    const bool backwards = SweepBackwards(freeMesh, count, keepNaturalDirection);
    // Each point gets room for 5 rows of 3 columns, enough for the largest b; a smaller b leaves
    // the tail of its 15 places unused.
    work.coupling.assign(count * 15, 0.0);
    work.partial.assign(count * 5, 0.0);
    // Stays true up to the first contact point in sweep order. Until then the blocks, their
    // inverses and the coupling carried on are all diagonal, so b divisions replace a full
    // inverse. After a contact the carried coupling is full, and even free points need the full
    // inverse.
    bool diagonalMode = true;
    for (std::size_t k = 0; k < count; ++k) {
        const std::size_t t = backwards ? count - 1 - k : k;
        // Coupling towards the previous and the next mesh point in sweep order.
        const double toPrevious = Coupling(couplings, count, backwards ? t + 1 : t);
        const double toNext = Coupling(couplings, count, backwards ? t : t + 1);
        double m[25] = {};
        ToStride5(&blocks[t * kBlockSize], b, m);
        double w[5] = {};
        std::copy_n(&rhs[t * kRhsSize], b, w);
        // Inserting the previous point's expression turns the block D into D − c·S and the
        // right-hand side r into r − c·y. Only the coordinate rows and columns change, because the
        // multipliers do not couple. The first point swept has no predecessor.
        if (k > 0) {
            const std::size_t p = backwards ? t + 1 : t - 1;
            const double* s = &work.coupling[p * 15];
            const double* y = &work.partial[p * 5];
            for (int i = 0; i < 3; ++i) {
                for (int j = 0; j < 3; ++j)
                    m[i * kStride + j] -= toPrevious * s[i * 3 + j];
                w[i] -= toPrevious * y[i];
            }
        }
        if (!freeMesh[t])
            diagonalMode = false;
        double inverse[25] = {};
        if (diagonalMode) {
            for (int i = 0; i < b; ++i) {
                // All b diagonal entries are tested, so with b = 4 or 5 a free point needs nonzero
                // entries in its multiplier rows too, or the whole solve fails.
                if (m[i * kStride + i] == 0.0)
                    return false;
                inverse[i * kStride + i] = 1.0 / m[i * kStride + i];
            }
        } else {
            double packed[25];
            for (int i = 0; i < b; ++i)
                for (int j = 0; j < b; ++j)
                    packed[i * b + j] = m[i * kStride + j];
            // These inverses expect the row stride of their own size, hence the packed copy. For b
            // = 3 only the lower triangle is read, so the block must be symmetric; the elimination
            // keeps it so, since it subtracts a multiple of a symmetric inverse.
            const bool inverted = b == 5 ? Invert5(packed) : b == 4 ? Invert4(packed) : InvertSym3(packed);
            if (!inverted)
                return false;
            ToStride5(packed, b, inverse);
        }
        // The next mesh point's coordinates reach every row of this one's solution through the
        // first three columns of the inverse.
        double* s = &work.coupling[t * 15];
        double* y = &work.partial[t * 5];
        for (int i = 0; i < b; ++i) {
            for (int j = 0; j < 3; ++j)
                s[i * 3 + j] = toNext * inverse[i * kStride + j];
            double sum = 0.0;
            for (int j = 0; j < b; ++j)
                sum += inverse[i * kStride + j] * w[j];
            y[i] = sum;
        }
    }
    // Back substitution in reverse sweep order.
    const std::size_t lastPoint = backwards ? 0 : count - 1;
    std::copy_n(&work.partial[lastPoint * 5], b, &rhs[lastPoint * kRhsSize]);
    // Testing before the decrement runs k from count − 2 down to 0 without wrapping the unsigned
    // index; with one mesh point the body is not entered. Going in this order, x always points to
    // a finished solution.
    for (std::size_t k = count - 1; k-- > 0;) {
        const std::size_t t = backwards ? count - 1 - k : k;
        const std::size_t next = backwards ? t - 1 : t + 1;
        const double* s = &work.coupling[t * 15];
        const double* y = &work.partial[t * 5];
        const double* x = &rhs[next * kRhsSize];
        for (int i = 0; i < b; ++i)
            rhs[t * kRhsSize + i] = y[i] - (s[i * 3] * x[0] + s[i * 3 + 1] * x[1] + s[i * 3 + 2] * x[2]);
    }
    return true;
}

// Adds value to the coordinate diagonal of a b × b block.
void AddToCoordinateDiagonal(double* block, int b, double value) {
    // The row stride here is b, not 5: for b = 4 the entries 0, 5 and 10 change.
    for (int i = 0; i < 3; ++i)
        block[i * b + i] += value;
}

// The reduced solve without damping (see SolveReducedBlockTridiagonal).
bool SolveReducedStraight(const std::vector<bool>& freeMesh, std::span<double> blocks, std::span<double> rhs,
                          std::size_t count, int b, const SegmentPoints& segment, Workspace& work) {
    const int n = static_cast<int>(count);
    std::vector<int>& kept = work.kept;
    kept.clear();
    // The list is ascending and free of duplicates, which the gaps and interpolations below rely
    // on. A single mesh point gives one entry, although it is both first and last.
    for (int i = 0; i < n; ++i)
        if (i == 0 || i == n - 1 || !freeMesh[i])
            kept.push_back(i);
    const bool contact = std::any_of(kept.begin(), kept.end(), [&](int i) { return !freeMesh[i]; });

    // The distance of every free mesh point from its place on the straight line between its
    // anchors: the neighbouring kept points, or a via point beyond a free end point.
    std::vector<double>& d = work.straight;
    d.assign(count * 3, 0.0);
    auto straighten = [&](int lo, const double* from, int hi, const double* to) {
        // Example: from −1 to n = 3 the span is 4, and the points 0, 1 and 2 belong at 1/4, 1/2
        // and 3/4 of the way. The anchors lo and hi are not written, so d stays 0 at contact
        // points.
        const double span = hi - lo;
        for (int v = lo + 1; v < hi; ++v) {
            const double y = (v - lo) / span;
            for (int c = 0; c < 3; ++c)
                d[v * 3 + c] = (1.0 - y) * from[c] + y * to[c] - segment.pos[v * 3 + c];
        }
    };
    if (!contact) {
        // With no contact the wanted correction is d itself. Only the three coordinates of each
        // right-hand side are replaced; the places after them keep their values.
        straighten(-1, segment.start, n, segment.end);
        for (std::size_t v = 0; v < count; ++v)
            std::copy_n(&d[v * 3], 3, &rhs[v * kRhsSize]);
        return true;
    }
    const std::size_t reduced = kept.size();
    for (std::size_t j = 0; j + 1 < reduced; ++j) {
        int lo = kept[j];
        int hi = kept[j + 1];
        const double* from = &segment.pos[lo * 3];
        const double* to = &segment.pos[hi * 3];
        // A free end point is no anchor: its stretch reaches on to the via point, one step beyond
        // the mesh, so the end point gets a d of its own.
        if (lo == 0 && freeMesh[0]) {
            lo = -1;
            from = segment.start;
        }
        if (hi == n - 1 && freeMesh[hi]) {
            hi = n;
            to = segment.end;
        }
        straighten(lo, from, hi, to);
    }

    // The system of the kept points.
    std::vector<double>& couplings = work.keptCouplings;
    // The first and last coupling stay −1, because the via points are one step away from the end
    // points.
    couplings.assign(reduced + 1, -1.0);
    // Linear interpolation across a gap of g steps couples two kept points by −1/g: the points 0
    // and 4 get −1/4.
    for (std::size_t j = 1; j < reduced; ++j)
        couplings[j] = -1.0 / (kept[j] - kept[j - 1]);
    work.keptFree.assign(reduced, false);
    work.keptBlocks.resize(reduced * kBlockSize);
    work.keptRhs.resize(reduced * kRhsSize);
    for (std::size_t j = 0; j < reduced; ++j) {
        const int k = kept[j];
        work.keptFree[j] = freeMesh[k];
        double* block = &work.keptBlocks[j * kBlockSize];
        // The solve works on copies, so the caller's blocks keep their values when there is no
        // damping.
        std::copy_n(&blocks[k * kBlockSize], kBlockSize, block);
        // The string's 2 loses what the interpolated neighbours hand back: 2 − (1 − 1/g) − (1 −
        // 1/h) = 1/g + 1/h for gaps g and h. An end point at index 0 with the next kept point at 4
        // gets 1 + 0.25 = 1.25.
        AddToCoordinateDiagonal(block, b, -(couplings[j] + couplings[j + 1]));
        double* r = &work.keptRhs[j * kRhsSize];
        std::copy_n(&rhs[k * kRhsSize], kRhsSize, r);
        // Each correction is written as d + z, with z the new unknown. The d terms of the string
        // row 2x[k] − x[k−1] − x[k+1] therefore move to the right-hand side. Contact points have d
        // = 0 themselves, so the last term concerns free end points only.
        for (int c = 0; c < 3; ++c) {
            if (k > 0)
                r[c] += d[(k - 1) * 3 + c];
            if (k + 1 < n)
                r[c] += d[(k + 1) * 3 + c];
            if (freeMesh[k])
                r[c] -= 2.0 * d[k * 3 + c];
        }
    }
    // Sweep uses only the coupling and partial arrays of work, so the kept arrays of the same
    // workspace can be its input and output.
    if (!Sweep(work.keptFree, work.keptBlocks, work.keptRhs, reduced, b, couplings, true, work))
        return false;

    // Back to every mesh point: the free ones between two kept points follow the straight line
    // of the kept points' corrections.
    for (std::size_t j = 0; j < reduced; ++j) {
        const int k = kept[j];
        const double* z = &work.keptRhs[j * kRhsSize];
        std::copy_n(z, kRhsSize, &rhs[k * kRhsSize]);
        if (j + 1 < reduced) {
            const int next = kept[j + 1];
            const double* zNext = z + kRhsSize;
            for (int v = k + 1; v < next; ++v) {
                const double y = static_cast<double>(v - k) / (next - k);
                for (int c = 0; c < b; ++c)
                    rhs[v * kRhsSize + c] = (1.0 - y) * z[c] + y * zNext[c];
            }
        }
    }
    // Adding d comes last, because z was solved relative to the straight lines and must be
    // interpolated without it.
    for (std::size_t v = 0; v < count; ++v)
        for (int c = 0; c < 3; ++c)
            rhs[v * kRhsSize + c] += d[v * 3 + c];
    return true;
}

} // namespace

bool SolveBlockTridiagonal(const std::vector<bool>& freeMesh, std::span<const double> blocks,
                           std::span<double> rhs, int b, std::span<const double> couplings,
                           bool keepNaturalDirection, Workspace& work) {
    // The number of points comes from the free bits; longer block and right-hand side arrays are
    // accepted and their surplus is left alone.
    const std::size_t count = freeMesh.size();
    if (count < 2 || blocks.size() < count * kBlockSize || rhs.size() < count * kRhsSize || b < 3 || b > 5)
        return false;
    return Sweep(freeMesh, blocks, rhs, count, b, couplings, keepNaturalDirection, work);
}

bool SolveBlockTridiagonal(const std::vector<bool>& freeMesh, std::span<const double> blocks,
                           std::span<double> rhs, int b, std::span<const double> couplings,
                           bool keepNaturalDirection) {
    Workspace work;
    return SolveBlockTridiagonal(freeMesh, blocks, rhs, b, couplings, keepNaturalDirection, work);
}

bool SolveBlockTridiagonal3(const std::vector<bool>& freeMesh, std::span<double> blocks,
                            std::span<double> rhs, Workspace& work) {
    const std::size_t count = freeMesh.size();
    if (count <= 2 || blocks.size() != count * kBlockSize || rhs.size() < count * kRhsSize)
        return false;
    // The blocks lie 25 places apart but have row stride 3 inside. They stay changed even if the
    // sweep then fails, so another solve needs newly assembled blocks.
    for (std::size_t i = 0; i < count; ++i)
        AddToCoordinateDiagonal(&blocks[i * kBlockSize], 3, 2.0);
    return Sweep(freeMesh, blocks, rhs, count, 3, {}, false, work);
}

bool SolveBlockTridiagonal3(const std::vector<bool>& freeMesh, std::span<double> blocks,
                            std::span<double> rhs) {
    Workspace work;
    return SolveBlockTridiagonal3(freeMesh, blocks, rhs, work);
}

bool SolveReducedBlockTridiagonal(const std::vector<bool>& freeMesh, std::span<double> blocks,
                                  std::span<double> rhs, int b, const SegmentPoints& segment,
                                  bool dampingZero, int /*mode*/, Workspace& work) {
    // Here the right-hand side sets the number of points, and freeMesh may be longer.
    const std::size_t count = rhs.size() / kRhsSize;
    if (count < 1 || freeMesh.size() < count || blocks.size() < count * kBlockSize || b < 3 || b > 5)
        return false;
    if (dampingZero) {
        // The via points and positions are required only here, since the damped solve never reads
        // them.
        if (segment.start == nullptr || segment.end == nullptr || segment.pos.size() < count * 3)
            return false;
        return SolveReducedStraight(freeMesh, blocks, rhs, count, b, segment, work);
    }
    for (std::size_t i = 0; i < count; ++i)
        AddToCoordinateDiagonal(&blocks[i * kBlockSize], b, 2.0);
    // A one-point segment is a single block: the elimination takes any count from 1 on.
    return Sweep(freeMesh, blocks, rhs, count, b, {}, false, work);
}

bool SolveReducedBlockTridiagonal(const std::vector<bool>& freeMesh, std::span<double> blocks,
                                  std::span<double> rhs, int b, const SegmentPoints& segment,
                                  bool dampingZero, int mode) {
    Workspace work;
    return SolveReducedBlockTridiagonal(freeMesh, blocks, rhs, b, segment, dampingZero, mode, work);
}

bool SolveTridiagonal(std::span<const double> a, std::span<const double> b, std::span<const double> c,
                      std::span<double> d) {
    const std::size_t count = d.size();
    if (count <= 2 || a.size() != count || b.size() != count || c.size() != count)
        return false;
    // Holds the super-diagonal divided by the pivots, so a, b and c stay unchanged. With rows −1,
    // 2, −1 the first entry is −0.5 and the next pivot is 2 − 0.5 = 1.5.
    std::vector<double> upper(count);
    double pivot = b[0];
    if (pivot == 0.0)
        return false;
    upper[0] = c[0] / pivot;
    d[0] /= pivot;
    for (std::size_t i = 1; i < count; ++i) {
        pivot = b[i] - a[i] * upper[i - 1];
        if (pivot == 0.0)
            return false;
        upper[i] = c[i] / pivot;
        d[i] = (d[i] - a[i] * d[i - 1]) / pivot;
    }
    // The last unknown is already final, so the substitution starts at the one before it.
    for (std::size_t i = count - 1; i-- > 0;)
        d[i] -= upper[i] * d[i + 1];
    return true;
}

bool Invert3(double* a) {
    double cof[9];
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // Picks the two remaining rows and columns in ascending order, as the checkerboard
            // sign requires: index 1 leaves 0 and 2.
            const int r0 = i == 0 ? 1 : 0, r1 = i == 2 ? 1 : 2;
            const int c0 = j == 0 ? 1 : 0, c1 = j == 2 ? 1 : 2;
            const double minor = a[r0 * 3 + c0] * a[r1 * 3 + c1] - a[r0 * 3 + c1] * a[r1 * 3 + c0];
            cof[i * 3 + j] = (i + j) % 2 == 0 ? minor : -minor;
        }
    const double det = a[0] * cof[0] + a[1] * cof[1] + a[2] * cof[2];
    if (det == 0.0)
        return false;
    // The cofactors go in transposed, and only after the determinant is known to be nonzero, so a
    // failure leaves a as it was.
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            a[i * 3 + j] = cof[j * 3 + i] / det;
    return true;
}

bool InvertSym3(double* a) {
    const double c00 = a[4] * a[8] - a[7] * a[7];
    const double c10 = -(a[3] * a[8] - a[7] * a[6]);
    const double c20 = a[3] * a[7] - a[4] * a[6];
    const double det = a[0] * c00 + a[3] * c10 + a[6] * c20;
    if (det == 0.0)
        return false;
    // These cofactors must be taken before the first write below, because they read entries that
    // the inverse overwrites.
    const double c11 = a[0] * a[8] - a[6] * a[6];
    const double c21 = -(a[0] * a[7] - a[3] * a[6]);
    const double c22 = a[0] * a[4] - a[3] * a[3];
    a[0] = c00 / det;
    a[3] = a[1] = c10 / det;
    a[6] = a[2] = c20 / det;
    a[4] = c11 / det;
    a[7] = a[5] = c21 / det;
    a[8] = c22 / det;
    return true;
}

bool Invert4(double* a) {
    double cof[16];
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j) {
            // Lists the three rows and columns left after striking out row i and column j; i = 1
            // leaves the rows 0, 2 and 3.
            int rows[3], cols[3];
            for (int k = 0, r = 0, c = 0; k < 4; ++k) {
                if (k != i)
                    rows[r++] = k;
                if (k != j)
                    cols[c++] = k;
            }
            auto at = [&](int r, int c) { return a[rows[r] * 4 + cols[c]]; };
            const double minor = Det3(at(0, 0), at(0, 1), at(0, 2), at(1, 0), at(1, 1), at(1, 2), at(2, 0),
                                      at(2, 1), at(2, 2));
            cof[i * 4 + j] = (i + j) % 2 == 0 ? minor : -minor;
        }
    const double det = a[0] * cof[0] + a[1] * cof[1] + a[2] * cof[2] + a[3] * cof[3];
    if (det == 0.0)
        return false;
    for (int i = 0; i < 4; ++i)
        for (int j = 0; j < 4; ++j)
            a[i * 4 + j] = cof[j * 4 + i] / det;
    return true;
}

bool Invert5(double* a) {
    // Testing first spares a singular matrix the work of 25 cofactors.
    if (Determinant(a, 5) == 0.0)
        return false;
    return InvertByCofactors(a, 5);
}

double Determinant(const double* block, int n) {
    if (n <= 0 || n > kStride)
        return 0.0;
    if (n == 1)
        return block[0];
    double det = 0.0;
    double minor[25];
    for (int i = 0; i < n; ++i) {
        // Strikes out row i and column 0. The minor keeps row stride 5, so the recursion can treat
        // it like any other block, and each level has its own minor array.
        for (int r = 0, mr = 0; r < n; ++r) {
            if (r == i)
                continue;
            for (int c = 1; c < n; ++c)
                minor[mr * kStride + c - 1] = block[r * kStride + c];
            ++mr;
        }
        const double term = block[i * kStride] * Determinant(minor, n - 1);
        det += i % 2 == 0 ? term : -term;
    }
    return det;
}

bool InvertByCofactors(double* block, int n) {
    if (n < 1 || n > kStride)
        return false;
    double cofactors[25];
    // Needs its own branch because Determinant gives 0 for size 0, which would turn the inverse
    // into 0 instead of 1/a.
    if (n == 1) {
        cofactors[0] = 1.0; // the empty minor's determinant
        return ScaleByDeterminant(block, cofactors, n);
    }
    double minor[25];
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j) {
            for (int r = 0, mr = 0; r < n; ++r) {
                if (r == i)
                    continue;
                for (int c = 0, mc = 0; c < n; ++c) {
                    if (c == j)
                        continue;
                    minor[mr * kStride + mc++] = block[r * kStride + c];
                }
                ++mr;
            }
            const double det = Determinant(minor, n - 1);
            cofactors[i * kStride + j] = (i + j) % 2 == 0 ? det : -det;
        }
    return ScaleByDeterminant(block, cofactors, n);
}

bool ScaleByDeterminant(double* block, const double* cofactors, int n) {
    // The determinant is taken from the block itself, so the block must still hold the original
    // matrix, and cofactors must be a separate array.
    const double det = Determinant(block, n);
    if (det == 0.0)
        return false;
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            block[i * kStride + j] = cofactors[j * kStride + i] / det;
    return true;
}

} // namespace SPLineBanded

// --- The solvers as operations of the line --------------------------------------------------------

namespace {

// The scratch arrays of the line's solves: each thread keeps one set, so the solves allocate
// nothing once the largest segment has been solved.
SPLineBanded::Workspace& LineWorkspace() {
    // Solves on one thread share this set, so nothing in it may be relied on after the next solve;
    // results leave through the right-hand sides.
    thread_local SPLineBanded::Workspace work;
    return work;
}

} // namespace

bool KivKinSPLine::SolveReducedBlockTridiagonal(const std::vector<bool>& freeMesh,
                                                std::vector<double>& blocks, std::vector<double>& rhs,
                                                int blockSize, int s, bool zeroDamping, int mode) {
    // Segment s lies between the via points s and s + 1, so this test must come before both are
    // read.
    if (s < 0 || s >= m_segmentCount)
        return false;
    const SPLineSegment& segment = GetSegmentState(s);
    const SPLineBanded::SegmentPoints points{m_points[static_cast<std::size_t>(s)]->GetPosition(),
                                             m_points[static_cast<std::size_t>(s) + 1]->GetPosition(),
                                             segment.pos};
    return SPLineBanded::SolveReducedBlockTridiagonal(freeMesh, blocks, rhs, blockSize, points, zeroDamping,
                                                      mode, LineWorkspace());
}

bool KivKinSPLine::SolveBlockTridiagonal(const std::vector<bool>& freeMesh, std::vector<double>& blocks,
                                         std::vector<double>& rhs, int blockSize,
                                         const std::vector<double>& couplings, bool keepDirection) {
    return SPLineBanded::SolveBlockTridiagonal(freeMesh, blocks, rhs, blockSize, couplings, keepDirection,
                                               LineWorkspace());
}

bool KivKinSPLine::SolveBlockTridiagonal3(const std::vector<bool>& freeMesh, std::vector<double>& blocks,
                                          std::vector<double>& rhs) {
    return SPLineBanded::SolveBlockTridiagonal3(freeMesh, blocks, rhs, LineWorkspace());
}

bool KivKinSPLine::SolveTridiagonal(const std::vector<double>& sub, const std::vector<double>& diag,
                                    const std::vector<double>& super, std::vector<double>& rhs) {
    return SPLineBanded::SolveTridiagonal(sub, diag, super, rhs);
}

bool KivKinSPLine::Invert4(double* a) {
    // The namespace must be named here and in the neighbouring members: inside the class the bare
    // name would find the member itself and recurse without end.
    return SPLineBanded::Invert4(a);
}
bool KivKinSPLine::InvertSym3(double* a) {
    return SPLineBanded::InvertSym3(a);
}
bool KivKinSPLine::Invert3(double* a) {
    return SPLineBanded::Invert3(a);
}
bool KivKinSPLine::Invert5(double* a) {
    return SPLineBanded::Invert5(a);
}

double KivKinSPLine::Determinant(const double* block, int n) {
    return SPLineBanded::Determinant(block, n);
}

bool KivKinSPLine::InvertByCofactors(double* block, int n) {
    return SPLineBanded::InvertByCofactors(block, n);
}

bool KivKinSPLine::ScaleByDeterminant(double* block, const double* cofactors, int n) {
    return SPLineBanded::ScaleByDeterminant(block, cofactors, n);
}
