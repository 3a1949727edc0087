// The shortest-path line's linear algebra against dense LU solves and LAPACK: seeded random block-tridiagonal
// systems of every block size, length and contact pattern solved densely, the reduced solve of
// a segment against the full one, the scalar tridiagonal solve, and the small inverses and
// determinants, with their refusals (too few mesh points, wrong sizes, singular blocks).

#include "KivModelLib/wrapping/KivKinSPLineBanded.h"
#include "RUzod/linalg/LUFullPivot.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <functional>
#include <gtest/gtest.h>
#include <lapacke.h>
#include <random>
#include <span>
#include <string>
#include <vector>

using namespace SPLineBanded;

namespace {

using Doubles = std::vector<double>;
// Mesh point records; the solvers see them as one array of doubles.
using Block = std::array<double, kBlockSize>;
using Rhs = std::array<double, kRhsSize>;
using Point = std::array<double, 3>;
// The solvers receive a vector of these arrays as one run of doubles, so a record must hold
// nothing but its doubles; padding would shift the entries of later mesh points.
static_assert(sizeof(Block) == kBlockSize * sizeof(double) && sizeof(Rhs) == kRhsSize * sizeof(double) &&
              sizeof(Point) == 3 * sizeof(double));

// The span views the vector's own storage, so what a solver writes lands in the records. It is
// valid only until the vector is resized.
template <class Record> std::span<double> Flat(std::vector<Record>& records) {
    return {reinterpret_cast<double*>(records.data()), records.size() * std::tuple_size_v<Record>};
}
// The read-only counterpart, chosen when the vector is reached through a const object, as the
// positions are in PointsOf.
template <class Record> std::span<const double> Flat(const std::vector<Record>& records) {
    return {reinterpret_cast<const double*>(records.data()), records.size() * std::tuple_size_v<Record>};
}

// A contact pattern: which of count mesh points touch a surface.
struct Pattern {
    const char* name;
    // Returns true when mesh point i of count is in contact. RandomSystem calls it once per mesh
    // point in increasing order and passes its own generator, so a random pattern stays
    // reproducible from the test's seed.
    std::function<bool(int i, int count, std::mt19937& random)> contact;
};

// The order matters: tests pick entry 0 as the contact-free pattern and entry 1 as contact
// everywhere. Short lengths make some patterns coincide: with n = 2, "near start" touches points 1
// and 2 / 3 = 0, which is the same as "all".
const std::vector<Pattern>& Patterns() {
    static const std::vector<Pattern> patterns = {
        {"free", [](int, int, std::mt19937&) { return false; }},
        {"all", [](int, int, std::mt19937&) { return true; }},
        {"first", [](int i, int, std::mt19937&) { return i == 0; }},
        {"last", [](int i, int n, std::mt19937&) { return i == n - 1; }},
        {"middle", [](int i, int n, std::mt19937&) { return i == n / 2; }},
        // Long free run after the contacts: eliminated backwards.
        {"near start", [](int i, int n, std::mt19937&) { return i == 1 || i == n / 3; }},
        // Long free run before the contacts: eliminated forwards.
        {"near end", [](int i, int n, std::mt19937&) { return i == n - 2 || i == 2 * n / 3; }},
        {"scattered",
         [](int, int, std::mt19937& random) {
             // About three points in ten touch. A short system may therefore get no contact, or
             // contact everywhere.
             return std::uniform_real_distribution<double>(0, 1)(random) < 0.3;
         }},
    };
    return patterns;
}

// A block-tridiagonal system as the segment's Newton step builds it: diagonal blocks for free
// mesh points, for contact points a symmetric positive definite coordinate part bordered by
// one or two surface normals.
struct System {
    // One flag per mesh point, true where the point touches nothing; the inverse of the pattern's
    // answer.
    std::vector<bool> freeMesh;
    // Each block uses only its first b * b entries, row-major with stride b. Entry (1, 2) is at
    // index 5 for b = 3 but at index 7 for b = 5.
    std::vector<Block> blocks;
    std::vector<Rhs> rhs;
    // Either empty, which Assemble reads as −1 between neighbours, or count + 1 values, where
    // entry p joins mesh points p − 1 and p.
    Doubles couplings;
    // Unknowns per mesh point: three coordinates and up to two multipliers, one per surface
    // normal.
    int b = 3;
};

double Uniform(std::mt19937& random, double lo, double hi) {
    return std::uniform_real_distribution<double>(lo, hi)(random);
}

// Writes only the coordinate part and the borders. The corner where multiplier rows meet
// multiplier columns keeps its old contents, so the caller has to pass a zeroed block to get the
// bordered form.
void FillContactBlock(std::mt19937& random, Block& block, int b, double diagonal) {
    double r[9];
    for (double& v : r)
        v = Uniform(random, -1, 1);
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j) {
            // Row i of r times row j, so the sums form r times its transpose, which is symmetric
            // with no negative eigenvalue. Adding a positive diagonal then makes the coordinate
            // part positive definite, with eigenvalues of at least that diagonal.
            double sum = 0;
            for (int k = 0; k < 3; ++k)
                sum += r[i * 3 + k] * r[j * 3 + k];
            block[i * b + j] = 0.5 * sum + (i == j ? diagonal : 0.0);
        }
    for (int c = 3; c < b; ++c) {
        // length collects the squared length; the root is taken where the components are divided.
        double normal[3], length = 0;
        for (double& v : normal) {
            v = Uniform(random, -1, 1);
            length += v * v;
        }
        // The unit normal goes into column c and row c alike, which keeps the whole block
        // symmetric.
        for (int i = 0; i < 3; ++i) {
            block[i * b + c] = normal[i] / std::sqrt(length);
            block[c * b + i] = normal[i] / std::sqrt(length);
        }
    }
}

