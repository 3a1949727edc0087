// Which object a written name denotes: a plain name is a member of the folder it is written in
// (no search through enclosing folders), a global object or Main; leading dots climb folders;
// class names and "Main" are reserved; global names may not be declared or follow an ordinary
// component.

#include "Kivlang/Parser/ANameResolution.h"
#include "Kivlang/ALibraryRegistry.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivRuntimeClass.h"
#include "Kivlang/KivTreeRoots.h"
#include "Kivlang/KivanoStartup.h"
#include "Kivlang/Parser/AExpressionEqual3Gen.h"
#include "Kivlang/Parser/AExpressionIdRef3Gen.h"
#include "ModelTextTestSupport.h"

#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <string>
#include <utility>
#include <vector>

namespace {

using modeltest::Child;
using modeltest::Mentions;
using modeltest::ParsedModel;

MemberSpec ConstSpec() {
    return MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal);
}

// A global root "Global" with a global object "sin" and a global folder "G" holding "x".
class ANameResolutionTest : public modeltest::StartedTest {
protected:
    void SetUp() override {
        StartedTest::SetUp();
        m_global = std::make_unique<KivFolder>(nullptr, ACollectedStr::Collect("Global"), ConstSpec());
        m_sin = new KivFolder(m_global.get(), ACollectedStr::Collect("sin"), ConstSpec());
        m_g = new KivFolder(m_global.get(), ACollectedStr::Collect("G"), ConstSpec());
        m_gx = new KivFolder(m_g, ACollectedStr::Collect("x"), ConstSpec());
        KivTreeRoots::SetGlobalRoot(m_global.get());
    }
    void TearDown() override {
        KivTreeRoots::SetGlobalRoot(nullptr);
        m_global.reset();
        StartedTest::TearDown();
    }

    // The record of the name read by the initialiser of `value` (a value declared in the model).
    static const ANameScopeRecord* NameRecord(const ANameScopeRecord* value) {
        auto* assignment = dynamic_cast<AExpressionEqual3Gen*>(value->GetInitialiser());
        auto* name =
            assignment != nullptr ? dynamic_cast<AExpressionIdRef3Gen*>(assignment->GetRightSide()) : nullptr;
        return name != nullptr ? name->GetNameScope()->GetRecord() : nullptr;
    }

    std::unique_ptr<KivFolder> m_global;
    KivFolder* m_sin = nullptr;
    KivFolder* m_g = nullptr;
    KivFolder* m_gx = nullptr;
};

// The declaration of a path of declared names below the model root ("A.B.y").
const ANameScope* Declared(const ANameScope* global, std::initializer_list<std::string_view> path) {
    const ANameScope* scope = global;
    for (std::string_view name : path) {
        scope = Child(scope, name);
        if (scope == nullptr)
            return nullptr;
    }
    return scope;
}

} // namespace

TEST_F(ANameResolutionTest, PlainNamesDottedNamesAndMain) {
    ParsedModel model("Main = {\n"
                      "  KivVar x = 1;\n"
                      "  KivFolder A = {\n"
                      "    KivVar x = 2;\n"
                      "    KivFolder B = {\n"
                      "      KivVar x = 3;\n"
                      "      KivFolder C = {\n"
                      "        KivVar own = x;\n"    // C's member x: none is declared
                      "        KivVar up = .x;\n"    // B.x
                      "        KivVar up2 = ..x;\n"  // A.x
                      "        KivVar top = ...x;\n" // Main.x
                      "        KivVar main = Main.x;\n"
                      "        KivVar path = Main.A.B.x;\n"
                      "      };\n"
                      "      KivVar here = x;\n" // B.x
                      "    };\n"
                      "  };\n"
                      "};");
    const auto error = model.ParseError();
    ASSERT_FALSE(error.has_value()) << error->ToString();
    const ANameScope* global = model.Global();
    const ANameScopeRecord* mainX = Declared(global, {"x"})->GetRecord();
    const ANameScopeRecord* aX = Declared(global, {"A", "x"})->GetRecord();
    const ANameScopeRecord* bX = Declared(global, {"A", "B", "x"})->GetRecord();
    const ANameScope* c = Declared(global, {"A", "B", "C"});
    struct Case {
        const char* value;
        const ANameScopeRecord* expected;
    };
    const Case cases[] = {
        {"up", bX}, {"up2", aX}, {"top", mainX}, {"main", mainX}, {"path", bX},
    };
    for (const Case& k : cases) {
        const ANameScope* value = Child(c, k.value);
        ASSERT_NE(value, nullptr) << k.value;
        EXPECT_EQ(NameRecord(value->GetRecord()), k.expected) << k.value;
    }
    // No search through enclosing folders: C's own x is a record of its own.
    const ANameScopeRecord* own = NameRecord(Child(c, "own")->GetRecord());
    ASSERT_NE(own, nullptr);
    EXPECT_NE(own, bX);
    EXPECT_NE(own, aX);
    EXPECT_NE(own, mainX);
    EXPECT_EQ(own->GetDeclaringScope(), nullptr);
    EXPECT_EQ(NameRecord(Declared(global, {"A", "B", "here"})->GetRecord()), bX);
}

