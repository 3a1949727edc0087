// Messages and text blocks about values: their data, expressions, dependencies and cycles.

#include "Kivlang/ATexObjectBlocks.h"
#include "Kivlang/ObjectMessages.h"
#include "Kivlang/ParserMessages.h"
#include "ObjectTreeTestSupport.h"
#include "ValueTestSupport.h"

#include <gtest/gtest.h>

using namespace valuetest;

namespace {

// Main { A { x = 1 + y, y = 2 }, B { z = 0 + x } }, all Const, prepared as a load prepares them.
class ValueMessagesTest : public testing::Test {
protected:
    void SetUp() override {
        main = objtreetest::MakeRoot("Main");
        KivFolder* a = objtreetest::MakeFolder(main.get(), "A");
        b = objtreetest::MakeFolder(main.get(), "B");
        x = MakeFloat(a, "x", EvalMoment::Const);
        y = MakeFloat(a, "y", EvalMoment::Const);
        z = MakeFloat(b, "z", EvalMoment::Const);
        DefineSum(expressions, x, {y}, 1);
        DefineSum(expressions, y, {}, 2);
        DefineSum(expressions, z, {x}, 0);
        PrepareForEvaluation(*main);
        z->Evaluate(EvalMoment::Const, true);
    }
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
    EXPECT_EQ(ATex::ToString(ATex::ValueOf(y, 2)), "const");
    EXPECT_EQ(ATex::ValueOf(z, 0).GetDependencyNames(), std::vector<std::string>{})
        << "the data part links nothing";
    EXPECT_EQ(ATex::ToString(ATex::ValueOf(b, 0)), "{...}") << "a folder's value";
    EXPECT_EQ(ATex::ToString(ATex::ValueOf(static_cast<const KivObject*>(nullptr), 0)), "");

    EXPECT_EQ(ATex::ToString(ATex::ValueTypeOf(z)), "'KivFloat'");
    EXPECT_EQ(ATex::ToString(ATex::ValueTypeOf(static_cast<const KivObject*>(b))), "''");
}

TEST_F(ValueMessagesTest, SetValueWithIllegalArgumentTypes) {
    static constexpr std::int32_t vector3[] = {3, -2};
    auto* v = new KivFloat(b, ACollectedStr::Collect("v"),
                           MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal), vector3);
    const AErrorInObject_KivOperationAssignment_IllegalArgumentTypes message(b, x, v);
    EXPECT_EQ(message.ToString(),
              "ERROR(OBJ11) :     :   'B'  :   KivOperationAssignment operation with illegal "
              "argument types  :\n  Main.A.x('KivFloat') = Main.B.v('KivFloat[3]')\n");
    EXPECT_TRUE(message.ExplanationString().ends_with("has to be same type and dimension size.\n\n"));

    const AErrorInObject_KivOperationAssignment_IllegalArgumentTypes withFolder(b, x, b);
    EXPECT_EQ(withFolder.ToString(), "ERROR(OBJ11) :     :   'B'  :  \n") << "a folder has no data";
    EXPECT_EQ(withFolder.ExplanationString(),
              "Sorry - there is no detailed description or explanation related to this message.\n");
}

TEST_F(ValueMessagesTest, CircularDependencyListsTheCycle) {
    KivFolder* c = objtreetest::MakeFolder(main.get(), "C");
    KivFloat* p = MakeFloat(c, "p", EvalMoment::Const);
    KivFloat* q = MakeFloat(c, "q", EvalMoment::Const);
    KivFloat* r = MakeFloat(c, "r", EvalMoment::Const);
    p->AddDependency(q);
    q->AddDependency(r);
    r->AddDependency(p);
    EXPECT_EQ(AError_CircularDependency(q).ToString(),
              "ERROR(PRS7) :     :   'q'  :  Circular dependency in expression\nCircular dependency list : "
              "\n'Main.C.q'\n'Main.C.r'\n'Main.C.p'\n");
    EXPECT_EQ(AError_CircularDependency(x).ToString(),
              "ERROR(PRS7) :     :   'x'  :  Circular dependency in expression\n")
        << "no cycle found: nothing more";
    EXPECT_EQ(AError_CircularDependency(c).ToString(),
              "ERROR(PRS7) :     :   'C'  :  Circular dependency in expression\nCircular dependency list :  "
              "<List-of-objects>\n");
    EXPECT_TRUE(AError_CircularDependency(q).ExplanationString().starts_with(
        "The expression leads to a circular reference,"));
}
