/*
 * Checks the built-in functions as objects among Global's members, without calling them: their
 * order, their overload signatures, their classes and member specs, and that repeated start-up
 * adds nothing. The order tests turn Global's member list into names and compare positions in it.
 * The overload test builds its expected signature lists from shared pieces, because families of
 * functions have the same overloads, and compares them with what OverloadSignatures reads from
 * each function. The last test repeats the registration and start-up steps on a Global that is
 * already filled.
 */
#include "KivStd/functions/BuiltinFunctions.h"

#include "KivStd/ALibInitKivStd.h"
#include "KivStd/KivEnumConstantTable.h"
#include "KivStd/functions/KivFunAssertion.h"
#include "KivStd/functions/KivFunComparison.h"
#include "KivStd/functions/KivFunInfo.h"
#include "KivStd/functions/KivFunLogical.h"
#include "KivStd/tests/BuiltinTestSupport.h"
#include "Kivlang/KivFunctionArgList.h"
#include "Kivlang/KivRuntimeClass.h"
#include "Kivlang/KivValue.h"

#include <algorithm>
#include <string>
#include <vector>

using namespace builtintest;

namespace {

// Reads the member list of Global anew at each call, so a test can take the names before and after
// a step and compare them.
class BuiltinFunctionsTest : public BuiltinFunctionTest {
protected:
    // The names of Global's members, in member order.
    std::vector<std::string> GlobalNames() const {
        std::vector<std::string> names;
        for (const KivObject* member : global->GetMembers())
            names.emplace_back(member->GetName().GetView());
        return names;
    }
    // The position of the name among Global's members; -1 when it is none.
    int Position(const char* name) const {
        const std::vector<std::string> names = GlobalNames();
        // The first match counts, so a name that occurred twice would give its earlier position.
        const auto it = std::find(names.begin(), names.end(), name);
        return it == names.end() ? -1 : static_cast<int>(it - names.begin());
    }
};

// Equal types come first, then the mixed pairs. The order is part of the expectation, since the
// lists are compared element by element with the overloads in member order.
const std::vector<std::string> kNumberOverloads = {
    "FunctionFloatFloat(KivFloat KivFloat)", "FunctionIntInt(KivInt KivInt)",
    "FunctionFloatInt(KivFloat KivInt)", "FunctionIntFloat(KivInt KivFloat)"};

// Takes the list by value, so the shared constant stays unchanged, and appends at the end, so the
// number overloads keep their place at the front.
std::vector<std::string> Plus(std::vector<std::string> list, const std::vector<std::string>& more) {
    list.insert(list.end(), more.begin(), more.end());
    return list;
}

} // namespace

TEST_F(BuiltinFunctionsTest, TheComparisonAndLogicFunctionsFollowTheConstantsInTheirOrder) {
    const char* const names[] = {"eqfun", "neqfun",  "ltfun",  "lteqfun",
                                 "gtfun", "gteqfun", "andfun", "orfun"};
    const int first = Position("eqfun");
    // A missing eqfun gives -1, and the first comparison below would then be -1 against -1 and
    // pass. This stops the test before that.
    ASSERT_GT(first, 0);
    // The eight must be adjacent, not just in order: with eqfun at position p, orfun has to be at
    // p + 7.
    for (int i = 0; i < 8; ++i)
        EXPECT_EQ(Position(names[i]), first + i) << names[i];
    // After the enumeration constants; the functions that have a getter come before those.
    const std::string lastConstant(GetKivEnumConstantRows().back().name);
    EXPECT_LT(Position(lastConstant.c_str()), first);
    EXPECT_LT(Position("bool"), Position(GetKivEnumConstantRows().front().name.data()));
    EXPECT_LT(Position("bool"), Position("not"));
}

