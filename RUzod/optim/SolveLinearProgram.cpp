/*
 * Solves a linear program by the two-phase simplex method on a dense tableau. SolveLinearProgram
 * makes the right-hand sides non-negative, groups the rows by kind and hands the tableau to
 * simplx, which picks a column with LargestEntry, a row with LocatePivotRow and swaps the two in
 * ExchangePivot. The tableau, columnVar and rowVar are shared state: each pivot must update the
 * numbers and the two index arrays together, since the solution is finally read back through them.
 */
#include "RUzod/optim/SolveLinearProgram.h"

#include "core/CrashHandler.h"

#include <cmath>
#include <numeric>
#include <stdexcept>
#include <vector>

namespace RUzod::Opt {

namespace {

// The tableau of n variables, addressed from 1.
class Tableau {
public:
    // Row 0 and column 0 stay unused, so indices run from 1. With n = 3 the width is 8 and element
    // (2, 1) sits at offset 17.
    Tableau(double* data, int n) : data(data), width(n + 5) {}
    double& operator()(int i, int k) { return data[i * width + k]; }

private:
    double* data;
    int width;
};

class ConstTableau {
public:
    ConstTableau(const double* data, int n) : data(data), width(n + 5) {}
    double operator()(int i, int k) const { return data[i * width + k]; }

private:
    const double* data;
    int width;
};

[[noreturn]] void BadInput(const char* detail, const char* text) {
    ReportKernelError("Simplex Routine", detail, nullptr, nullptr);
    throw std::runtime_error(text);
}

// The entering column with the largest entry of tableau row `row` among the allowed columns
// (the first one on ties); with absolute, the largest magnitude. Answers that entry (signed for
// the plain choice, absolute otherwise), 0 when no column is allowed.
double LargestEntry(Tableau& t, int row, const std::vector<int>& allowed, bool absolute, int& kp) {
    if (allowed.empty())
        return 0.0;
    // Variable column k lies at tableau column k + 1, because column 1 holds the constants.
    kp = allowed[0];
    double best = absolute ? std::fabs(t(row, kp + 1)) : t(row, kp + 1);
    for (std::size_t k = 1; k < allowed.size(); ++k) {
        const double value = absolute ? std::fabs(t(row, allowed[k] + 1)) : t(row, allowed[k] + 1);
        if (value > best) {
            best = value;
            kp = allowed[k];
        }
    }
    return best;
}

} // namespace

// Finds the row that first reaches zero as column kp grows: a constant of 6 with entry -2 allows a
// growth of 3. Entries not below -tol2 set no limit. pivotRow 0 means that nothing limits the
// column, and minRatio then carries no result.
void LocatePivotRow(const double* tableau, int n, const int* rows, int rowCount, int& pivotRow, int kp,
                    double& minRatio, double tol2) {
    const ConstTableau t(tableau, n);
    pivotRow = 0;
    for (int r = 0; r < rowCount; ++r) {
        const int i = rows[r];
        const double entry = t(i + 1, kp + 1);
        if (!(entry < -tol2))
            continue;
        const double ratio = -t(i + 1, 1) / entry;
        if (pivotRow == 0 || ratio < minRatio) {
            pivotRow = i;
            minRatio = ratio;
            continue;
        }
        if (ratio > minRatio)
            continue;
        // An exact tie: compare the rows column by column.
        for (int k = 1; k <= n; ++k) {
            // The row with the smaller scaled entry in the first differing column wins. Such a
            // fixed order on ties guards against cycling through degenerate pivots that leave the
            // objective unchanged.
            const double current = -t(pivotRow + 1, k + 1) / t(pivotRow + 1, kp + 1);
            const double candidate = -t(i + 1, k + 1) / entry;
            if (candidate != current) {
                if (candidate < current)
                    pivotRow = i;
                break;
            }
        }
    }
}

// Solves row ip for the variable of column kp and substitutes it elsewhere. For y = 6 - 2x and an
// objective 4x, the pivot -2 gives x = 3 - 0.5y and the objective 12 - 2y. The other rows go first
// because they need the old pivot row.
void ExchangePivot(double* tableau, int lastRow, int n, int ip, int kp) {
    Tableau t(tableau, n);
    const double p = 1.0 / t(ip + 1, kp + 1);
    for (int i = 1; i <= lastRow + 1; ++i) {
        if (i == ip + 1)
            continue;
        t(i, kp + 1) *= p;
        for (int k = 1; k <= n + 1; ++k)
            if (k != kp + 1)
                t(i, k) -= t(ip + 1, k) * t(i, kp + 1);
    }
    for (int k = 1; k <= n + 1; ++k)
        if (k != kp + 1)
            t(ip + 1, k) *= -p;
    t(ip + 1, kp + 1) = p;
}

// Variables are numbered 1..n for the unknowns and n + i for the slack or artificial variable of
// row i; columnVar lists those at zero, rowVar those carried by rows. Rows must come as m1 upper
// limits, m2 lower limits and m3 equalities. The tableau needs m + 2 rows, the last one for the
// auxiliary objective of phase 1.
void simplx(double* tableau, int m, int n, int m1, int m2, int m3, int& status, int* columnVar, int* rowVar,
            double tol1, double tol2) {
    if (m != m1 + m2 + m3)
        BadInput("bad input constraint counts", "simplx: bad input constraint counts");
    Tableau t(tableau, n);
    std::vector<int> entering(static_cast<std::size_t>(n));
    for (int k = 1; k <= n; ++k) {
        columnVar[k] = k;
        entering[static_cast<std::size_t>(k - 1)] = k;
    }
    for (int i = 1; i <= m; ++i) {
        // The starting point sets all unknowns to zero, so each row's variable equals its constant
        // and must not be negative.
        if (t(i + 1, 1) < 0.0)
            BadInput("bad input tableau", "simplx: bad input tableau");
        rowVar[i] = n + i;
    }
    std::vector<int> allRows(static_cast<std::size_t>(m));
    std::iota(allRows.begin(), allRows.end(), 1);
    double ratio = 0.0;
    auto pivot = [&](int ip, int kp, int lastRow) {
        ExchangePivot(tableau, lastRow, n, ip, kp);
        std::swap(columnVar[kp], rowVar[ip]);
    };

    if (m2 + m3 > 0) {
        // Phase 1: drive the artificial variables out, maximising the auxiliary objective.
        std::vector<bool> slackOfPhase1(static_cast<std::size_t>(m2) + 1, true);
        // The auxiliary objective is minus the sum of the artificial variables: constants 3 and 4
        // start it at -7, and it reaches 0 exactly when they all vanish.
        for (int k = 1; k <= n + 1; ++k) {
            double sum = 0.0;
            for (int i = m1 + 1; i <= m; ++i)
                sum += t(i + 1, k);
            t(m + 2, k) = -sum;
        }
        for (;;) {
            int kp = 0;
            int ip = 0;
            const double bmax = LargestEntry(t, m + 2, entering, false, kp);
            // No column can raise the auxiliary objective further, yet it is still below zero, so
            // some artificial variable cannot vanish.
            if (bmax <= tol1 && t(m + 2, 1) < -tol1) {
                status = kLPInfeasible;
                return;
            }
            if (bmax <= tol1 && t(m + 2, 1) <= tol1) {
                // Feasible: pivot out artificial variables still basic at level zero.
                for (int row = m1 + m2 + 1; row <= m && ip == 0; ++row) {
                    if (rowVar[row] != row + n)
                        continue;
                    int column = 0;
                    // At level zero the sign of the pivot does not matter, hence the largest
                    // magnitude. An equality row with only zeros in the allowed columns is
                    // redundant and keeps its artificial variable.
                    if (LargestEntry(t, row + 1, entering, true, column) > 0.0) {
                        ip = row;
                        kp = column;
                    }
                }
                if (ip == 0) {
                    // A lower-limit row whose artificial variable never left still reads b - Ax;
                    // negating it turns that into the surplus Ax - b, which phase 2 expects.
                    for (int i = m1 + 1; i <= m1 + m2; ++i)
                        if (slackOfPhase1[static_cast<std::size_t>(i - m1)])
                            for (int k = 1; k <= n + 1; ++k)
                                t(i + 1, k) = -t(i + 1, k);
                    break;
                }
            } else {
                LocatePivotRow(tableau, n, allRows.data(), m, ip, kp, ratio, tol2);
                if (ip == 0) {
                    status = kLPInfeasible;
                    return;
                }
            }
            // The index swap waits until the end of the pass, because the tests below need
            // rowVar[ip] to name the leaving variable. The last row given is m + 1 so that the
            // auxiliary objective is updated too.
            ExchangePivot(tableau, m + 1, n, ip, kp);
            if (rowVar[ip] >= n + m1 + m2 + 1) {
                // An artificial variable left the basis: its column never enters again.
                std::erase(entering, kp);
            } else {
                // Gives the leaving variable's place among the lower-limit rows: with n = 3 and m1
                // = 2, variable 6 is the first, while variable 5 gives 0 and is an ordinary slack.
                const int kh = rowVar[ip] - m1 - n;
                if (kh >= 1 && kh <= m2 && slackOfPhase1[static_cast<std::size_t>(kh)]) {
                    slackOfPhase1[static_cast<std::size_t>(kh)] = false;
                    // On its first exit the artificial variable becomes the row's surplus. Adding
                    // 1 removes its cost from the auxiliary objective, and the sign flip turns x =
                    // 3 - z into x = 3 + z, so the column may enter again.
                    t(m + 2, kp + 1) += 1.0;
                    for (int i = 1; i <= m + 2; ++i)
                        t(i, kp + 1) = -t(i, kp + 1);
                }
            }
            std::swap(columnVar[kp], rowVar[ip]);
        }
    }

    // Phase 2: maximise the objective row.
    for (;;) {
        int kp = 0;
        int ip = 0;
        // With no positive objective entry, growing any allowed column cannot improve the result.
        // Columns of departed equality artificials are no longer in the list.
        if (LargestEntry(t, 1, entering, false, kp) <= 0.0) {
            status = kLPOptimal;
            return;
        }
        LocatePivotRow(tableau, n, allRows.data(), m, ip, kp, ratio, tol2);
        if (ip == 0) {
            status = kLPUnbounded;
            return;
        }
        pivot(ip, kp, m);
    }
}

// Minimises c·x for x of at least 0, with kinds 1, 2 and 3 meaning at most, at least and equal. b,
// A and kinds may be altered in place. Unless an optimum is found, x and the optional outputs are
// left unwritten.
int SolveLinearProgram(int n, int m, std::int16_t* kinds, double* x, double* b, const double* c, double* A,
                       double* reducedCosts, double* duals, int* nInequalities, const double* tolerances) {
    const double tol1 = tolerances != nullptr ? tolerances[0] : 1e-4;
    const double tol2 = tolerances != nullptr ? tolerances[1] : 1e-6;
    const double negativeLimit = tolerances != nullptr ? -tolerances[0] : -1e-5;

    for (int i = 0; i < m; ++i) {
        if (!(b[i] < 0.0))
            continue;
        // Negating a row reverses its inequality: x1 - x2 ≤ -2 becomes -x1 + x2 ≥ 2. An equality
        // keeps its kind.
        b[i] = -b[i];
        for (int k = 0; k < n; ++k)
            A[i * n + k] = -A[i * n + k];
        if (kinds[i] == 1)
            kinds[i] = 2;
        else if (kinds[i] == 2)
            kinds[i] = 1;
    }

    std::vector<double> storage(static_cast<std::size_t>(m + 5) * static_cast<std::size_t>(n + 5), 0.0);
    std::vector<int> rowVar(static_cast<std::size_t>(m + 5), 0);
    std::vector<int> columnVar(static_cast<std::size_t>(n + 5), 0);
    Tableau t(storage.data(), n);
    // simplx maximises, so the costs enter negated.
    for (int k = 0; k < n; ++k)
        t(1, k + 2) = -c[k];
    int counts[3] = {0, 0, 0};
    int row = 2;
    // One pass per kind gives the row order simplx relies on. A row of any other kind is left out,
    // and the counts then no longer add up to m, which simplx rejects by throwing.
    for (int kind = 1; kind <= 3; ++kind) {
        for (int i = 0; i < m; ++i) {
            if (kinds[i] != kind)
                continue;
            ++counts[kind - 1];
            t(row, 1) = b[i];
            for (int k = 0; k < n; ++k)
                t(row, k + 2) = -A[i * n + k];
            ++row;
        }
    }

    int status = kLPInfeasible;
    simplx(storage.data(), m, n, counts[0], counts[1], counts[2], status, columnVar.data(), rowVar.data(),
           tol1, tol2);
    if (status != kLPOptimal)
        return status;

    for (int k = 0; k < n; ++k)
        x[k] = 0.0;
    for (int i = 1; i <= m; ++i) {
        // Slack and artificial variables are not part of x; unknowns carried by no row keep the
        // zero set above.
        if (rowVar[i] > n)
            continue;
        x[rowVar[i] - 1] = t(i + 1, 1);
        if (t(i + 1, 1) < negativeLimit)
            status = kLPOptimalNegative;
    }
    if (reducedCosts != nullptr) {
        for (int k = 0; k < n; ++k)
            reducedCosts[k] = 0.0;
        // An unknown still in a column has the objective row's entry as its reduced cost; those
        // carried by rows keep 0.
        for (int k = 1; k <= n; ++k)
            if (columnVar[k] <= n)
                reducedCosts[columnVar[k] - 1] = t(1, k + 1);
    }
    const int inequalities = counts[0] + counts[1];
    if (duals != nullptr) {
        for (int i = 0; i < m; ++i)
            duals[i] = 0.0;
        // Duals follow the grouped row order, not the caller's: for kinds 2, 1, 3 the first dual
        // belongs to the caller's second row. Equality rows and rows with a slack in the basis
        // keep 0.
        for (int k = 1; k <= n; ++k)
            if (columnVar[k] > n && columnVar[k] <= n + inequalities)
                duals[columnVar[k] - 1 - n] = t(1, k + 1);
    }
    if (nInequalities != nullptr)
        *nInequalities = inequalities;
    return status;
}

} // namespace RUzod::Opt
