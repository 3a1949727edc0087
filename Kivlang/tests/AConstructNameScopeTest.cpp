// The construct pass and the tree check over parsed models: declared objects created through the
// class registry with their classes, members that classes make bound to the names that name
// them, references, duplicate and unresolved names; and whole models linked and evaluated.

#include "Kivlang/Parser/AConstructNameScope.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivFunction.h"
#include "Kivlang/KivFunctionArgList.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivMonoFunction.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/KivRefObject.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivanoStartup.h"
#include "Kivlang/Parser/AData.h"
#include "Kivlang/Parser/AObjectPtrData.h"
#include "ModelTextTestSupport.h"
#include "core/ALibraryInit.h"

#include <gtest/gtest.h>
#include <memory>
#include <sstream>
#include <string>

namespace {

using modeltest::Mentions;
using modeltest::ParsedModel;

// Optional lets a model give such a member a value without having to. The evaluation moment is
// left undefined, so it can still be settled later, as when TestReader evaluates Size early.
MemberSpec ClassMemberSpec() {
    return MemberSpec(InitDemand::Optional, EvalMoment::NotDefinedDemand, AccessLevel::Normal);
}

// A segment-like folder whose class makes a member "Mass" itself.
class TestBody : public KivFolder {
    // Goes together with the KIV_DEFINE_RUNTIME_CLASS line for the same class after the unnamed
    // namespace; the two must be kept in step.
    KIV_RUNTIME_CLASS(TestBody)
    TestBody(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
        : KivFolder(owner, name, std::move(spec)) {
        // The member is created with this folder as its owner, and the pointer kept here is only
        // for access: nothing in this class deletes it.
        m_mass = new KivVar(this, ACollectedStr::Collect("Mass"), ClassMemberSpec());
        m_mass->SetRuntimeClass(KivVar::GetRuntimeClass());
    }
    KivVar* m_mass;
};

// A reader-like folder that needs its member "Size" while it is being constructed: its
// post-creation hook evaluates it straight from the model text and keeps what it found.
class TestReader : public KivFolder {
    KIV_RUNTIME_CLASS(TestReader)
    TestReader(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
        : KivFolder(owner, name, std::move(spec)) {
        m_size = new KivVar(this, ACollectedStr::Collect("Size"), ClassMemberSpec());
        m_size->SetRuntimeClass(KivVar::GetRuntimeClass());
    }
    // Works from the model text alone, before the model is linked. The evaluation has to come
    // first, since the data read in the next line is its result.
    void AfterDeclaredCreation() override {
        m_size->EvaluateAsPreprocessorVariable();
        sizeAtConstruction = m_size->GetData()->DoubleElements()[0];
    }
    KivVar* m_size;
    // The start value -1 differs from the 7 the test expects, so a hook that never ran is noticed.
    double sizeAtConstruction = -1;
};

// A joint-like folder with one member of each initialisation demand.
class TestJoint : public KivFolder {
    KIV_RUNTIME_CLASS(TestJoint)
    TestJoint(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
        : KivFolder(owner, name, std::move(spec)) {
        // Only the first entry names std::pair; the element type of the list is deduced from it
        // and the other entries are converted to it. No pointers are kept, the tests reach these
        // members by their names in the model text.
        for (auto [member, demand] : {std::pair{"Required", InitDemand::Obligatory},
                                      {"Computed", InitDemand::Denied},
                                      {"Setting", InitDemand::Optional}}) {
            auto* value = new KivVar(this, ACollectedStr::Collect(member),
                                     MemberSpec(demand, EvalMoment::Const, AccessLevel::Normal));
            value->SetRuntimeClass(KivVar::GetRuntimeClass());
        }
    }
};

// The class registry reaches this function through CreatableInfo to make an object that a model
// declares. The constructors of the test classes set the runtime class of their members only, so
// the object's own class has to be set here.
template <typename T> KivObject* Create(KivFolder* owner, const ACollectedStr& name, const MemberSpec& spec) {
    auto* object = new T(owner, name, spec);
    object->SetRuntimeClass(T::GetRuntimeClass());
    return object;
}

// The values are given by position and must follow the field order of KivClassInfo. The base class
// is fixed as KivFolder, so this fits only classes that derive directly from it. The base is
// passed as a function, not as a class object, which lets the whole record be a compile-time
// constant.
template <typename T> constexpr KivClassInfo CreatableInfo(std::string_view name) {
    return {name,
            KivClassKind::Creatable,
            &Create<T>,
            &Create<T>,
            &KivRefObject::CreateReferenceObject,
            &KivFolder::GetRuntimeClass,
            "",
            false,
            false,
            false,
            nullptr};
}

// These names are the ones the model texts use in declarations such as "TestBody B = { };", so a
// change here has to be made in the models too.
constexpr KivClassInfo kTestBodyInfo = CreatableInfo<TestBody>("TestBody");
constexpr KivClassInfo kTestReaderInfo = CreatableInfo<TestReader>("TestReader");
constexpr KivClassInfo kTestJointInfo = CreatableInfo<TestJoint>("TestJoint");

class ConstructTestLibrary final : public ALibraryInit {
public:
    // A declared object is created through the registry, so a test class that is left out here
    // could not be declared in a model.
    void RegisterClasses() override {
        m_classes.push_back(TestBody::GetRuntimeClass());
        m_classes.push_back(TestReader::GetRuntimeClass());
        m_classes.push_back(TestJoint::GetRuntimeClass());
    }
    void RegisterMessages() override {}
    int RunSelfTest(std::string_view, int&, int&) override { return 0; }
};

// The overload "total(x)" of double data of any shape: the sum of the elements.
class TotalOverload : public KivMonoFunction {
public:
    // Builds the function's signature: one argument x, placed in the argument list, and a return
    // object owned by the function itself. The return object is marked as such only after it has
    // its runtime class.
    TotalOverload(KivFolder* owner)
        : KivMonoFunction(owner, ACollectedStr::Collect("total"),
                          MemberSpec(InitDemand::Denied, EvalMoment::Const, AccessLevel::Normal)) {
        SetRuntimeClass(KivMonoFunction::GetRuntimeClass());
        auto* x = new KivFloat(GetArgList(), ACollectedStr::Collect("x"), ClassMemberSpec());
        x->SetRuntimeClass(KivFloat::GetRuntimeClass());
        // Static storage keeps the array alive after the constructor has returned.
        static constexpr std::int32_t scalar[] = {-2};
        m_return = new KivFloat(this, ACollectedStr::Collect("Return"), ClassMemberSpec(), scalar);
        m_return->SetRuntimeClass(KivFloat::GetRuntimeClass());
        MarkReturnDataObject(*m_return);
    }
    KivValue* GetReturnObject() override { return m_return; }
    // Adds up the elements of the single argument whatever its shape, so data without elements
    // gives 0. The result goes into the one return object of this overload, and each call
    // overwrites the last: a value that is needed longer must be taken before the next call. For
    // {1.5, 2.5} * 2 the argument is {3, 5} and the result 8.
    KivValue* Evaluate(KivFunction&, const AUsrIO::CallPlace&, const KivArgumentList& arguments) override {
        double sum = 0;
        for (int i = 0; i < arguments[0]->GetCount(); ++i)
            sum += arguments[0]->DoubleElements()[i];
        m_return->SetFloatElement(sum, 0);
        return m_return;
    }

private:
    KivFloat* m_return;
};

class AConstructNameScopeTest : public modeltest::StartedTest {
protected:
    // Registers the test library first, then builds a small global tree with the function "total"
    // and its one overload. Names that a model does not declare itself can be found there, which
    // the tests of global objects rely on.
    void SetUp() override {
        Start({{"ConstructTest", nullptr,
                [] { return std::unique_ptr<ALibraryInit>(new ConstructTestLibrary); }, nullptr, nullptr,
                nullptr}});
        const MemberSpec spec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal);
        m_global = std::make_unique<KivFolder>(nullptr, ACollectedStr::Collect("Global"), spec);
        auto* total = new KivFunction(m_global.get(), ACollectedStr::Collect("total"), spec);
        total->SetRuntimeClass(KivFunction::GetRuntimeClass());
        // Attached to the function by being created with it as owner, which is why the pointer is
        // not kept.
        new TotalOverload(total);
        KivTreeRoots::SetGlobalRoot(m_global.get());
    }
    // Takes things down in the reverse order of SetUp. The root is cleared before the folder is
    // destroyed, so the tree roots never point to a deleted object, and the started system ends
    // last.
    void TearDown() override {
        KivTreeRoots::SetGlobalRoot(nullptr);
        m_global.reset();
        StartedTest::TearDown();
    }

