/*
 * Tests how a function picks one of its overloads and what a call gives back. FunctionFixture
 * builds a function from lists of formal arguments, and each TestOverload returns its own
 * position, so the result of a call tells which overload ran. Argument makes the data for the
 * calls, which the tests own and pass on as raw pointers. A call that fits no overload raises
 * EXP8, which RaisedMessage catches for comparison. Further tests cover element-wise overloads,
 * the hidden parts of an overload and the dependencies a function hands to its callers.
 */
#include "Kivlang/KivFunction.h"

#include "Kivlang/KivFloat.h"
#include "Kivlang/KivFunctionArgList.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivMonoFunctionOnAllMembers1By1.h"
#include "Kivlang/Parser/AToken.h"
#include "ObjectTreeTestSupport.h"
#include "ValueTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

using namespace objtreetest;

namespace functiontest {

// In these shape lists -2 ends the list and -1 leaves a size open. A scalar therefore has the end
// mark alone, kVec3Shape is printed as "[3]" and kOpenVector as "[ ]".
constexpr std::int32_t kScalarShape[] = {-2};
constexpr std::int32_t kVec3Shape[] = {3, -2};
constexpr std::int32_t kOpenVector[] = {-1, -2};

// A formal argument: its class ("KivFloat", "KivInt" or "KivFloatVar"), its shape (null:
// undefined) and its name.
struct Formal {
    const char* type;
    const std::int32_t* shape;
    const char* name;
};

MemberSpec FunctionMemberSpec() {
    return MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal);
}

// The new value joins argList through its owner argument, so the order of these calls is the order
// of the formal arguments.
KivValue* MakeFormal(KivFolder* argList, const Formal& formal) {
    const std::string type = formal.type;
    KivValue* value = nullptr;
    if (type == "KivFloat") {
        value = new KivFloat(argList, Name(formal.name), FunctionMemberSpec(), formal.shape);
        value->SetRuntimeClass(KivFloat::GetRuntimeClass());
    } else if (type == "KivInt") {
        value = new KivInt(argList, Name(formal.name), FunctionMemberSpec(), formal.shape);
        value->SetRuntimeClass(KivInt::GetRuntimeClass());
    } else {
        // Any other type name ends up here. This class is made without a shape, so formal.shape is
        // ignored.
        value = new KivFloatVar(argList, Name(formal.name), FunctionMemberSpec());
        value->SetRuntimeClass(KivFloatVar::GetRuntimeClass());
    }
    return value;
}

// An overload with the given formal arguments whose result is a scalar integer: its number.
class TestOverload : public KivMonoFunction {
    KIV_RUNTIME_CLASS(TestOverload)
    TestOverload(KivFunction* function, int number, const std::vector<Formal>& formals)
        : KivMonoFunction(function, Name(("Overload" + std::to_string(number)).c_str()),
                          FunctionMemberSpec()),
          m_number(number) {
        // Objects made directly with new have their runtime class set by hand throughout these
        // helpers.
        SetRuntimeClass(GetRuntimeClass());
        for (const Formal& formal : formals)
            MakeFormal(GetArgList(), formal);
        // Owned by the overload itself and not by its argument list, so it does not count as a
        // formal argument.
        m_return = new KivInt(this, Name("Return"), FunctionMemberSpec(), kScalarShape);
        MarkReturnDataObject(*m_return);
    }
    KivValue* GetReturnObject() override { return m_return; }
    KivValue* Evaluate(KivFunction&, const AUsrIO::CallPlace&, const KivArgumentList&) override {
        // Writes into the one result object this overload has, so a later call to it overwrites
        // what an earlier result pointer shows. The arguments are ignored.
        m_return->Data()[0] = m_number;
        return m_return;
    }

private:
    int m_number;
    KivInt* m_return;
};

// An element-wise overload of two real-number arguments of any shape: their element sums.
class TestElementSum : public KivMonoFunctionOnAllMembers1By1 {
public:
    explicit TestElementSum(KivFunction* function)
        : KivMonoFunctionOnAllMembers1By1(function, Name("Sum"), FunctionMemberSpec()) {
        // Borrows the descriptor of TestOverload, which spares this class one of its own.
        SetRuntimeClass(TestOverload::GetRuntimeClass());
        // Without a shape each argument alone accepts any shape; that the two must agree is a rule
        // of the element-wise base class.
        MakeFormal(GetArgList(), {"KivFloat", nullptr, "a"});
        MakeFormal(GetArgList(), {"KivFloat", nullptr, "b"});
        // No shape is given, because it follows the arguments of each call: [3] for two vectors of
        // three, a scalar for two scalars.
        m_return = new KivFloat(this, Name("Return"), FunctionMemberSpec());
        MarkReturnDataObject(*m_return);
    }
    KivValue* GetReturnObject() override { return m_return; }
    // Relies on the result already having the arguments' shape: the loop runs over the result's
    // count and reads both arguments at the same index without a check. It also needs real-number
    // data in both.
    void ApplyToElements(const KivArgumentList& arguments) override {
        for (int i = 0; i < m_return->GetData()->GetCount(); ++i)
            m_return->Data()[i] = arguments[0]->DoubleElements()[i] + arguments[1]->DoubleElements()[i];
    }

private:
    KivFloat* m_return;
};

