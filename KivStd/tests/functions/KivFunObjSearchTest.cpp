// The object search and selection functions on a small model tree: search strings, class
// filters, recursive searches, conditions, and their results in model text.

#include "KivStd/tests/BuiltinTestSupport.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/Parser/AFileData.h"
#include "Kivlang/tests/FileTestSupport.h"
#include "Kivlang/tests/ModelTextTestSupport.h"

#include <cmath>

using namespace builtintest;
using modeltest::ParsedModel;

namespace {

// The fixture objsearch.kiv loaded; calls stand in the definition of the object at `scope`.
class KivFunObjSearchTest : public BuiltinFunctionTest {
protected:
    // The order matters: the tree has to be constructed before it can be linked and evaluated, and
    // the design values are evaluated last. An ASSERT that fails ends the setup at once, so later
    // steps do not run on a half-built model.
    void SetUp() override {
        BuiltinFunctionTest::SetUp();
        model = std::make_unique<ParsedModel>(
            filetest::ReadFile(std::filesystem::path(KIVANO_TEST_DATA_DIR) / "objsearch.kiv"));
        // Construct reports a failure through its return value, whereas the two steps after it
        // report one by throwing.
        const auto error = model->Construct();
        ASSERT_FALSE(error.has_value()) << error->ToString();
        ASSERT_NO_THROW(model->LinkAndEvaluate());
        // The sort function's switches are design values, and so are the sorted results.
        ASSERT_NO_THROW(EvaluateTreeAtMoment(&model->Root(), EvalMoment::DesignVar, true));
    }
    // The model is destroyed while everything that the base fixture set up still stands.
    void TearDown() override {
        model.reset();
        BuiltinFunctionTest::TearDown();
    }

    // Paths start below the root, so F.Here is the object whose full name is Main.F.Here.
    KivObject* At(const char* path) { return model->Root().FindByPath(path); }
    // An object that is not a value gives a fixed text, so a wrong path shows up as a failed
    // comparison instead of a null dereference.
    std::string ValueAt(const char* path) {
        const KivValue* value = KivValue::DynamicCast(At(path));
        return value != nullptr ? Describe(*value->GetData()) : std::string("(no value)");
    }
    // Sets the place that the call is made from before handing over to Call. Searches depend on
    // it, since names are looked up from the folder around the scope object. It stays set until
    // the next CallFrom, so a plain Call afterwards would search from the same place.
    std::string CallFrom(const char* scope, const char* function, const std::vector<Arg>& arguments) {
        scopeObject = At(scope);
        EXPECT_NE(scopeObject, nullptr) << scope;
        return Call(function, arguments);
    }

    struct Case {
        const char* scope; // the object whose definition holds the call
        const char* function;
        std::vector<Arg> arguments;
        std::string expected;
    };
    // On failure, names the function, the scope and the first argument, since the same search
    // string gives different results from different places. The check for an empty list protects
    // the access to that argument.
    void Check(const std::vector<Case>& cases) {
        for (const Case& c : cases)
            EXPECT_EQ(CallFrom(c.scope, c.function, c.arguments), c.expected)
                << c.function << " from " << c.scope << " "
                << (c.arguments.empty() ? "" : Describe(*c.arguments[0]));
    }

    std::unique_ptr<ParsedModel> model;
};

const char* const kSegments = "KivObjectPtr[3] {Main.F.Seg1, Main.F.Seg2, Main.F.Segment}";

} // namespace