    // Owns the global tree for the length of one test; KivTreeRoots is given only a plain pointer
    // to it.
    std::unique_ptr<KivFolder> m_global;
};

// A null folder gives null, so lookups can be chained and the caller checks the final result once.
KivObject* MemberAt(KivObject* folder, std::string_view path) {
    return folder != nullptr ? folder->FindByPath(path) : nullptr;
}

// An object that is not a value, or a value without data, gives "(no value)", so a wrong result
// shows up as a readable mismatch in the comparison.
std::string ValueTextOf(KivObject* object) {
    const KivValue* value = KivValue::DynamicCast(object);
    return value != nullptr && value->GetData() != nullptr ? value->GetData()->ValueText() : "(no value)";
}

} // namespace

KIV_DEFINE_RUNTIME_CLASS(TestBody, kTestBodyInfo)
KIV_DEFINE_RUNTIME_CLASS(TestReader, kTestReaderInfo)
KIV_DEFINE_RUNTIME_CLASS(TestJoint, kTestJointInfo)

TEST_F(AConstructNameScopeTest, AModelBecomesTheObjectTreeItDeclaresAndEvaluates) {
    // One dot at the start of a name goes up one folder and two dots go up two: inside Inner, ".L"
    // is Model.L and "..Constants.g" is found from Main, although Constants is declared further
    // down. A name may also start at Main itself. The other lines cover a reference, matrix
    // product, transposition, indexing, a call, text joining, a pointer and a member made by a
    // class.
    ParsedModel model("Main = {\n"
                      "  KivFolder Model = {\n"
                      "    KivVar L = 2;\n"
                      "    KivVector r = {0, L/2, 0};\n"
                      "    KivFolder Inner = {\n"
                      "      KivVar up = .L * 10;\n"
                      "      KivVar top = ..Constants.g;\n"
                      "      KivVar abs = Main.Model.L + 1;\n"
                      "    };\n"
                      "    KivFolder & Link = Inner;\n"
                      "    KivVar viaLink = Link.up;\n"
                      "  };\n"
                      "  KivFolder Constants = { KivVar g = 9.81; };\n"
                      "  KivFloat M = {{1,0},{0,2}} * {{3},{4}};\n"
                      "  KivFloat Mt = M';\n"
                      "  KivInt I = {10, 20, 30}[1];\n"
                      "  KivFloat Sum = total({1.5, 2.5} * 2);\n"
                      "  KivString S = \"ab\" + \"c\";\n"
                      "  KivObjectPtr P = &Model.Inner;\n"
                      "  TestBody Body = { Mass = 75; };\n"
                      "};");
    // The construct pass hands back its first error as a value, while LinkAndEvaluate throws.
    // Linking needs the finished object tree, so the test stops here if there is an error.
    const auto error = model.Construct();
    ASSERT_FALSE(error.has_value()) << error->ToString();
    KivFolder& root = model.Root();
    model.LinkAndEvaluate();

    KivObject* inner = MemberAt(&root, "Model.Inner");
    ASSERT_NE(inner, nullptr);
    EXPECT_EQ(inner->GetDynamicRuntimeClass(), KivFolder::GetRuntimeClass());
    EXPECT_EQ(MemberAt(&root, "Model.L")->GetDynamicRuntimeClass(), KivVar::GetRuntimeClass());
    // The reference is an object of its own with Inner as target, not a second folder; the cast
    // fails if the name led to the folder itself.
    auto* link = dynamic_cast<KivRefObject*>(MemberAt(&root, "Model")->FindMember("Link"));
    ASSERT_NE(link, nullptr);
    EXPECT_EQ(link->GetTarget(), inner);

    struct Case {
        const char* path;
        const char* value;
    };
    // With L = 2, up is 2 * 10 = 20, abs is 2 + 1 = 3 and the middle element of r is 2 / 2 = 1. M
    // has the rows 1*3 + 0*4 = 3 and 0*3 + 2*4 = 8; transposed, it is a single row and is written
    // without the outer braces. Indices start at 0, so [1] picks 20.
    const Case cases[] = {
        {"Model.L", "2"},
        {"Model.r", "{0, 1, 0}"},
        {"Model.Inner.up", "20"},
        {"Model.Inner.top", "9.81"},
        {"Model.Inner.abs", "3"},
        {"Model.viaLink", "20"},
        {"M", "{{3}, {8}}"},
        {"Mt", "{3, 8}"},
        {"I", "20"},
        {"Sum", "8"},
        {"S", "\"abc\""},
        {"P", "Main.Model.Inner"},
        {"Body.Mass", "75"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ValueTextOf(MemberAt(&root, c.path)), c.value) << c.path;
    // The pointer holds the object itself.
    const AData* pointer = KivValue::DynamicCast(MemberAt(&root, "P"))->GetData();
    EXPECT_EQ(pointer->ObjectPtrElements()[0].object, inner);
}

TEST_F(AConstructNameScopeTest, ObjectsAreDeclaredOnceAndMembersOfClassesAreBound) {
    // Mass is given its value by a statement after B, without a type, so it must be bound to the
    // member TestBody has already made. In contrast, x is declared by the text.
    ParsedModel model("Main = {\n"
                      "  TestBody B = { };\n"
                      "  B.Mass = 70;\n"
                      "  KivFolder F = { KivVar x = 1; };\n"
                      "};");
    ASSERT_FALSE(model.Construct().has_value());
    KivObject* mass = MemberAt(&model.Root(), "B.Mass");
    ASSERT_NE(mass, nullptr);
    // Made by its class: bound to the record of the names, but not declared by them.
    ASSERT_NE(mass->GetDeclarationScope(), nullptr);
    EXPECT_EQ(mass->GetDeclaringScope(), nullptr);
    EXPECT_EQ(mass->GetDeclarationScope()->GetObject(), mass);
    KivObject* x = MemberAt(&model.Root(), "F.x");
    ASSERT_NE(x, nullptr);
    // An object that the text declares knows the scope it was declared in, and it is the same one
    // its own name record leads to. For Mass that link is null.
    EXPECT_EQ(x->GetDeclaringScope(), x->GetDeclarationScope()->GetDeclaringScope());
    // A variable declared with a value in the text is obligatory, unlike the optional members the
    // test classes make through ClassMemberSpec.
    EXPECT_EQ(x->GetMemberSpec(),
              MemberSpec(InitDemand::Obligatory, EvalMoment::NotDefinedDemand, AccessLevel::Normal));
    // A second construct pass makes nothing new.
    const size_t members = model.Root().GetMemberCount();
    // Repeating the pass must recognise the objects already made. The counts are compared at the
    // root and again inside F, since nested folders are walked as well.
    model.Global()->Construct();
    EXPECT_EQ(model.Root().GetMemberCount(), members);
    EXPECT_EQ(dynamic_cast<KivFolder*>(MemberAt(&model.Root(), "F"))->GetMemberCount(), 1u);
}

TEST_F(AConstructNameScopeTest, ConstructionAndTreeCheckErrors) {
    struct Case {
        const char* statements;
        const char* id;
        const char* text;
        const char* at; // "line)  :   'token'"
    };
    // Mass is refused because TestBody has already made a member of that name. A bare name inside
    // F is not looked up in the folder around it, so x is unresolved there although Main declares
    // it. A reference of type KivVar is refused in its declaration, whatever it refers to. Global
    // objects cannot serve as plain values, and a path that goes on below one fails at the part
    // that does not exist.
    const Case cases[] = {
        {"TestBody B = {\n KivVar Mass = 1; };", "PRS2",
         "Object already auto declared by owner  :  ", "(3)  :   'Mass'"},
        {"y = 1;", "PRS9", "Unresolved object", "(2)  :   'y'"},
        {"KivFolder F = {\n q.r = 1; };", "PRS9", "Unresolved object", "(3)  :   'q'"},
        {"KivFolder F = {};\nKivFolder & R = F.a.b;", "PRS9", "Unresolved object", "(3)  :   'a'"},
        {"KivVar x = 1;\nKivFolder F = {\n KivVar y = x; };", "PRS9", "Unresolved object", "(4)  :   'x'"},
        {"KivVar v = 1;\nKivVar & R = v;", "PRS18", "Non-folder reference object declaration",
         "(3)  :   'R'"},
        {"KivFolder F = {\n KivVar y = Global.total; };", "PRS21", "Illegal use of a global object",
         "(3)  :   'total'"},
        {"KivFolder F = {\n KivVar y = total.nosuch; };", "PRS9", "Unresolved object", "(3)  :   'nosuch'"},
    };
    for (const Case& c : cases) {
        ParsedModel model(std::string("Main = {\n") + c.statements + "\n};");
        const auto error = model.Construct();
        ASSERT_TRUE(error.has_value()) << c.statements;
        EXPECT_EQ(error->GetId(), c.id) << c.statements << ": " << error->ToString();
        EXPECT_TRUE(Mentions(*error, c.text)) << c.statements << ": " << error->ToString();
        EXPECT_TRUE(Mentions(*error, c.at)) << c.statements << ": " << error->ToString();
    }
}

TEST_F(AConstructNameScopeTest, LinkingErrorsOfExpressions) {
    struct Case {
        const char* statements;
        const char* id;
        const char* text;
    };
    // F exists in the first two cases but is neither a value nor a function. The call total(1)
    // passes an integer where the only overload takes a KivFloat, and 1.5 is not turned into an
    // integer for i; neither is converted silently.
    const Case cases[] = {
        {"KivFolder F = {};\nKivVar v = F + 1;", "PRS19", "Folder identifier used in expression"},
        {"KivFolder F = {};\nKivVar v = F(1);", "EXP9", "KivFunction object expected"},
        {"KivVar v = total(1);", "EXP8", "Illegal function argument list"},
        {"KivInt i = 1.5;", "EXP1", "Illegal operation for given argument types"},
    };
    for (const Case& c : cases) {
        ParsedModel model(std::string("Main = {\n") + c.statements + "\n};");
        // The names in these models all resolve, so the construct pass has to accept them; the
        // errors depend on the types of the operands and appear only on linking.
        ASSERT_FALSE(model.Construct().has_value()) << c.statements;
        try {
            model.LinkAndEvaluate();
            // Reached only when nothing was thrown; without it a model that is wrongly accepted
            // would pass the test.
            ADD_FAILURE() << c.statements << " was accepted";
        } catch (const AUsrIO::AStdUsrMsg& error) {
            EXPECT_EQ(error.GetId(), c.id) << c.statements << ": " << error.ToString();
            EXPECT_TRUE(Mentions(error, c.text)) << c.statements << ": " << error.ToString();
        }
    }
}

TEST_F(AConstructNameScopeTest, AClassEvaluatesAMemberWhileItIsConstructed) {
    // In R, ".n" goes up to Main and finds 3, so Size is 3 * 2 + 1 = 7.
    ParsedModel model("Main = { KivVar n = 3; TestReader R = { Size = .n * 2 + 1; }; };");
    ASSERT_FALSE(model.Construct().has_value());
    auto* reader = dynamic_cast<TestReader*>(MemberAt(&model.Root(), "R"));
    ASSERT_NE(reader, nullptr);
    // LinkAndEvaluate is not called in this test, so the value can only come from the hook that
    // ran during construction.
    EXPECT_EQ(reader->sizeAtConstruction, 7);
    // The early evaluation also changes the member's moment, from the undefined one it was created
    // with to that of a preprocessor variable.
    EXPECT_EQ(reader->m_size->GetMemberSpec().GetEvalMoment(), EvalMoment::PreprocVar);
}

TEST_F(AConstructNameScopeTest, InitialisationDemandsOfMembersOfDeclaredObjects) {
    struct Case {
        const char* statements;
        const char* id; // empty: no message
        const char* text;
    };
    // Required must have a value, Computed must not get one, and Setting may have one or not. In
    // the last case F has no member x2, and a statement without a type does not declare one.
    const Case cases[] = {
        {"TestJoint J = { Required = 1; };", "", ""},
        {"TestJoint J = { Required = 1; Setting = 2; };", "", ""},
        {"TestJoint J = { };", "OBJ2", "Obligatory initialization of member"},
        {"TestJoint J = { Required = 1; Computed = 2; };", "PRS10", "Initialization denied"},
        // An optional member of a declared object is initialised in its declaration.
        {"TestJoint J = { Required = 1; };\nJ.Setting = 3;", "PRS10", "Initialization denied"},
        {"KivFolder F = { KivVar x = 1; };\nF.x2 = 3;", "PRS9", "Unresolved object"},
    };
    for (const Case& c : cases) {
        ParsedModel model(std::string("Main = {\n") + c.statements + "\n};");
        // Some of these errors come from the construct pass and others from linking. Both end up
        // in the same variable, so a case need not say at which stage it is found.
        std::optional<AUsrIO::AStdUsrMsg> error = model.Construct();
        if (!error.has_value()) {
            try {
                model.LinkAndEvaluate();
            } catch (const AUsrIO::AStdUsrMsg& message) {
                error.emplace(message);
            }
        }
        if (*c.id == '\0') {
            // The text after the macro is evaluated only if the check fails, and then there is an
            // error to print; on success the empty optional is not touched.
            EXPECT_FALSE(error.has_value()) << c.statements << ": " << error->ToString();
            continue;
        }
        ASSERT_TRUE(error.has_value()) << c.statements;
        EXPECT_EQ(error->GetId(), c.id) << c.statements << ": " << error->ToString();
        EXPECT_TRUE(Mentions(*error, c.text)) << c.statements << ": " << error->ToString();
    }
}

TEST_F(AConstructNameScopeTest, ReferencesLinkToFoldersOfTheirClass) {
    {
        // Unlike "KivVar & R", which the construct pass refuses, this reference has a folder type
        // and is well formed. That its target is a value is found only when it is linked.
        ParsedModel model("Main = { KivVar v = 1; KivFolder & r = v; };");
        ASSERT_FALSE(model.Construct().has_value());
        try {
            model.LinkAndEvaluate();
            ADD_FAILURE() << "a reference to a value was linked";
        } catch (const AUsrIO::AStdUsrMsg& error) {
            EXPECT_EQ(error.GetId(), "PRS16") << error.ToString();
            EXPECT_TRUE(Mentions(error, "'r'  :  Reference to non-folder object. ")) << error.ToString();
        }
    }
    {
        // The name total is found in the global tree, so construction succeeds; linking then
        // refuses a global object as a target.
        ParsedModel model("Main = { KivFolder & r = total; };");
        ASSERT_FALSE(model.Construct().has_value());
        try {
            model.LinkAndEvaluate();
            ADD_FAILURE() << "a reference to a global object was linked";
        } catch (const AUsrIO::AStdUsrMsg& error) {
            EXPECT_EQ(error.GetId(), "PRS21") << error.ToString();
            EXPECT_TRUE(Mentions(error, "total")) << error.ToString();
        }
    }
    {
        // A target of another class is an error that is logged; the reference stays linked.
        ParsedModel model("Main = { KivFolder F = {}; TestBody & r = F; };");
        ASSERT_FALSE(model.Construct().has_value());
        // No try block here: an exception would fail the test, which is how it checks that the
        // wrong class is not treated as a fatal error.
        model.LinkAndEvaluate();
        auto* reference = dynamic_cast<KivRefObject*>(model.Root().FindMember("r"));
        ASSERT_NE(reference, nullptr);
        EXPECT_EQ(reference->GetTarget(), model.Root().FindMember("F"));
    }
}