// Draws flags, blocks, right-hand sides and then couplings from one generator, so changing the
// order or number of draws changes the systems that follow under the same seed. The two diagonals
// set how strongly free and contact points outweigh their neighbours' couplings.
System RandomSystem(std::mt19937& random, int count, int b, const Pattern& pattern, bool withCouplings,
                    double freeDiagonal, double contactDiagonal) {
    System s;
    s.b = b;
    s.freeMesh.resize(count);
    // Zeroed blocks are needed below: free points get only diagonal entries, and FillContactBlock
    // leaves the multiplier corner alone.
    s.blocks.assign(count, Block{});
    s.rhs.assign(count, Rhs{});
    for (int i = 0; i < count; ++i) {
        s.freeMesh[i] = !pattern.contact(i, count, random);
        if (s.freeMesh[i]) {
            // The multiplier entries of a free point get a diagonal between 0.5 and 2, so the
            // dense matrix stays regular although no surface acts there. Each such multiplier is
            // then simply its right-hand side divided by that entry.
            for (int k = 0; k < b; ++k)
                s.blocks[i][k * b + k] =
                    k < 3 ? Uniform(random, freeDiagonal, freeDiagonal + 1.5) : Uniform(random, 0.5, 2);
        } else {
            FillContactBlock(random, s.blocks[i], b, contactDiagonal);
        }
        for (int k = 0; k < b; ++k)
            s.rhs[i][k] = Uniform(random, -1, 1);
    }
    if (withCouplings)
        for (int i = 0; i <= count; ++i)
            s.couplings.push_back(Uniform(random, -1, -0.3));
    return s;
}

// The dense row-major matrix of the system: blocks plus shift on the coordinate diagonal,
// couplings (−1 when not given) on the coordinates of neighbours.
Doubles Assemble(const System& s, double shift, const Doubles& couplings) {
    const int count = static_cast<int>(s.blocks.size());
    // With b = 4 and two mesh points n is 8, and the first entry of the second block lies at (4,
    // 4), index 4 * 8 + 4 = 36.
    const int n = count * s.b;
    Doubles a(static_cast<size_t>(n * n), 0.0);
    for (int p = 0; p < count; ++p) {
        for (int i = 0; i < s.b; ++i)
            for (int j = 0; j < s.b; ++j)
                a[(p * s.b + i) * n + p * s.b + j] =
                    s.blocks[p][i * s.b + j] + (i == j && i < 3 ? shift : 0.0);
        if (p > 0) {
            // Couplings count as given only when there are at least count + 1 of them. The first
            // and last lead to the segment's ends, which are not unknowns, so they do not appear
            // in the matrix.
            const double c = couplings.size() > static_cast<size_t>(count) ? couplings[p] : -1.0;
            // Only coordinates are linked between neighbours; the multipliers stay local to their
            // mesh point.
            for (int k = 0; k < 3; ++k) {
                a[(p * s.b + k) * n + (p - 1) * s.b + k] = c;
                a[((p - 1) * s.b + k) * n + p * s.b + k] = c;
            }
        }
    }
    return a;
}

