/*
 * Builds the stiffness matrix H of a spring grid and its full inverse. The constructor derives the
 * spring weights, fills the spring tables and calls the line or the sheet builder. Each builder
 * passes a function from grid position to springs; AssembleStiffness turns it into a
 * compressed-column matrix over all three coordinates, and InvertStiffness factorises that and
 * solves against the identity. Two neighbouring points must report the same spring between them,
 * because each column is written from its own point's view and H has to be symmetric.
 */
#include "RUzod/SPSheetPos.h"

#include "RUzod/CHOLMODFactorObject.h"
#include "RUzod/ErrorValues.h"
#include "RUzod/Matrix.h"

#include <cholmod.h>

#include <cstdio>
#include <vector>

namespace RUzod {

namespace {

// The springs that join one point to its neighbours and to the string's ends: the spring to
// the point before along the string, to the previous and the next string, to the point after,
// and the diagonal (the sum of every spring at the point, end springs included).
struct PointSprings {
    double before = 0.0;
    double previous = 0.0;
    double next = 0.0;
    double after = 0.0;
    double diagonal = 0.0;
};

} // namespace

SPSheetPos::SPSheetPos(std::uint64_t a, std::uint64_t b, double kLong, double kLat, std::uint64_t k, int kind,
                       const double* longRatios, const double* latRatios)
    : SPSheetBase(kind, true), stiffnessLat(kLat), stiffnessLong(kLong), pointCount(a * b), axialCount(a),
      lateralCount(b), surfaceCount(k) {
    ComputeWeights();
    const int rowsA = LinAlg::CheckedSize(a);
    const int colsB = LinAlg::CheckedSize(b);
    latSprings.SetSize(rowsA, colsB > 0 ? colsB - 1 : 0, latWeight);
    longSprings.SetSize(rowsA + 1, colsB, longWeight);
    // Lateral ratios add to the uniform weight, while the longitudinal ones below multiply it: a
    // lateral ratio of 0 keeps latWeight, a longitudinal 0 removes the spring. With b = 4 and
    // stiffnessLong = 2, a lateral ratio of 0.5 adds 0.5 · 8 = 4.
    if (latRatios) {
        const double add = static_cast<double>(b) * stiffnessLong;
        for (int i = 0; i < latSprings.nRow; ++i)
            for (int j = 0; j < latSprings.nCol; ++j)
                latSprings(i, j) += latRatios[i * latSprings.nCol + j] * add;
    }
    if (longRatios) {
        for (int i = 0; i < longSprings.nRow; ++i)
            for (int j = 0; j < longSprings.nCol; ++j)
                longSprings(i, j) *= longRatios[i * longSprings.nCol + j];
    }
    const int n = LinAlg::CheckedSize(3 * pointCount);
    linearTerm->SetSize(n, 1, 0.0);
    solution->SetSize(n, 1, 0.0);
    // During construction these virtual calls reach this class's builders, even if a derived class
    // overrides them.
    if (b < 2)
        BuildLineStiffness();
    else
        BuildSheetStiffness();
}

SPSheetPos::~SPSheetPos() = default;

// For a = 4, b = 5, stiffnessLat = 6 and stiffnessLong = 2, latWeight is 5 · 6 / 6 = 5 and
// longWeight is 5 · 2 / 5 = 2.
void SPSheetPos::ComputeWeights() {
    const double a = static_cast<double>(axialCount);
    const double b = static_cast<double>(lateralCount);
    latWeight = b * stiffnessLat / (a + 2.0);
    longWeight = (a + 1.0) * stiffnessLong / b;
}

template <class Springs> void SPSheetPos::AssembleStiffness(const Springs& springs, bool line) {
    const std::uint64_t a = axialCount;
    const std::uint64_t b = lateralCount;
    const std::uint64_t nPoints = pointCount;
    const int n = LinAlg::CheckedSize(3 * nPoints);
    std::vector<int> colPtr{0};
    std::vector<int> rowIdx;
    std::vector<double> values;
    colPtr.reserve(static_cast<std::size_t>(n) + 1);
    // A column has at most five entries, the diagonal and four neighbours, which makes 15 per
    // point over the three coordinates.
    rowIdx.reserve(15 * nPoints);
    values.reserve(15 * nPoints);
    const auto add = [&](std::uint64_t row, double value) {
        rowIdx.push_back(static_cast<int>(row));
        values.push_back(value);
    };
    for (std::uint64_t v = 0; v < static_cast<std::uint64_t>(n); ++v) {
        // Strips the coordinate block from the variable: with a = 3 and b = 2, variable 9 gives i
        // = 4 % 3 = 1 and j = 1, which is point 3 in the second block of 6.
        const std::uint64_t i = (v / b) % a;
        const std::uint64_t j = v % b;
        const PointSprings s = springs(i, j);
        // Entries are added in ascending row order. The neighbour tests keep the unsigned v − b
        // from wrapping and the entries inside their coordinate block. A spring to the origin or
        // insertion shows only in the diagonal, as its far end is no variable.
        if (i > 0)
            add(v - b, -s.before);
        if (j > 0)
            add(v - 1, -s.previous);
        add(v, s.diagonal);
        if (j + 1 < b)
            add(v + 1, -s.next);
        if (i + 1 < a)
            add(v + b, -s.after);
        colPtr.push_back(static_cast<int>(rowIdx.size()));
    }
    stiffness = std::make_unique<LinAlg::MatrixCCS<double>>(n, n, LinAlg::CheckedSize(values.size()),
                                                            colPtr.data(), rowIdx.data(), values.data());
    InvertStiffness(line);
}

void SPSheetPos::InvertStiffness(bool line) {
    const int n = stiffness->nCol;
    stiffnessInverse = std::make_unique<LinAlg::MatrixFC<double>>(n, n, 0.0);
    for (int i = 0; i < n; ++i)
        (*stiffnessInverse)(i, i) = 1.0;
    if (n == 0)
        return;
    // The conditioning test is written negated so that a NaN estimate fails it too. Its throw
    // lands in the handler below, like those of the factorisation and the solve, and leaves as the
    // one position stiffness error.
    try {
        CHOLMOD::FactorObject factor(*stiffness);
        factor.Factorize(*stiffness);
        // A part of the grid held by no spring to anything fixed makes H singular; in rounding
        // its pivots may come out tiny and positive instead of zero.
        if (!(cholmod_rcond(factor.cholFactor, factor.cholCommon) > 1e-13))
            throw t_ErrVal(CHOLMOD::ERR_SINGULAR);
        factor.Solve(*stiffnessInverse, 0);
    } catch (const t_ErrVal& e) {
        std::fprintf(stderr,
                     line ? "singular matrix in calculation of 1D stiffness matrix: %s\n"
                          : "Singular matrix in calculation of 2D stiffness matrix: %s\n",
                     e.what());
        throw t_ErrVal(ERR_SP_POSITION_STIFFNESS);
    }
}

void SPSheetPos::BuildLineStiffness() {
    // A string of 4 points gets springs of 5 and diagonal entries of 10.
    const double w = static_cast<double>(pointCount + 1) * 1.0;
    AssembleStiffness(
        [w](std::uint64_t, std::uint64_t) {
            return PointSprings{w, 0.0, 0.0, w, 2.0 * w};
        },
        true);
}

void SPSheetPos::BuildUniformSheetStiffness() {
    ComputeWeights();
    const std::uint64_t b = lateralCount;
    AssembleStiffness(
        [this, b](std::uint64_t, std::uint64_t j) {
            // Edge strings are given both lateral springs as well, since the assembly skips absent
            // neighbours; only the diagonal must leave them out. With longWeight 2, latWeight 1
            // and three strings, it is 5 on the outer strings and 6 on the middle one.
            PointSprings s{longWeight, latWeight, latWeight, longWeight, 2.0 * longWeight};
            s.diagonal += (j > 0 ? latWeight : 0.0) + (j + 1 < b ? latWeight : 0.0);
            return s;
        },
        false);
}

void SPSheetPos::BuildSheetStiffnessWithLinks(const std::int64_t* first, const std::int64_t* second,
                                              const double* factor, std::int64_t count) {
    ComputeWeights();
    const std::uint64_t b = lateralCount;
    const std::uint64_t nPoints = pointCount;
    // Per point: the factor sums of the longitudinal spring ending at the point (from the
    // point before) and of the lateral spring to the next string, with a flag for
    // longitudinal springs that some link names. A link given with the later point first
    // names the same spring.
    std::vector<double> alongSum(nPoints + b, 0.0);
    std::vector<char> alongLinked(nPoints + b, 0);
    std::vector<double> acrossSum(nPoints, 0.0);
    // Factors of several links on one spring add up. Links that reach outside the grid or join
    // points that are not neighbours have no effect.
    for (std::int64_t k = 0; k < count; ++k) {
        std::int64_t lo = first[k];
        std::int64_t hi = second[k];
        if (lo > hi)
            std::swap(lo, hi);
        if (lo < 0 || hi >= static_cast<std::int64_t>(nPoints))
            continue;
        const auto l = static_cast<std::uint64_t>(lo);
        const auto h = static_cast<std::uint64_t>(hi);
        // The gap b is tested first, so with a single string a gap of 1 counts as longitudinal. A
        // gap of 1 is lateral only within one row: for b = 3, points 2 and 3 are rejected because
        // 2 % 3 + 1 = 3.
        if (h - l == b) {
            alongSum[h] += factor[k];
            alongLinked[h] = 1;
        } else if (h - l == 1 && l % b + 1 < b) {
            acrossSum[l] += factor[k];
        }
    }
    const double latAdd = static_cast<double>(b) * stiffnessLong;
    AssembleStiffness(
        [&, b](std::uint64_t i, std::uint64_t j) {
            const std::uint64_t p = i * b + j;
            // The flag tells a spring without links, factor 1, from one whose factors sum to 0.
            // Springs to the origin and insertion keep 1, as no link can name them. Slot p + b is
            // also what the next point reads as its own incoming spring, which keeps H symmetric.
            const double u = alongLinked[p] ? alongSum[p] : 1.0;
            const double t = (p + b < nPoints && alongLinked[p + b]) ? alongSum[p + b] : 1.0;
            const double s = j > 0 ? acrossSum[p - 1] : 0.0;
            const double w = j + 1 < b ? acrossSum[p] : 0.0;
            PointSprings sp{u * longWeight, latWeight + latAdd * s, latWeight + latAdd * w, t * longWeight,
                            longWeight * (u + t)};
            if (j > 0)
                sp.diagonal += sp.previous;
            if (j + 1 < b)
                sp.diagonal += sp.next;
            return sp;
        },
        false);
}

void SPSheetPos::BuildSheetStiffness() {
    const std::uint64_t b = lateralCount;
    AssembleStiffness(
        [this, b](std::uint64_t i, std::uint64_t j) {
            const int r = static_cast<int>(i);
            const int c = static_cast<int>(j);
            PointSprings s;
            // The table has a + 1 rows, so r + 1 is valid at the last point too; the lateral table
            // has only b − 1 columns and needs the tests below.
            s.before = longSprings(r, c);
            s.after = longSprings(r + 1, c);
            s.diagonal = s.before + s.after;
            if (j > 0) {
                s.previous = latSprings(r, c - 1);
                s.diagonal += s.previous;
            }
            if (j + 1 < b) {
                s.next = latSprings(r, c);
                s.diagonal += s.next;
            }
            return s;
        },
        false);
}

} // namespace RUzod