// The values go by position and must follow the field order of KivClassInfo. The getter in the
// middle names KivMonoFunction, the class TestOverload derives from.
constexpr KivClassInfo kTestOverloadInfo{"TestOverload",
                                         KivClassKind::Hidden,
                                         nullptr,
                                         nullptr,
                                         nullptr,
                                         &KivMonoFunction::GetRuntimeClass,
                                         "",
                                         false,
                                         false,
                                         false,
                                         nullptr};
KIV_DEFINE_RUNTIME_CLASS(TestOverload, kTestOverloadInfo)

// Free-standing argument data of a shape (null: scalar), elements 1, 2, 3, ...
std::unique_ptr<AData> Argument(const char* type, const std::int32_t* shape = kScalarShape) {
    // Any type name other than "KivInt" gives real-number data.
    std::unique_ptr<AData> data;
    if (std::string(type) == "KivInt")
        data = std::make_unique<AIntData>();
    else
        data = std::make_unique<AFloatData>();
    // Must come before the loop, which takes its count from the shape: {2, 3, -2} gives six
    // elements, 1 to 6.
    data->SetDimensions(shape);
    for (int i = 0; i < data->GetCount(); ++i) {
        // Integer and real data have separate element pointers, so the element type decides which
        // one may be written.
        if (data->GetElementType() == ADataInt)
            data->IntElements()[i] = i + 1;
        else
            data->DoubleElements()[i] = i + 1.0;
    }
    return data;
}

// A function "f" of a root folder with the given overloads.
struct FunctionFixture {
    explicit FunctionFixture(const std::vector<std::vector<Formal>>& overloads) : root(MakeRoot("Global")) {
        // The getters are called for their effect, and the results are dropped: the descriptors
        // have to be there before the objects below use them.
        for (KivRuntimeClassGetter getter :
             {&KivFunction::GetRuntimeClass, &KivFunctionArgList::GetRuntimeClass,
              &TestOverload::GetRuntimeClass, &KivFloat::GetRuntimeClass, &KivInt::GetRuntimeClass,
              &KivFloatVar::GetRuntimeClass})
            getter();
        function = new KivFunction(root.get(), Name("f"), FunctionMemberSpec());
        function->SetRuntimeClass(KivFunction::GetRuntimeClass());
        // The number given to an overload is its index in the list, so the result of a call can be
        // compared with a position in GetOverloads().
        for (std::size_t i = 0; i < overloads.size(); ++i)
            new TestOverload(function, static_cast<int>(i), overloads[i]);
    }

    // Owns the function and, through it, the overloads; the pointer below is valid as long as this
    // root.
    std::unique_ptr<KivFolder> root;
    KivFunction* function;
    // Stands for the place of the call. Its name, file and number 12 come back in the error text
    // as "model.kiv(12)" and 'f'.
    AToken call{0, "f", ACollectedStr::Collect("model.kiv"), 12};
};

} // namespace functiontest

using namespace functiontest;