TEST_F(KivFunObjSearchTest, SearchStringsFindObjectsFromTheCallingFolder) {
    // A question mark stands for exactly one character. A star at the end needs at least one, so
    // "Seg*" leaves out Seg, while a star in front may stand for nothing, so "*Seg" finds it. Case
    // matters. A leading dot goes one folder up: ".*" called within G.Inner lists the members of
    // G. A reference is returned itself when it is the last part of the path, but is followed when
    // more parts come after it: "A" gives Main.F.A, "A.*" the members of G. Of several strings,
    // the first is used.
    Check({
        {"F.Here", "ObjSearch", {S("Seg?")}, "KivObjectPtr[2] {Main.F.Seg1, Main.F.Seg2}"},
        {"F.Here", "ObjSearch", {S("Seg*")}, kSegments},
        {"F.Here", "ObjSearch", {S("*Seg")}, "KivObjectPtr[1] {Main.F.Seg}"},
        {"F.Here", "ObjSearch", {S("S?g")}, "KivObjectPtr[1] {Main.F.Seg}"},
        {"F.Here", "ObjSearch", {S("seg?")}, "KivObjectPtr[0] {}"},
        {"G.Inner.Z", "ObjSearch", {S(".*")}, "KivObjectPtr[3] {Main.G.X, Main.G.Y, Main.G.Inner}"},
        {"F.Here", "ObjSearch", {S("Main")}, "KivObjectPtr[1] {Main}"},
        {"G.Inner.Deep.W", "ObjSearch", {S("Main.*")}, "KivObjectPtr[3] {Main.F, Main.G, Main.Top}"},
        {"F.Here", "ObjSearch", {S("A")}, "KivObjectPtr[1] {Main.F.A}"},
        {"F.Here", "ObjSearch", {S("A.*")}, "KivObjectPtr[3] {Main.G.X, Main.G.Y, Main.G.Inner}"},
        // G reached through both references: once.
        {"F.Here", "ObjSearch", {S("*.Y")}, "KivObjectPtr[1] {Main.G.Y}"},
        {"F.Here",
         "ObjSearch",
         {S("Seg*.Mass")},
         "KivObjectPtr[3] {Main.F.Seg1.Mass, Main.F.Seg2.Mass, Main.F.Segment.Mass}"},
        {"F.Here", "ObjSearch", {S("")}, "KivObjectPtr[0] {}"},
        {"F.Here", "ObjSearch", {Ss({})}, "KivObjectPtr[0] {}"},
        {"F.Here", "ObjSearch", {Ss({"Seg1", "Seg2"})}, "KivObjectPtr[1] {Main.F.Seg1}"},
    });
}

TEST_F(KivFunObjSearchTest, AClassNameKeepsObjectsOfThatClass) {
    // The filter also keeps objects of derived classes: KivValue keeps Mass, Count, Name and Data,
    // while KivFloat keeps Mass alone. An ampersand after the class name makes references count as
    // their targets, and the target is what is returned, so A appears as Main.G. An unknown class
    // name or an array without strings gives an empty result.
    Check({
        {"F.Here",
         "ObjSearch",
         {S("*"), S("KivFolder")},
         "KivObjectPtr[4] {Main.F.Seg1, Main.F.Seg2, Main.F.Segment, Main.F.Seg}"},
        {"F.Here",
         "ObjSearch",
         {S("*"), S("KivFolder&")},
         "KivObjectPtr[5] {Main.F.Seg1, Main.F.Seg2, Main.F.Segment, Main.F.Seg, Main.G}"},
        // A reference is of no class but the reference class (and its bases) unless followed.
        {"F.Here", "ObjSearch", {S("A"), S("KivObject")}, "KivObjectPtr[1] {Main.F.A}"},
        {"F.Here", "ObjSearch", {S("A"), S("KivFolder")}, "KivObjectPtr[0] {}"},
        {"F.Here", "ObjSearch", {S("A"), S("KivFolder&")}, "KivObjectPtr[1] {Main.G}"},
        {"F.Here",
         "ObjSearch",
         {S("Seg1.*"), S("KivValue")},
         "KivObjectPtr[4] {Main.F.Seg1.Mass, Main.F.Seg1.Count, Main.F.Seg1.Name, Main.F.Seg1.Data}"},
        {"F.Here", "ObjSearch", {S("Seg1.*"), S("KivFloat")}, "KivObjectPtr[1] {Main.F.Seg1.Mass}"},
        {"F.Here", "ObjSearch", {S("*"), S("NoSuchClass")}, "KivObjectPtr[0] {}"},
        {"F.Here", "ObjSearch", {S("*"), S("KivOutputFileHeaderFormat")}, "KivObjectPtr[0] {}"},
        {"F.Here", "ObjSearch", {S("*"), Ss({})}, "KivObjectPtr[0] {}"},
    });
    // An unknown class name has to end quietly in an empty result, so no error may have been
    // logged by the calls above.
    for (const LogRecord& record : Pending())
        EXPECT_EQ(record.text.find("ERROR"), std::string::npos) << record.text;
}

