#pragma once
// The base of the muscle-recruitment criteria: it takes the problem of one time step
// (DArid::CMuscleSystemModel) with the per-variable weights and bound lists the recruitment
// settings gave, turns the record's force constraints into sparse matrices once, and leaves
// Solve to the criterion. A criterion object is built, solved once and deleted.

#include "RUzod/linalg/CMechObject.h"
#include "RUzod/linalg/MatrixCCS.h"
#include "RUzod/linalg/MatrixFC.h"
#include "core/t_ErrVal.h"

#include <memory>

namespace DArid {

class CMuscleSystemModel;

class CMuscleRecruitment : public AMech::CMechObject {
public:
    using Vec = RUzod::LinAlg::MatrixFC<double>;
    using IntVec = RUzod::LinAlg::MatrixFC<int>;
    using Sparse = RUzod::LinAlg::MatrixCCS<double>;

    // Copies the vectors (the caller may release its own) and builds the constraint data. The
    // bound lists must be ascending by variable with at most one entry per variable. A record or
    // vectors that do not fit together (wrong sizes, an index outside the variables, an unsorted
    // bound list) make every Solve answer DArid::ERR_MALFORMED_RECRUITMENT.
    CMuscleRecruitment(const CMuscleSystemModel& record, const Vec& weights, const Vec& lowerBoundValues,
                       const IntVec& lowerBoundIndices, const Vec& upperBoundValues,
                       const IntVec& upperBoundIndices);
    ~CMuscleRecruitment() override;
    CMuscleRecruitment(const CMuscleRecruitment&) = delete;
    CMuscleRecruitment& operator=(const CMuscleRecruitment&) = delete;

    // Solves the criterion's problem into solution; the empty value on success. Failures are
    // answered as error values, never thrown.
    virtual t_ErrVal Solve() = 0;

    // --- What the criterion was given ---
    const CMuscleSystemModel* model; // not owned
    Vec equilibriumMatrix;           // A, column-major
    Vec equilibriumRhs;              // b
    Vec weights;                     // one per variable, 0 for reactions
    Vec lowerBoundValues;
    Vec upperBoundValues;
    IntVec lowerBoundIndices; // ascending
    IntVec upperBoundIndices; // ascending

    // --- The result ---
    Vec solution; // nVariables × 1, zero until a solve stores one

    // --- The force constraints in solver form ---
    // Inequality rows, then one row per cone angle (cone after cone): G_I·x <= h_I.
    std::unique_ptr<Sparse> inequalityMatrix;
    std::unique_ptr<Sparse> equalityMatrix;
    std::unique_ptr<Vec> inequalityRhs;
    std::unique_ptr<Vec> equalityRhs;
    // A with the equality rows below it and b with theirs; null without equality rows.
    std::unique_ptr<Vec> stackedMatrix;
    std::unique_ptr<Vec> stackedRhs;

    // Why the record cannot be solved (empty when it can).
    const t_ErrVal& RecordError() const { return recordError; }
    // The number of variables and of equilibrium equations.
    int VariableCount() const;
    int EquationCount() const;
    // Whether variable i is a muscle.
    bool IsMuscle(int i) const;
    // A′ and b′: the stacked system when it exists, else A and b.
    const Vec& EqualitySystem() const { return stackedMatrix ? *stackedMatrix : equilibriumMatrix; }
    const Vec& EqualityRhs() const { return stackedRhs ? *stackedRhs : equilibriumRhs; }

protected:
    // Marks the criterion's data as not fitting the record: writes what does not fit to the log
    // stream, and every Solve answers DArid::ERR_MALFORMED_RECRUITMENT. Answers false.
    bool Reject(const char* what);

private:
    // Checks sizes and indices; rejects the first misfit and answers false.
    bool CheckRecord();
    void BuildConstraintData();

    t_ErrVal recordError;
};

} // namespace DArid