TEST_F(ANameResolutionTest, GlobalObjectsAndTheirMembers) {
    ParsedModel model("Main = {\n"
                      "  KivFolder F = {\n"
                      "    KivVar s = sin;\n"
                      "    KivVar gx = G.x;\n"
                      "    KivVar none = G.nosuch;\n"
                      "  };\n"
                      "};");
    const auto error = model.ParseError();
    ASSERT_FALSE(error.has_value()) << error->ToString();
    const ANameScope* f = Declared(model.Global(), {"F"});
    EXPECT_EQ(NameRecord(Child(f, "s")->GetRecord())->GetObject(), m_sin);
    EXPECT_EQ(NameRecord(Child(f, "gx")->GetRecord())->GetObject(), m_gx);
    EXPECT_EQ(m_gx->GetDeclarationScope(), NameRecord(Child(f, "gx")->GetRecord()));
    // A missing member of a global object is an ordinary name that found no object.
    const ANameScopeRecord* none = NameRecord(Child(f, "none")->GetRecord());
    ASSERT_NE(none, nullptr);
    EXPECT_EQ(none->GetObject(), nullptr);
}

TEST_F(ANameResolutionTest, ReservedAndGlobalNamesAreRefused) {
    struct Case {
        const char* statements; // in the body of F
        const char* id;
        const char* text;
        const char* token;
    };
    const Case cases[] = {
        {"KivVar sin = 1;", "PRS21", "Illegal use of a global object", "sin"},
        {"KivVar Main = 1;", "PRS21", "Illegal use of a global object", "Main"},
        {"KivFolder & G = H;", "PRS21", "Illegal use of a global object", "G"},
        {"KivVar y = a.sin;", "PRS21", "Illegal use of a global object", "sin"},
        {"KivVar KivFolder = 1;", "PRS13", "Reserved identifier used for object name", "KivFolder"},
        {"KivVar y = KivVar;", "PRS13", "Reserved identifier used for object name", "KivVar"},
        {"a.KivFolder = 1;", "PRS13", "Reserved identifier used for object name", "KivFolder"},
        {"KivFolder & KivVar = H;", "PRS13", "Reserved identifier used for object name", "KivVar"},
        {"sin.KivVar = 1;", "PRS13", "Reserved identifier used for object name", "KivVar"},
    };
    for (const Case& c : cases) {
        ParsedModel model(std::string("Main = {\n  KivFolder F = {\n    ") + c.statements + "\n  };\n};");
        const auto error = model.ParseError();
        ASSERT_TRUE(error.has_value()) << c.statements;
        EXPECT_EQ(error->GetId(), c.id) << c.statements << ": " << error->ToString();
        EXPECT_TRUE(Mentions(*error, c.text)) << c.statements << ": " << error->ToString();
        EXPECT_TRUE(Mentions(*error, std::string("'") + c.token + "'"))
            << c.statements << ": " << error->ToString();
    }
    // A hidden class's name may name an object.
    ParsedModel hidden("Main = { KivVar KivConfigFolder = 1; };");
    EXPECT_FALSE(hidden.ParseError().has_value());
}

