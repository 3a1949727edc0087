/*
 * Checks the array functions from two sides. The first tests inspect the objects under the global
 * root: their order, runtime classes, overloads and member specs. The others write whole model
 * texts, take them through parsing and loading with Load, and look at the evaluated values or at
 * the message that stopped the load. Load ends after the design values, so nothing that belongs to
 * a later moment is evaluated here.
 */
#include "KivStd/functions/KivFunInit.h"

#include "KivStd/functions/KivFunArrayCat.h"
#include "KivStd/functions/KivFunEye.h"
#include "KivStd/functions/KivFunLinspace.h"
#include "KivStd/functions/KivFunRepMat.h"
#include "KivStd/tests/BuiltinTestSupport.h"
#include "Kivlang/ALibraryRegistry.h"
#include "Kivlang/EvaluateTreeAtMoment.h"
#include "Kivlang/KivFunctionArgList.h"
#include "Kivlang/KivRuntimeClass.h"
#include "Kivlang/tests/ModelTextTestSupport.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace builtintest;

namespace {

class KivFunInitTest : public BuiltinFunctionTest {
protected:
    // Parses and loads the model text up to the evaluation of its design values; the message
    // that ended the load, if any.
    std::optional<AUsrIO::AStdUsrMsg> Load(modeltest::ParsedModel& model) {
        // Construct returns its error while the later steps throw theirs. Both end up in the same
        // optional, so a caller needs one check. Exceptions of other types are not caught and fail
        // the test.
        if (auto error = model.Construct())
            return error;
        try {
            KivFolder& root = model.Root();
            // Keep the order. Links are resolved before dependencies are collected, a cycle can
            // only be found once the dependencies are known, and the moments are updated before
            // the two evaluations that select by them. Const values are evaluated before design
            // values.
            root.DoLoad_LinkIds(0);
            root.CollectDependencies();
            root.CheckCircularDependency();
            root.CheckInitDemand();
            root.UpdateValidEvaluationMoment();
            EvaluateTreeAtMoment(&root, EvalMoment::Const, true);
            EvaluateTreeAtMoment(&root, EvalMoment::DesignVar, true);
        } catch (const AUsrIO::AStdUsrMsg& message) {
            return message;
        }
        return std::nullopt;
    }
    static const KivValue& Value(modeltest::ParsedModel& model, const char* path) {
        const KivValue* value = KivValue::DynamicCast(model.Root().FindByPath(path));
        // A path that leads to no value throws and names the path, so callers can use the
        // reference without a check. The reference points into the model and is valid only as long
        // as the model lives.
        if (value == nullptr)
            throw std::runtime_error(std::string("no value ") + path);
        return *value;
    }
};

// Pairs the name used in models with the getter of the runtime class. Storing the getter and not
// its result means that no class object is requested while the table is being initialised.
struct ArrayFunction {
    const char* name;
    const KivRuntimeClass* (*getter)();
};

// The order is part of the test: it must equal the order of the members in the global root, and
// "iarr" must stay first because the search starts there. A new array function needs a row at the
// matching place.
const ArrayFunction kArrayFunctions[] = {
    {"iarr", &KivFunIntArray::GetRuntimeClass},
    {"farr", &KivFunVector::GetRuntimeClass},
    {"zeros", &KivFunZeros::GetRuntimeClass},
    {"ones", &KivFunOnes::GetRuntimeClass},
    {"eye", &KivFunEye::GetRuntimeClass},
    {"linspace", &KivFunLinspace::GetRuntimeClass},
    {"smootherstep", &KivFunSmootherstep::GetRuntimeClass},
    {"smoothramp", &KivFunSmoothramp::GetRuntimeClass},
    {"repmat", &KivFunRepMat::GetRuntimeClass},
    {"arrcat", &KivFunArrayCat::GetRuntimeClass},
    {"flatten", &KivFunArrayFlatten::GetRuntimeClass},
    {"reshape", &KivFunArrayReshape::GetRuntimeClass},
    {"DesignVar", &KivFunDesignVar::GetRuntimeClass},
};

} // namespace