// The dense solve by LU with complete pivoting.
Doubles DenseSolve(Doubles a, const std::vector<Rhs>& rhs, int b) {
    const int n = static_cast<int>(rhs.size()) * b;
    // Packs the first b entries of each right-hand side without gaps. The matrix is taken by value
    // because the factorization overwrites it.
    Doubles x(static_cast<size_t>(n));
    for (size_t p = 0; p < rhs.size(); ++p)
        for (int k = 0; k < b; ++k)
            x[p * b + k] = rhs[p][k];
    std::vector<int> rowPerm(static_cast<size_t>(n)), colPerm(static_cast<size_t>(n));
    // Full rank confirms that the random system has a unique solution to compare with. EXPECT is
    // used here because ASSERT cannot be used in a function that returns a value.
    const int rank =
        RUzod::LinAlg::LUFactorFullPivot(a.data(), n, n, rowPerm.data(), colPerm.data(), 1.0, 1e-14);
    EXPECT_EQ(rank, n);
    EXPECT_EQ(RUzod::LinAlg::LUSolveFullPivot(a.data(), n, n, x.data(), 1, rowPerm.data(), colPerm.data(),
                                              rank, 1e-12),
              0);
    return x;
}

// Largest difference of entry k < b of every mesh point for which take(point) holds, relative to
// the largest reference entry.
double RelativeError(const std::vector<Rhs>& x, const Doubles& reference, int b,
                     const std::function<bool(int point, int entry)>& take) {
    // Starting the scale at 1 makes the error absolute while the reference entries are small. A
    // difference of 2e-10 gives 2e-10 against a largest entry of 0.1, and 5e-11 against one of 4.
    double worst = 0, scale = 1;
    for (size_t p = 0; p < x.size(); ++p)
        for (int k = 0; k < b; ++k) {
            // The scale takes in the entries that take() leaves out of the comparison too.
            scale = std::max(scale, std::abs(reference[p * b + k]));
            if (take(static_cast<int>(p), k))
                worst = std::max(worst, std::abs(x[p][k] - reference[p * b + k]));
        }
    return worst / scale;
}

const auto kEverything = [](int, int) { return true; };

// Includes 2, the length that SolveBlockTridiagonal3 refuses while the general solver accepts it.
const int kCounts[] = {2, 3, 5, 8, 17, 40};

} // namespace

// Covers the general solver with and without couplings and with both values of natural. Either
// value is held to the same dense solution, so the flag must not change the result of these
// systems.
TEST(KivKinSPLineBandedTest, BlockTridiagonalMatchesTheDenseSolve) {
    std::mt19937 random(4101);
    for (int b = 3; b <= 5; ++b)
        for (int count : kCounts)
            for (const Pattern& pattern : Patterns())
                for (const bool withCouplings : {false, true})
                    for (const bool natural : {false, true}) {
                        SCOPED_TRACE(std::string(pattern.name) + " b=" + std::to_string(b) +
                                     " N=" + std::to_string(count) + (withCouplings ? " couplings" : "") +
                                     (natural ? " natural" : ""));
                        // Free diagonals of at least 2.5 and contact eigenvalues of at least 3
                        // exceed the two neighbours' couplings, which add up to at most 2 in size.
                        // This keeps the systems well conditioned, so the tight tolerance is
                        // reasonable.
                        System s = RandomSystem(random, count, b, pattern, withCouplings, 2.5, 3.0);
                        // The reference has to come before the solve, which replaces the
                        // right-hand sides with the solution.
                        const Doubles reference = DenseSolve(Assemble(s, 0.0, s.couplings), s.rhs, b);
                        const std::vector<Block> blocks = s.blocks;
                        ASSERT_TRUE(SolveBlockTridiagonal(s.freeMesh, Flat(s.blocks), Flat(s.rhs), b,
                                                          s.couplings, natural));
                        EXPECT_LT(RelativeError(s.rhs, reference, b, kEverything), 1e-10);
                        EXPECT_EQ(s.blocks, blocks) << "the blocks are only read";
                    }
}