TEST_F(BuiltinFunctionsTest, EachFunctionHasItsOverloadsInMemberOrder) {
    const std::vector<std::string> equality = Plus(
        kNumberOverloads, {"FunctionStringString(KivString KivString)", "FunctionEnumEnum(KivEnum KivEnum)",
                           "FunctionObjectPtrObjectPtr(KivObjectPtr KivObjectPtr)"});
    // Unlike the equality functions, andfun and orfun have no overloads for strings, enumerations
    // or object pointers, but one for a pair of switches.
    const std::vector<std::string> truthPairs =
        Plus(kNumberOverloads, {"FunctionSwitchSwitch(KivSwitch KivSwitch)"});
    const std::vector<std::string> truth = {"FloatFunction(KivFloat)", "IntFunction(KivInt)",
                                            "SwitchFunction(KivSwitch)", "StringFunction(KivString)",
                                            "ObjectPtrFunction(KivObjectPtr)"};
    // Three condition types times four result types make 12 overloads, with the result type
    // changing fastest. For Float and Int the text is "FloatIntFunction(KivFloat KivInt KivInt)":
    // the condition, then two alternatives of one type.
    std::vector<std::string> conditional;
    for (const char* condition : {"Float", "Int", "Switch"})
        for (const char* result : {"Float", "Int", "String", "Enum"})
            conditional.push_back(std::string(condition) + result + "Function(Kiv" +
                                  (std::string(condition) == "Switch" ? "Switch" : condition) + " Kiv" +
                                  result + " Kiv" + result + ")");
    // The four argument types without a message come first, then the same four with one.
    const std::vector<std::string> assertion = {"MonoFunctionInt(KivInt)",
                                                "MonoFunctionFloat(KivFloat)",
                                                "MonoFunctionSwitch(KivSwitch)",
                                                "MonoFunctionString(KivString)",
                                                "MonoFunctionIntUserMsg(KivInt KivStringVar)",
                                                "MonoFunctionFloatUserMsg(KivFloat KivStringVar)",
                                                "MonoFunctionSwitchUserMsg(KivSwitch KivStringVar)",
                                                "MonoFunctionStringUserMsg(KivString KivStringVar)"};
    const std::vector<std::string> perKind = {"ObjectFunction(KivObjectPtr)", "FloatFunction(KivFloat)",
                                              "IntFunction(KivInt)",          "StringFunction(KivString)",
                                              "EnumFunction(KivEnum)",        "FileFunction(KivFile)"};
    // Derived from perKind: first all six with ending 1, then all six with ending 2 and a further
    // string argument.
    std::vector<std::string> links;
    for (const char* ending : {"1", "2"})
        for (const std::string& overload : perKind) {
            // The ending goes in front of the parenthesis, and the closing parenthesis is cut off
            // so that an argument can follow. For "FloatFunction(KivFloat)" open is 13 and the
            // second part is "(KivFloat", which gives "FloatFunction1(KivFloat)" and
            // "FloatFunction2(KivFloat KivString)".
            const std::size_t open = overload.find('(');
            links.push_back(overload.substr(0, open) + ending +
                            overload.substr(open, overload.size() - open - 1) +
                            (std::string(ending) == "2" ? " KivString)" : ")"));
        }
    const std::vector<std::string> filePath = {"Function(KivFile)"};
    struct Case {
        const char* name;
        std::vector<std::string> overloads;
    };
    const Case cases[] = {
        {"NameOf", perKind},
        {"CompleteNameOf", perKind},
        {"ClassNameOf", perKind},
        {"DimOf", perKind},
        {"SizesOf", perKind},
        {"NumElemOf", perKind},
        {"FilePathNameOf", filePath},
        {"FileNameOf", filePath},
        {"FilePathRelativeOf", filePath},
        {"FilePathCompleteOf", filePath},
        {"FilePathReferenceOf", filePath},
        {"KivanoLinkOf", links},
        {"KivlangLinkOf", links},
        {"strlink",
         {"StringFunction1(KivString)", "StringFunction2(KivString KivString)", "FileFunction1(KivFile)",
          "FileFunction2(KivFile KivString)"}},
        {"strval",
         {"FloatFunction(KivFloat)", "IntFunction(KivInt)", "FloatFunctionFormatted(KivFloat KivStringVar)",
          "IntFunctionFormatted(KivInt KivStringVar)"}},
        {"strformat", {"StringFunction(KivString)"}},
        {"strquote", {"StringFunction1()", "StringFunction2(KivString)"}},
        {"iffun", conditional},
        {"assert", assertion},
        {"expect", assertion},
        {"warn", assertion},
        {"notice", assertion},
        {"eqfun", equality},
        {"neqfun", equality},
        {"ltfun", kNumberOverloads},
        {"lteqfun", kNumberOverloads},
        {"gtfun", kNumberOverloads},
        {"gteqfun", kNumberOverloads},
        {"andfun", truthPairs},
        {"orfun", truthPairs},
        {"not", truth},
        {"bool", truth},
    };
    // Whole lists are compared, so a missing, additional or reordered overload fails the
    // function's case.
    for (const Case& c : cases)
        EXPECT_EQ(OverloadSignatures(Function(c.name)), c.overloads) << c.name;
}

