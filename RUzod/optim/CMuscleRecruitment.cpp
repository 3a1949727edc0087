/*
 * Checks that a recruitment record and its vectors fit together, then converts the force
 * constraints into the sparse matrices the criteria hand to their solvers. The constructor copies
 * its inputs first, runs CheckRecord on the copies, and calls BuildConstraintData only when that
 * succeeds. After a rejection the constraint matrices stay null, so a derived Solve has to look at
 * RecordError before it touches them. Equality rows, inequality rows and cone angles all pass
 * through RowBuilder, which gathers them row by row and converts them to column storage at the
 * end.
 */
#include "RUzod/optim/CMuscleRecruitment.h"

#include "RUzod/ErrorValues.h"
#include "RUzod/linalg/MatrixFR.h"
#include "RUzod/optim/CMuscleSystemModel.h"

#include <cmath>
#include <vector>

namespace DArid {

namespace {

// The rows of a constraint matrix under construction, one sparse row per constraint, duplicate
// variables of a row summed into one entry.
struct RowBuilder {
    // Starts with one 0 so that rowPtr.back() is the first entry of the row being filled, even
    // before any row has been closed.
    std::vector<int> rowPtr{0};
    std::vector<int> columns;
    std::vector<double> values;
    std::vector<double> rhs;

    // Searches only the entries since the last EndRow, so the same variable in two different rows
    // stays separate. Add(4, 2.0) followed by Add(4, 3.0) in one row leaves a single entry 5.0 for
    // variable 4.
    void Add(int column, double value) {
        for (int k = rowPtr.back(); k < static_cast<int>(columns.size()); ++k)
            if (columns[static_cast<std::size_t>(k)] == column) {
                values[static_cast<std::size_t>(k)] += value;
                return;
            }
        columns.push_back(column);
        values.push_back(value);
    }
    // Closes the open row. A row without entries is allowed and repeats the previous pointer, so
    // rhs always stays one shorter than rowPtr.
    void EndRow(double right) {
        rowPtr.push_back(static_cast<int>(columns.size()));
        rhs.push_back(right);
    }
    int Rows() const { return static_cast<int>(rhs.size()); }
    void AddRow(const ForceConstraintRow& row) {
        for (int k = 0; k < row.indices.n; ++k)
            Add(row.indices.data[k], row.coefficients.data[k]);
        EndRow(row.rhs);
    }

