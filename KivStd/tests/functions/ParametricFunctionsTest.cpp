// The constant, polynomial and exponential-series functions declared in model text.

#include "KivStd/tests/ParamFunTestSupport.h"

#include "KivStd/functions/KivFunConst.h"
#include "KivStd/functions/KivFunExponentialSerie.h"
#include "KivStd/functions/KivFunPolynomial.h"
#include "Kivlang/ALibraryRegistry.h"

#include <cmath>

using paramfuntest::ParamFunModelTest;

namespace {

class ParametricFunctionsTest : public ParamFunModelTest {};

// A row of PolyCoef holds one output component, lowest power first. The last four members call the
// functions while the model loads, so their values test the way through the overload. C0 and Base
// are left out in some series to test what stands in for them.
constexpr const char* kModel = R"(
  KivFunPolynomial Poly = { PolyCoef = {1.0, 2.0, 3.0}; };
  KivFunPolynomial Poly2 = { PolyCoef = {{1.0, 2.0, 3.0}, {4.0, 5.0, 6.0}}; };
  KivFunPolynomial Scalar = { PolyCoef = 7.0; };
  KivFunConst Const = { Value = {1.5, -2.0}; };
  KivFunExponentialSerie Ten = { Base = 10.0; C1 = {2.0}; C2 = {0.5}; };
  KivFunExponentialSerie Natural = { C1 = {2.0}; C2 = {0.5}; };
  KivFunExponentialSerie Series = {
    C0 = {0.25, -0.5};
    C1 = {{1.0, 2.0, 3.0}, {4.0, 5.0, 6.0}};
    C2 = {{0.1, 0.2, 0.3}, {0.4, 0.5, 0.6}};
  };
  KivFunExponentialSerie NoC0 = { C1 = {{1.0, 2.0}}; C2 = {{0.1, 0.2}}; };
  KivFloat PolyAt2 = Poly(2.0);
  KivFloat Poly2At2 = Poly2(2.0);
  KivFloat OneByOne = Poly2({{2.0}});
  KivFloat Many = Poly2({0.0, 1.0, 2.0});
)";

} // namespace