TEST(KivKinSPLineBandedTest, StringSystemOfThreeByThreeBlocksMatchesTheDenseSolve) {
    std::mt19937 random(4102);
    for (int count : kCounts)
        for (const Pattern& pattern : Patterns()) {
            SCOPED_TRACE(std::string(pattern.name) + " N=" + std::to_string(count));
            // The blocks leave out the string's own 2 on the coordinate diagonal, which Assemble
            // adds as shift. Free points end up between 2.1 and 3.6 against couplings of −1 on
            // either side.
            System s = RandomSystem(random, count, 3, pattern, false, 0.1, 0.5);
            const Doubles reference = DenseSolve(Assemble(s, 2.0, {}), s.rhs, 3);
            if (count == 2) {
                EXPECT_FALSE(SolveBlockTridiagonal3(s.freeMesh, Flat(s.blocks), Flat(s.rhs)));
                continue;
            }
            ASSERT_TRUE(SolveBlockTridiagonal3(s.freeMesh, Flat(s.blocks), Flat(s.rhs)));
            EXPECT_LT(RelativeError(s.rhs, reference, 3, kEverything), 1e-10);
        }
}

TEST(KivKinSPLineBandedTest, DampedReducedSolveIsTheFullStringSystem) {
    std::mt19937 random(4103);
    for (int b = 3; b <= 5; ++b)
        for (int count : {1, 2, 7, 30})
            for (const Pattern& pattern : Patterns()) {
                SCOPED_TRACE(std::string(pattern.name) + " b=" + std::to_string(b) +
                             " N=" + std::to_string(count));
                // The small positive diagonal on free points is what makes this the damped case,
                // so the solve below passes no segment points and false for the undamped flag.
                System s = RandomSystem(random, count, b, pattern, false, 0.01, 0.5);
                const Doubles reference = DenseSolve(Assemble(s, 2.0, {}), s.rhs, b);
                ASSERT_TRUE(
                    SolveReducedBlockTridiagonal(s.freeMesh, Flat(s.blocks), Flat(s.rhs), b, {}, false, 0));
                EXPECT_LT(RelativeError(s.rhs, reference, b, kEverything), 1e-10);
            }
}

namespace {

// A segment's undamped system: free mesh points carry only the second differences of the
// positions (blocks without coordinate terms), contact points a surface block and any residual.
struct Segment {
    // The fixed ends. They are not unknowns, but they enter the residuals of the first and last
    // mesh points.
    Point start, end;
    std::vector<Point> pos;
    System system;
};

// Starts from a random system and then rewrites the free points, so the free diagonal of 0 passed
// here has no effect on the result. Contact points keep their random block and residual.
Segment RandomSegment(std::mt19937& random, int count, int b, const Pattern& pattern) {
    Segment g;
    g.system = RandomSystem(random, count, b, pattern, false, 0.0, 0.5);
    for (double& v : g.start)
        v = Uniform(random, -2, 2);
    for (double& v : g.end)
        v = Uniform(random, -2, 2);
    g.pos.resize(count);
    // All positions are drawn before any residual, since the residual of point i reads point i +
    // 1.
    for (Point& p : g.pos)
        for (double& v : p)
            v = Uniform(random, -2, 2);
    for (int i = 0; i < count; ++i) {
        if (!g.system.freeMesh[i])
            continue;
        for (int k = 0; k < 3; ++k) {
            g.system.blocks[i][k * b + k] = 0.0;
            // The neighbours of the first and last mesh points are the segment's ends; with a
            // single mesh point both ends are used.
            const double previous = i == 0 ? g.start[k] : g.pos[i - 1][k];
            const double next = i == count - 1 ? g.end[k] : g.pos[i + 1][k];
            // Solving for this residual moves a free point to the mean of its neighbours. With
            // neighbours held at 0 and 4 and the point at 1, the residual is 0 − 2 + 4 = 2, the
            // step is 2 / 2 = 1, and the point lands at 2.
            g.system.rhs[i][k] = previous - 2 * g.pos[i][k] + next;
        }
        // Ones on the diagonal and zeros on the right keep the dense matrix regular and make the
        // reference multipliers of free points 0.
        for (int k = 3; k < b; ++k) {
            g.system.blocks[i][k * b + k] = 1.0;
            g.system.rhs[i][k] = 0.0;
        }
    }
    return g;
}

// The pointers and the view lead into g's own storage, so g has to stay alive and its positions
// unresized through the solve.
SegmentPoints PointsOf(const Segment& g) {
    return {g.start.data(), g.end.data(), Flat(g.pos)};
}

} // namespace