    // The rows as a Rows() × nVariables matrix: the transposed matrix whose columns are the rows
    // is built first, so that the transpose leaves every row's entries in ascending order.
    std::unique_ptr<RUzod::LinAlg::MatrixCCS<double>> Matrix(int nVariables) const {
        // Row-wise storage of a matrix is column-wise storage of its transpose, so the three
        // arrays can be passed on unchanged, with rowPtr serving as the column pointers and the
        // variables as row indices.
        const RUzod::LinAlg::MatrixCCS<double> byColumn(nVariables, Rows(), static_cast<int>(columns.size()),
                                                        rowPtr.data(), columns.data(), values.data());
        return byColumn.Transposed();
    }
    std::unique_ptr<RUzod::LinAlg::MatrixFC<double>> Rhs() const {
        auto column = std::make_unique<RUzod::LinAlg::MatrixFC<double>>(Rows(), 1, 0.0);
        for (int i = 0; i < Rows(); ++i)
            column->data[i] = rhs[static_cast<std::size_t>(i)];
        return column;
    }
};

bool IsKnownKind(int kind) {
    return kind == kMuscle || kind == kReactionFree || kind == kReactionNonNegative ||
           kind == kReactionNonPositive;
}

} // namespace

// The record is kept by pointer and must outlive the criterion. The solution is sized before
// CheckRecord has run, hence the clamp to 0 for a negative variable count.
CMuscleRecruitment::CMuscleRecruitment(const CMuscleSystemModel& record, const Vec& weights,
                                       const Vec& lowerBoundValues, const IntVec& lowerBoundIndices,
                                       const Vec& upperBoundValues, const IntVec& upperBoundIndices)
    : model(&record), weights(weights), lowerBoundValues(lowerBoundValues),
      upperBoundValues(upperBoundValues), lowerBoundIndices(lowerBoundIndices),
      upperBoundIndices(upperBoundIndices), solution(std::max(record.nVariables, 0), 1, 0.0) {
    if (!CheckRecord())
        return;
    if (record.nEquations > 0) {
        equilibriumMatrix = Vec(*record.equilibriumMatrix);
        equilibriumRhs = Vec(*record.equilibriumRhs);
    } else {
        // Without equations the record's matrix pointers are not read and may be null; the empty
        // matrix still has one column per variable, which keeps its width consistent with the
        // other matrices.
        equilibriumMatrix = Vec(0, record.nVariables);
        equilibriumRhs = Vec(0, 1);
    }
    BuildConstraintData();
}

CMuscleRecruitment::~CMuscleRecruitment() = default;

int CMuscleRecruitment::VariableCount() const {
    return model->nVariables;
}

int CMuscleRecruitment::EquationCount() const {
    return model->nEquations;
}

bool CMuscleRecruitment::IsMuscle(int i) const {
    return model->variableKinds[static_cast<std::size_t>(i)] == kMuscle;
}

// Logs only when no error is stored yet, so a derived class that rejects an already rejected
// record adds no second message.
bool CMuscleRecruitment::Reject(const char* what) {
    if (recordError.IsEmpty())
        PrintMessage("Muscle recruitment: %s\n", what);
    recordError = ERR_MALFORMED_RECRUITMENT;
    return false;
}

// The counts are checked first because each later test compares against n. BuildConstraintData
// does no index checks of its own and relies on these.
bool CMuscleRecruitment::CheckRecord() {
    const CMuscleSystemModel& r = *model;
    const int n = r.nVariables;
    auto misfit = [this](const char* what) { return Reject(what); };
    if (n < 0 || r.nMuscles < 0 || r.nMuscles > n || r.nEquations < 0)
        return misfit("the numbers of variables, muscles and equations do not fit together");
    if (static_cast<int>(r.variableKinds.size()) != n)
        return misfit("there is not one variable kind per variable");
    for (int kind : r.variableKinds)
        if (!IsKnownKind(kind))
            return misfit("a variable kind is none of 3, 2, 1 and -1");
    if (r.nEquations > 0) {
        if (!r.equilibriumMatrix || r.equilibriumMatrix->nRow != r.nEquations ||
            r.equilibriumMatrix->nCol != n)
            return misfit("the equilibrium matrix is not of nEquations x nVariables");
        if (!r.equilibriumRhs || r.equilibriumRhs->n != r.nEquations)
            return misfit("the equilibrium right-hand side does not hold nEquations values");
    }
    if (weights.n != n)
        return misfit("there is not one weight per variable");
    // Strictly ascending also rules out duplicates: for the indices 2, 5, 5 the test fails at k =
    // 2. Code that walks the variables with one cursor per bound list, such as
    // BoundAndConstraintRows, depends on this order.
    auto checkList = [n](const Vec& values, const IntVec& indices) {
        if (values.n != indices.n)
            return false;
        for (int k = 0; k < indices.n; ++k)
            if (indices.data[k] < 0 || indices.data[k] >= n ||
                (k > 0 && indices.data[k] <= indices.data[k - 1]))
                return false;
        return true;
    };
    if (!checkList(lowerBoundValues, lowerBoundIndices) || !checkList(upperBoundValues, upperBoundIndices))
        return misfit("a bound list is not one ascending value per variable");
    // Rows and cones may name their variables in any order and more than once, since RowBuilder
    // sums repeats; only the range matters here.
    auto inRange = [n](const IntVec& indices) {
        for (int k = 0; k < indices.n; ++k)
            if (indices.data[k] < 0 || indices.data[k] >= n)
                return false;
        return true;
    };
    for (const auto* rows : {&r.equalityRows, &r.inequalityRows})
        for (const ForceConstraintRow& row : *rows)
            if (row.indices.n != row.coefficients.n || !inRange(row.indices))
                return misfit("a force-constraint row does not have one variable per coefficient");
    for (const ForceConstraintCone& cone : r.cones) {
        // A cone without angles produces no rows, so its other members are never read and need not
        // have a valid shape.
        if (cone.angles.n == 0)
            continue;
        if (cone.indices.n != 3 || !inRange(cone.indices) || cone.axes.nRow < 3 || cone.axes.nCol < 3 ||
            cone.offset.n < 3)
            return misfit("a cone does not have three variables, 3 x 3 axes and three offsets");
    }
    return true;
}

void CMuscleRecruitment::BuildConstraintData() {
    const CMuscleSystemModel& r = *model;
    const int n = r.nVariables;

    RowBuilder equalities;
    for (const ForceConstraintRow& row : r.equalityRows)
        equalities.AddRow(row);
    RowBuilder inequalities;
    for (const ForceConstraintRow& row : r.inequalityRows)
        inequalities.AddRow(row);
    // cos a·u1 + sin a·u2 <= u0 with u = axes·f + offset.
    for (const ForceConstraintCone& cone : r.cones) {
        // Putting u into the inequality and collecting the factor of each f gives the coefficients
        // below, while the constant parts of the offset move to the right. With identity axes,
        // zero offset and angle 0, the row is (-1, 1, 0) with right-hand side 0, that is f1 <= f0.
        for (int k = 0; k < cone.angles.n; ++k) {
            const double c = std::cos(cone.angles.data[k]), s = std::sin(cone.angles.data[k]);
            for (int j = 0; j < 3; ++j)
                inequalities.Add(cone.indices.data[j],
                                 c * cone.axes(1, j) - cone.axes(0, j) + s * cone.axes(2, j));
            inequalities.EndRow(cone.offset.data[0] - c * cone.offset.data[1] - s * cone.offset.data[2]);
        }
    }
    equalityMatrix = equalities.Matrix(n);
    equalityRhs = equalities.Rhs();
    inequalityMatrix = inequalities.Matrix(n);
    inequalityRhs = inequalities.Rhs();

    // With no equality rows the stacked pointers stay null, which is how EqualitySystem and
    // EqualityRhs know to answer A and b themselves.
    const int nE = equalities.Rows();
    if (nE == 0)
        return;
    const int nEq = r.nEquations;
    stackedMatrix = std::make_unique<Vec>(nEq + nE, n, 0.0);
    stackedRhs = std::make_unique<Vec>(nEq + nE, 1, 0.0);
    for (int j = 0; j < n; ++j)
        for (int i = 0; i < nEq; ++i)
            (*stackedMatrix)(i, j) = equilibriumMatrix(i, j);
    for (int i = 0; i < nEq; ++i)
        stackedRhs->data[i] = equilibriumRhs.data[i];
    // The stacked matrix was filled with zeros, so only the stored entries are written. Equality
    // row i lands at nEq + i: with 6 equilibrium equations, row 0 becomes row 6, and its
    // right-hand side must use the same shift.
    for (int j = 0; j < n; ++j)
        for (int k = equalityMatrix->colPtr[j]; k < equalityMatrix->colPtr[j + 1]; ++k)
            (*stackedMatrix)(nEq + equalityMatrix->rowIdx[k], j) = equalityMatrix->values[k];
    for (int i = 0; i < nE; ++i)
        stackedRhs->data[nEq + i] = equalityRhs->data[i];
}

} // namespace DArid
