// Name scopes and their shared records: declarations, the assignment rules of initialisations,
// bodies and class-template defaults, reference merges, and the declaration checks, with the
// messages at the tokens where the problems stand.

#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivanoStartup.h"
#include "Kivlang/Parser/AConstructNameScope.h"
#include "Kivlang/Parser/AConstructRefNameScope.h"
#include "Kivlang/Parser/AExpressionTerminalValue3Gen.h"
#include "Kivlang/Parser/ANameScopeRecord.h"
#include "ModelTextTestSupport.h"

#include <gtest/gtest.h>
#include <string>

namespace {

using modeltest::Child;
using modeltest::Mentions;
using modeltest::ParsedModel;

class ANameScopeTest : public modeltest::StartedTest {};

struct ErrorCase {
    const char* statements; // written in the body of Main; lines from 2
    const char* id;
    const char* text;     // a part of the message's text
    const char* location; // "model.kiv(line)" of the token the message stands at
    const char* token;    // that token's text
};

void ExpectErrors(const std::vector<ErrorCase>& cases) {
    for (const ErrorCase& c : cases) {
        ParsedModel model(std::string("Main = {\n") + c.statements + "\n};");
        const auto error = model.ParseError();
        ASSERT_TRUE(error.has_value()) << c.statements;
        const std::string text = error->ToString();
        EXPECT_EQ(error->GetId(), c.id) << c.statements << ": " << text;
        EXPECT_TRUE(Mentions(*error, c.text)) << c.statements << ": " << text;
        EXPECT_TRUE(Mentions(*error, std::string(c.location) + "  :   '" + c.token + "'"))
            << c.statements << ": " << text;
    }
}

} // namespace

TEST_F(ANameScopeTest, DeclarationsAndReassignmentsAreReportedWhereTheyStand) {
    ExpectErrors({
        {"KivFolder a = {};\nKivFolder a = {};", "PRS1",
         "Object already declared at  : \n  /m/model.kiv(2)  :  ", "model.kiv(3)", "a"},
        {"a.b = 1;\nKivFolder a = {\n KivVar b = 0; };", "PRS20",
         "Illegal assignment: \n  'b' already assigned at :  /m/model.kiv(2)", "model.kiv(4)", "b"},
        {"x = 1;\nx = 2;", "PRS20", "already assigned at :  /m/model.kiv(2)", "model.kiv(3)", "x"},
        {"KivVar x = 0;\nx = 1;", "PRS20", "already assigned at :  /m/model.kiv(2)", "model.kiv(3)", "x"},
        {"KivFolder x = {};\nx = 1;", "PRS20", "already assigned at :  /m/model.kiv(2)", "model.kiv(3)", "x"},
        {"KivVar x = 1;\nx = {};", "PRS20", "already assigned at :  /m/model.kiv(2)", "model.kiv(3)", "x"},
        {"KivFolder r = {};\nKivFolder & r = s;", "PRS1", "Object already declared at", "model.kiv(3)", "r"},
        {"KivFolder s = {};\nKivFolder & r = s;\nr = 1;", "PRS20", "already assigned at :  /m/model.kiv(2)",
         "model.kiv(4)", "r"},
        {"KivFolder s = {};\nKivFolder & r = s;\nr.v = 1;\ns.v = 2;", "PRS20",
         "'v' already assigned at :  /m/model.kiv(4)", "model.kiv(5)", "v"},
        {"r.v = 1;\ns.v = 2;\nKivFolder & r = s;\nKivFolder s = {};", "PRS20",
         "'v' already assigned at :  /m/model.kiv(3)", "model.kiv(2)", "v"},
    });
}