TEST(KivKinSPLineBandedTest, UndampedReducedSolveIsTheFullStringSystem) {
    std::mt19937 random(4104);
    for (int b = 3; b <= 5; ++b)
        for (int count : {1, 2, 3, 9, 40})
            for (const Pattern& pattern : Patterns()) {
                SCOPED_TRACE(std::string(pattern.name) + " b=" + std::to_string(b) +
                             " N=" + std::to_string(count));
                Segment g = RandomSegment(random, count, b, pattern);
                System& s = g.system;
                // The reference exists although free blocks add nothing to the coordinates: 2 on
                // the diagonal with −1 between neighbours is already positive definite, and
                // contact blocks only strengthen it.
                const Doubles reference = DenseSolve(Assemble(s, 2.0, {}), s.rhs, b);
                ASSERT_TRUE(SolveReducedBlockTridiagonal(s.freeMesh, Flat(s.blocks), Flat(s.rhs), b,
                                                         PointsOf(g), true, 0));
                // The multipliers of free mesh points mean nothing and are not compared.
                EXPECT_LT(
                    RelativeError(s.rhs, reference, b, [&](int p, int k) { return k < 3 || !s.freeMesh[p]; }),
                    1e-10);
            }
}

// With no contact the exact answer is known, so no dense solve is needed: the mesh points must end
// evenly spaced on the straight line between the ends.
TEST(KivKinSPLineBandedTest, UndampedReducedSolveWithoutContactStraightensTheSegment) {
    std::mt19937 random(4105);
    for (int b = 3; b <= 5; ++b)
        for (int count : {1, 2, 6, 25}) {
            SCOPED_TRACE("b=" + std::to_string(b) + " N=" + std::to_string(count));
            Segment g = RandomSegment(random, count, b, Patterns()[0]);
            // Singular blocks: nothing is inverted.
            for (Block& block : g.system.blocks)
                block.fill(0.0);
            ASSERT_TRUE(SolveReducedBlockTridiagonal(g.system.freeMesh, Flat(g.system.blocks),
                                                     Flat(g.system.rhs), b, PointsOf(g), true, 0));
            for (int i = 0; i < count; ++i) {
                // The share of the way from start to end. For six mesh points the values run from
                // 1/7 to 6/7, and a single point gets 1/2, the midpoint.
                const double y = (i + 1.0) / (count + 1.0);
                // The solution is a step, not a position, so it is added to the old position
                // before comparing.
                for (int k = 0; k < 3; ++k)
                    EXPECT_NEAR(g.pos[i][k] + g.system.rhs[i][k], (1 - y) * g.start[k] + y * g.end[k], 1e-13);
            }
            // Exact zeros show that the solver left the blocks as they were given.
            for (const Block& block : g.system.blocks)
                EXPECT_TRUE(std::all_of(block.begin(), block.end(), [](double v) { return v == 0.0; }));
        }
}