TEST_F(KivFunObjSearchTest, RecursiveSearchesWalkDownToTheirLimit) {
    // With a limit of 0 the search stays among the direct members of the start object.
    const std::string top = "KivObjectPtr[2] {Main.F, Main.G}";
    // Results come level by level: F and G first, then the folders inside them.
    const std::string oneDown = "KivObjectPtr[7] {Main.F, Main.G, Main.F.Seg1, Main.F.Seg2, Main.F.Segment, "
                                "Main.F.Seg, Main.G.Inner}";
    // Deep lies two levels below the direct members of Main, so a limit of 1 does not reach it.
    const std::string all = "KivObjectPtr[8] {Main.F, Main.G, Main.F.Seg1, Main.F.Seg2, Main.F.Segment, "
                            "Main.F.Seg, Main.G.Inner, Main.G.Inner.Deep}";
    // A limit of -1 means no limit, the same as leaving the argument out, but another negative
    // number such as -7 acts like 0. The start object is found by the rules of a search string, so
    // ".G" from F.Here starts at Main.G. A start that is a plain value, is not found or is a
    // reference gives an empty result, and so does a limit without a value.
    Check({
        {"F.Here", "ObjSearchRecursive", {S("Main"), S("*"), S("KivFolder"), I(0)}, top},
        {"F.Here", "ObjSearchRecursive", {S("Main"), S("*"), S("KivFolder"), I(-7)}, top},
        {"F.Here", "ObjSearchRecursive", {S("Main"), S("*"), S("KivFolder"), I(1)}, oneDown},
        {"F.Here", "ObjSearchRecursive", {S("Main"), S("*"), S("KivFolder"), I(-1)}, all},
        {"F.Here", "ObjSearchRecursive", {S("Main"), S("*"), S("KivFolder")}, all},
        {"F.Here",
         "ObjSearchRecursive",
         {S(".G"), S("?")},
         "KivObjectPtr[4] {Main.G.X, Main.G.Y, Main.G.Inner.Z, Main.G.Inner.Deep.W}"},
        {"F.Here", "ObjSearchRecursive", {S("Seg1"), S("Mass")}, "KivObjectPtr[1] {Main.F.Seg1.Mass}"},
        {"F.Here", "ObjSearchRecursive", {S("Main.Top"), S("*")}, "KivObjectPtr[0] {}"},
        {"F.Here", "ObjSearchRecursive", {S("Nowhere"), S("*")}, "KivObjectPtr[0] {}"},
        {"F.Here", "ObjSearchRecursive", {S("A"), S("*")}, "KivObjectPtr[0] {}"},
        {"F.Here", "ObjSearchRecursive", {Ss({}), S("*")}, "KivObjectPtr[0] {}"},
        {"F.Here",
         "ObjSearchRecursive",
         {S("Main"), S("*"), S("KivFolder"), Empty<AIntData>()},
         "KivObjectPtr[0] {}"},
    });
}

TEST_F(KivFunObjSearchTest, SelectionsStepDownAndTestValues) {
    // Each argument works on what the one before it left: a search string steps from the
    // candidates to their members, a condition drops the candidates that fail it. In the first
    // case "Seg*" finds the segments, "Mass" steps to the masses 6, 1 and 7.5, and ">5" keeps the
    // first and the last. A condition in first place has no candidates to test. For texts, what
    // follows the operator is compared as it stands, blank included, so "= abc" does not match
    // abc. Empty strings in an argument are passed over.
    Check({
        {"F.Here",
         "ObjSelect",
         {S("Seg*"), S("Mass"), S(">5")},
         "KivObjectPtr[2] {Main.F.Seg1.Mass, Main.F.Segment.Mass}"},
        {"F.Here", "ObjSelect", {S("Main.*"), S(">5")}, "KivObjectPtr[1] {Main.Top}"},
        // Only the first element of a vector meets a single condition.
        {"F.Here",
         "ObjSelect",
         {S("Seg*"), S("Pair"), S(">5")},
         "KivObjectPtr[2] {Main.F.Seg2.Pair, Main.F.Segment.Pair}"},
        // Two conditions test two elements; a single value fails them.
        {"F.Here", "ObjSelect", {S("Seg*"), S("*"), Ss({">5", "<2"})}, "KivObjectPtr[1] {Main.F.Seg2.Pair}"},
        {"F.Here", "ObjSelect", {S("Seg*"), S("Count"), S(">=8.9")}, "KivObjectPtr[1] {Main.F.Seg1.Count}"},
        // An operand that is no number reads as 0.
        {"F.Here",
         "ObjSelect",
         {S("Seg*"), S("Mass"), S(">= x")},
         "KivObjectPtr[3] {Main.F.Seg1.Mass, Main.F.Seg2.Mass, Main.F.Segment.Mass}"},
        {"F.Here", "ObjSelect", {S("Seg*"), S("Name"), S("=abc")}, "KivObjectPtr[1] {Main.F.Seg1.Name}"},
        {"F.Here", "ObjSelect", {S("Seg*"), S("Name"), S("= abc")}, "KivObjectPtr[0] {}"},
        {"F.Here", "ObjSelect", {S("Seg*"), S("Name"), S("<abd")}, "KivObjectPtr[1] {Main.F.Seg1.Name}"},
        {"F.Here", "ObjSelect", {S("Seg*"), S("Name"), S("<>abc")}, "KivObjectPtr[1] {Main.F.Seg2.Name}"},
        // Switches are enumerations: never selected by a condition.
        {"F.Here", "ObjSelect", {S("Segment"), S("Fixed"), S("!=0")}, "KivObjectPtr[0] {}"},
        // A search string after a condition is never true; an argument without strings empties.
        {"F.Here", "ObjSelect", {S("Seg*"), Ss({"Mass", ">5"})}, "KivObjectPtr[0] {}"},
        {"F.Here", "ObjSelect", {Ss({}), S("Seg*")}, "KivObjectPtr[0] {}"},
        {"F.Here", "ObjSelect", {S(">5")}, "KivObjectPtr[0] {}"},
        {"F.Here", "ObjSelect", {Ss({"", "Seg1"}), S("Mass")}, "KivObjectPtr[1] {Main.F.Seg1.Mass}"},
        // Every candidate climbs to the calling folder: its members, each once, by name.
        {"G.X", "ObjSelect", {S("*"), S(".*")}, "KivObjectPtr[3] {Main.G.Inner, Main.G.X, Main.G.Y}"},
    });
}

