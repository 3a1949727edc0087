/*
 * Evaluates dense eigenproblems and linear systems for model expressions through LAPACK-style
 * solvers. A call first tests its switches and shapes, then copies the row-major argument into
 * column-major work storage, runs the solver on that copy and writes the answer into the
 * overload's one result object. The result is reshaped only after the solver has succeeded, so a
 * failed call that goes on leaves the previous answer in place. The functions at the end of the
 * code hold one overload apiece, and the overload does the work.
 */
#include "KivModelLib/transforms/KivFunMatrix.h"

#include "KivStd/functions/BuiltinFunctions.h"
#include "Kivlang/FunctionMessages.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivString.h"
#include "Kivlang/MessagePlaces.h"
#include "RUzod/linalg/DenseLinAlg.h"
#include "RUzod/linalg/MatrixFC.h"

#include <cmath>
#include <cstring>
#include <string_view>

using RUzod::LinAlg::MatrixFC;

namespace {

// The place in Kivano's sources that the messages of the matrix functions name.
constexpr const char* kReportFile = "KivModelLib/KivFunSurface";

// The base of the four overloads: the real result "Return", shaped by each successful call.
class KivMonoFunMatrixBase : public KivMonoFunction {
public:
    // The result object exists from construction on but gets no shape here; the first successful
    // Evaluate gives it one through Shape or Solution.
    KivMonoFunMatrixBase(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
        : KivMonoFunction(owner, name, std::move(spec)),
          m_return(CreateReturnObject<KivFloat>(EvalMoment::NotDefined)) {}

    KivValue* GetReturnObject() override { return m_return; }

protected:
    // Reports the call's failure. When the report does not end the call, the call returns the
    // result as it was, which this answers.
    KivValue* Fail(KivFunction& function, const AUsrIO::CallPlace& call, const char* text) {
        AErrorInFunction_General(&function, call, text, 0, nullptr).Report(kReportFile, __LINE__);
        return m_return;
    }

    // The cast is unchecked. It holds because the overloads create "Amat" as their first argument,
    // so a new overload must keep the matrix at position 0.
    static const AFloatData& Matrix(const KivArgumentList& arguments) {
        return static_cast<const AFloatData&>(*arguments[0]);
    }
    // Data of rank 0 counts as 1 × 1 and a vector of length k as k × 1. A plain number therefore
    // passes the square test with order 1, while a vector of length 3 gives 3 rows and 1 column
    // and fails it.
    static int Rows(const AData& data) { return data.GetRank() > 0 ? data.GetSize(0) : 1; }
    static int Columns(const AData& data) { return data.GetRank() > 1 ? data.GetSize(1) : 1; }

    // Whether the text argument `index` is exactly "V", or exactly "N"; none for anything else.
    static int Switch(const KivArgumentList& arguments, std::size_t index) {
        const auto& text = static_cast<const AStringData&>(*arguments[index]);
        // An empty text value has no element 0 to read, so it is answered like a wrong letter.
        if (text.GetCount() == 0)
            return -1;
        // The whole text is compared, so "v" and "VN" give -1 as well. Callers must test for a
        // negative answer before using it as a condition, since -1 would count as true.
        const std::string_view value = text[0].GetView();
        return value == "V" ? 1 : value == "N" ? 0 : -1;
    }

    // The n × n matrix, read row by row into column-major storage.
    static MatrixFC<double> ColumnMajor(const AFloatData& a, int n) {
        // Element (i, j) sits at i * n + j in the argument and at i + j * n here: for n = 2 the
        // argument {1, 2, 3, 4} becomes {1, 3, 2, 4}. The copy also lets the solvers overwrite
        // their input without changing the caller's matrix.
        MatrixFC<double> m(n, n);
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                m.Data()[i + j * n] = a[i * n + j];
        return m;
    }

    // Whether the summed differences of the elements mirrored across the diagonal stay below
    // the symmetry tolerance.
    static bool IsSymmetric(const MatrixFC<double>& m, int n) {
        // The loops visit both (i, j) and (j, i), so a mirrored pair counts twice: a single pair
        // that differs by 4e-7 gives 8e-7 and passes, one that differs by 6e-7 gives 1.2e-6 and
        // fails. The bound is absolute, not scaled by the size of the elements.
        double sum = 0.0;
        for (int i = 0; i < n; ++i)
            for (int j = 0; j < n; ++j)
                sum += std::fabs(m.Data()[i + j * n] - m.Data()[j + i * n]);
        // A NaN element makes the sum NaN and this comparison false, so such a matrix is turned
        // away as not symmetric.
        return sum < 1e-6;
    }

    // Shapes the result as rows × n, every element 0.
    double* Shape(int rows, int n) {
        AFloatData& result = m_return->Data();
        result.SetDimensions(std::vector<std::int32_t>{rows, n});
        // The symmetric eigenproblem relies on this clearing: it fills only one of its two
        // eigenvalue rows and leaves the other at 0.
        for (int i = 0; i < result.GetCount(); ++i)
            result[i] = 0.0;
        return result.DoubleElements();
    }

    // Writes the columns of the column-major n × n matrix as rows of the result, from row `first`.
    static void ColumnsAsRows(double* result, const MatrixFC<double>& m, int n, int first) {
        // A column of m is contiguous, and so is a row of the result, so each eigenvector moves in
        // one copy. The result must already be shaped with at least first + n rows of n elements.
        for (int j = 0; j < n; ++j)
            std::memcpy(result + static_cast<std::size_t>(first + j) * n,
                        m.Data() + static_cast<std::size_t>(j) * n,
                        sizeof(double) * static_cast<std::size_t>(n));
    }

    // One object serves all calls of this overload, so a successful call overwrites the values
    // that an earlier call returned.
    KivFloat* m_return;
};

constexpr const char* kNotSquareEigen =
    "Input matrix should be square in order to solve an eigenproblem. Please check your input.";
constexpr const char* kEigenFailed =
    "Failed to find eigen values and vectors. Please check your input to avoid singularities.";
constexpr const char* kNotSymmetric =
    "Input matrix does not appear to be symmetric. Please check your input.";
constexpr const char* kNotSquareSystem =
    "Input matrix needs to be square in order to solve a system of equations. Please check your input.";
constexpr const char* kRightHandSide =
    "Input matrix needs to have the same dimensions as the length of the right "
    "hand side vector. Please check your input.";
constexpr const char* kEigenValuesSwitch =
    "Please use \"V\" or \"N\" to specify whether eigen values should be computed or not.";

// The general eigenproblem. The result stacks right eigenvectors, left eigenvectors and
// eigenvalues in that order, n columns wide, and a block whose switch is "N" takes up no rows.
class KivMonoFunGenEigenProblem : public KivMonoFunMatrixBase {
public:
    KivMonoFunGenEigenProblem(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
        : KivMonoFunMatrixBase(owner, name, std::move(spec)) {
        // The creation order fixes the positions that Evaluate reads: 1 is "jobvr", 2 is "jobvl"
        // and 3 is "eval".
        CreateArgument<KivMatrix>("Amat");
        CreateArgument<KivString>("jobvr");
        CreateArgument<KivString>("jobvl");
        CreateArgument<KivString>("eval");
    }

    KivValue* Evaluate(KivFunction& function, const AUsrIO::CallPlace& call,
                       const KivArgumentList& arguments) override {
        const int right = Switch(arguments, 1);
        const int left = Switch(arguments, 2);
        const int values = Switch(arguments, 3);
        if (right < 0)
            return Fail(function, call,
                        "Please use \"V\" or \"N\" to specify whether right eigen vectors should be computed "
                        "or not.");
        if (left < 0)
            return Fail(
                function, call,
                "Please use \"V\" or \"N\" to specify whether left eigen vectors should be computed or "
                "not.");
        if (values < 0)
            return Fail(function, call, kEigenValuesSwitch);
        const AFloatData& a = Matrix(arguments);
        const int n = Rows(a);
        if (Columns(a) != n)
            return Fail(function, call, kNotSquareEigen);
        MatrixFC<double> m = ColumnMajor(a, n);
        MatrixFC<double> wr(n, 1), wi(n, 1);
        MatrixFC<double> vr(right ? n : 0, right ? n : 0), vl(left ? n : 0, left ? n : 0);
        // The solver takes the left vectors before the right ones, the reverse of the order in the
        // arguments and in the result.
        if (RUzod::LinAlg::GeneralEigen(m, wr, wi, vl, vr, left ? 'V' : 'N', right ? 'V' : 'N', n) != 0)
            return Fail(function, call, kEigenFailed);
        // For n = 3 with "V", "N", "V" this gives 3 + 0 + 2 = 5 rows: right eigenvectors in rows 0
        // to 2, real parts in row 3, imaginary parts in row 4.
        const int rows = (right ? n : 0) + (left ? n : 0) + (values ? 2 : 0);
        double* result = Shape(rows, n);
        int row = 0;
        // For a complex pair of eigenvalues LAPACK's geev stores the real part of the vector in
        // one column and the imaginary part in the next, so they become two consecutive rows here.
        if (right) {
            ColumnsAsRows(result, vr, n, row);
            row += n;
        }
        if (left) {
            ColumnsAsRows(result, vl, n, row);
            row += n;
        }
        if (values) {
            std::memcpy(result + static_cast<std::size_t>(row) * n, wr.Data(), sizeof(double) * n);
            std::memcpy(result + static_cast<std::size_t>(row + 1) * n, wi.Data(), sizeof(double) * n);
        }
        return m_return;
    }
};

// The symmetric eigenproblem. One set of vectors is enough, because left and right eigenvectors of
// a symmetric matrix coincide.
class KivMonoFunSymEigenProblem : public KivMonoFunMatrixBase {
public:
    KivMonoFunSymEigenProblem(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
        : KivMonoFunMatrixBase(owner, name, std::move(spec)) {
        CreateArgument<KivMatrix>("Amat");
        CreateArgument<KivString>("jobz");
        CreateArgument<KivString>("eval");
    }

    KivValue* Evaluate(KivFunction& function, const AUsrIO::CallPlace& call,
                       const KivArgumentList& arguments) override {
        const int vectors = Switch(arguments, 1);
        const int values = Switch(arguments, 2);
        if (vectors < 0)
            return Fail(
                function, call,
                "Please use \"V\" or \"N\" to specify whether eigen vectors should be computed or not.");
        if (values < 0)
            return Fail(function, call, kEigenValuesSwitch);
        const AFloatData& a = Matrix(arguments);
        const int n = Rows(a);
        if (Columns(a) != n)
            return Fail(function, call, kNotSquareEigen);
        MatrixFC<double> m = ColumnMajor(a, n);
        // The solver below is told to use the lower triangle ('L'), so a differing upper triangle
        // would go unnoticed without this test.
        if (!IsSymmetric(m, n))
            return Fail(function, call, kNotSymmetric);
        MatrixFC<double> w(n, 1);
        // With 'V' the solver replaces m by the eigenvectors, one per column, which is why m
        // itself is copied to the result.
        if (RUzod::LinAlg::SymmetricEigen(m, w, vectors ? 'V' : 'N', 'L', n) != 0)
            return Fail(function, call, kEigenFailed);
        // Real eigenvalues fill one row, but two are reserved to match the layout of the general
        // problem. For n = 3 with both switches "V" they stand in row 3 of 5, and row 4 stays 0.
        double* result = Shape((vectors ? n : 0) + (values ? 2 : 0), n);
        if (vectors)
            ColumnsAsRows(result, m, n, 0);
        if (values)
            std::memcpy(result + static_cast<std::size_t>(vectors ? n : 0) * n, w.Data(), sizeof(double) * n);
        return m_return;
    }
};

// The two linear systems: A·x = b with the matrix "Amat" and the right-hand side "b".
class KivMonoFunSolveEqSystemBase : public KivMonoFunMatrixBase {
public:
    KivMonoFunSolveEqSystemBase(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
        : KivMonoFunMatrixBase(owner, name, std::move(spec)) {
        CreateArgument<KivMatrix>("Amat");
        CreateArgument<KivFloat>("b");
    }

protected:
    // The order n of the system after the checks of its shapes; -1 when a check failed and the
    // report did not end the call.
    int CheckedOrder(KivFunction& function, const AUsrIO::CallPlace& call, const KivArgumentList& arguments) {
        const AFloatData& a = Matrix(arguments);
        const int n = Rows(a);
        if (Columns(a) != n) {
            // Fail's answer is dropped because this method returns an order; the callers return
            // m_return themselves when they see -1.
            Fail(function, call, kNotSquareSystem);
            return -1;
        }
        const AData& b = *arguments[1];
        // The element count is tested besides the first extent because a 3 × 0 array has the right
        // extent for n = 3 but nothing to read. Data of rank 0 is measured by its count.
        if ((b.GetRank() > 0 ? b.GetSize(0) : b.GetCount()) != n || b.GetCount() < n) {
            Fail(function, call, kRightHandSide);
            return -1;
        }
        return n;
    }
    // Copies b because the solvers write x over it. CheckedOrder must have passed first, since n
    // elements are read here without a test.
    static MatrixFC<double> RightHandSide(const KivArgumentList& arguments, int n) {
        const auto& b = static_cast<const AFloatData&>(*arguments[1]);
        MatrixFC<double> column(n, 1);
        for (int i = 0; i < n; ++i)
            column.Data()[i] = b[i];
        return column;
    }
    // The solution has rank 1, unlike the tables made by Shape, and needs no clearing because each
    // of its n elements is assigned.
    KivValue* Solution(const MatrixFC<double>& x, int n) {
        AFloatData& result = m_return->Data();
        result.SetDimensions(std::vector<std::int32_t>{n});
        for (int i = 0; i < n; ++i)
            result[i] = x.Data()[i];
        return m_return;
    }
};

class KivMonoFunSolveGenEqSystem : public KivMonoFunSolveEqSystemBase {
public:
    using KivMonoFunSolveEqSystemBase::KivMonoFunSolveEqSystemBase;

