// The built-in functions called from model text: parsed, constructed, linked and evaluated as a
// model load does it.

#include "KivStd/tests/BuiltinTestSupport.h"
#include "Kivlang/tests/ModelTextTestSupport.h"

#include <fstream>
#include <sstream>

using namespace builtintest;
using modeltest::ParsedModel;

namespace {

// Adds model loading to BuiltinFunctionTest. Results are compared as described text, which holds
// type, sizes and elements, so one string comparison covers all three.
class BuiltinFunctionsModelTest : public BuiltinFunctionTest {
protected:
    // Binary mode keeps the line ends as stored. A file that does not open gives an empty string
    // here, not an error.
    static std::string ReadFixture(const char* name) {
        std::ifstream in(std::string(KIVANO_TEST_DATA_DIR) + "/" + name, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }
    // The value at the path below the model's root, described.
    static std::string ValueAt(KivFolder& root, const char* path) {
        // A null cast result becomes "(no value)", which matches none of the expected texts, so
        // the test fails with the path instead of dereferencing null.
        const KivValue* value = KivValue::DynamicCast(root.FindByPath(path));
        return value != nullptr ? Describe(*value->GetData()) : std::string("(no value)");
    }
    // Evaluates a model of the statements in Main: the message that ended the load, else "".
    std::string Evaluate(const std::string& statements) {
        ParsedModel model("Main = {\n" + statements + "\n};");
        try {
            // Errors arrive in two ways: Construct returns its message, while linking and
            // evaluation throw theirs. Both end as the returned text.
            if (const auto error = model.Construct())
                return error->ToString();
            model.LinkAndEvaluate();
        } catch (const AUsrIO::AStdUsrMsg& message) {
            return message.ToString();
        }
        // An empty result means only that the load reached its end. Messages logged on the way are
        // found through Pending.
        return "";
    }
};

} // namespace

TEST_F(BuiltinFunctionsModelTest, AModelCallsEveryFunctionByName) {
    ParsedModel model(ReadFixture("builtins.kiv"));
    const auto error = model.Construct();
    // The streamed part is evaluated only when the assertion fails, so the optional is read only
    // when it holds an error.
    ASSERT_FALSE(error.has_value()) << error->ToString();
    ASSERT_NO_THROW(model.LinkAndEvaluate());
    struct Case {
        const char* path;
        const char* value;
    };
    // The sizes in brackets tell a scalar from a one-element vector: dims is "KivInt 1", but sizes
    // is "KivInt[1] {3}".
    const Case cases[] = {
        {"Checks.eq", "KivInt 1"},
        {"Checks.ne", "KivInt 0"},
        {"Checks.lt", "KivInt[3] {1, 1, 0}"},
        {"Checks.le", "KivInt 1"},
        {"Checks.gt", "KivInt 1"},
        {"Checks.ge", "KivInt[3] {1, 1, 1}"},
        {"Checks.both", "KivInt[3] {1, 0, 1}"},
        {"Checks.either", "KivInt 1"},
        {"Checks.negated", "KivInt[3] {0, 1, 0}"},
        {"Checks.truth", "KivInt 1"},
        {"Checks.chosen", "KivFloat[3] {10, 20, 10}"},
        {"Checks.asserted", "KivFloat 2.5"},
        {"Checks.expected", "KivFloat 2.5"},
        {"Checks.warned", "KivFloat 2.5"},
        {"Checks.noticed", "KivFloat 2.5"},
        {"Checks.name", "KivString \"L\""},
        {"Checks.complete", "KivString \"Main.Checks.L\""},
        {"Checks.className", "KivString \"KivVar\""},
        {"Checks.pointed", "KivString \"L\""},
        {"Checks.dims", "KivInt 1"},
        {"Checks.sizes", "KivInt[1] {3}"},
        {"Checks.count", "KivInt 3"},
        {"Checks.text", "KivString \"2.50\""},
        {"Checks.defaultText", "KivString \"3\""},
        {"Checks.formatted", "KivString \"xA\""},
        {"Checks.quoted", "KivString \"\"Seg\"\""},
        {"Checks.treeLink", "KivString \"<a href=\"about:Kivano -ob Main.Checks.L\">length</a>\""},
        {"Checks.plainLink", "KivString \"<a href=\"index.html\">index.html</a>\""},
        // A value links where the model defines it, a folder where the model declares it.
        {"Checks.valueSource",
         "KivString \"<a href=\"about:Kivano -ed &quot;/m/model.kiv:4&quot;\">model.kiv(4)</a>\""},
        {"Checks.folderSource",
         "KivString \"<a href=\"about:Kivano -ed &quot;/m/model.kiv:3&quot;\">checks</a>\""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ValueAt(model.Root(), c.path), c.value) << c.path;
    // The values alone would not prove this, because a failed expect logs its error and lets the
    // load go on.
    EXPECT_TRUE(Pending().empty()) << "no assertion failed";
}

TEST_F(BuiltinFunctionsModelTest, AssertionsOfAModelReportAtTheirCall) {
    // expect logs one error, however many elements fail, and the load goes on.
    EXPECT_EQ(Evaluate("KivVector v = expect({1, 0, 2});\nKivVar w = 1;"), "");
    // This has to stop the test when it fails, since the next lines read element 0. One of the
    // three elements of {1, 0, 2} is zero.
    ASSERT_EQ(Pending().size(), 1u);
    EXPECT_EQ(Pending()[0].level, LogError);
    EXPECT_NE(Pending()[0].text.find("model.kiv(2)"), std::string::npos) << Pending()[0].text;
    EXPECT_NE(Pending()[0].text.find(":   v : <kv:obj name=\"Global.expect\">expect</kv:obj> failed"),
              std::string::npos)
        << Pending()[0].text;
    // assert ends the load with its message.
    EXPECT_EQ(Evaluate("KivVar Length = 0;\nKivVar checked = assert(Length, \"Length must not be zero\");"),
              "ERROR(0) :   /m/model.kiv(3)  :   checked : 'assert' failed : Length must not be zero\n");
}

// The three statements fail for different reasons: gtfun has overloads for numbers only, eqfun
// takes two int vectors but not with sizes 3 and 2, and strval takes a string as format but not
// this one.
TEST_F(BuiltinFunctionsModelTest, CallsThatFitNoOverloadOrShapeEndTheLoad) {
    const std::string strings = Evaluate("KivInt bad = gtfun(\"a\", \"b\");");
    EXPECT_NE(strings.find("Illegal function argument list "), std::string::npos) << strings;
    EXPECT_NE(strings.find("        gtfun ( KivInt[Undefined] Arg1, KivFloat[Undefined] Arg2 )\n"),
              std::string::npos)
        << strings;
    // The shorter vector equals the start of the longer one, so a comparison over the common
    // length alone would find no difference and miss the wrong shape.
    const std::string prefix = Evaluate("KivInt bad = eqfun({1, 2, 3}, {1, 2});");
    EXPECT_NE(prefix.find("Wrong dimensionality or dimensions of function argument number 2"),
              std::string::npos)
        << prefix;
    // The conversion asks for a string while the value is a number, so the format must be refused
    // before it is applied to 1.5.
    const std::string format = Evaluate("KivString bad = strval(1.5, \"%s\");");
    EXPECT_NE(format.find("The format \"%s\" cannot be used."), std::string::npos) << format;
}
