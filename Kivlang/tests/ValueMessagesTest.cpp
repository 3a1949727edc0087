// Messages and text blocks about values: their data, expressions, dependencies and cycles.

#include "Kivlang/ATexObjectBlocks.h"
#include "Kivlang/ExpressionMessages.h"
#include "Kivlang/KivEnum.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/ObjectMessages.h"
#include "Kivlang/Parser/AEnumData.h"
#include "Kivlang/Parser/AToken.h"
#include "Kivlang/ParserMessages.h"
#include "ObjectTreeTestSupport.h"
#include "ValueTestSupport.h"

#include <gtest/gtest.h>

using namespace valuetest;

namespace {

// Main { A { x = 1 + y, y = 2 }, B { z = 0 + x } }, all Const, prepared as a load prepares them.
class ValueMessagesTest : public testing::Test {
protected:
    // The order matters: the expressions must be attached before PrepareForEvaluation links them
    // and collects their dependencies, and that must happen before evaluation. Only z is evaluated
    // explicitly, and the tests expect y = 2, x = 1 + 2 = 3 and z = 0 + 3 = 3.
    void SetUp() override {
        main = objtreetest::MakeRoot("Main");
        KivFolder* a = objtreetest::MakeFolder(main.get(), "A");
        b = objtreetest::MakeFolder(main.get(), "B");
        x = MakeFloat(a, "x", EvalMoment::Const);
        y = MakeFloat(a, "y", EvalMoment::Const);
        z = MakeFloat(b, "z", EvalMoment::Const);
        // y has no expression yet at this point. That is fine, because DefineSum only reads the
        // operand's name now and its value when the sum is computed.
        DefineSum(expressions, x, {y}, 1);
        DefineSum(expressions, y, {}, 2);
        DefineSum(expressions, z, {x}, 0);
        PrepareForEvaluation(*main);
        z->Evaluate(EvalMoment::Const, true);
    }
    // Owns the expressions, while the values get plain pointers to them. Declared before main, so
    // it is destroyed after it and the expressions outlive the tree that refers to them.
    std::vector<std::unique_ptr<TestExpression>> expressions;
    std::unique_ptr<KivFolder> main;
    KivFolder* b = nullptr;
    KivFloat* x = nullptr;
    KivFloat* y = nullptr;
    KivFloat* z = nullptr;
};

} // namespace

TEST_F(ValueMessagesTest, ValuesExpressionsAndDependencies) {
    struct Case {
        int part;
        const char* plain;
        const char* htmlLinks;
    };
    // Part 0 is the data, 1 the source text of the expression, 2 the dependencies and 3 all of
    // them joined. The dependency part names direct dependencies only: z lists x, but not the y
    // that x needs. Of these rows, only part 2 changes when HTML links are asked for.
    const Case cases[] = {
        {0, "3", "3"},
        {1, "0 + x", "0 + x"},
        {2, "f ( Main.A.x )", "f ( <a href=\"about:Kivano -ob Main.A.x\">Main.A.x</a> )"},
        {3, "3;  = 0 + x;  = f ( Main.A.x )",
         "3;  = 0 + x;  = f ( Main.A.x )"}, // links for parts 1 and 2 only
    };
    for (const Case& c : cases) {
        const ATex::ValueOf value(z, c.part);
        EXPECT_EQ(ATex::ToString(value), c.plain) << c.part;
        EXPECT_EQ(ATex::ToString(value, ATex::HtmlLinks), c.htmlLinks) << c.part;
    }
    // y is built from a literal alone, so there is no dependency to list and the part reads
    // "const".
    EXPECT_EQ(ATex::ToString(ATex::ValueOf(y, 2)), "const");
    EXPECT_EQ(ATex::ValueOf(z, 0).GetDependencyNames(), std::vector<std::string>{})
        << "the data part links nothing";
    EXPECT_EQ(ATex::ToString(ATex::ValueOf(b, 0)), "{...}") << "a folder's value";
    // A null object gives empty text. The cast gives the null pointer an object type for the
    // constructor.
    EXPECT_EQ(ATex::ToString(ATex::ValueOf(static_cast<const KivObject*>(nullptr), 0)), "");

    EXPECT_EQ(ATex::ToString(ATex::ValueTypeOf(z)), "'KivFloat'");
    EXPECT_EQ(ATex::ToString(ATex::ValueTypeOf(static_cast<const KivObject*>(b))), "''");
}