TEST(KivKinSPLineBandedTest, SolversRefuseInconsistentSizesAndSingularBlocks) {
    std::mt19937 random(4106);
    // Contact everywhere: the elimination runs forwards and meets the first block unchanged.
    const Pattern& all = Patterns()[1];
    {
        System s = RandomSystem(random, 5, 4, all, false, 2.5, 3.0);
        // Kept to check, after the last refusal in this group, that none of them altered the
        // right-hand sides.
        const std::vector<Rhs> rhs = s.rhs;
        // Block sizes just outside the accepted range of 3 to 5.
        for (int b : {2, 6})
            EXPECT_FALSE(SolveBlockTridiagonal(s.freeMesh, Flat(s.blocks), Flat(s.rhs), b, {}, false)) << b;
        // Blocks for four of the five mesh points; the next call shortens the right-hand sides in
        // the same way, and the one after passes a single contact flag.
        EXPECT_FALSE(SolveBlockTridiagonal(s.freeMesh, Flat(s.blocks).first(4 * kBlockSize), Flat(s.rhs), 4,
                                           {}, false));
        EXPECT_FALSE(
            SolveBlockTridiagonal(s.freeMesh, Flat(s.blocks), Flat(s.rhs).first(4 * kRhsSize), 4, {}, false));
        EXPECT_FALSE(SolveBlockTridiagonal({false}, Flat(s.blocks), Flat(s.rhs), 4, {}, false));
        // Coordinates and multiplier of the first block are dependent (rows 1 and 2 are zero).
        s.blocks[0].fill(0.0);
        // Leaves the normal (1, 0, 0) as the only content of the block. With contact everywhere
        // this block is inverted first, so the failure shows at once.
        s.blocks[0][0 * 4 + 3] = s.blocks[0][3 * 4 + 0] = 1.0;
        EXPECT_FALSE(SolveBlockTridiagonal(s.freeMesh, Flat(s.blocks), Flat(s.rhs), 4, {}, false));
        EXPECT_EQ(s.rhs, rhs) << "a failed solve leaves the right-hand sides";
    }
    {
        // Two mesh points are solved by the general solver only.
        System s = RandomSystem(random, 2, 3, all, false, 2.5, 3.0);
        EXPECT_FALSE(SolveBlockTridiagonal3(s.freeMesh, Flat(s.blocks), Flat(s.rhs)));
        // The same system is accepted here, so the refusal above is due to its length and not to
        // its numbers.
        EXPECT_TRUE(SolveBlockTridiagonal(s.freeMesh, Flat(s.blocks), Flat(s.rhs), 3, {}, false));
    }
    {
        // The string system: 2I + D vanishes at the first mesh point.
        System s = RandomSystem(random, 6, 3, all, false, 0.1, 0.5);
        s.blocks[0] = Block{-2, 0, 0, 0, -2, 0, 0, 0, -2};
        EXPECT_FALSE(SolveBlockTridiagonal3(s.freeMesh, Flat(s.blocks), Flat(s.rhs)));
        System t = RandomSystem(random, 6, 3, all, false, 0.1, 0.5);
        // Five blocks remain for six flags and six right-hand sides.
        t.blocks.pop_back();
        EXPECT_FALSE(SolveBlockTridiagonal3(t.freeMesh, Flat(t.blocks), Flat(t.rhs)))
            << "one block per mesh point";
    }
    {
        // The reduced system of a segment in contact everywhere: the first block plus the
        // string's 2I vanishes.
        Segment g = RandomSegment(random, 7, 3, all);
        g.system.blocks[0] = Block{-2, 0, 0, 0, -2, 0, 0, 0, -2};
        EXPECT_FALSE(SolveReducedBlockTridiagonal(g.system.freeMesh, Flat(g.system.blocks),
                                                  Flat(g.system.rhs), 3, PointsOf(g), true, 0));
    }
}

