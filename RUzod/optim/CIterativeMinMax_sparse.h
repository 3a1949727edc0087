#pragma once
// The lexicographic min-max engine of the sparse min-max strict recruitment: the stages of
// CIterativeMinMax solved by the conic solver, which also honours the bounds of the variables
// and further inequality rows (force constraints and cones).

#include "RUzod/linalg/MatrixCCS.h"
#include "RUzod/optim/CIterativeMinMax.h"

namespace DArid {

class CIterativeMinMax_sparse : public CIterativeMinMax {
public:
    using CCS = RUzod::LinAlg::MatrixCCS<double>;

    // w (n₀); the inequality rows G_I·x <= h_I (one column per variable); A, b; the bound lists
    // (sorted by variable, at most one entry per variable each); the conic solver's factorisation
    // switch and refinement steps.
    CIterativeMinMax_sparse(const V& w, const CCS& inequalities, const V& inequalityRhs, const V& A,
                            const V& b, const V& lowerVal, const IV& lowerIdx, const V& upperVal,
                            const IV& upperIdx, bool multifrontalCholesky, int refinementSteps);
    ~CIterativeMinMax_sparse() override;

    // The stage inequalities G over (y, t): rows 0..n₀-1 wᵥ·yₖ - t <= 0, rows n₀..2n₀-1
    // -wᵥ·yₖ - t <= 0, then one row per upper-bound pair, one per lower-bound pair and the rows
    // of G_I; one column per working column and the last one for t.
    std::unique_ptr<CCS> solverInequalities;
    std::unique_ptr<V> solverInequalityRhs;
    int minMaxRowCount = 0;
    bool multifrontalCholesky = false;
    int refinementSteps = 1;

protected:
    // The conic solver's errors come back unchanged, "nearly optimal solution found" included
    // among the successes.
    t_ErrVal SolveStage(V& y, V& multipliers) override;
    void FixInInequalities(int c, double value) override;
    void KeepInequalityColumns(const std::vector<int>& column, int n) override;
    // The remaining variables may still meet in inequality rows: one more stage without
    // equations fixes them all.
    t_ErrVal SettleUnconstrained() override;
};

} // namespace DArid