TEST_F(ValueMessagesTest, SetValueWithIllegalArgumentTypes) {
    static constexpr std::int32_t vector3[] = {3, -2};
    // Built by hand because MakeFloat only makes scalars. Its three elements show in the message
    // as 'KivFloat[3]', next to plain 'KivFloat' for x.
    auto* v = new KivFloat(b, ACollectedStr::Collect("v"),
                           MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal), vector3);
    // The first argument is the object the message is about, shown by its short name; the other
    // two are the sides of the assignment, shown with full path and type.
    const AErrorInObject_KivOperationAssignment_IllegalArgumentTypes message(b, x, v);
    EXPECT_EQ(message.ToString(),
              "ERROR(OBJ11) :     :   'B'  :   KivOperationAssignment operation with illegal "
              "argument types  :\n  Main.A.x('KivFloat') = Main.B.v('KivFloat[3]')\n");
    EXPECT_TRUE(message.ExplanationString().ends_with("has to be same type and dimension size.\n\n"));

    // With a folder as the right side there are no types to compare, so the message keeps its
    // headline but loses its body, and the explanation falls back to the general one.
    const AErrorInObject_KivOperationAssignment_IllegalArgumentTypes withFolder(b, x, b);
    EXPECT_EQ(withFolder.ToString(), "ERROR(OBJ11) :     :   'B'  :  \n") << "a folder has no data";
    EXPECT_EQ(withFolder.ExplanationString(),
              "Sorry - there is no detailed description or explanation related to this message.\n");
}

TEST_F(ValueMessagesTest, CircularDependencyListsTheCycle) {
    // The cycle gets a folder of its own and is added after SetUp, so the circular check in
    // PrepareForEvaluation never meets it.
    KivFolder* c = objtreetest::MakeFolder(main.get(), "C");
    KivFloat* p = MakeFloat(c, "p", EvalMoment::Const);
    KivFloat* q = MakeFloat(c, "q", EvalMoment::Const);
    KivFloat* r = MakeFloat(c, "r", EvalMoment::Const);
    // The dependencies are set directly, without expressions: p needs q, q needs r and r needs p.
    p->AddDependency(q);
    q->AddDependency(r);
    r->AddDependency(p);
    // The list starts at the value the message is about and follows the dependencies, so q gives
    // q, r, p. The start is not repeated at the end.
    EXPECT_EQ(AError_CircularDependency(q).ToString(),
              "ERROR(PRS7) :     :   'q'  :  Circular dependency in expression\nCircular dependency list : "
              "\n'Main.C.q'\n'Main.C.r'\n'Main.C.p'\n");
    // x depends on y, which depends on nothing, so following the dependencies never leads back to
    // x.
    EXPECT_EQ(AError_CircularDependency(x).ToString(),
              "ERROR(PRS7) :     :   'x'  :  Circular dependency in expression\n")
        << "no cycle found: nothing more";
    // A folder is not a value with dependencies to follow, and a fixed placeholder stands where
    // the list would be.
    EXPECT_EQ(AError_CircularDependency(c).ToString(),
              "ERROR(PRS7) :     :   'C'  :  Circular dependency in expression\nCircular dependency list :  "
              "<List-of-objects>\n");
    EXPECT_TRUE(AError_CircularDependency(q).ExplanationString().starts_with(
        "The expression leads to a circular reference,"));
}

namespace {

// The states Red, Green and Blue of a colour enumeration, and a colour value "c" of them.
struct ColourEnumeration {
    // The members are initialised in the order they are declared, and each needs earlier ones: the
    // states need the root, the table needs the states, and MakeColour() uses both root and table.
    // Reordering them would read members that are not yet initialised.
    std::unique_ptr<KivFolder> root = objtreetest::MakeRoot("Colours");
    KivEnumState* red = new KivEnumState(root.get(), ACollectedStr::Collect("Red"), 0);
    KivEnumState* green = new KivEnumState(root.get(), ACollectedStr::Collect("Green"), 1);
    KivEnumState* blue = new KivEnumState(root.get(), ACollectedStr::Collect("Blue"), 2);
    KivEnumStateTable table{red, green, blue};
    KivEnumVar* colour = MakeColour();

    KivEnumVar* MakeColour() {
        auto* value =
            new KivEnumVar(root.get(), ACollectedStr::Collect("c"),
                           MemberSpec(InitDemand::Obligatory, EvalMoment::Const, AccessLevel::Normal));
        value->SetRuntimeClass(KivEnumVar::GetRuntimeClass());
        value->InitStates(&table);
        return value;
    }
};

} // namespace