// a holds the entries below the diagonal, b the diagonal, c those above it, and d the right-hand
// side, which becomes the solution. a[0] and the last c get random values but are left out of the
// dense matrix, so agreement also shows that they have no influence.
TEST(KivKinSPLineBandedTest, ScalarTridiagonalMatchesTheDenseSolve) {
    std::mt19937 random(4107);
    for (int count : {3, 4, 12, 40}) {
        Doubles a(count), b(count), c(count), d(count);
        std::vector<Rhs> rhs(count);
        Doubles dense(static_cast<size_t>(count * count), 0.0);
        for (int i = 0; i < count; ++i) {
            a[i] = Uniform(random, -1, 1);
            c[i] = Uniform(random, -1, 1);
            // At least 2.5 against neighbours that add up to at most 2 in size, so elimination
            // without pivoting stays stable.
            b[i] = Uniform(random, 2.5, 3.5);
            d[i] = rhs[i][0] = Uniform(random, -1, 1);
            dense[i * count + i] = b[i];
            if (i > 0)
                dense[i * count + i - 1] = a[i];
            if (i + 1 < count)
                dense[i * count + i + 1] = c[i];
        }
        // With b = 1 only entry 0 of each right-hand side is read, the one filled in the loop.
        const Doubles reference = DenseSolve(dense, rhs, 1);
        ASSERT_TRUE(SolveTridiagonal(a, b, c, d));
        for (int i = 0; i < count; ++i)
            EXPECT_NEAR(d[i], reference[i], 1e-12);
    }
    // Three refusals follow: fewer than three unknowns, four right-hand sides for three unknowns,
    // and a first row that is entirely zero, because both its diagonal and the entry above are 0.
    Doubles two{1, 1};
    EXPECT_FALSE(SolveTridiagonal(two, two, two, two));
    Doubles three{0, 2, 1}, four{1, 2, 3, 4};
    EXPECT_FALSE(SolveTridiagonal(three, three, three, four));
    Doubles zeroPivot{0, 0, 1};
    EXPECT_FALSE(SolveTridiagonal(three, zeroPivot, three, three));
}

namespace {

// The n × n part of a row-stride-5 array.
Doubles Packed(const double* block, int n) {
    // For n = 3, entry (1, 2) moves from index 1 * 5 + 2 = 7 to index 1 * 3 + 2 = 5.
    Doubles a(static_cast<size_t>(n * n));
    for (int i = 0; i < n; ++i)
        for (int j = 0; j < n; ++j)
            a[i * n + j] = block[i * 5 + j];
    return a;
}

double LapackDeterminant(Doubles a, int n) {
    std::vector<lapack_int> pivots(static_cast<size_t>(n));
    EXPECT_EQ(LAPACKE_dgetrf(LAPACK_ROW_MAJOR, n, n, a.data(), n, pivots.data()), 0);
    double det = 1;
    // The determinant is the product of the factor's diagonal, with one sign change per row
    // exchange. LAPACK counts pivots from 1, so pivots[i] == i + 1 means that row i stayed in
    // place. For {0, 1, 1, 0} the pivots are 2 and 2: only the first flips the sign, which gives
    // −1.
    for (int i = 0; i < n; ++i)
        det *= pivots[i] != i + 1 ? -a[i * n + i] : a[i * n + i];
    return det;
}

Doubles LapackInverse(Doubles a, int n) {
    std::vector<lapack_int> pivots(static_cast<size_t>(n));
    EXPECT_EQ(LAPACKE_dgetrf(LAPACK_ROW_MAJOR, n, n, a.data(), n, pivots.data()), 0);
    // dgetri needs the factors and pivots left by dgetrf and overwrites the factors with the
    // inverse.
    EXPECT_EQ(LAPACKE_dgetri(LAPACK_ROW_MAJOR, n, a.data(), n, pivots.data()), 0);
    return a;
}

void ExpectNearValues(const Doubles& actual, const Doubles& expected, double tolerance) {
    // Stops before the loop on a size mismatch, which would otherwise read past the end. It leaves
    // only this helper; the calling test goes on.
    ASSERT_EQ(actual.size(), expected.size());
    for (size_t k = 0; k < actual.size(); ++k)
        EXPECT_NEAR(actual[k], expected[k], tolerance) << "entry " << k;
}

} // namespace