TEST_F(ANameResolutionTest, LeadingDotsStopAtTheModelRoot) {
    struct Case {
        const char* text;
        const char* id;
    };
    const Case cases[] = {
        {"Main = { KivVar y = .x; };", "PRS4"},
        {"Main = { KivFolder F = { KivVar y = ..x; }; };", "PRS4"},
        {"Main = { KivFolder & r = .x; };", "PRS4"},
    };
    for (const Case& c : cases) {
        ParsedModel model(c.text);
        const auto error = model.ParseError();
        ASSERT_TRUE(error.has_value()) << c.text;
        EXPECT_EQ(error->GetId(), c.id) << c.text;
        EXPECT_TRUE(Mentions(*error, "Name lookup points out of Main")) << error->ToString();
        EXPECT_TRUE(Mentions(*error, "'.'")) << error->ToString();
    }
    // One dot from a folder directly in Main reaches Main's members.
    ParsedModel model("Main = { KivVar x = 1; KivFolder F = { KivVar y = .x; }; };");
    ASSERT_FALSE(model.ParseError().has_value());
    EXPECT_EQ(NameRecord(Declared(model.Global(), {"F", "y"})->GetRecord()),
              Declared(model.Global(), {"x"})->GetRecord());
}

TEST_F(ANameResolutionTest, NameChecksOfTheHelpers) {
    EXPECT_TRUE(IsReservedName(ACollectedStr::Collect("Main")));
    EXPECT_TRUE(IsReservedName(ACollectedStr::Collect("KivFolder")));
    EXPECT_TRUE(IsReservedName(ACollectedStr::Collect("KivObject")));        // abstract
    EXPECT_FALSE(IsReservedName(ACollectedStr::Collect("KivConfigFolder"))); // hidden
    EXPECT_FALSE(IsReservedName(ACollectedStr::Collect("sin")));
    EXPECT_EQ(FindGlobalObject(ACollectedStr::Collect("G")), m_g);
    EXPECT_EQ(FindGlobalObject(ACollectedStr::Collect("x")), nullptr); // only direct members
}

// Every class name a model may declare or type a reference by is reserved, asked once or again
// and again in any order; the hidden class names and other names are not.
TEST_F(ANameResolutionTest, ReservedNamesAnswerAlikeHoweverOftenAsked) {
    const ALibraryRegistry& registry = ALibraryRegistry::Instance();
    std::vector<std::pair<std::string, bool>> names = {{"Main", true}, {"main", false}, {"x", false}};
    for (const ALibraryRegistry::ClassSet* set :
         {&registry.GetCreatableClasses(), &registry.GetAbstractClasses()})
        for (const KivRuntimeClass* type : *set)
            names.emplace_back(type->GetClassName(), true);
    for (const KivRuntimeClass* type : registry.GetHiddenClasses())
        if (registry.FindCreatable(type->GetClassName()) == nullptr &&
            registry.FindAbstract(type->GetClassName()) == nullptr)
            names.emplace_back(type->GetClassName(), false);
    // Names that differ from class names by one character, so that they are not those names.
    for (std::size_t i = 0, count = names.size(); i < count; ++i)
        if (names[i].second)
            names.emplace_back(names[i].first + "_", false);
    // More names than a thread keeps answers for, so that names take each other's places.
    for (int i = 0; i < 600; ++i)
        names.emplace_back("name" + std::to_string(i), false);
    std::mt19937 generator(4242);
    for (int round = 0; round < 20000; ++round) {
        const auto& [text, reserved] = names[generator() % names.size()];
        ASSERT_EQ(IsReservedName(ACollectedStr::Collect(text)), reserved) << text << " in round " << round;
    }
}

TEST_F(ANameResolutionTest, RecordsGivenToObjectsOutsideTheModelAreTakenBackWithTheParser) {
    ParsedModel model("Main = { KivFolder F = { KivVar s = sin; KivVar y = G.x; }; };");
    ASSERT_FALSE(model.ParseError().has_value());
    KivFolder& root = model.Root();
    ASSERT_NE(m_sin->GetDeclarationScope(), nullptr);
    ASSERT_NE(m_gx->GetDeclarationScope(), nullptr);
    ASSERT_NE(root.GetDeclarationScope(), nullptr);
    // The parser goes; the global objects and the model root keep no record of it.
    model.LoadFile("/no/such/model.kiv");
    EXPECT_EQ(m_sin->GetDeclarationScope(), nullptr);
    EXPECT_EQ(m_gx->GetDeclarationScope(), nullptr);
    EXPECT_EQ(m_g->GetDeclarationScope(), nullptr);
    EXPECT_EQ(root.GetDeclarationScope(), nullptr);
}