TEST_F(KivFunInitTest, TheArrayFunctionsJoinTheGlobalRootInTheirClassOrder) {
    std::vector<std::string> names;
    for (const KivObject* member : global->GetMembers())
        names.emplace_back(member->GetName().GetView());
    const auto first = std::find(names.begin(), names.end(), "iarr");
    // Stops the test before the end iterator could be dereferenced.
    ASSERT_NE(first, names.end());
    for (std::size_t i = 0; i < std::size(kArrayFunctions); ++i) {
        // Checks the index before the iterator is moved, so a global root that ends too early
        // gives a failure and not a read past the end.
        ASSERT_LT(static_cast<std::size_t>(first - names.begin()) + i, names.size());
        // The functions have to be direct neighbours: a foreign member between two of them shifts
        // the rest and fails the comparison.
        EXPECT_EQ(*(first + static_cast<std::ptrdiff_t>(i)), kArrayFunctions[i].name);
    }
    const ALibraryRegistry& registry = ALibraryRegistry::Instance();
    for (const ArrayFunction& f : kArrayFunctions) {
        SCOPED_TRACE(f.name);
        const KivRuntimeClass* runtimeClass = f.getter();
        EXPECT_EQ(Function(f.name).GetDynamicRuntimeClass(), runtimeClass);
        EXPECT_EQ(runtimeClass->GetKind(), KivClassKind::Hidden);
        EXPECT_EQ(runtimeClass->GetBaseClass(), KivFunInit::GetRuntimeClass());
        // Counts the steps from the root class, which has depth 0. In the ancestor list checked
        // below, KivFunInit stands at index 7 and the function class itself at index 8.
        EXPECT_EQ(runtimeClass->GetDepth(), 8);
        EXPECT_EQ(runtimeClass->GetDescription(), "");
        EXPECT_NE(registry.FindHidden(runtimeClass->GetClassName()), nullptr);
        // The class is registered but can be found only as hidden. Together with the null results
        // of CreateObject and of the reference factory below, this leaves models to call the
        // existing global objects and not to make their own.
        EXPECT_EQ(registry.FindCreatable(runtimeClass->GetClassName()), nullptr)
            << "a model cannot declare one";
        EXPECT_EQ(runtimeClass->CreateObject(main.get(), ACollectedStr::Collect("x"), Spec()), nullptr);
        EXPECT_EQ(runtimeClass->GetReferenceFactory(), nullptr);
    }
    std::vector<std::string> ancestors;
    // The list runs from the root class down to the class itself, so it has nine names for depth
    // 8.
    for (const KivRuntimeClass* ancestor : KivFunLinspace::GetRuntimeClass()->GetAncestors())
        ancestors.push_back(ancestor->GetClassName());
    EXPECT_EQ(ancestors, (std::vector<std::string>{"KivObjectGeneral", "KivObjectTreeElement", "KivObject",
                                                   "KivRealObject", "KivFolder", "KivFunctionBase",
                                                   "KivFunction", "KivFunInit", "KivFunLinspace"}));
    EXPECT_EQ(KivFunInit::GetRuntimeClass()->GetKind(), KivClassKind::Abstract);
}

TEST_F(KivFunInitTest, OverloadsAndTheirMemberSpecs) {
    struct Case {
        const char* function;
        int overloads;
        EvalMoment returnMoment;
        EvalMoment argumentMoment;
    };
    // Two patterns occur. For reshape, flatten and DesignVar both the result and the argument
    // carry the DesignVar moment, while in the other rows the result's moment is left undefined
    // and the argument is Const.
    const Case cases[] = {
        {"linspace", 4, EvalMoment::NotDefined, EvalMoment::Const},
        {"smoothramp", 4, EvalMoment::NotDefined, EvalMoment::Const},
        {"repmat", 8, EvalMoment::NotDefined, EvalMoment::Const},
        {"reshape", 6, EvalMoment::DesignVar, EvalMoment::DesignVar},
        {"flatten", 6, EvalMoment::DesignVar, EvalMoment::DesignVar},
        {"eye", 2, EvalMoment::NotDefined, EvalMoment::Const},
        {"iarr", 2, EvalMoment::NotDefined, EvalMoment::Const},
        {"DesignVar", 6, EvalMoment::DesignVar, EvalMoment::DesignVar},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.function);
        auto& overloads = Function(c.function).GetOverloads();
        // A wrong count ends the test here, so the checks below do not run on an unexpected set of
        // overloads.
        ASSERT_EQ(overloads.GetSize(), c.overloads);
        for (int i = 0; i < overloads.GetSize(); ++i) {
            KivMonoFunction* overload = overloads.GetAt(i);
            EXPECT_EQ(overload->GetMemberSpec(),
                      MemberSpec(InitDemand::Denied, EvalMoment::NotDefined, AccessLevel::Normal));
            EXPECT_EQ(overload->GetDynamicRuntimeClass(), KivMonoFunction::GetRuntimeClass());
            const KivValue* result = overload->GetReturnObject();
            EXPECT_EQ(result->GetMemberSpec().GetEvalMoment(), c.returnMoment);
            EXPECT_EQ(result->GetMemberSpec().GetNote(), "Hidden object for return-data management.");
            // Only the first argument of each overload is inspected, so a different moment on a
            // later argument would go unnoticed.
            const KivValue* argument = overload->GetArgList()->GetArguments().GetAt(0);
            EXPECT_EQ(argument->GetMemberSpec(),
                      MemberSpec(InitDemand::Denied, c.argumentMoment, AccessLevel::Normal));
        }
    }
}

