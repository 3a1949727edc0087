#pragma once
// Kivano's small dense linear-programming routine: the two-phase simplex method on a full
// tableau. The feasible-direction design optimiser finds its search directions with it.
//
// The program: n variables x >= 0, m rows, each of kind 1 (a·x <= b), 2 (a·x >= b) or
// 3 (a·x = b); minimise c·x.
//
// The tableau holds (m + 5) rows of (n + 5) doubles, addressed from 1: element (i, k) at
// i·(n + 5) + k. Row 1 is the objective row (column 1 its constant, column k + 1 the coefficient
// of variable k of the function maximised), rows 2..m + 1 the constraints (column 1 the
// non-negative right-hand side, column k + 1 the negated coefficient), row m + 2 the auxiliary
// objective of phase 1. Variables are numbered 1..n (structural) and n + 1..n + m (the slack or
// artificial variable of tableau row 1..m); columnVar (1..n) names the variable of each
// non-basic column, rowVar (1..m) the basic variable of each row.

#include <cstdint>

namespace RUzod::Opt {

// Outcomes of SolveLinearProgram and simplx.
inline constexpr int kLPOptimal = 0;
inline constexpr int kLPUnbounded = 1;
inline constexpr int kLPInfeasible = -1;
// Optimal, but a basic variable lies below the negative limit.
inline constexpr int kLPOptimalNegative = 4;

// Solves the program. kinds (m), b (m) and A (m rows of n, row after row) are changed in place:
// rows with a negative right-hand side are multiplied by -1 and kinds 1 and 2 swapped. x (n)
// receives the solution only when the answer is kLPOptimal or kLPOptimalNegative. Optional
// outputs: the reduced costs of the structural variables (n), the duals of the inequality rows
// in tableau order (kind-1 rows, then kind-2 rows; m doubles) and the number of inequality rows.
// tolerances, when given, are {tol1, tol2}: tol1 bounds phase 1 and the negative limit is -tol1;
// tol2 is the pivot tolerance (defaults 1e-4, 1e-6, -1e-5). A kind other than 1, 2 or 3 is
// reported as a kernel error and thrown as std::runtime_error.
int SolveLinearProgram(int n, int m, std::int16_t* kinds, double* x, double* b, const double* c, double* A,
                       double* reducedCosts = nullptr, double* duals = nullptr, int* nInequalities = nullptr,
                       const double* tolerances = nullptr);

// The tableau algorithm: m1, m2, m3 rows of kinds 1, 2, 3 in that order. Maximises the
// objective row; status becomes kLPOptimal, kLPUnbounded or kLPInfeasible. Inconsistent counts
// or a negative right-hand side are reported on the SYSTEM channel and thrown as
// std::runtime_error ("simplx: bad input constraint counts", "simplx: bad input tableau").
void simplx(double* tableau, int m, int n, int m1, int m2, int m3, int& status, int* columnVar, int* rowVar,
            double tol1, double tol2);

// The ratio test for column kp over the candidate rows (1-based tableau rows): only rows whose
// entry in column kp + 1 is below -tol2 take part; the smallest ratio wins, exact ties broken
// column by column. pivotRow is 0 when no row takes part.
void LocatePivotRow(const double* tableau, int n, const int* rows, int rowCount, int& pivotRow, int kp,
                    double& minRatio, double tol2);

// Pivots on (ip, kp) over the tableau rows 1..lastRow + 1.
void ExchangePivot(double* tableau, int lastRow, int n, int ip, int kp);

} // namespace RUzod::Opt