TEST_F(ParametricFunctionsTest, ValuesDerivativesAndShapesOfTheFunctionsOfAModel) {
    ASSERT_EQ(Load(kModel), "");
    // Each derivative of 10^(0.5 t) brings down a factor 0.5 * ln 10, so order 2 has it squared.
    // With base e the factor is C2 alone.
    const double ln10 = std::log(10.0);
    struct Case {
        const char* what;
        const char* function;
        double t;
        int order;
        std::vector<double> expected;
    };
    // Poly at 2 is 1 + 4 + 12 = 17, its derivatives are 2 + 12 = 14 and then 6, and from order 3
    // on nothing is left. The second row of Poly2 gives 4 + 10 + 24 = 38. The series reads a 2x3
    // matrix differently from the polynomial: its three terms each hold two consecutive elements,
    // so at t = 2 the exponents of component 0 are 0.1 * 2, 0.3 * 2 and 0.5 * 2.
    const Case cases[] = {
        {"polynomial value", "Poly", 2.0, 0, {17.0}},
        {"polynomial order 1", "Poly", 2.0, 1, {14.0}},
        {"polynomial order 2", "Poly", 2.0, 2, {6.0}},
        {"polynomial order 3", "Poly", 2.0, 3, {0.0}},
        {"2x3 coefficients: the second component from elements 3 to 5", "Poly2", 2.0, 0, {17.0, 38.0}},
        {"2x3 coefficients, order 1", "Poly2", 2.0, 1, {14.0, 29.0}},
        {"scalar coefficients: a constant", "Scalar", 5.0, 0, {7.0}},
        {"constant value", "Const", 3.0, 0, {1.5, -2.0}},
        {"constant order 1", "Const", 3.0, 1, {0.0, 0.0}},
        {"constant order 2", "Const", 3.0, 2, {0.0, 0.0}},
        {"constant order 5", "Const", 3.0, 5, {0.0, 0.0}},
        {"base 10 value", "Ten", 1.5, 0, {2.0 * std::pow(10.0, 0.75)}},
        {"base 10 order 1", "Ten", 1.5, 1, {2.0 * 0.5 * ln10 * std::pow(10.0, 0.75)}},
        {"base 10 order 2", "Ten", 1.5, 2, {2.0 * (0.5 * ln10) * (0.5 * ln10) * std::pow(10.0, 0.75)}},
        // Base e: exp without a logarithm, to the last bit.
        {"base e value", "Natural", 1.5, 0, {2.0 * std::exp(0.75)}},
        {"base e order 1", "Natural", 1.5, 1, {2.0 * 0.5 * std::exp(0.75)}},
        {"base e order 3", "Natural", 1.5, 3, {2.0 * std::pow(0.5, 3) * std::exp(0.75)}},
        // Term-major: component 0 takes the flat elements 0, 2, 4, component 1 the elements 1, 3, 5.
        {"series of 2x3 terms",
         "Series",
         2.0,
         0,
         {0.25 + 1.0 * std::exp(0.2) + 3.0 * std::exp(0.6) + 5.0 * std::exp(1.0),
          -0.5 + 2.0 * std::exp(0.4) + 4.0 * std::exp(0.8) + 6.0 * std::exp(1.2)}},
        {"series of 2x3 terms, order 1",
         "Series",
         2.0,
         1,
         {0.1 * std::exp(0.2) + 0.3 * 3.0 * std::exp(0.6) + 0.5 * 5.0 * std::exp(1.0),
          0.2 * 2.0 * std::exp(0.4) + 0.4 * 4.0 * std::exp(0.8) + 0.6 * 6.0 * std::exp(1.2)}},
        {"C0 left out acts as zero", "NoC0", 1.0, 0, {std::exp(0.1) + 2.0 * std::exp(0.2)}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        const std::vector<double> got = Derivative(c.function, c.t, c.order);
        // Ends the test on a wrong size, as the loop below indexes both vectors together.
        ASSERT_EQ(got.size(), c.expected.size());
        for (std::size_t i = 0; i < got.size(); ++i)
            EXPECT_DOUBLE_EQ(got[i], c.expected[i]) << "component " << i;
    }
    // Base e is computed with exp exactly.
    EXPECT_EQ(Derivative("Natural", 1.5, 1)[0], 2.0 * 0.5 * std::exp(0.5 * 1.5));

    // C0 left out takes the output shape, as a value the system gave.
    EXPECT_EQ(Sizes("NoC0.C0"), (std::vector<std::int32_t>{1}));
    EXPECT_EQ(Values("NoC0.C0"), (std::vector<double>{0.0}));
    // The zeros are present as data, yet the member must not look as if the model had set it.
    EXPECT_FALSE(At<KivValue>("NoC0.C0").IsDefinedInModel());
    // Six coefficients over two output components make three terms.
    EXPECT_EQ(At<KivFunExponentialSerie>("Series").GetTermCount(), 3);

    // Calls from the model: one element gives the output shape, others the tensor.
    EXPECT_EQ(Values("PolyAt2"), (std::vector<double>{17.0}));
    EXPECT_EQ(Values("Poly2At2"), (std::vector<double>{17.0, 38.0}));
    // A 1x1 argument counts as one element, so the result is {2} and not {1, 1, 2}.
    EXPECT_EQ(Sizes("OneByOne"), (std::vector<std::int32_t>{2}));
    EXPECT_EQ(Sizes("Many"), (std::vector<std::int32_t>{3, 2}));
    // One row per argument: t = 0 gives the constant terms 1 and 4, t = 1 the coefficient sums 6
    // and 15, and t = 2 gives 17 and 38.
    EXPECT_EQ(Values("Many"), (std::vector<double>{1.0, 4.0, 6.0, 15.0, 17.0, 38.0}));
    KivMonoParamFun& overload = At<KivParamFun>("Poly2").GetMonoFunction();
    const auto empty = builtintest::Make<AFloatData, double>({0}, {});
    // The argument is passed as a plain pointer, so empty must live until the call returns. The
    // result must be an object without elements, not null.
    KivValue* result = overload.Evaluate(At<KivParamFun>("Poly2"), AUsrIO::CallPlace{}, {empty.get()});
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->GetData()->GetCount(), 0);
    EXPECT_EQ(result->GetData()->GetSize(0), 0);
    // Whether there is a numeric function depends on the class: the polynomial offers one, the
    // constant does not.
    EXPECT_NE(At<KivParamFun>("Poly").GetNumericFunction(), nullptr);
    EXPECT_EQ(At<KivParamFun>("Const").GetNumericFunction(), nullptr);
}