TEST_F(ANameScopeTest, DeclarationsNeedAClassTheModelMayCreate) {
    ExpectErrors({
        {"KivEnum e = 1;", "PRS5",
         "Objects of class 'KivEnum' cannot be created because it is an abstract class", "model.kiv(2)",
         "KivEnum"},
        {"KivConfigFolder c = {};", "PRS6", "Class name expected", "model.kiv(2)", "KivConfigFolder"},
        {"NoSuchClass n = 1;", "PRS6", "Class name expected", "model.kiv(2)", "NoSuchClass"},
        {"NoSuchClass & n = m;", "PRS6", "Class name expected", "model.kiv(2)", "NoSuchClass"},
        {"KivFolder f = 1;", "PRS23",
         "Expression assignments are not allowed in declarations of KivFolder objects", "model.kiv(2)", "f"},
        {"KivVar v = { KivVar a = 1; };", "PRS24",
         "Folder assignments are not allowed in declarations of KivValue object", "model.kiv(2)", "v"},
    });
    // An abstract class types a reference.
    ParsedModel model("Main = { KivFolder F = {}; KivObject & r = F; };");
    EXPECT_FALSE(model.ParseError().has_value());
}

TEST_F(ANameScopeTest, AssignmentRulesOfClassTemplateDefaults) {
    // A plain initialisation overrides a "#var" default whichever comes first in the text; two
    // defaults are a reassignment.
    const char* both[] = {
        "#class_template T { #var KivVar x = 1; };\nMain = { T i = {}; i.x = 2; };",
        "#class_template T { #var KivVar x = 1; };\nMain = { T i = { x = 2; }; };",
    };
    for (const char* text : both) {
        ParsedModel model(text);
        ASSERT_FALSE(model.ParseError().has_value()) << text;
        const ANameScope* x = Child(Child(model.Global(), "i"), "x");
        ASSERT_NE(x, nullptr) << text;
        const ANameScope* assigning = x->GetRecord()->GetAssigningScope();
        ASSERT_NE(assigning, nullptr) << text;
        EXPECT_FALSE(assigning->HasVarMark()) << text;
        EXPECT_EQ(assigning->GetNameToken(), model.Find("x", 1)) << text;
        EXPECT_EQ(assigning->GetAssignmentKind(), 4) << text;
    }
    ParsedModel twice("#class_template T { #var KivVar x = 1; #var x = 2; };\nMain = { T i = {}; };");
    const auto error = twice.ParseError();
    ASSERT_TRUE(error.has_value());
    EXPECT_EQ(error->GetId(), "PRS20");
}

TEST_F(ANameScopeTest, NamesOfOneObjectShareOneRecordInEveryOrder) {
    ParsedModel model("Main = {\n"
                      "  a.b = 1;\n"
                      "  KivFolder a = { };\n"
                      "  Main.a.c = 2;\n"
                      "  KivFolder & r = a;\n"
                      "  r.d = 3;\n"
                      "};");
    ASSERT_FALSE(model.ParseError().has_value());
    const ANameScope* global = model.Global();
    const ANameScope* declaration = Child(global, "a", 1);
    ASSERT_NE(declaration, nullptr);
    const ANameScopeRecord* record = declaration->GetRecord();
    EXPECT_EQ(record->GetDeclaringScope(), declaration);
    EXPECT_EQ(Child(global, "a", 0)->GetRecord(), record);
    // The path through Main, and the path through the reference, reach the same record.
    // "Main" written as a name is a scope of the model root's record, not a child of a scope.
    EXPECT_EQ(Child(global, "Main"), nullptr);
    ASSERT_EQ(global->GetRecord()->GetScopes().size(), 2u);
    const ANameScope* main = global->GetRecord()->GetScopes()[1];
    EXPECT_EQ(main->GetNameToken(), model.Find("Main", 1));
    EXPECT_EQ(Child(main, "a")->GetRecord(), record);
    EXPECT_EQ(Child(global, "r", 1)->GetRecord(), record);
    // Children named through every route are found through the record.
    EXPECT_NE(record->FindChildRecord(ACollectedStr::Collect("b")), nullptr);
    EXPECT_NE(record->FindChildRecord(ACollectedStr::Collect("c")), nullptr);
    EXPECT_NE(record->FindChildRecord(ACollectedStr::Collect("d")), nullptr);
    EXPECT_EQ(record->FindChildRecord(ACollectedStr::Collect("e")), nullptr);
    // The declaration stands first; the others follow in the order of their tokens.
    const auto& scopes = record->GetScopes();
    ASSERT_GE(scopes.size(), 4u);
    EXPECT_EQ(scopes.front(), declaration);
    for (size_t i = 2; i < scopes.size(); ++i)
        EXPECT_LT(scopes[i - 1]->GetTokenIndex(), scopes[i]->GetTokenIndex());
}