TEST_F(BuiltinFunctionsTest, FunctionsReportTheirClassesAndOverloadsReportKivMonoFunction) {
    struct Case {
        const char* name;
        const char* className;
    };
    const Case cases[] = {{"eqfun", "KivFunEq"},          {"neqfun", "KivFunNotEq"},
                          {"ltfun", "KivFunLessThan"},    {"lteqfun", "KivFunLessThanEq"},
                          {"gtfun", "KivFunGreaterThan"}, {"gteqfun", "KivFunGreaterThanEq"},
                          {"andfun", "KivFunAnd"},        {"orfun", "KivFunOr"},
                          {"not", "KivFunNot"},           {"bool", "KivFunBool"}};
    for (const Case& c : cases) {
        KivFunction& function = Function(c.name);
        const KivRuntimeClass* runtimeClass = function.GetDynamicRuntimeClass();
        EXPECT_EQ(runtimeClass->GetClassName(), c.className);
        // The comparison functions have KivFunLogical as an ancestor too, not just the ones that
        // combine or convert truth values.
        EXPECT_TRUE(runtimeClass->IsDerivedFrom(KivFunLogical::GetRuntimeClass())) << c.name;
        EXPECT_TRUE(runtimeClass->IsDerivedFrom(KivFunction::GetRuntimeClass())) << c.name;
        EXPECT_EQ(function.GetMemberSpec(),
                  MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal));
        // The first overload stands for the function's others in the checks that follow.
        KivMonoFunction* overload = function.GetOverloads().GetAt(0);
        EXPECT_EQ(overload->GetDynamicRuntimeClass(), KivMonoFunction::GetRuntimeClass()) << c.name;
        // An overload is not itself a KivFunction by class, so a class test can tell the function
        // from its overloads although both are members of the tree.
        EXPECT_FALSE(overload->GetDynamicRuntimeClass()->IsDerivedFrom(KivFunction::GetRuntimeClass()));
        EXPECT_EQ(overload->GetMemberSpec(),
                  MemberSpec(InitDemand::Denied, EvalMoment::NotDefined, AccessLevel::Normal));
        // The return object belongs to the overload, not to the function, and it carries a
        // Deprecated access level and a note, unlike the argument checked below. A null one ends
        // the test here, because the next lines read it.
        const KivValue* returned = overload->GetReturnObject();
        ASSERT_NE(returned, nullptr);
        EXPECT_EQ(returned->GetName().GetView(), "Return");
        EXPECT_EQ(returned->GetOwner(), overload);
        EXPECT_EQ(returned->GetMemberSpec().GetAccess(), AccessLevel::Deprecated);
        EXPECT_EQ(returned->GetMemberSpec().GetNote(), "Hidden object for return-data management.");
        const KivValue* argument = overload->GetArgList()->GetArguments().GetAt(0);
        EXPECT_EQ(argument->GetMemberSpec(),
                  MemberSpec(InitDemand::Denied, EvalMoment::Const, AccessLevel::Normal));
    }
}

TEST_F(BuiltinFunctionsTest, EachFunctionIsMadeOnce) {
    // Both the names and one address are kept, because a function replaced by a new one of the
    // same name in the same place would leave the list of names unchanged.
    const std::vector<std::string> before = GlobalNames();
    KivFunction* boolBefore = &Function("bool");
    ALibInitKivStd library;
    // The fixture has already made the functions at this point, so these calls repeat registration
    // and start-up on a filled Global.
    library.RegisterClasses();
    MakeStartupBuiltinFunctions();
    EXPECT_EQ(GlobalNames(), before) << "a second registration or start makes nothing";
    EXPECT_EQ(&Function("bool"), boolBefore);
    // Counting in the earlier list is enough: the comparison above requires the list after the
    // second start to be equal to it.
    for (const char* name : {"bool", "not", "eqfun", "andfun"})
        EXPECT_EQ(std::count(before.begin(), before.end(), name), 1) << name;
}
