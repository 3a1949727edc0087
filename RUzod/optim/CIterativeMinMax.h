#pragma once
// The engine of the min-max strict muscle recruitment: a lexicographic min-max of the weighted
// variables under the equilibrium equations A·x = b. It minimises the largest weighted activity,
// then, with the variables that determine that maximum held fixed, the largest of the others,
// and so on until every variable is determined.
//
// The equilibrium system is factorised once by a QR factorisation with column pivoting,
// A·P = Q·R. Each stage solves a min-max problem on the triangular factor, fixes variables in the
// order of their sensitivity |Rᵀλ| (λ the multipliers of the equations), keeps the factor
// triangular by plane rotations while columns leave it and drops a row as soon as it no longer
// constrains the remaining variables. This engine solves the stages with the dense min-max
// interior-point solver; CIterativeMinMax_sparse with the conic solver.
//
// The stages are solved at the scale of the activities: every right-hand side of a stage problem
// is divided by the largest weighted activity (the first stage's level), which divides its
// solution by the same, so that the stage solver's stopping tests, which hold relative to 1, hold
// relative to that activity whatever the load. The first stage is solved once loosely to learn
// the scale.

#include "RUzod/ErrorValues.h"
#include "RUzod/linalg/MatrixFC.h"
#include "core/t_ErrVal.h"

#include <memory>
#include <utility>
#include <vector>

namespace RUzod::Opt {
class CCvxSolverBase;
} // namespace RUzod::Opt

namespace DArid {

class CIterativeMinMax : public CIterativeMinMaxErrorValues {
public:
    using V = RUzod::LinAlg::MatrixFC<double>;
    using IV = RUzod::LinAlg::MatrixFC<int>;
    // (sensitivity |zₖ|, working column k), sorted ascending.
    using Sensitivities = std::vector<std::pair<double, int>>;

    // Weights w (n₀ × 1), equilibrium matrix A (m₀ × n₀) and right-hand side b (m₀ × 1), all
    // column-major; every variable is at least 0.
    CIterativeMinMax(const V& w, const V& A, const V& b);
    // The same with bounds that follow each variable's kind: lowerIdx[j] ≥ lowerVal[j] and
    // upperIdx[j] ≤ upperVal[j]; a variable in neither list is free. The lists may be in any
    // order and hold at most one entry per variable each.
    CIterativeMinMax(const V& w, const V& A, const V& b, const V& lowerVal, const IV& lowerIdx,
                     const V& upperVal, const IV& upperIdx);
    virtual ~CIterativeMinMax();
    CIterativeMinMax(const CIterativeMinMax&) = delete;
    CIterativeMinMax& operator=(const CIterativeMinMax&) = delete;

    // Runs the stages until every variable is fixed; on success result holds the solution in
    // variable order. Dense engine: "solver error" when a stage fails with anything but "nearly
    // optimal solution found"; the variables fixed so far stay in result.
    t_ErrVal Solve();
    // Fixes the working columns of the sorted list from its end (largest sensitivity first) at
    // their values in y (one per working column) until a row is dropped. Of equal
    // sensitivities the column at the lower working position is taken first.
    void ReduceStep(const Sensitivities& sorted, const V& y);
    // The pairs (|zₖ|, k) in the order ReduceStep expects: ascending by |zₖ|, and of equal values
    // the higher column first, so that the walk from the end meets the lower column first.
    static Sensitivities SortedSensitivities(const V& z);

    // The working column's position in the factorised order: working column k stands for the
    // variable pivot[columnOrigin[k]].
    std::vector<int> columnOrigin;
    // A row whose largest element among the columns outside the triangle is below this is dropped.
    double pivotTolerance = 1e-6;
    // The accuracy asked of the activities, relative to the largest one. The stage solver stops
    // at a hundredth of it at the scale of the activities (all four tests): an interior point
    // leaves each activity about the gap away from its optimum, and the stages fix them there.
    double solverTolerance = 1e-7;
    // The stage solver's iteration limit.
    int stageIterationLimit = 200;
    // The largest weighted activity (the first stage's level) once a stage has been solved, 0
    // before: the scale of the stage problems.
    double activityScale = 0.0;
    V equilibriumCopy;
    V equilibriumRhsCopy;
    // The value of every variable, in variable order.
    V result;
    // The working upper-trapezoidal factor (m × n), its right-hand side (m) and the weights of
    // its columns (n).
    std::unique_ptr<V> factorR;
    std::unique_ptr<V> reducedRhs;
    std::unique_ptr<V> columnWeights;
    // Column k of the pivoted factorisation is variable pivot[k] (0-based).
    IV pivot;
    int nRows = 0;
    int nColumns = 0;

    // The bounds of every variable (±infinity where there is none).
    std::vector<double> lowerBounds;
    std::vector<double> upperBounds;
    // The outcome of the last Solve: "solver has not been run" before it.
    t_ErrVal status;
    // The number of stage problems solved so far.
    int stageCount = 0;

protected:
    // Set at construction when the data do not fit together (shapes, bound variables out of
    // range); Solve then answers "solver error".
    bool malformed = false;
    // With more equations than variables: the largest residual of the least-squares solution
    // relative to the largest right-hand side; 0 otherwise.
    double residualExcess = 0.0;

    // Sets up the bound tables from the lists.
    void SetBounds(const V& lowerVal, const IV& lowerIdx, const V& upperVal, const IV& upperIdx);
    // The variable that working column k stands for.
    int VariableOf(int k) const { return pivot.data[columnOrigin[k]]; }

    // Solves the current stage problem: y (one value per working column) and the multipliers of
    // the equations (one per row), and stageLevel. The empty value on success. The problem's
    // right-hand sides are divided by stageScale, and its solution multiplied by it again; the
    // stage solver gets its tolerances from SetStageTolerances.
    virtual t_ErrVal SolveStage(V& y, V& multipliers);
    // SolveStage at the scale of the activities; the first stage solved learns that scale.
    t_ErrVal SolveScaledStage(V& y, V& multipliers);
    // The tolerances and iteration limit of the stage solver: loose ones while probing for the
    // scale, the tight ones of solverTolerance otherwise.
    void SetStageTolerances(RUzod::Opt::CCvxSolverBase& solver) const;
    double stageScale = 1.0;
    bool probing = false;
    // The level of the last stage solved (its largest weighted activity) in the problem's units.
    double stageLevel = 0.0;
    // Column c is fixed at value: the inequality rows that hold it move it to their right-hand side.
    virtual void FixInInequalities(int c, double value);
    // A row was dropped: the kept working columns, in their new order, are column[0..n-1].
    virtual void KeepInequalityColumns(const std::vector<int>& column, int n);
    // No equation is left but columns are: each remaining variable takes the value nearest 0
    // that its bounds allow.
    virtual t_ErrVal SettleUnconstrained();
    // Fixes every working column at its value in y and empties the working arrays.
    void FixAll(const V& y);

private:
    void Factorise(const V& w);
    // The dense min-max problem over the given working columns with the rows E·x = d; x and the
    // multipliers of the rows on success.
    t_ErrVal SolveMinMax(const std::vector<int>& columns, const V& E, const V& d, V& x, V& multipliers) const;
    // After a drop: the new working arrays in position order, or every column fixed when the
    // remaining square system determines them.
    void Rebuild(const std::vector<int>& column, const V& y);
    void Clear();
};

} // namespace DArid