TEST_F(KivFunObjSearchTest, NaNPassesOnlyTheConditionsThatAreNotComparisons) {
    auto* y = dynamic_cast<KivFloat*>(At("G.Y"));
    ASSERT_NE(y, nullptr);
    // Written straight into the loaded model. Each test loads its own copy in SetUp, so the NaN
    // does not reach other tests.
    y->Data()[0] = std::nan("");
    const std::string kept = "KivObjectPtr[1] {Main.G.Y}";
    const std::string none = "KivObjectPtr[0] {}";
    // NaN compares false with every number under <, > and ==. The kept cases fit conditions that
    // ask for the opposite: "<=1" holds when the value is not greater than 1, which is true for
    // NaN, and "!=1" when it is not equal. Turning such a test into a direct <= would drop the
    // object and change this result. A lone "!" does not act as "!=".
    for (const auto& [condition, expected] : std::vector<std::pair<const char*, std::string>>{{"<=1", kept},
                                                                                              {">=1", kept},
                                                                                              {"!=1", kept},
                                                                                              {"<>1", kept},
                                                                                              {"=1", none},
                                                                                              {"==1", none},
                                                                                              {"<1", none},
                                                                                              {">1", none},
                                                                                              {"!1", none}})
        EXPECT_EQ(CallFrom("F.Here", "ObjSelect", {S(".G.Y"), S(condition)}), expected) << condition;
}

TEST_F(KivFunObjSearchTest, AConditionBeforeASearchStringStops) {
    // The order within the argument decides: here the condition comes first and the call ends in
    // an error message, whereas "Mass" before ">5" in the selection test above just gives an empty
    // result. The empty string in between does not hide the mix.
    const std::string raised = CallFrom("F.Here", "ObjSelect", {S("Seg*"), Ss({">5", "", "Mass"})});
    EXPECT_NE(raised.find("raised: ERROR(FUN2)"), std::string::npos) << raised;
    EXPECT_NE(raised.find(
                  "Error in function 'ObjSelect' :  Conditions and search strings are mixed in one argument. "
                  "It will be treated as a condition std::string argument; search std::string will be "
                  "ignored"),
              std::string::npos)
        << raised;
}

TEST_F(KivFunObjSearchTest, ModelTextCallsSearchFromTheFolderOfTheirDefinition) {
    // These results were computed while SetUp evaluated the model, so no function is called here.
    // They show that a call written in model text takes its own definition as the starting point,
    // as CallFrom does with its scope.
    EXPECT_EQ(ValueAt("F.found"), "KivObjectPtr[2] {Main.F.Seg1, Main.F.Seg2}");
    EXPECT_EQ(ValueAt("F.masses"), "KivFloat[3] {6, 1, 7.5}");
    // The same numbers as the masses above, in rising order. They depend on the design value step
    // at the end of SetUp.
    EXPECT_EQ(ValueAt("F.sorted"), "KivFloat[3] {1, 6, 7.5}");
    EXPECT_EQ(ValueAt("F.sorted2"), "KivFloat[3] {1, 6, 7.5}");
    EXPECT_EQ(ValueAt("F.sorted3"), "KivFloat[3] {1, 2, 3}");
    // The expected path is taken from the file value itself, because the folder in front of it
    // depends on where the test data lies. The static_cast is unchecked and relies on F.Seg1.Data
    // being a file value.
    EXPECT_EQ(
        ValueAt("F.fileText"),
        "KivString \"" +
            std::string(static_cast<const AFileData&>(*KivValue::DynamicCast(At("F.Seg1.Data"))->GetData())[0]
                            .fullPath.GetView()) +
            "\"");
    // Ties the path to the expected file. The comparison above would also hold if both sides
    // carried the same wrong or empty path.
    EXPECT_NE(ValueAt("F.fileText").find("/m/seg1.stl"), std::string::npos) << ValueAt("F.fileText");
}