// Overloads are tried in order of declaration, and the first whose count, classes and shapes all
// fit is taken. No better match is looked for: an undefined shape declared first wins over an
// exact scalar declared second. An integer is not converted to fit a real-number argument.
TEST(KivFunction, TheFirstOverloadThatMatchesExactlyIsCalled) {
    const Formal floatX{"KivFloat", kScalarShape, "x"};
    const Formal intX{"KivInt", kScalarShape, "x"};
    const Formal vec3{"KivFloat", kVec3Shape, "v"};
    const Formal openVector{"KivFloat", kOpenVector, "v"};
    const Formal anyShape{"KivFloat", nullptr, "v"};
    struct Case {
        const char* title;
        std::vector<std::vector<Formal>> overloads;
        std::vector<std::pair<const char*, const std::int32_t*>> arguments;
        int selected; // -1: no overload fits
    };
    constexpr std::int32_t vec4[] = {4, -2};
    constexpr std::int32_t vec7[] = {7, -2};
    constexpr std::int32_t mat23[] = {2, 3, -2};
    const Case cases[] = {
        {"an int selects the int overload", {{floatX}, {intX}}, {{"KivInt", kScalarShape}}, 1},
        {"a float selects the float overload", {{floatX}, {intX}}, {{"KivFloat", kScalarShape}}, 0},
        {"the int overload declared first", {{intX}, {floatX}}, {{"KivInt", kScalarShape}}, 0},
        {"an int never selects a float overload", {{floatX}}, {{"KivInt", kScalarShape}}, -1},
        {"an open size takes any length", {{openVector}}, {{"KivFloat", vec7}}, 0},
        {"a fixed size takes its own length", {{vec3}}, {{"KivFloat", kVec3Shape}}, 0},
        {"a fixed size refuses another length", {{vec3}}, {{"KivFloat", vec4}}, -1},
        {"an undefined shape takes any shape", {{anyShape}}, {{"KivFloat", mat23}}, 0},
        {"the argument count decides",
         {{floatX}, {floatX, intX}},
         {{"KivFloat", kScalarShape}, {"KivInt", kScalarShape}},
         1},
        {"between two that fit, the first", {{anyShape}, {floatX}}, {{"KivFloat", kScalarShape}}, 0},
        {"more arguments than any overload",
         {{floatX}},
         {{"KivFloat", kScalarShape}, {"KivFloat", kScalarShape}},
         -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.title);
        FunctionFixture f(c.overloads);
        // Keeps the data alive during the call, since the argument list holds bare pointers.
        // Growing this vector moves the owners and not the data, so earlier pointers stay good.
        std::vector<std::unique_ptr<AData>> data;
        KivArgumentList arguments;
        for (const auto& [type, shape] : c.arguments) {
            data.push_back(Argument(type, shape));
            arguments.push_back(data.back().get());
        }
        // Stays null if Call raises, which the cases without a match check.
        KivValue* result = nullptr;
        const valuetest::Raised raised =
            valuetest::RaisedMessage([&] { result = f.function->Call(&f.call, arguments); });
        if (c.selected < 0) {
            EXPECT_EQ(raised.name, "EXP8");
            EXPECT_EQ(result, nullptr);
            continue;
        }
        // An empty name means that nothing was raised.
        EXPECT_EQ(raised.name, "");
        ASSERT_NE(result, nullptr);
        EXPECT_EQ(result->GetData()->IntElements()[0], c.selected);
        // Choosing without calling must lead to the same overload, compared here by identity and
        // not by number.
        EXPECT_EQ(f.function->SelectOverload(&f.call, arguments),
                  f.function->GetOverloads().GetAt(c.selected));
    }
}

// The overloads show the ways a formal argument is printed: a scalar without brackets, an open
// size as "[ ]", an undefined shape as "[Undefined]", a fixed size as "[3]", and KivFloatVar
// without any shape.
TEST(KivFunction, ACallThatFitsNoOverloadListsTheSupportedUses) {
    FunctionFixture f(
        {{{"KivFloat", kScalarShape, "x"}},
         {{"KivInt", kScalarShape, "n"}, {"KivFloat", kOpenVector, "v"}},
         {{"KivFloatVar", nullptr, "a"}, {"KivFloat", nullptr, "b"}, {"KivInt", kVec3Shape, "c"}}});
    // A vector where the two-argument overload wants an integer, so the count fits there but the
    // classes do not.
    const auto first = Argument("KivFloat", kVec3Shape);
    const auto second = Argument("KivInt");
    const valuetest::Raised raised = valuetest::RaisedMessage([&] {
        f.function->Call(&f.call, {first.get(), second.get()});
    });
    EXPECT_EQ(raised.name, "EXP8");
    EXPECT_EQ(raised.text, "ERROR(EXP8) :   model.kiv(12)  :   'f'  :  Illegal function argument list "
                           "'f'('KivFloat[3]','KivInt')."
                           "\nSupported function use : \n"
                           "        f ( KivFloat x )\n"
                           "        f ( KivInt n, KivFloat[ ] v )\n"
                           "        f ( KivFloatVar a, KivFloat[Undefined] b, KivInt[3] c )\n\n");
    std::string uses;
    f.function->WriteSupportedUses(uses);
    // The same lines as in the error, without the heading before them and the blank line after
    // them.
    EXPECT_EQ(uses, "        f ( KivFloat x )\n"
                    "        f ( KivInt n, KivFloat[ ] v )\n"
                    "        f ( KivFloatVar a, KivFloat[Undefined] b, KivInt[3] c )\n");
}