TEST(EnumerationMessages, TheAllowedStatesAreListed) {
    ColourEnumeration c;
    // Supplies the operator text, file and line that the operation messages below print in their
    // headline.
    const AToken op{'=', "=", ACollectedStr::Collect("/m/a.kiv"), 3};
    EXPECT_EQ(
        AErrorInObject_DefineDemandUnsatisfied(c.colour).ToString(),
        "ERROR(OBJ2) :     :   'c'  :  Obligatory initialization of member 'KivEnumVar' 'c' is missing.\n"
        "Possible values are : {Red, Green, Blue}\n");
    // The states are numbered 0 to 2, so 3 is the first value out of range.
    EXPECT_EQ(AError_OperationIntToEnumConversionIncompatibility(&op, c.colour, 3).ToString(),
              "ERROR(EXP5) :   /m/a.kiv(3)  :   '='  :  Illegal use of KivInt. State value 3 is out of range "
              "of valid "
              "states while converting to 'KivEnumVar'. Allowed values  :  Red, Green, Blue\n");
    // A second enumeration with the same state names. Its Blue is another object than c.blue, but
    // the message prints only names, so Blue is called illegal beside a list that also contains a
    // Blue.
    ColourEnumeration other;
    EXPECT_EQ(
        AError_OperationEnumToEnumAssignmentIncompatibility(&op, c.colour, other.blue).ToString(),
        "ERROR(EXP6) :   /m/a.kiv(3)  :   '='  :  Illegal state value (Blue) in assignment of 'KivEnumVar'. "
        "Allowed values  :  Red, Green, Blue\n");
    // Null arguments still give a complete sentence, with placeholders for state and class and an
    // empty list of allowed values.
    EXPECT_EQ(
        AError_OperationEnumToEnumAssignmentIncompatibility(&op, nullptr, nullptr).ToString(),
        "ERROR(EXP6) :   /m/a.kiv(3)  :   '='  :  Illegal state value (MISSING MESSAGE) in assignment of "
        "''No Class Information''. Allowed values  :  \n");

    // An operator on an enumeration value names the states; on plain numbers it does not.
    const AToken plus{'+', "+", ACollectedStr::Collect("/m/a.kiv"), 4};
    AFloatData number;
    number.SetVectorSize(2);
    // The operand types come from the data, hence 'KivEnum' here where the messages about the
    // value itself say 'KivEnumVar'.
    EXPECT_EQ(
        AError_IllegalOperation(&plus, c.colour->GetData(), &number).ToString(),
        "ERROR(EXP1) :   /m/a.kiv(4)  :   Operator '+'  :  Illegal operation for given argument types  :  "
        "'KivEnum' '+' 'KivFloat[2]'. Allowed values  :  Red, Green, Blue\n");
    // Without a second operand only one type is printed, and the operator is not repeated after
    // it.
    EXPECT_EQ(
        AError_IllegalOperation(&plus, &number, nullptr).ToString(),
        "ERROR(EXP1) :   /m/a.kiv(4)  :   Operator '+'  :  Illegal operation for given argument types  :  "
        "'KivFloat[2]'\n");
    // The overload for an argument list separates the types with commas and does not add the
    // allowed values, even though one argument is an enumeration.
    const std::vector<const AData*> arguments{&number, c.colour->GetData()};
    EXPECT_EQ(
        AError_IllegalOperation(&plus, &arguments).ToString(),
        "ERROR(EXP1) :   /m/a.kiv(4)  :   Operator '+'  :  Illegal operation for given argument types  :  "
        "'KivFloat[2]','KivEnum'\n");
    EXPECT_EQ(
        AError_IllegalOperation(&plus, static_cast<const std::vector<const AData*>*>(nullptr)).ToString(),
        "ERROR(EXP1) :   /m/a.kiv(4)  :   Operator '+'  :  Illegal operation for given argument types  :  "
        "'List of '''\n");
}

TEST(EnumerationMessages, RestrictedPointerListsTheClassesItAccepts) {
    using namespace objtreetest;
    auto main = MakeRoot("Main");
    auto* frame = new TestFrame(main.get(), Name("Frame"), OptionalSpec());
    // A local object declared after main, so it is destroyed while the folder it was created under
    // still exists.
    KivObjectPtrVar pointer(main.get(), Name("p"), OptionalSpec());
    // The message prints these classes in the given order with nothing between the quoted names.
    // TestFrame, the class of the linked object, is not among them.
    pointer.SetAllowedClasses({TestSeg::GetRuntimeClass(), TestSubSeg::GetRuntimeClass()});
    EXPECT_EQ(
        AErrorInObject_TypeErrorForTypeRestrictedPointer(&pointer, frame).ToString(),
        "ERROR(OBJ8) :     :   'p'  :  Type restricted object-pointer has been linked with object 'Frame' of "
        "unacceptable class 'TestFrame'\n  Allowed classes are: 'TestSeg''TestSubSeg'\n");
    // With an empty list the heading stays and nothing follows it.
    pointer.SetAllowedClasses({});
    EXPECT_TRUE(AErrorInObject_TypeErrorForTypeRestrictedPointer(&pointer, frame)
                    .ToString()
                    .ends_with("  Allowed classes are: \n"));
}