TEST(KivKinSPLineBandedTest, DeterminantAndCofactorInverseMatchLapack) {
    std::mt19937 random(4108);
    for (int n = 1; n <= 5; ++n)
        for (int trial = 0; trial < 5; ++trial) {
            SCOPED_TRACE("n=" + std::to_string(n));
            double block[25];
            for (double& v : block)
                v = Uniform(random, -2, 2);
            // Copied first, because InvertByCofactors replaces the block with its inverse at the
            // same stride of 5.
            const Doubles a = Packed(block, n);
            EXPECT_NEAR(Determinant(block, n), LapackDeterminant(a, n), 1e-12);
            ASSERT_TRUE(InvertByCofactors(block, n));
            ExpectNearValues(Packed(block, n), LapackInverse(a, n), 1e-9);
        }
    double block[25] = {4.0};
    EXPECT_EQ(Determinant(block, 1), 4.0);
    // Size 0 is defined to give 0, not the 1 of an empty product.
    EXPECT_EQ(Determinant(block, 0), 0.0);
    // Integer entries with two equal rows: the determinant is exactly 0.
    for (int n = 2; n <= 5; ++n) {
        double singular[25];
        // Small whole numbers: k = 0 to 4 gives −2, 0, 2, −1, 1. Their products and sums are exact
        // in doubles, so the determinant can be compared with 0.0 without a tolerance.
        for (int k = 0; k < 25; ++k)
            singular[k] = (k * 7) % 5 - 2;
        for (int j = 0; j < 5; ++j)
            singular[5 + j] = singular[j];
        // Copies all 25 entries, so the check after the refusal also covers those outside the n ×
        // n part.
        const Doubles before(singular, singular + 25);
        EXPECT_EQ(Determinant(singular, n), 0.0);
        EXPECT_FALSE(InvertByCofactors(singular, n));
        EXPECT_EQ(Doubles(singular, singular + 25), before);
    }
}

TEST(KivKinSPLineBandedTest, SmallInversesMatchLapack) {
    std::mt19937 random(4109);
    struct Case {
        const char* name;
        int n;
        // Inverts in place and returns false when it refuses. The matrix is packed with stride n
        // here, unlike the stride of 5 that InvertByCofactors uses.
        bool (*invert)(double*);
        bool symmetric;
    };
    const Case cases[] = {{"Invert3", 3, Invert3, false},
                          {"InvertSym3", 3, InvertSym3, true},
                          {"Invert4", 4, Invert4, false},
                          {"Invert5", 5, Invert5, false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        for (int trial = 0; trial < 5; ++trial) {
            Doubles a(static_cast<size_t>(c.n * c.n));
            // Rows are filled from the top, so for the symmetric case the mirrored entry above the
            // diagonal is already there when j < i copies it.
            for (int i = 0; i < c.n; ++i)
                for (int j = 0; j < c.n; ++j)
                    a[i * c.n + j] = c.symmetric && j < i ? a[j * c.n + i] : Uniform(random, -2, 2);
            Doubles inverse = a;
            ASSERT_TRUE(c.invert(inverse.data()));
            ExpectNearValues(inverse, LapackInverse(a, c.n), 1e-9);
        }
        Doubles identity(static_cast<size_t>(c.n * c.n), 0.0);
        for (int i = 0; i < c.n; ++i)
            identity[i * c.n + i] = 1.0;
        Doubles inverse = identity;
        ASSERT_TRUE(c.invert(inverse.data()));
        // Exact equality is meant: inverting the identity involves no rounding, and a zero with a
        // negative sign still compares equal to 0.0.
        EXPECT_EQ(inverse, identity);
        // A zero row: refused, unchanged.
        Doubles singular = identity;
        // Clearing the last diagonal entry empties the last row, so a solver that works from the
        // top meets the singularity only at the end and must still leave its input unchanged.
        singular[(c.n - 1) * c.n + c.n - 1] = 0.0;
        const Doubles before = singular;
        EXPECT_FALSE(c.invert(singular.data()));
        EXPECT_EQ(singular, before);
    }
}