TEST_F(ANameScopeTest, MarksOfInitialisedAndReferencedNames) {
    ParsedModel model("Main = { KivFolder F = { }; F.g.h = 1; F.k = F.g.h; };");
    ASSERT_FALSE(model.ParseError().has_value());
    const ANameScope* global = model.Global();
    const ANameScope* f1 = Child(global, "F", 1);
    const ANameScope* g1 = Child(f1, "g");
    const ANameScope* h1 = Child(g1, "h");
    EXPECT_EQ(h1->GetFlags(), ScopeIdentifier | ScopeCompleteName | ScopeUsedAsValue | ScopeInitialised);
    EXPECT_EQ(g1->GetFlags(), ScopeIdentifier | ScopeIntermediate | ScopeUsedAsValue | ScopeInitialised);
    EXPECT_EQ(f1->GetFlags(), ScopeIdentifier | ScopeIntermediate | ScopeUsedAsValue | ScopeInitialised);
    // The name read in the expression: its components are referenced.
    const ANameScope* f3 = Child(global, "F", 3);
    const ANameScope* h3 = Child(Child(f3, "g"), "h");
    EXPECT_EQ(h3->GetFlags(), ScopeIdentifier | ScopeCompleteName | ScopeUsedAsValue | ScopeReferenced);
    EXPECT_EQ(f3->GetFlags(), ScopeIdentifier | ScopeIntermediate | ScopeUsedAsValue | ScopeReferenced);
    EXPECT_EQ(h3->GetRecord(), h1->GetRecord());
}

TEST_F(ANameScopeTest, NamesFindTheMembersThatObjectsAlreadyHave) {
    const MemberSpec spec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal);
    KivMainFolder root(nullptr, ACollectedStr::Collect("Main"), spec);
    root.SetRuntimeClass(KivFolder::GetRuntimeClass());
    auto* a = new KivFolder(&root, ACollectedStr::Collect("A"), spec);
    a->SetRuntimeClass(KivFolder::GetRuntimeClass());
    auto* b = new KivFolder(a, ACollectedStr::Collect("b"), spec);
    b->SetRuntimeClass(KivFolder::GetRuntimeClass());
    {
        // Downward from a name's first component.
        ParsedModel model("Main = { A.b = {}; };", &root);
        ASSERT_FALSE(model.ParseError().has_value());
        ANameScope* first = Child(model.Global(), "A");
        first->AttachFromParent();
        EXPECT_EQ(first->GetObject(), a);
        EXPECT_EQ(Child(first, "b")->GetObject(), b);
        EXPECT_EQ(a->GetDeclaringScope(), first);
    }
    {
        // Upward from a name's last component, then down again by the names.
        ParsedModel model("Main = { A.b = {}; A.zz = {}; };", &root);
        ASSERT_FALSE(model.ParseError().has_value());
        root.GetFoundObjects().clear();
        ANameScope* last = Child(Child(model.Global(), "A"), "b");
        last->ResolveObject();
        EXPECT_EQ(last->GetObject(), b);
        EXPECT_EQ(Child(model.Global(), "A")->GetObject(), a);
        EXPECT_EQ(root.GetFoundObjects(), (std::vector<KivObject*>{a, b}));
        ANameScope* missing = Child(Child(model.Global(), "A", 1), "zz");
        try {
            missing->ResolveObject();
            ADD_FAILURE() << "A.zz was resolved";
        } catch (const AUsrIO::AStdUsrMsg& error) {
            EXPECT_EQ(error.GetId(), "PRS9");
            EXPECT_TRUE(Mentions(error, "'zz'")) << error.ToString();
        }
        root.GetFoundObjects().clear();
    }
}

// A loaded model keeps a scope for every name its text writes and a record for every object it
// names: their lists of children and scopes take one word, as most hold one or none, and the
// class-template instance of the few scopes that stand in one is kept apart.
TEST(ANameScopeSizes, ScopesAndRecordsStaySmall) {
    EXPECT_LE(sizeof(ANameScope), 64u);
    EXPECT_LE(sizeof(AConstructNameScope), 88u);
    EXPECT_LE(sizeof(AConstructRefNameScope), 96u);
    EXPECT_LE(sizeof(ANameScopeRecord), 48u);
    EXPECT_LE(sizeof(AExpressionTerminalValue3Gen), 32u) << "a literal is four words besides its datum";
}