    KivValue* Evaluate(KivFunction& function, const AUsrIO::CallPlace& call,
                       const KivArgumentList& arguments) override {
        const int n = CheckedOrder(function, call, arguments);
        if (n < 0)
            return m_return;
        MatrixFC<double> m = ColumnMajor(Matrix(arguments), n);
        MatrixFC<double> x = RightHandSide(arguments, n);
        MatrixFC<int> pivots(n, 1);
        // The factors replace m and the row exchanges go to pivots; LUSolve needs both as they are
        // left here. A nonzero status stops the call before the solve uses a factorisation that
        // failed.
        if (RUzod::LinAlg::LUFactor(m, pivots) != 0)
            return Fail(function, call, "Provided matrix could not be refactored.");
        if (RUzod::LinAlg::LUSolve(m, x, pivots, 'N') != 0)
            return Fail(
                function, call,
                "Failed to solve system of equations, using factorization. Please check your input to "
                "avoid singularities.");
        return Solution(x, n);
    }
};

class KivMonoFunSolveSymEqSystem : public KivMonoFunSolveEqSystemBase {
public:
    using KivMonoFunSolveEqSystemBase::KivMonoFunSolveEqSystemBase;

    KivValue* Evaluate(KivFunction& function, const AUsrIO::CallPlace& call,
                       const KivArgumentList& arguments) override {
        const int n = CheckedOrder(function, call, arguments);
        if (n < 0)
            return m_return;
        MatrixFC<double> m = ColumnMajor(Matrix(arguments), n);
        // Same reason as in the symmetric eigenproblem: only the lower triangle is named to the
        // solver.
        if (!IsSymmetric(m, n))
            return Fail(function, call, kNotSymmetric);
        MatrixFC<double> x = RightHandSide(arguments, n);
        MatrixFC<int> pivots(n, 1);
        // Factorises and solves in one step, so m is used up and x changes from the right-hand
        // side to the solution.
        if (RUzod::LinAlg::SolveSymmetric(m, x, pivots, 'L') != 0)
            return Fail(
                function, call,
                "Failed to solve system of equations. Please check your input to avoid singularities.");
        return Solution(x, n);
    }
};

} // namespace

// The function itself only registers its overload; argument list, checks and result all belong to
// the overload class.
KivFunGenEigenProblem::KivFunGenEigenProblem(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFun3D(owner, name, std::move(spec)) {
    CreateOverload<KivMonoFunGenEigenProblem>(this, "Function");
}

KivFunSolveGenEqSystem::KivFunSolveGenEqSystem(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFun3D(owner, name, std::move(spec)) {
    CreateOverload<KivMonoFunSolveGenEqSystem>(this, "Function");
}

KivFunSymEigenProblem::KivFunSymEigenProblem(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFun3D(owner, name, std::move(spec)) {
    CreateOverload<KivMonoFunSymEigenProblem>(this, "Function");
}

KivFunSolveSymEqSystem::KivFunSolveSymEqSystem(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
    : KivFun3D(owner, name, std::move(spec)) {
    CreateOverload<KivMonoFunSolveSymEqSystem>(this, "Function");
}