TEST_F(ParametricFunctionsTest, MissingAndMismatchedCoefficientsStopTheLoadWithTheirTexts) {
    struct Case {
        const char* model;
        const char* text;
    };
    // Coefficients that become empty (new design values) stop the rebuild.
    struct Emptied {
        const char* model;
        const char* function;
        const char* member;
        const char* text;
    };
    // Each model loads without error first; only afterwards is the named member emptied. This
    // reaches the check made on a rebuild, not one made on loading.
    const Emptied emptied[] = {
        {"KivFunPolynomial P = { PolyCoef = {1.0}; };", "P", "P.PolyCoef",
         "Empty polynomial coefficients is not allowed"},
        {"KivFunConst C = { Value = {1.0}; };", "C", "C.Value", "Empty coefficients are not allowed"},
        {"KivFunExponentialSerie E = { C1 = {1.0}; C2 = {1.0}; };", "E", "E.C1",
         "Empty coefficients data is not allowed"},
    };
    for (const Emptied& c : emptied) {
        SCOPED_TRACE(c.model);
        ASSERT_EQ(Load(c.model), "");
        KivParamFun& function = At<KivParamFun>(c.function);
        // Writes to the data directly, which does not by itself tell the function that anything
        // changed.
        At<KivValue>(c.member).GetData()->SetDimensions(std::vector<std::int32_t>{0});
        // Marks the function as out of date. Without this the update would take the prepared data
        // as current and not look at the emptied coefficients.
        function.ReevaluationHook(EvalMoment::DesignVar);
        std::string error;
        // If nothing is thrown, error stays empty and both searches below fail, so a missing
        // exception is noticed too.
        try {
            function.UpdateFunctionData();
        } catch (const AUsrIO::AStdUsrMsg& message) {
            error = message.ToString();
        }
        EXPECT_NE(error.find(c.text), std::string::npos) << "[" << error << "]";
        // The message must also name the member at fault, with its path in the model.
        EXPECT_NE(error.find(c.member), std::string::npos) << "[" << error << "]";
        // A rebuild that failed must not count as done, or the function would go on with data that
        // no longer fits its coefficients.
        EXPECT_FALSE(function.IsDataUpToDate());
    }

    // These fail during loading, and Load returns the text instead of throwing. In the second
    // model C1 is a plain vector of two, which means two terms of one output and not two outputs,
    // so a C0 with two elements does not fit.
    const Case cases[] = {
        {"KivFunExponentialSerie E = { C1 = {1.0, 2.0}; C2 = {1.0}; };", "Dimensions must match C1"},
        {"KivFunExponentialSerie E = { C0 = {1.0, 2.0}; C1 = {1.0, 2.0}; C2 = {1.0, 2.0}; };",
         "Dimensions must the function output dimensions defined by coefficients in C1"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.model);
        const std::string error = Load(c.model);
        EXPECT_NE(error.find(c.text), std::string::npos) << "[" << error << "]";
    }
}

TEST_F(ParametricFunctionsTest, TheFunctionClassesAreRegisteredAsCreatableParametricFunctions) {
    // The classes are looked up by name in the registry, which also covers functions that the
    // models above do not use.
    for (const char* name : {"KivFunConst", "KivFunPolynomial", "KivFunExponentialSerie", "KivFunInterpol",
                             "KivFunSquareWave", "KivFunSquareWaveThreshold"}) {
        SCOPED_TRACE(name);
        const KivRuntimeClass* found = ALibraryRegistry::Instance().FindCreatable(name);
        // The next line uses the pointer, so a missing class ends the test here and the remaining
        // names are not tried.
        ASSERT_NE(found, nullptr);
        EXPECT_TRUE(found->IsDerivedFrom(KivParamFun::GetRuntimeClass()));
    }
}