// Lookups of children by name survive what changes the record's scopes: a second declaration
// that goes first, a reference merge and names added after the first lookup.
TEST_F(ANameScopeTest, ChildrenAreFoundThroughEveryScopeOfARecordAsItChanges) {
    ParsedModel model("Main = { a.x = 1; KivFolder a = { KivVar y = 2; }; a.z = 3;\n"
                      "KivFolder & r = a; r.w = 4; };");
    ASSERT_FALSE(model.ParseError().has_value());
    const ANameScopeRecord* record = Child(model.Global(), "a", 1)->GetRecord();
    ASSERT_NE(record->GetDeclaringScope(), nullptr);
    EXPECT_EQ(record->GetScopes()[0], record->GetDeclaringScope()) << "the declaration stands first";
    for (const char* name : {"x", "y", "z", "w"})
        EXPECT_NE(record->FindChildRecord(ACollectedStr::Collect(name)), nullptr) << name;
    EXPECT_EQ(record->FindChildRecord(ACollectedStr::Collect("v")), nullptr);
}

namespace {

// Every scope of `record` names it, stands in its list once, and after the declaration the scopes
// follow in the order of their tokens.
void ExpectConsistentRecord(const ANameScopeRecord* record, const std::string& what) {
    ASSERT_NE(record, nullptr) << what;
    const auto& scopes = record->GetScopes();
    ASSERT_FALSE(scopes.empty()) << what;
    for (size_t i = 0; i < scopes.size(); ++i) {
        EXPECT_EQ(scopes[i]->GetRecord(), record) << what << ", scope " << i;
        for (size_t k = 0; k < i; ++k)
            EXPECT_NE(scopes[k], scopes[i]) << what << ", scope " << i << " stands twice";
    }
    const size_t first = record->GetDeclaringScope() != nullptr ? 1 : 0;
    for (size_t i = first + 1; i < scopes.size(); ++i)
        EXPECT_LT(scopes[i - 1]->GetTokenIndex(), scopes[i]->GetTokenIndex()) << what << ", scope " << i;
}

} // namespace

// References to references, named before and after they are declared: every merge moves each
// scope once, into the record of the object the chain ends at, and its children's records alike.
TEST_F(ANameScopeTest, ChainsOfReferencesMergeEveryScopeOnce) {
    struct Case {
        const char* statements; // the body of Main
        int declaration;        // which of the children named "a" declares it
    };
    const Case cases[] = {
        {"a.x = 1; KivFolder a = { }; KivFolder & r = a; KivFolder & s = r; s.y = 2; r.z = 3;", 1},
        {"KivFolder a = { KivVar x = 1; }; KivFolder & r = a; r.y = 2; KivFolder & s = r; s.z = 3; a.w = 4;",
         0},
        {"KivFolder a = { }; KivFolder & s = r; KivFolder & r = a; s.x = 1; r.y = 2; s.z = 3;", 0},
        {"r.x = 1; s.y = 2; KivFolder & s = r; KivFolder & r = a; KivFolder a = { KivVar z = 3; };", 1},
    };
    for (const Case& c : cases) {
        ParsedModel model(std::string("Main = { ") + c.statements + " };");
        ASSERT_FALSE(model.ParseError().has_value()) << c.statements;
        const ANameScope* declaration = Child(model.Global(), "a", c.declaration);
        ASSERT_NE(declaration, nullptr) << c.statements;
        const ANameScopeRecord* record = declaration->GetRecord();
        EXPECT_EQ(record->GetDeclaringScope(), declaration) << c.statements;
        ExpectConsistentRecord(record, c.statements);
        for (const char* name : {"r", "s"})
            EXPECT_EQ(Child(model.Global(), name)->GetRecord(), record) << c.statements << ": " << name;
        for (const char* name : {"x", "y", "z"})
            ExpectConsistentRecord(record->FindChildRecord(ACollectedStr::Collect(name)),
                                   std::string(c.statements) + ": " + name);
    }
}