TEST_F(KivFunInitTest, ModelsCallTheArrayFunctions) {
    // linspace(0, 1, 5) gives five values and farr(2.0, 1.0, 2) adds 2 and 3, so `joined` has
    // seven. reshape fills row by row, which puts the six values 0 to 2.5 into two rows of three.
    // A rotation by 0.0 leaves the column unchanged, div(7, 2) drops the remainder, and vnorm({3,
    // 4}) is the square root of 9 + 16.
    modeltest::ParsedModel model("Main = {\n"
                                 "  KivFloat joined = arrcat(linspace(0, 1, 5), farr(2.0, 1.0, 2));\n"
                                 "  KivFloat M = reshape(farr(0.0, 0.5, 6), {2, 3});\n"
                                 "  KivFloat R = RotMat(0.0, z) * {{1}, {2}, {3}};\n"
                                 "  KivInt q = div(7, 2);\n"
                                 "  KivFloat n = vnorm({3, 4});\n"
                                 "  KivVar d = DesignVar(3.0);\n"
                                 "  KivVar d2 = 2 * DesignVar(3.0);\n"
                                 "  KivVar s = sin(DesignVar(0.0));\n"
                                 "  KivVar c = 2 * 3.0;\n"
                                 "};");
    const auto error = Load(model);
    // Values of a model whose load broke off may not have been evaluated, so the test stops here
    // and shows the message.
    ASSERT_FALSE(error.has_value()) << error->ToString();
    struct Case {
        const char* path;
        const char* value;
        EvalMoment moment;
    };
    // A DesignVar call inside a product still gives d2 the DesignVar moment, whereas the same call
    // as an argument of sin leaves s at Const. Without any such call, c is Const as well.
    const Case cases[] = {
        {"joined", "{0, 0.25, 0.5, 0.75, 1, 2, 3}", EvalMoment::Const},
        {"M", "{{0, 0.5, 1}, {1.5, 2, 2.5}}", EvalMoment::Const},
        {"R", "{{1}, {2}, {3}}", EvalMoment::Const},
        {"q", "3", EvalMoment::Const},
        {"n", "5", EvalMoment::Const},
        {"d", "3", EvalMoment::DesignVar},
        {"d2", "6", EvalMoment::DesignVar},
        {"s", "0", EvalMoment::Const}, // only a call of DesignVar itself imposes its moment
        {"c", "6", EvalMoment::Const},
    };
    for (const Case& c : cases) {
        const KivValue& value = Value(model, c.path);
        // ValueText gives the bare value without type or dimensions, unlike the descriptions
        // returned by Call, so the expected texts here are shorter.
        EXPECT_EQ(value.GetData()->ValueText(), c.value) << c.path;
        EXPECT_EQ(value.GetMemberSpec().GetEvalMoment(), c.moment) << c.path;
    }
}

TEST_F(KivFunInitTest, ArrayFunctionMessagesNameTheModelsFunctionAtTheCall) {
    const char* const texts[] = {
        "Main = {\n  KivFloat m = eye(0);\n};",
        "Main = {\n  KivFloat m = eye(2, -1);\n};",
        "Main = {\n  KivFloat v = farr(0.0, 0.0, 3);\n};",
        "Main = {\n  KivInt v = iarr(0, 0, 3);\n};",
        "Main = {\n  KivFloat v = repmat(-1, 2.0);\n};",
    };
    for (const char* text : texts) {
        modeltest::ParsedModel model(text);
        const auto error = Load(model);
        ASSERT_TRUE(error.has_value()) << text;
        const std::string shown = error->ToString();
        EXPECT_EQ(shown.find("ERROR(FUN2) :   /m/model.kiv(2)  :   Error in function '"), 0u) << shown;
        // The search is case-sensitive, so "function" in the message itself does not match. A
        // capital F would come from an overload name such as FloatFunction, which means nothing to
        // the writer of a model.
        EXPECT_EQ(shown.find("Function"), std::string::npos) << "no overload is named: " << shown;
    }
}

TEST_F(KivFunInitTest, ModelsGetTheFunctionsMessages) {
    struct Case {
        const char* text;
        const char* message;
    };
    // Mixing an integer and a float leaves arrcat without a matching overload. The quotient of
    // -2147483648 and -1 is 2147483648, one more than a 32-bit integer holds, and it is reported
    // with the same text as a zero divisor. The smallest integer is written as a subtraction
    // because 2147483648 alone would be out of range. The three points given to RotMat lie on one
    // line and therefore fix no plane.
    const Case cases[] = {
        {"Main = { KivFloat mixed = arrcat(1, 2.5); };", "Illegal function argument list"},
        {"Main = { KivInt q = div(1, 0); };", "Division by zero"},
        {"Main = { KivInt q = div(-2147483647 - 1, -1); };", "Division by zero"},
        {"Main = { KivFloat m = RotMat({0, 0, 0}, {1, 1, 1}, {2, 2, 2}); };", "x-y plane has no direction"},
        {"Main = { KivFloat v = linspace(0, 1, -1); };", "ValCount cannot be negative"},
    };
    for (const Case& c : cases) {
        modeltest::ParsedModel model(c.text);
        const auto error = Load(model);
        ASSERT_TRUE(error.has_value()) << c.text;
        // Only the telling part of the message is searched for. On a failure the model text and
        // the full message are printed together.
        EXPECT_NE(error->ToString().find(c.message), std::string::npos) << c.text << "\n"
                                                                        << error->ToString();
    }
}
