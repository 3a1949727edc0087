// Assigning the result of an expression to a value: the conversions between element types (ints
// into doubles, ints and states into enumerations, texts into file names relative to the file
// that wrote them), the shapes a value accepts, and how well arguments fit declared parameters.

#include "Kivlang/Parser/AExpressionAssign3Gen.h"
#include "Kivlang/EvaluateTreeAtMoment.h"
#include "Kivlang/KivEnum.h"
#include "Kivlang/KivFile.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/KivanoStartup.h"
#include "Kivlang/Parser/AData.h"
#include "Kivlang/Parser/AFileData.h"
#include "ModelTextTestSupport.h"
#include "RegistryTestSupport.h"
#include "core/ALibraryInit.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <memory>
#include <string>

namespace {

using modeltest::Mentions;
using modeltest::ParsedModel;

// Hands KivSwitchVar's runtime class to the startup, so that the model texts below can declare
// values of that type. It brings no messages, and its self test does nothing and returns 0.
class SwitchLibrary final : public ALibraryInit {
public:
    void RegisterClasses() override { m_classes.push_back(KivSwitchVar::GetRuntimeClass()); }
    void RegisterMessages() override {}
    int RunSelfTest(std::string_view, int&, int&) override { return 0; }
};

// A global root with the switch states Off and On and a state Maybe of no switch.
class AExpressionAssign3GenTest : public modeltest::StartedTest {
protected:
    void SetUp() override {
        Start({{"SwitchTest", nullptr, [] { return std::unique_ptr<ALibraryInit>(new SwitchLibrary); },
                nullptr, nullptr, nullptr}});
        m_global = std::make_unique<KivFolder>(
            nullptr, ACollectedStr::Collect("Global"),
            MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal));
        // The numbers matter to the tests: 1 assigned to a switch gives On, while 2 is Maybe's
        // value and lies outside the states a switch accepts.
        for (auto [name, value] : {std::pair{"Off", 0}, {"On", 1}, {"Maybe", 2}}) {
            auto* state = new KivEnumState(m_global.get(), ACollectedStr::Collect(name), value);
            state->SetRuntimeClass(KivEnumState::GetRuntimeClass());
        }
        // From here on a model can use On, Off and Maybe by name although its own text declares
        // none of them.
        KivTreeRoots::SetGlobalRoot(m_global.get());
    }
    // Undoes SetUp backwards. KivTreeRoots was given a bare pointer, so it has to let go of the
    // folder before the reset destroys it; the base class's part comes last because its startup
    // came first.
    void TearDown() override {
        KivTreeRoots::SetGlobalRoot(nullptr);
        m_global.reset();
        StartedTest::TearDown();
    }

    // Constructs, links and evaluates the model; the message that ended it, if any.
    static std::optional<AUsrIO::AStdUsrMsg> Load(ParsedModel& model) {
        // Construct returns its message while LinkAndEvaluate throws one; both end up in the same
        // optional, and a model that failed to construct is never linked.
        if (auto error = model.Construct())
            return error;
        try {
            model.LinkAndEvaluate();
        } catch (const AUsrIO::AStdUsrMsg& error) {
            return error;
        }
        return std::nullopt;
    }

    std::unique_ptr<KivFolder> m_global;
};

// A path that leads to no value, or to a value without data, gives "(no value)", so a wrong name
// shows up as a text mismatch in the calling test.
std::string ValueText(KivFolder& root, std::string_view name) {
    const KivValue* value = KivValue::DynamicCast(root.FindByPath(name));
    return value != nullptr && value->GetData() != nullptr ? value->GetData()->ValueText() : "(no value)";
}

} // namespace

TEST_F(AExpressionAssign3GenTest, ConversionsIntoTheValuesElementTypes) {
    ParsedModel model("Main = {\n"
                      "  KivVar d = 2;\n"
                      "  KivFloat v = {1, 2} * 3;\n"
                      "  KivSwitchVar s = On;\n"
                      "  KivSwitchVar t = 1;\n"
                      "  KivSwitchVar u = Off;\n"
                      "};");
    const auto error = Load(model);
    ASSERT_FALSE(error.has_value()) << error->ToString();
    EXPECT_EQ(ValueText(model.Root(), "d"), "2");
    // The text "2" would look the same for an integer, so only the element type proves that the
    // int literal was converted.
    EXPECT_EQ(KivValue::DynamicCast(model.Root().FindByPath("d"))->GetData()->GetElementType(), ADataDouble);
    EXPECT_EQ(ValueText(model.Root(), "v"), "{3, 6}");
    EXPECT_EQ(ValueText(model.Root(), "s"), "On");
    EXPECT_EQ(ValueText(model.Root(), "t"), "On");
    EXPECT_EQ(ValueText(model.Root(), "u"), "Off");
}