TEST(KivFunction, ElementWiseOverloadsNeedArgumentsOfOneShape) {
    FunctionFixture f({});
    // Creating the overload with the function as its owner is enough to register it; the fixture
    // itself made none.
    new TestElementSum(f.function);
    constexpr std::int32_t mat23[] = {2, 3, -2};
    const auto a = Argument("KivFloat", kVec3Shape);
    const auto b = Argument("KivFloat", kVec3Shape);
    KivValue* result = f.function->Call(&f.call, {a.get(), b.get()});
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->GetData()->GetDimensions()->ToString(), "[3]");
    // Both arguments hold 1, 2, 3, so the sums are 1+1, 2+2 and 3+3.
    EXPECT_EQ(result->GetData()->ValueText(), "{2, 4, 6}");
    const auto scalarA = Argument("KivFloat"), scalarB = Argument("KivFloat");
    result = f.function->Call(&f.call, {scalarA.get(), scalarB.get()});
    // The overload was last used with three elements, so its result must shrink to a scalar: 1 + 1
    // = 2.
    EXPECT_EQ(result->GetData()->ValueText(), "2");
    const auto matrix = Argument("KivFloat", mat23);
    // [3] and [2,3] would each fit an undefined shape, but they differ from each other, and that
    // rules the overload out.
    EXPECT_EQ(valuetest::RaisedMessage([&] {
                  f.function->Call(&f.call, {a.get(), matrix.get()});
              }).name,
              "EXP8");
}

// The argument list is marked Denied and the return object Deprecated, two marks by which the text
// of a folder can leave members out.
TEST(KivFunction, OverloadsKeepTheirArgumentsAndReturnDataOutOfSight) {
    FunctionFixture f({{{"KivFloat", kScalarShape, "x"}}});
    KivMonoFunction* overload = f.function->GetOverloads().GetAt(0);
    KivFunctionArgList* argList = overload->GetArgList();
    EXPECT_EQ(argList->GetName().GetView(), "ArgList");
    EXPECT_EQ(argList->GetMemberSpec(),
              MemberSpec(InitDemand::Denied, EvalMoment::Const, AccessLevel::Normal));
    EXPECT_EQ(argList->GetDynamicRuntimeClass(), KivFunctionArgList::GetRuntimeClass());
    const KivObject* returned = overload->GetReturnObject();
    EXPECT_EQ(returned->GetMemberSpec().GetAccess(), AccessLevel::Deprecated);
    EXPECT_EQ(returned->GetMemberSpec().GetNote(), "Hidden object for return-data management.");
    EXPECT_EQ(overload->GetShortDescription(nullptr, ""), "Mono-function object.");
    EXPECT_EQ(argList->GetShortDescription(nullptr, ""), "Function argument");
    EXPECT_EQ(f.function->GetEvaluationMoment(), EvalMoment::NotDefinedDemand);
    EXPECT_EQ(overload->GetEvaluationMoment(), EvalMoment::NotDefinedDemand);
}

TEST(KivFunction, DependenciesOfTheFunctionReachTheValuesThatCallIt) {
    FunctionFixture f({});
    auto* scale = valuetest::MakeFloat(f.function, "Scale", EvalMoment::Const);
    // A plain folder among the members, which must not turn up as a dependency of the caller.
    MakeFolder(f.function, "Folder");
    auto* offset = valuetest::MakeFloat(f.function, "Offset", EvalMoment::DesignVar);
    auto* outside = valuetest::MakeFloat(f.root.get(), "Outside", EvalMoment::Const);
    auto* other = valuetest::MakeFloat(f.root.get(), "Other", EvalMoment::Const);
    f.function->AddExtraDependency(outside);
    f.function->AddExtraDependency(other);
    // The second request for the same object is dropped, and it keeps its first place in the list.
    f.function->AddExtraDependency(outside);
    EXPECT_EQ(f.function->GetExtraDependencies(), (std::vector<KivObject*>{outside, other}));

    auto* caller = valuetest::MakeFloat(f.root.get(), "Caller", EvalMoment::Const);
    // With false the call adds nothing for these members; the same call with true passes on Scale
    // and Offset.
    f.function->AddMemberDependencies(*caller, false);
    EXPECT_TRUE(caller->GetDependencies().empty());
    f.function->AddMemberDependencies(*caller, true);
    f.function->AddExtraDependencies(*caller);
    // The function's own values come first in creation order, without the folder between them,
    // then the extra dependencies in the order they were added.
    EXPECT_EQ(caller->GetDependencies(), (std::vector<KivObject*>{scale, offset, outside, other}));

    // A call evaluates the extra dependencies first; the function's own members are not among them.
    f.function->EvaluateExtraDependencies(EvalMoment::Const, true);
    EXPECT_TRUE(outside->IsEvaluated());
    EXPECT_TRUE(other->IsEvaluated());
    EXPECT_FALSE(scale->IsEvaluated());
}
