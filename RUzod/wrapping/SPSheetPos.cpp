/*
 * Sets up the quadratic problem that places the points of a sheet or a single string: a constant
 * sparse H from the springs, a linear term from the fixed ends, and inequality rows from contacts,
 * distances and dense rows. The Add methods collect rows in separate lists, and Assemble joins
 * them into one matrix in a fixed order that the later status and flag queries rely on. The spring
 * builders differ only in the springs they supply; one shared routine turns these into H and
 * inverts it. Check rows stay out of the matrix and are only compared with the finished solution.
 */
#include "RUzod/wrapping/SPSheetPos.h"

#include "RUzod/ErrorValues.h"
#include "RUzod/linalg/Matrix.h"
#include "RUzod/sparse/CHOLMODFactorObject.h"

#include <cholmod.h>

#include <cmath>
#include <cstdio>
#include <vector>

namespace RUzod {

namespace {

// The springs that join one point to its neighbours and to the string's ends: the spring to
// the point before along the string, to the previous and the next string, to the point after,
// and the diagonal (the sum of every spring at the point, end springs included).
struct PointSprings {
    // The four neighbour values are positive spring constants; AssembleStiffness negates them for
    // the off-diagonal entries. The builder fills the diagonal itself, because springs to the
    // fixed ends count there yet have no entry of their own.
    double before = 0.0;
    double previous = 0.0;
    double next = 0.0;
    double after = 0.0;
    double diagonal = 0.0;
};

} // namespace

// Both tables start at the uniform weights and are then adjusted. Lateral ratios add to the weight
// while longitudinal ratios multiply it, so a ratio of zero leaves a lateral spring at latWeight
// but removes a longitudinal one. Virtual methods called from here run in this class's own
// version, whatever class is being constructed.
SPSheetPos::SPSheetPos(std::uint64_t a, std::uint64_t b, double kLong, double kLat, std::uint64_t k, int kind,
                       const double* longRatios, const double* latRatios)
    : SPSheetBase(kind, true), stiffnessLat(kLat), stiffnessLong(kLong), pointCount(a * b), axialCount(a),
      lateralCount(b), surfaceCount(k) {
    // Has to come before the tables are sized, since SetSize fills them with these weights.
    ComputeWeights();
    const int rowsA = LinAlg::CheckedSize(a);
    const int colsB = LinAlg::CheckedSize(b);
    latSprings.SetSize(rowsA, colsB > 0 ? colsB - 1 : 0, latWeight);
    longSprings.SetSize(rowsA + 1, colsB, longWeight);
    if (latRatios) {
        // With b = 3, stiffnessLong = 2 and a ratio of 0.5, a lateral spring gains 0.5 · 3 · 2 =
        // 3.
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
    scanEqColumns = false;
    scanOnSolve = false;
    linearTerm->SetSize(n, 1, 0.0);
    solution->SetSize(n, 1, 0.0);
    eqRowsDense->SetSize(0, n);
    Reset(pointCount * surfaceCount);
    if (b < 2)
        BuildLineStiffness();
    else
        BuildSheetStiffness();
}

// Leaves the weights at 0, the spring tables empty and H unbuilt, so a derived class has to supply
// them before anything reads them.
SPSheetPos::SPSheetPos(std::uint64_t nPoints, int kind)
    : SPSheetBase(kind, true), pointCount(nPoints), axialCount(nPoints), lateralCount(1) {
    const int n = LinAlg::CheckedSize(3 * pointCount);
    scanEqColumns = false;
    scanOnSolve = false;
    linearTerm->SetSize(n, 1, 0.0);
    solution->SetSize(n, 1, 0.0);
    eqRowsDense->SetSize(0, n);
}

SPSheetPos::~SPSheetPos() = default;

// For a = 4, b = 3, stiffnessLat = 2 and stiffnessLong = 1 this gives latWeight = 3 · 2 / 6 = 1
// and longWeight = 5 · 1 / 3 ≈ 1.67.
void SPSheetPos::ComputeWeights() {
    const double a = static_cast<double>(axialCount);
    const double b = static_cast<double>(lateralCount);
    latWeight = b * stiffnessLat / (a + 2.0);
    longWeight = (a + 1.0) * stiffnessLong / b;
}

// Builds H one column per variable. The coordinates do not couple, so H consists of three equal N
// x N blocks. The functor must return the same value for a spring from both of its end points, or
// H loses the symmetry that the Cholesky factor depends on.
template <class Springs> void SPSheetPos::AssembleStiffness(const Springs& springs, bool line) {
    const std::uint64_t a = axialCount;
    const std::uint64_t b = lateralCount;
    const std::uint64_t nPoints = pointCount;
    const int n = LinAlg::CheckedSize(3 * nPoints);
    std::vector<int> colPtr{0};
    std::vector<int> rowIdx;
    std::vector<double> values;
    colPtr.reserve(static_cast<std::size_t>(n) + 1);
    // A column has at most five entries, so 5 · 3N = 15N avoids any regrowth.
    rowIdx.reserve(15 * nPoints);
    values.reserve(15 * nPoints);
    const auto add = [&](std::uint64_t row, double value) {
        rowIdx.push_back(static_cast<int>(row));
        values.push_back(value);
    };
    for (std::uint64_t v = 0; v < static_cast<std::uint64_t>(n); ++v) {
        // v is c·N + i·b + j for coordinate c, so v / b is c·a + i and the remainder by a drops
        // the coordinate. With a = 3 and b = 2, v = 9 gives 9 / 2 = 4, i = 4 % 3 = 1 and j = 1:
        // point 3, second coordinate.
        const std::uint64_t i = (v / b) % a;
        const std::uint64_t j = v % b;
        const PointSprings s = springs(i, j);
        // Entries go in by ascending row (v − b, v − 1, v, v + 1, v + b), which keeps each column
        // sorted. The guards leave out springs to the origin and insertion, which are not
        // variables: their stiffness shows only on the diagonal, and their pull comes in through
        // AddEndPoints.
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

// Solves H·X = I, with X entering as the identity and overwritten by the solution. The condition
// test is written as a negated "greater than", so an estimate that is not a number also counts as
// singular.
void InvertSpringStiffness(const LinAlg::MatrixCCS<double>& h, LinAlg::MatrixFC<double>& inverse) {
    const int n = h.nCol;
    inverse.SetSize(n, n, 0.0);
    for (int i = 0; i < n; ++i)
        inverse(i, i) = 1.0;
    // An empty grid ends here, before a 0 x 0 matrix reaches the factorisation.
    if (n == 0)
        return;
    CHOLMOD::FactorObject factor(h);
    factor.Factorize(h);
    // A part of the grid held by no spring to anything fixed makes H singular; in rounding
    // its pivots may come out tiny and positive instead of zero.
    if (!(cholmod_rcond(factor.cholFactor, factor.cholCommon) > 1e-13))
        throw t_ErrVal(CHOLMOD::ERR_SINGULAR);
    factor.Solve(inverse, 0);
}

// Starts from an empty inverse, which InvertSpringStiffness sizes itself. Any t_ErrVal raised on
// the way, not just the singular one, is printed and replaced by the position solver's own code.
void SPSheetPos::InvertStiffness(bool line) {
    stiffnessInverse = std::make_unique<LinAlg::MatrixFC<double>>(0, 0);
    try {
        InvertSpringStiffness(*stiffness, *stiffnessInverse);
    } catch (const t_ErrVal& e) {
        std::fprintf(stderr,
                     line ? "singular matrix in calculation of 1D stiffness matrix: %s\n"
                          : "Singular matrix in calculation of 2D stiffness matrix: %s\n",
                     e.what());
        throw t_ErrVal(ERR_SP_POSITION_STIFFNESS);
    }
}

// With N = 4 each spring is 5, so H has 10 on the diagonal and −5 beside it. The first and last
// points keep the full 10, since their outer springs lead to the fixed ends.
void SPSheetPos::BuildLineStiffness() {
    const double w = static_cast<double>(pointCount + 1) * 1.0;
    AssembleStiffness(
        [w](std::uint64_t, std::uint64_t) {
            return PointSprings{w, 0.0, 0.0, w, 2.0 * w};
        },
        true);
}

// Computes the weights anew because the stiffness fields are public and may have changed since
// construction. The spring tables are neither read nor updated.
void SPSheetPos::BuildUniformSheetStiffness() {
    ComputeWeights();
    const std::uint64_t b = lateralCount;
    AssembleStiffness(
        [this, b](std::uint64_t, std::uint64_t j) {
            PointSprings s{longWeight, latWeight, latWeight, longWeight, 2.0 * longWeight};
            // An inner string gets both lateral springs on its diagonal, 2·longWeight +
            // 2·latWeight, and a string at the edge only one.
            s.diagonal += (j > 0 ? latWeight : 0.0) + (j + 1 < b ? latWeight : 0.0);
            return s;
        },
        false);
}

// Sums the factors per spring first and assembles afterwards, so several links naming one spring
// add up. Both end points of a spring read the same sum, which keeps H symmetric.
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
    // Separates a spring whose factors sum to 0, which vanishes, from one that no link names,
    // which keeps factor 1.
    std::vector<char> alongLinked(nPoints + b, 0);
    std::vector<double> acrossSum(nPoints, 0.0);
    for (std::int64_t k = 0; k < count; ++k) {
        std::int64_t lo = first[k];
        std::int64_t hi = second[k];
        if (lo > hi)
            std::swap(lo, hi);
        // A link reaching outside the grid is skipped without an error.
        if (lo < 0 || hi >= static_cast<std::int64_t>(nPoints))
            continue;
        const auto l = static_cast<std::uint64_t>(lo);
        const auto h = static_cast<std::uint64_t>(hi);
        // An index distance of b is a step along a string; a distance of 1 is a step across only
        // within the same axial position. With b = 3, points 2 and 3 have adjacent indices but lie
        // at different axial positions, so that link is ignored. With b = 1 both distances
        // coincide and the link counts as longitudinal.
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
            // End springs keep factor 1: links join two grid points, so no flag is set below index
            // b, and the bounds test covers the springs after the last points.
            const double u = alongLinked[p] ? alongSum[p] : 1.0;
            const double t = (p + b < nPoints && alongLinked[p + b]) ? alongSum[p + b] : 1.0;
            const double s = j > 0 ? acrossSum[p - 1] : 0.0;
            const double w = j + 1 < b ? acrossSum[p] : 0.0;
            PointSprings sp{u * longWeight, latWeight + latAdd * s, latWeight + latAdd * w, t * longWeight,
                            longWeight * (u + t)};
            // The lateral values are filled in even where no neighbour exists, so they join the
            // diagonal only after this test.
            if (j > 0)
                sp.diagonal += sp.previous;
            if (j + 1 < b)
                sp.diagonal += sp.next;
            return sp;
        },
        false);
}

// The ratios given to the constructor take effect here, through the tables. Entry (r + 1, c) is
// the spring after point (r, c) and also the one before point (r + 1, c), so both columns of H
// agree.
void SPSheetPos::BuildSheetStiffness() {
    const std::uint64_t b = lateralCount;
    AssembleStiffness(
        [this, b](std::uint64_t i, std::uint64_t j) {
            const int r = static_cast<int>(i);
            const int c = static_cast<int>(j);
            PointSprings s;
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

// The leading 0 has to stay: Add reads the last start, and row k spans starts[k] to starts[k + 1].
void SPSheetPos::RowList::Clear() {
    values.clear();
    indices.clear();
    starts.assign(1, 0);
    rhs.clear();
}

// The inputs must not point into this same list, since inserting may move its storage.
void SPSheetPos::RowList::Add(const int* idx, const double* val, int count, double r) {
    indices.insert(indices.end(), idx, idx + count);
    values.insert(values.end(), val, val + count);
    starts.push_back(starts.back() + count);
    rhs.push_back(r);
}

// Has to precede each round of Add calls, because the lists and the linear term only accumulate.
// H, its inverse and the last solution are kept.
void SPSheetPos::Reset(std::uint64_t capacity) {
    const int n = LinAlg::CheckedSize(3 * pointCount);
    const int cap = LinAlg::CheckedSize(capacity);
    eqRowCount = rowCount = activeRowCount = nearRowCount = 0;
    distanceCount = contactCount = checkCount = 0;
    activeVariable.SetSize(n, 1, 0);
    activeCount = 0;
    for (RowList* list : {&contacts, &checks, &distances, &linears, &equalities})
        list->Clear();
    contactPair.clear();
    checkPair.clear();
    ineqRowsT = std::make_unique<LinAlg::MatrixCCS<double>>(n, 0, 0);
    ineqRows = std::make_unique<LinAlg::MatrixCCS<double>>(0, n, 0);
    // These sizes are provisional; Assemble sets them again from the rows actually collected.
    ineqRhs->SetSize(cap, 1, 0.0);
    checkRhs.SetSize(cap, 1, 0.0);
    rowStatus.SetSize(cap, 1, 0);
    penetrationFlags.SetSize(penetrationFlags.nRow, 1, 0);
    linearTerm->SetSize(n, 1, 0.0);
    eqRowsT = std::make_unique<LinAlg::MatrixCCS<double>>(n, 0, 0);
    eqRows = std::make_unique<LinAlg::MatrixCCS<double>>(0, n, 0);
    eqRowsDense->SetSize(0, n);
    eqRhs->SetSize(0, 1);
}

// Point 4 of a grid with N = 6 gets the variables 3, 9 and 15. Zero components of the normal are
// stored too, so a row has exactly three entries, which GetContactRow counts on.
void SPSheetPos::AddPointRow(RowList& list, std::int64_t point, const double normal[3], double rhs) {
    const int q = static_cast<int>(point - 1);
    const int nPoints = static_cast<int>(pointCount);
    const int idx[3] = {q, q + nPoints, q + 2 * nPoints};
    list.Add(idx, normal, 3, rhs);
}

// contactPair grows in step with the contact rows, and contacts come first in A, so row r of A
// belongs to contactPair[r].
void SPSheetPos::AddContact(std::int64_t pair, std::int64_t point, const double normal[3], double rhs) {
    AddPointRow(contacts, point, normal, rhs);
    contactPair.push_back(pair);
    ++contactCount;
    for (int c = 0; c < 3; ++c)
        MarkActive(static_cast<std::uint64_t>(point - 1) + c * pointCount);
}

// Marks no variables active, since a check row does not enter A.
void SPSheetPos::AddCheckRow(std::int64_t pair, std::int64_t point, const double normal[3], double rhs) {
    AddPointRow(checks, point, normal, rhs);
    checkPair.push_back(pair);
    ++checkCount;
}

// Activates all three coordinates of both points, whether or not the row has an entry for each.
// The points count from 0 here, unlike in AddContact.
void SPSheetPos::AddDistanceConstraint(const std::int64_t* indices, const double* values, std::int64_t count,
                                       double rhs, std::int64_t pointA, std::int64_t pointB) {
    std::vector<int> idx(indices, indices + count);
    distances.Add(idx.data(), values, static_cast<int>(count), rhs);
    ++distanceCount;
    for (const std::int64_t p : {pointA, pointB})
        for (int c = 0; c < 3; ++c)
            MarkActive(static_cast<std::uint64_t>(p) + c * pointCount);
}

// Appends to the output vectors without clearing them, so callers pass empty ones.
void SPSheetPos::SparseEntries(const double* row, int n, std::vector<int>& indices,
                               std::vector<double>& values) {
    for (int v = 0; v < n; ++v)
        if (std::abs(row[v]) > 1e-16) {
            indices.push_back(v);
            values.push_back(row[v]);
        }
}

// An equality row still activates its variables, although Assemble does not copy it.
void SPSheetPos::AddLinearConstraint(const double* row, double rhs, bool equality) {
    const int n = static_cast<int>(3 * pointCount);
    std::vector<int> idx;
    std::vector<double> val;
    SparseEntries(row, n, idx, val);
    for (const int v : idx)
        MarkActive(static_cast<std::uint64_t>(v));
    (equality ? equalities : linears).Add(idx.data(), val.data(), static_cast<int>(idx.size()), rhs);
}

// Adds spring constant times end position for the first and last point of the string. The
// constants come from longSprings, so they have to match the end springs in H. Example with one
// point, both springs 2, origin 0 and insertion 6: the term is 12, the diagonal 4, and the
// unconstrained point lands at 12 / 4 = 3.
void SPSheetPos::AddEndPoints(const double origin[3], const double insertion[3], std::int64_t string) {
    const auto j = static_cast<std::uint64_t>(string);
    const double g = longSprings(0, static_cast<int>(j));
    const double h = longSprings(static_cast<int>(axialCount), static_cast<int>(j));
    // With N = 12, b = 3 and j = 1 the last point is 10. With a single axial position it equals j,
    // and both ends then add to the same variables.
    const std::uint64_t last = pointCount - lateralCount + j;
    for (std::uint64_t c = 0; c < 3; ++c) {
        linearTerm->data[j + c * pointCount] += g * origin[c];
        linearTerm->data[last + c * pointCount] += h * insertion[c];
        MarkActive(j + c * pointCount);
        MarkActive(last + c * pointCount);
    }
}

// Fixes the row numbering of A as contacts, distances, linears; MarkActivePairs and the velocity
// solver address rows by it. Multipliers, slacks and statuses are sized to match and zeroed for
// the coming solve.
t_ErrVal SPSheetPos::Assemble() {
    const int n = LinAlg::CheckedSize(3 * pointCount);
    rowCount = contacts.Count() + distances.Count() + linears.Count();
    const int m = LinAlg::CheckedSize(rowCount);
    ineqRhs->SetSize(m, 1, 0.0);
    std::vector<int> starts{0};
    std::vector<int> idx;
    std::vector<double> val;
    int row = 0;
    for (const RowList* list : {&contacts, &distances, &linears}) {
        for (std::uint64_t k = 0; k < list->Count(); ++k) {
            // A row of A is a column of Aᵀ, so the lists can be appended as they are and the row
            // starts become column pointers.
            for (int e = list->starts[k]; e < list->starts[k + 1]; ++e) {
                idx.push_back(list->indices[e]);
                val.push_back(list->values[e]);
            }
            starts.push_back(static_cast<int>(idx.size()));
            ineqRhs->data[row++] = list->rhs[k];
        }
    }
    ineqRowsT = std::make_unique<LinAlg::MatrixCCS<double>>(n, m, LinAlg::CheckedSize(val.size()),
                                                            starts.data(), idx.data(), val.data());
    ineqRows = ineqRowsT->Transposed();
    checkRhs.SetSize(LinAlg::CheckedSize(checks.Count()), 1, 0.0);
    for (std::uint64_t k = 0; k < checks.Count(); ++k)
        checkRhs.data[k] = checks.rhs[k];
    eqRowCount = 0;
    eqMultipliers->SetSize(0, 1);
    ineqMultipliers->SetSize(m, 1, 0.0);
    slacks->SetSize(m, 1, 0.0);
    rowStatus.SetSize(m, 1, 0);
    nearRowCount = 0;
    penetrationFlags.SetSize(LinAlg::CheckedSize(checks.Count()), 1, 0);
    eqRowsT = std::make_unique<LinAlg::MatrixCCS<double>>(n, 0, 0);
    eqRows = std::make_unique<LinAlg::MatrixCCS<double>>(0, n, 0);
    eqRowsDense->SetSize(0, n);
    eqRhs->SetSize(0, 1);
    // Expanding ½·k·(x − end)² gives the linear part −k·end·x, while AddEndPoints summed +k·end.
    // The change is made in place, so a second Assemble without a Reset would undo it.
    linearTerm->Scale(-1.0);
    return t_ErrVal();
}

// Reads the multipliers and slacks of the last solve. The multiplier is tested first, so a row
// that passes both tests is active. nearRowCount includes the active rows, and a negative slack
// counts as touching.
void SPSheetPos::Classify() {
    nearRowCount = activeRowCount = 0;
    const double theta = 1000.0 * tolerance;
    for (std::uint64_t r = 0; r < rowCount; ++r) {
        int& status = rowStatus.data[r];
        if (ineqMultipliers->data[r] > theta) {
            status = 1;
            ++activeRowCount;
            ++nearRowCount;
        } else if (slacks->data[r] < theta) {
            status = 2;
            ++nearRowCount;
        } else {
            status = 0;
        }
    }
}

// Measures how far each check row's point moved along the normal; the row's right-hand side plays
// no part. Flags are only set, so the caller clears them beforehand.
double SPSheetPos::CheckSeparation(const double* previous, std::int64_t* flags) {
    if (checks.Count() == 0)
        return 1.0;
    const std::uint64_t nPoints = pointCount;
    double result = 1.0;
    for (std::uint64_t k = 0; k < checks.Count(); ++k) {
        double r = 0.0;
        for (int e = checks.starts[k]; e < checks.starts[k + 1]; ++e) {
            const auto v = static_cast<std::uint64_t>(checks.indices[e]);
            // The solution is stored coordinate by coordinate, the previous points point by point.
            // With N = 6, variable 9 is point 3, coordinate 1, and is compared with previous[10].
            const std::uint64_t p = v % nPoints;
            const std::uint64_t c = v / nPoints;
            r += checks.values[e] * (solution->data[v] - previous[3 * p + c]);
        }
        // One-sided on purpose of the sign: movement against the normal gives a negative r and
        // passes at any size.
        if (r > 1000.0 * tolerance) {
            if (flags)
                flags[checkPair[k]] = 1;
            result = 0.0;
        }
    }
    return result;
}

// Only writes ones, so flags from earlier calls persist until the caller clears them.
void SPSheetPos::MarkActivePairs(std::int64_t* flags, bool contactsOnly, std::int64_t offset) const {
    for (std::uint64_t r = 0; r < contactCount; ++r)
        if (rowStatus.data[r] > 0)
            flags[contactPair[r]] = 1;
    if (contactsOnly)
        return;
    // r keeps counting from the start of A: with 5 contacts and an offset of 10, the first later
    // row sets flags[15].
    for (std::uint64_t r = contactCount; r < rowCount; ++r)
        if (rowStatus.data[r] != 0)
            flags[offset + static_cast<std::int64_t>(r)] = 1;
}

// Turns the coordinate-wise layout into x, y, z per point: with N = 6, solution entry 9 becomes
// points[10].
void SPSheetPos::GetPoints(double* points) const {
    for (std::uint64_t p = 0; p < pointCount; ++p)
        for (std::uint64_t c = 0; c < 3; ++c)
            points[3 * p + c] = solution->data[p + c * pointCount];
}

// The row has to lie within 1 to rowCount, as it is used directly as an index.
int SPSheetPos::GetRowStatus(std::int64_t row) const {
    return rowStatus.data[row - 1];
}

// Reads the collected list rather than A, so it works before Assemble and until the next Reset.
// The outputs stay untouched on an error.
t_ErrVal SPSheetPos::GetContactRow(std::int64_t row, double normal[3], std::int64_t indices[3]) const {
    if (row < 1 || static_cast<std::uint64_t>(row) > contacts.Count())
        return ERR_SP_INDEX_RANGE;
    const int start = contacts.starts[row - 1];
    for (int c = 0; c < 3; ++c) {
        normal[c] = contacts.values[start + c];
        indices[c] = contacts.indices[start + c];
    }
    return t_ErrVal();
}

namespace {

// Hands out pointers into the matrix itself, without a copy; they are valid only as long as that
// matrix is not replaced, as Reset and Assemble do. On an error the outputs keep their old values.
t_ErrVal Column(const LinAlg::MatrixCCS<double>& t, std::int64_t k, const double*& values,
                const int*& indices, int& count) {
    if (k < 0 || k >= t.nCol)
        return ERR_SP_INDEX_RANGE;
    values = t.values + t.colPtr[k];
    indices = t.rowIdx + t.colPtr[k];
    count = t.colPtr[k + 1] - t.colPtr[k];
    return t_ErrVal();
}

} // namespace

// Column k of Aᵀ is row k of A, in the order set by Assemble.
t_ErrVal SPSheetPos::GetIneqColumn(std::int64_t k, const double*& values, const int*& indices,
                                   int& count) const {
    return Column(*ineqRowsT, k, values, indices, count);
}

t_ErrVal SPSheetPos::GetEqColumn(std::int64_t k, const double*& values, const int*& indices,
                                 int& count) const {
    return Column(*eqRowsT, k, values, indices, count);
}

} // namespace RUzod