// Each statement must end the load with its own message. EXP1 covers types and shapes that do not
// fit, such as a list given to the scalar KivVar. EXP5 covers numbers just outside the switch's
// states 0 and 1, namely 2 and -1. EXP6 covers a named state that is not the switch's: Maybe also
// has the value 2, yet it is refused as a state and not as a number.
TEST_F(AExpressionAssign3GenTest, AssignmentsWithoutConversion) {
    struct Case {
        const char* statement;
        const char* id;
        const char* text;
    };
    const Case cases[] = {
        {"KivInt i = 1.5;", "EXP1", "Illegal operation for given argument types"},
        {"KivString s = 1;", "EXP1", "Illegal operation for given argument types"},
        {"KivVector v = {{1,2},{3,4}};", "EXP1", "Illegal operation for given argument types"},
        {"KivVar x = {1, 2};", "EXP1", "Illegal operation for given argument types"},
        {"KivSwitchVar s = 2;", "EXP5",
         "Illegal use of KivInt. State value 2 is out of range of valid states"},
        {"KivSwitchVar s = -1;", "EXP5", "State value -1 is out of range"},
        {"KivSwitchVar s = Maybe;", "EXP6", "Illegal state value (Maybe) in assignment of 'KivSwitchVar'"},
    };
    for (const Case& c : cases) {
        // A fresh model for each case, so that no failed load affects the next one.
        ParsedModel model(std::string("Main = {\n  ") + c.statement + "\n};");
        const auto error = Load(model);
        // The lines below dereference the optional, so a statement that loads without a message
        // has to end the test here.
        ASSERT_TRUE(error.has_value()) << c.statement;
        EXPECT_EQ(error->GetId(), c.id) << c.statement << ": " << error->ToString();
        EXPECT_TRUE(Mentions(*error, c.text)) << c.statement << ": " << error->ToString();
    }
}

// Neither text file is ever created: the test is about how the names are resolved, not about what
// they point to.
TEST_F(AExpressionAssign3GenTest, FileNamesCountFromTheFileThatWroteThem) {
    const std::filesystem::path folder = registrytest::FreshFolder("kivano-assign");
    std::filesystem::create_directories(folder / "sub");
    // The unnamed stream is destroyed at the end of the statement, which flushes and closes the
    // file before LoadFile reads it.
    std::ofstream(folder / "main.kiv")
        << "Main = {\n  KivFile top = \"top.txt\";\n  #include \"sub/values.kiv\"\n};\n";
    std::ofstream(folder / "sub" / "values.kiv") << "KivFile inner = \"data/inner.txt\";\n";
    ParsedModel model("");
    ASSERT_TRUE(model.LoadFile((folder / "main.kiv").string()));
    const auto error = Load(model);
    ASSERT_FALSE(error.has_value()) << error->ToString();
    auto* top = dynamic_cast<AFileData*>(KivValue::DynamicCast(model.Root().FindByPath("top"))->GetData());
    auto* inner =
        dynamic_cast<AFileData*>(KivValue::DynamicCast(model.Root().FindByPath("inner"))->GetData());
    ASSERT_NE(top, nullptr);
    ASSERT_NE(inner, nullptr);
    // Compared as paths and not as strings, so that a different spelling of the separators does
    // not count as a difference.
    EXPECT_EQ(std::filesystem::path(top->GetFileName(0).GetView()), folder / "top.txt");
    // The value is a member of Main in main.kiv, but its statement stands in sub/values.kiv, so
    // "data/inner.txt" counts from sub. Counted from the main file it would be data/inner.txt
    // directly below the folder.
    EXPECT_EQ(std::filesystem::path(inner->GetFileName(0).GetView()), folder / "sub" / "data" / "inner.txt");
    std::filesystem::remove_all(folder);
}

TEST_F(AExpressionAssign3GenTest, HowArgumentsFitDeclaredParameters) {
    auto data = [](int type, std::vector<int32_t> sizes) {
        std::unique_ptr<AData> made = NewPlainData(type);
        // Null from NewPlainData is taken to mean the file type, so any other type it does not
        // make would silently be tested as a file.
        if (made == nullptr)
            made = std::make_unique<AFileData>();
        made->SetDimensions(sizes);
        return made;
    };
    // Unlike data with an empty size list, this never calls SetDimensions, so the declared
    // parameter leaves its shape open and takes a 2 by 2 argument as it is.
    const auto anyShape = [](int type) {
        std::unique_ptr<AData> made = NewPlainData(type);
        if (made == nullptr)
            made = std::make_unique<AFileData>();
        return made;
    };
    struct Case {
        std::unique_ptr<AData> declared;
        std::unique_ptr<AData> actual;
        int match;
    };
    // Each row holds the declared parameter, then the argument. The direction counts: an int fits
    // a double by conversion, but a double does not fit an int. With equal types, 4 elements
    // offered for 3 give ConversionShape and not ConversionNone.
    Case cases[] = {
        {data(ADataDouble, {3}), data(ADataDouble, {3}), ConversionCopied},
        {anyShape(ADataDouble), data(ADataDouble, {2, 2}), ConversionCopied},
        {data(ADataDouble, {3}), data(ADataInt, {3}), ConversionConverted},
        {data(ADataDouble, {3}), data(ADataDouble, {4}), ConversionShape},
        {data(ADataInt, {}), data(ADataDouble, {}), ConversionNone},
        {data(ADataString, {}), data(ADataInt, {}), ConversionNone},
        {data(ADataFile, {}), data(ADataString, {}), ConversionConverted},
    };
    // Case holds unique pointers and cannot be copied, so the loop has to take each one by
    // reference.
    for (const Case& c : cases)
        EXPECT_EQ(ArgumentMatch(*c.declared, *c.actual), c.match)
            << c.declared->GetTypeName() << c.declared->GetDimensions()->ToString() << " <- "
            << c.actual->GetTypeName() << c.actual->GetDimensions()->ToString();
}
