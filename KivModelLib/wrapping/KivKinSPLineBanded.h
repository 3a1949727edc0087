#pragma once
// The linear algebra of the shortest-path line's Newton step: the block-tridiagonal systems of a
// line segment (one block row per mesh point, 3 coordinates plus up to two contact multipliers,
// neighbours coupled by a multiple of the 3 × 3 identity) and the small in-place inverses they
// use. Plain arrays in, no model objects, so each solver can be checked on hand-built systems;
// `KivKinSPLine` offers them as its own operations.
//
// Layout shared by the solvers (arrays of doubles, mesh point after mesh point):
// - a diagonal block per mesh point: 25 doubles holding a b × b block (b = 3, 4 or 5) row by
//   row with row stride b in the first b² places;
// - a right-hand side per mesh point: 5 doubles of which the first b are used; the solution
//   overwrites it;
// - couplings c0 … cN: ci couples mesh point i − 1 with mesh point i (c0 the first mesh point
//   with the segment's start via point, cN the last one with the end via point); the coupling
//   block is ci times the identity on the coordinates, the multipliers do not couple;
// - free bits: set for a mesh point without contact, whose block is diagonal.

#include <cstddef>
#include <span>
#include <vector>

namespace SPLineBanded {

// Doubles per mesh point in the arrays of diagonal blocks, right-hand sides and positions.
constexpr std::size_t kBlockSize = 25;
constexpr std::size_t kRhsSize = 5;

// Scratch arrays of the solvers. A caller that keeps one across calls lets the solvers run
// without allocating once the arrays have reached the largest segment's size.
struct Workspace {
    std::vector<double> coupling; // b × 3 per mesh point: the elimination's coupling blocks
    std::vector<double> partial;  // 5 per mesh point: the forward-swept right-hand sides
    std::vector<int> kept;
    std::vector<double> keptCouplings;
    std::vector<bool> keptFree;
    std::vector<double> keptBlocks;
    std::vector<double> keptRhs;
    std::vector<double> straight; // 3 per mesh point: the distance to its straight-line place
    std::vector<double> allCouplings;
};

// The positions a segment's reduced solve needs: its via points and its mesh points (3 numbers
// each).
struct SegmentPoints {
    const double* start = nullptr;
    const double* end = nullptr;
    std::span<const double> pos;
};

// Solves the system of N = freeMesh.size() mesh points (N ≥ 2) with blocks of size b = 3, 4
// or 5. With fewer than N + 1 couplings every coupling is −1. Unless keepNaturalDirection is
// set, the elimination starts at the end with the longer run of free mesh points. The whole
// solution is exact, multipliers included. False, with the right-hand sides unchanged, on
// inconsistent sizes or a singular block; the blocks are only read.
bool SolveBlockTridiagonal(const std::vector<bool>& freeMesh, std::span<const double> blocks,
                           std::span<double> rhs, int b, std::span<const double> couplings,
                           bool keepNaturalDirection, Workspace& work);
bool SolveBlockTridiagonal(const std::vector<bool>& freeMesh, std::span<const double> blocks,
                           std::span<double> rhs, int b, std::span<const double> couplings,
                           bool keepNaturalDirection);

// The string system of 3 × 3 blocks: each block D becomes 2I + D in place, neighbours couple
// by −I. Needs N > 2 and exactly N blocks.
bool SolveBlockTridiagonal3(const std::vector<bool>& freeMesh, std::span<double> blocks,
                            std::span<double> rhs, Workspace& work);
bool SolveBlockTridiagonal3(const std::vector<bool>& freeMesh, std::span<double> blocks,
                            std::span<double> rhs);

// The Newton system of a segment with N = rhs.size() / 5 mesh points, blocks holding the surface
// terms (and the damping) only: the string's 2I and −I couplings are added here. With damping,
// 2 is added to the coordinate diagonal of every block in place and the full system is solved.
// Without damping the free stretches are straight lines: the system shrinks to the first, the
// last and the contact mesh points, and a segment without contact moves every mesh point onto
// the evenly spaced straight line between its via points without inverting anything. The
// right-hand sides of free mesh points must be the second differences of the positions, as the
// segment's assembly writes them. mode is reserved (0).
bool SolveReducedBlockTridiagonal(const std::vector<bool>& freeMesh, std::span<double> blocks,
                                  std::span<double> rhs, int b, const SegmentPoints& segment,
                                  bool dampingZero, int mode, Workspace& work);
bool SolveReducedBlockTridiagonal(const std::vector<bool>& freeMesh, std::span<double> blocks,
                                  std::span<double> rhs, int b, const SegmentPoints& segment,
                                  bool dampingZero, int mode);

// The scalar tridiagonal system (Thomas algorithm) with sub-diagonal a (a0 unused), diagonal
// b, super-diagonal c (c(N−1) unused); the solution overwrites d. Needs N > 2 entries in each
// array; false, with d partly overwritten, on an exactly zero pivot.
bool SolveTridiagonal(std::span<const double> a, std::span<const double> b, std::span<const double> c,
                      std::span<double> d);

// In-place inverses of row-major matrices (3 × 3 with stride 3, 4 × 4 with stride 4, 5 × 5 with
// stride 5). False, with the matrix unchanged, when the determinant is exactly 0. InvertSym3
// reads the lower triangle and the diagonal only and writes a symmetric inverse.
bool Invert3(double* a);
bool InvertSym3(double* a);
bool Invert4(double* a);
bool Invert5(double* a);

// The determinant of the n × n block in the top left of a 5 × 5 array with row stride 5 (0 for
// n ≤ 0 or n > 5), by expansion along the first column.
double Determinant(const double* block, int n);
// Inverts the n × n block (row stride 5) by its cofactors; false, with the block unchanged,
// when its determinant is exactly 0 or n is not 1 to 5.
bool InvertByCofactors(double* block, int n);
// Writes the adjugate (the transposed cofactors, row stride 5) divided by the block's
// determinant into the block; false, with the block unchanged, when the determinant is 0.
bool ScaleByDeterminant(double* block, const double* cofactors, int n);

} // namespace SPLineBanded
