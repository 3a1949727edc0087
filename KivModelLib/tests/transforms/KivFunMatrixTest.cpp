// The matrix functions "LAPACK_geev", "LAPACK_syevd", "LAPACK_getrs" and "LAPACK_sysv": results
// on random matrices against NumPy's eig, eigh and solve (tools/make_matrix_function_reference.py),
// the shapes the switches give, the messages of refused calls, and a call in a loaded model.

#include "KivModelLib/tests/FunctionCallSupport.h"
#include "KivModelLib/tests/MechTestSupport.h"

#include "KivModelLib/transforms/KivFunMatrix.h"
#include "KivStd/tests/BuiltinTestSupport.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/tests/FileTestSupport.h"
#include "RUzod/tests/ReferenceRecords.h"

#include <cmath>
#include <string>
#include <vector>

namespace {

using builtintest::Arg;
using builtintest::FM;
using builtintest::Fs;
using builtintest::S;
using mechtest::Vec;

using functiontest::CallResult;

// Runs the four matrix functions through the function objects registered under their names in the
// global root, the same names a model uses. A call answers a record with the raised message, the
// sizes and the flat elements, and the tests read these by row. Results are compared with
// reference records, or with the defining equation where that is enough, and small matrices with
// known answers cover the switches, the refusals and the limit of symmetry. The last test takes
// the whole way from a model file to the evaluated values.
class KivFunMatrixTest : public mechtest::MechAppTest {
protected:
    // The object is looked up anew for each call. A refused call does not end the test by itself:
    // its message is found in `raised`, which is empty after a success.
    static CallResult Call(const char* name, const std::vector<Arg>& arguments) {
        return functiontest::Call(
            KivTreeRoots::GetGlobalRoot()->FindMemberByName(ACollectedStr::Collect(name)), arguments);
    }
};

// The elements are given row by row, n * n of them, so A(i, k) is element i * n + k.
Arg Square(int n, const Vec& rowMajor) {
    return FM(n, n, rowMajor);
}

void ExpectElementsNear(const Vec& expected, const Vec& actual, double tolerance, const std::string& what) {
    // Fatal inside this helper only: it returns before an index can leave the shorter list, while
    // the calling test goes on.
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (std::size_t i = 0; i < expected.size(); ++i)
        EXPECT_NEAR(actual[i], expected[i], tolerance) << what << " [" << i << "]";
}

// Rows `first` .. `first + count - 1` of an n-column result.
Vec Rows(const Vec& result, int n, int first, int count) {
    // For n = 3, first = 3 and count = 1 this copies elements 9 to 11, the first row after three
    // eigenvectors. The result must have at least (first + count) * n elements.
    return {result.begin() + first * n, result.begin() + (first + count) * n};
}

// Eigenvector rows against the reference, each row (or each pair of rows of a complex pair,
// marked by a non-zero imaginary part) up to one sign, as eigenvectors are defined.
void ExpectVectorsNear(const Vec& expected, const Vec& actual, const Vec& imaginary, int n,
                       const std::string& what) {
    ASSERT_EQ(actual.size(), expected.size()) << what;
    for (int j = 0; j < n;) {
        // For a complex pair, two neighbouring rows hold the real and the imaginary part of one
        // vector, so they are taken together and share one sign. Stepping by two rows keeps the
        // second row of a pair from being taken as a start. The two values of a pair must
        // therefore be neighbours in `imaginary`.
        const int rows = imaginary[j] != 0.0 ? 2 : 1;
        double dot = 0.0;
        for (int k = j * n; k < (j + rows) * n; ++k)
            dot += expected[k] * actual[k];
        // The sign of the dot product tells whether the vector came out reversed. With (0.6, 0.8)
        // expected and (-0.6, -0.8) answered, the product is -1 and the flipped row matches. Only
        // the sign is adjusted, so a vector of another length still fails.
        const double sign = dot < 0.0 ? -1.0 : 1.0;
        for (int k = j * n; k < (j + rows) * n; ++k)
            EXPECT_NEAR(sign * actual[k], expected[k], 1e-10) << what << " vector " << j;
        j += rows;
    }
}

TEST_F(KivFunMatrixTest, GeneralEigenproblemsMatchNumPy) {
    const auto records = readReferenceRecords("matrix_function_reference.txt", "geev");
    // Without this count an empty list of records would let the loop, and so the test, pass
    // without comparing anything.
    ASSERT_EQ(records.size(), 4u);
    for (const ReferenceRecord& r : records) {
        const int n = r.integer(0);
        // The switches ask, in this order, for right eigenvectors, left eigenvectors and
        // eigenvalues. With the first and the last on, the result has n rows of vectors, then a
        // row of real parts and a row of imaginary parts. For n = 3 these are rows 0 to 2, 3 and
        // 4.
        const CallResult right = Call("LAPACK_geev", {Square(n, r.at("A")), S("V"), S("N"), S("V")});
        ASSERT_EQ(right.raised, "") << r.header;
        EXPECT_EQ(right.sizes, (std::vector<int>{n + 2, n})) << r.header;
        ExpectVectorsNear(r.at("vr"), Rows(right.elements, n, 0, n), r.at("wi"), n, r.header);
        ExpectElementsNear(r.at("wr"), Rows(right.elements, n, n, 1), 1e-10, r.header + " wr");
        ExpectElementsNear(r.at("wi"), Rows(right.elements, n, n + 1, 1), 1e-10, r.header + " wi");

        // Left eigenvectors u of real eigenvalues λ: uᵀA = λuᵀ.
        const CallResult left = Call("LAPACK_geev", {Square(n, r.at("A")), S("N"), S("V"), S("N")});
        ASSERT_EQ(left.sizes, (std::vector<int>{n, n})) << r.header;
        const Vec& a = r.at("A");
        for (int j = 0; j < n; ++j) {
            // A single row of a complex pair is only a part of its vector and does not satisfy the
            // real equation, so such rows are left out.
            if (r.at("wi")[j] != 0.0)
                continue;
            for (int k = 0; k < n; ++k) {
                // Element k of uᵀA, with u in row j of the result. Both sides of the equation
                // change sign with u, so no sign has to be matched as for the right vectors.
                double uA = 0.0;
                for (int i = 0; i < n; ++i)
                    uA += left.elements[j * n + i] * a[i * n + k];
                EXPECT_NEAR(uA, r.at("wr")[j] * left.elements[j * n + k], 1e-10) << r.header << " left " << j;
            }
        }
    }
}

TEST_F(KivFunMatrixTest, SymmetricEigenproblemsMatchNumPy) {
    const auto records = readReferenceRecords("matrix_function_reference.txt", "syevd");
    ASSERT_EQ(records.size(), 4u);
    for (const ReferenceRecord& r : records) {
        const int n = r.integer(0);
        const CallResult result = Call("LAPACK_syevd", {Square(n, r.at("A")), S("V"), S("V")});
        ASSERT_EQ(result.raised, "") << r.header;
        EXPECT_EQ(result.sizes, (std::vector<int>{n + 2, n})) << r.header;
        // Symmetric matrices have real eigenvalues. The zeros passed as imaginary parts make the
        // helper treat each row as a vector with a sign of its own.
        ExpectVectorsNear(r.at("v"), Rows(result.elements, n, 0, n), Vec(n, 0.0), n, r.header);
        ExpectElementsNear(r.at("w"), Rows(result.elements, n, n, 1), 1e-10, r.header + " w");
        // The row after the eigenvalues stands where the general function puts the imaginary
        // parts. The tolerance 0 demands exact zeros.
        ExpectElementsNear(Vec(n, 0.0), Rows(result.elements, n, n + 1, 1), 0.0, r.header + " zeros");
    }
}

TEST_F(KivFunMatrixTest, LinearSystemsMatchNumPy) {
    for (const char* kind : {"solve", "sysv"}) {
        const auto records = readReferenceRecords("matrix_function_reference.txt", kind);
        ASSERT_EQ(records.size(), 4u) << kind;
        for (const ReferenceRecord& r : records) {
            const int n = r.integer(0);
            const Vec& b = r.at("b");
            Arg rhs = builtintest::Make<AFloatData, double>({n}, b);
            // The record kinds do not have the names of the functions: "solve" goes to
            // LAPACK_getrs, "sysv" to LAPACK_sysv. The right-hand side has one dimension, and so
            // has the expected solution.
            const CallResult result = Call(std::string(kind) == "solve" ? "LAPACK_getrs" : "LAPACK_sysv",
                                           {Square(n, r.at("A")), rhs});
            ASSERT_EQ(result.raised, "") << r.header;
            EXPECT_EQ(result.sizes, (std::vector<int>{n})) << r.header;
            ExpectElementsNear(r.at("x"), result.elements, 1e-10, r.header);
        }
    }
}

TEST_F(KivFunMatrixTest, SwitchesShapeTheResult) {
    const Arg a = Square(3, {3, 0, 0, 0, 1, 0, 0, 0, 2});
    struct Case {
        const char* function;
        std::vector<Arg> switches;
        std::vector<int> sizes;
    };
    // The row count adds up from the switches: n for each set of vectors and 2 for the
    // eigenvalues. All three on give 3 + 3 + 2 = 8 rows. With all off the result is empty but
    // keeps its 3 columns.
    const Case cases[] = {
        {"LAPACK_geev", {S("N"), S("N"), S("N")}, {0, 3}}, {"LAPACK_geev", {S("N"), S("N"), S("V")}, {2, 3}},
        {"LAPACK_geev", {S("V"), S("V"), S("V")}, {8, 3}}, {"LAPACK_syevd", {S("N"), S("N")}, {0, 3}},
        {"LAPACK_syevd", {S("N"), S("V")}, {2, 3}},        {"LAPACK_syevd", {S("V"), S("N")}, {3, 3}},
    };
    for (const Case& c : cases) {
        std::vector<Arg> arguments = {a};
        arguments.insert(arguments.end(), c.switches.begin(), c.switches.end());
        const CallResult result = Call(c.function, arguments);
        EXPECT_EQ(result.raised, "") << c.function;
        EXPECT_EQ(result.sizes, c.sizes) << c.function << " " << c.sizes[0];
    }
    // The eigenvalues of diag(3, 1, 2), ascending, then a row of zeros.
    EXPECT_EQ(Call("LAPACK_syevd", {a, S("N"), S("V")}).elements, (Vec{1, 2, 3, 0, 0, 0}));
}

// A 2 × 2 matrix whose only asymmetry is A(0,1) − A(1,0) = d.
Arg Skewed(double d) {
    // Both off-diagonal differences count, so the sum of differences is 2d: 1.2e-6 for d = 6e-7,
    // which is refused, and 8e-7 for d = 4e-7, which is accepted. The lower triangle does not
    // depend on d.
    return Square(2, {2.0, 1.0 + d, 1.0, -3.0});
}

TEST_F(KivFunMatrixTest, RefusedCallsGiveTheirTexts) {
    // Regular, with determinant -3, so the refusal of a right-hand side of length 4 is not caused
    // by a singular matrix. It is not symmetric either, yet LAPACK_syevd must still answer with
    // the text about its switch.
    const Arg a = Square(3, {1, 2, 3, 4, 5, 6, 7, 8, 10});
    const Arg notSquare = FM(2, 3, {1, 2, 3, 4, 5, 6});
    const Arg b3 = Fs({1, 2, 3});
    struct Case {
        const char* function;
        std::vector<Arg> arguments;
        const char* text;
    };
    // Each row provokes one text. The lower-case "v" shows that the switches distinguish case.
    // LAPACK_sysv gets the identity for the wrong length, because the matrix `a` would fail on
    // symmetry. The last two matrices, {{1, 2}, {2, 4}} and the zero matrix, are square with a
    // fitting right-hand side, so just their singularity is left to refuse.
    const Case cases[] = {
        {"LAPACK_geev",
         {a, S("v"), S("N"), S("N")},
         "Please use \"V\" or \"N\" to specify whether right eigen vectors should be computed or not."},
        {"LAPACK_geev",
         {a, S("N"), S("v"), S("N")},
         "Please use \"V\" or \"N\" to specify whether left eigen vectors should be computed or not."},
        {"LAPACK_geev",
         {a, S("N"), S("N"), S("v")},
         "Please use \"V\" or \"N\" to specify whether eigen values should be computed or not."},
        {"LAPACK_geev",
         {notSquare, S("V"), S("N"), S("V")},
         "Input matrix should be square in order to solve an eigenproblem. Please check your input."},
        {"LAPACK_syevd",
         {a, S("v"), S("N")},
         "Please use \"V\" or \"N\" to specify whether eigen vectors should be computed or not."},
        {"LAPACK_syevd",
         {a, S("N"), S("v")},
         "Please use \"V\" or \"N\" to specify whether eigen values should be computed or not."},
        {"LAPACK_syevd",
         {notSquare, S("V"), S("V")},
         "Input matrix should be square in order to solve an eigenproblem. Please check your input."},
        {"LAPACK_syevd",
         {Skewed(6e-7), S("V"), S("V")},
         "Input matrix does not appear to be symmetric. Please check your input."},
        {"LAPACK_sysv",
         {Skewed(6e-7), Fs({1, 2})},
         "Input matrix does not appear to be symmetric. Please check your input."},
        {"LAPACK_getrs",
         {notSquare, b3},
         "Input matrix needs to be square in order to solve a system of equations. Please check your input."},
        {"LAPACK_sysv",
         {notSquare, b3},
         "Input matrix needs to be square in order to solve a system of equations. Please check your input."},
        {"LAPACK_getrs",
         {a, Fs({1, 2, 3, 4})},
         "Input matrix needs to have the same dimensions as the length of the right hand side vector. Please "
         "check your input."},
        {"LAPACK_sysv",
         {Square(3, {1, 0, 0, 0, 1, 0, 0, 0, 1}), Fs({1, 2, 3, 4})},
         "Input matrix needs to have the same dimensions as the length of the right hand side vector. Please "
         "check your input."},
        {"LAPACK_getrs", {Square(2, {1, 2, 2, 4}), Fs({1, 2})}, "Provided matrix could not be refactored."},
        {"LAPACK_sysv",
         {Square(2, {0, 0, 0, 0}), Fs({1, 2})},
         "Failed to solve system of equations. Please check your input to avoid singularities."},
    };
    for (const Case& c : cases) {
        const CallResult result = Call(c.function, c.arguments);
        // The message names the called function before the reason. Both parts are searched for
        // within the message, so other text around them is allowed.
        EXPECT_NE(result.raised.find(std::string("Error in function '") + c.function + "' :  "),
                  std::string::npos)
            << result.raised;
        EXPECT_NE(result.raised.find(c.text), std::string::npos) << c.function << ": " << result.raised;
    }
}

TEST_F(KivFunMatrixTest, SmallAsymmetryIsAcceptedAndTheLowerTriangleUsed) {
    // Sum of differences 8e-7: symmetric enough; the lower triangle {{2, 1}, {1, -3}} is solved.
    const CallResult result = Call("LAPACK_sysv", {Skewed(4e-7), Fs({1.0, 0.0})});
    ASSERT_EQ(result.raised, "");
    // From 2x + y = 1 and x - 3y = 0 follow x = 3/7 and y = 1/7. Solving with the upper element 1
    // + 4e-7 instead would move x by about 5e-8, far beyond the tolerance, so the result shows
    // which triangle was read.
    ExpectElementsNear({3.0 / 7.0, 1.0 / 7.0}, result.elements, 1e-14, "sysv");
    const CallResult eigen = Call("LAPACK_syevd", {Skewed(4e-7), S("N"), S("V")});
    ASSERT_EQ(eigen.raised, "");
    const double root = std::sqrt(29.0);
    // The lower triangle has trace -1 and determinant -7, so its eigenvalues solve λ² + λ - 7 = 0:
    // about -3.19 and 2.19, in ascending order. The two zeros are the second row of the result.
    ExpectElementsNear({(-1.0 - root) / 2.0, (-1.0 + root) / 2.0, 0.0, 0.0}, eigen.elements, 1e-14, "syevd");
}

TEST_F(KivFunMatrixTest, ModelsCallTheFunctionsInExpressions) {
    filetest::WriteFile(folder / "lapack.kiv",
                        "Main = {\n"
                        "  KivFloat E = LAPACK_syevd({{3.0, 0.0, 0.0}, {0.0, 1.0, 0.0}, "
                        "{0.0, 0.0, 2.0}}, \"N\", \"V\");\n"
                        "  KivFloat Sol = LAPACK_getrs({{2.0, 0.0}, {0.0, 4.0}}, {1.0, 1.0});\n"
                        "};\n");
    const std::optional<AUsrIO::AStdUsrMsg> error = Load((folder / "lapack.kiv").string());
    ASSERT_FALSE(error.has_value()) << error->ToString();
    auto* e = dynamic_cast<KivFloat*>(Find("E"));
    auto* x = dynamic_cast<KivFloat*>(Find("Sol"));
    ASSERT_NE(e, nullptr);
    ASSERT_NE(x, nullptr);
    const double* ev = e->Data().DoubleElements();
    // Exact comparison: the 2 × 3 result is read as a flat list, with the sorted diagonal first
    // and then the row of zeros.
    EXPECT_EQ(Vec(ev, ev + e->Data().GetCount()), (Vec{1, 2, 3, 0, 0, 0}));
    const double* xv = x->Data().DoubleElements();
    // The diagonal system gives 1/2 and 1/4, both exact in binary, so no tolerance is needed.
    EXPECT_EQ(Vec(xv, xv + x->Data().GetCount()), (Vec{0.5, 0.25}));
}

} // namespace
