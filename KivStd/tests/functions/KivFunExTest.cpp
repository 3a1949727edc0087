// Model functions whose bodies are exports of a native library built by the tests.

#include "KivStd/tests/ParamFunTestSupport.h"

#include "KivStd/functions/KivFunEx.h"
#include "Kivlang/IKivanoDataExports.h"

#include <dlfcn.h>

#include <string>
#include <vector>

using paramfuntest::ParamFunModelTest;

namespace {

// Builds model texts around exports of a shared library, loads them through the fixture and checks
// the results, the failure messages and whether the library is still mapped. ExFunction writes one
// function declaration, Load evaluates the finished text, and the tests then read values by path
// or call a function object directly. Whether the library is mapped is a state of the whole
// process, not of one test, so a handle left open by one check would upset the later ones. That is
// why a test with a successful call destroys its model before it expects the library to be gone.
const std::string kLibrary = KIVANO_TEST_EXTFUN_LIBRARY;

// Whether the test library is mapped in the process now.
bool LibraryMapped() {
    // RTLD_NOLOAD yields a handle just when the library is already resident, so asking the
    // question never loads it.
    void* handle = dlopen(kLibrary.c_str(), RTLD_NOW | RTLD_NOLOAD);
    // A successful probe adds a reference of its own. Unless it is given back here, the library
    // would stay mapped and later checks for its absence would fail.
    if (handle != nullptr)
        dlclose(handle);
    return handle != nullptr;
}

// A KivFunEx `name` with the "Return" declaration, one KivFunExMonoC overload for the export
// (or none when empty) of the library at `path`, and the formal arguments.
std::string ExFunction(const std::string& name, const std::string& returnDeclaration,
                       const std::string& exportName, const std::string& arguments,
                       const std::string& path = kLibrary) {
    // An empty returnDeclaration leaves a blank line and so a function without a Return member. An
    // empty exportName drops the whole overload, and then arguments and path go unused.
    std::string text = "KivFunEx " + name + " = {\n" + returnDeclaration + "\n";
    if (!exportName.empty())
        text += "  KivFunExMonoC " + exportName + " = { DllFile = \"" + path + "\"; ArgList = { " +
                arguments + " }; };\n";
    return text + "};\n";
}

const std::string kScaleReturn = "  KivFloat Return = {0.0, 0.0, 0.0};";
const std::string kScaleArguments = "KivFloat v = {0.0, 0.0, 0.0}; KivFloat k = 0.0;";

class KivFunExTest : public ParamFunModelTest {
protected:
    // Copies the elements out, so the returned vector stays valid after the model is gone. The
    // path must name a value with integer data.
    std::vector<std::int32_t> Ints(const char* path) {
        const AData& data = *At<KivValue>(path).GetData();
        return std::vector<std::int32_t>(data.IntElements(), data.IntElements() + data.GetCount());
    }
};

TEST_F(KivFunExTest, NativeFunctionsGiveTheirResultsToExpressions) {
    const std::string text =
        ExFunction("Scale", kScaleReturn, "scale", kScaleArguments) +
        ExFunction("Sum", "  KivInt Return = 0;", "intsum", "KivInt m = {{0, 0, 0}, {0, 0, 0}};") +
        ExFunction("Join", "  KivString Return = \"\";", "join", "KivString a = \"\"; KivString b = \"\";") +
        "KivFloat Scaled = Scale({1.0, 2.0, -3.0}, 2.5);\n"
        "KivInt Total = Sum({{1, 2, 3}, {4, 5, 6}});\n"
        "KivString Joined = Join(\"left\", \"-right\");\n";
    ASSERT_EQ(Load(text), "");
    EXPECT_EQ(Values("Scaled"), (std::vector<double>{2.5, 5.0, -7.5}));
    // The 2 by 3 matrix reaches the export as six elements: 1 + 2 + 3 + 4 + 5 + 6 = 21.
    EXPECT_EQ(Ints("Total"), (std::vector<std::int32_t>{21}));
    EXPECT_EQ(std::string(At<KivValue>("Joined").GetData()->StringElements()[0].GetView()), "left-right");
    // The overload keeps one handle however often it is called.
    auto& overload = At<KivFunExMonoC>("Scale.scale");
    ASSERT_NE(overload.GetLibraryHandle(), nullptr);
    EXPECT_TRUE(LibraryMapped());
    // Destroying the model ends the overload and with it the hold on the library. The reference
    // `overload` dangles from here on and must not be used again.
    model.reset();
    EXPECT_FALSE(LibraryMapped());
}

TEST_F(KivFunExTest, NativeFailuresAreTheSystemsOwnMessages) {
    struct Case {
        const char* what;
        std::string model;
        std::string expected;
        bool mappedAfter;
    };
    const std::string missing = "/nonexistent/libmissing.so";
    const Case cases[] = {
        {"missing library", ExFunction("F", kScaleReturn, "scale", kScaleArguments, missing),
         "External extention file, " + missing + ", was not found.", false},
        {"missing export", ExFunction("F", kScaleReturn, "Nope", kScaleArguments),
         "Function Nope is not defined in the DLL : " + kLibrary + ".", false},
        {"function answering false", ExFunction("F", kScaleReturn, "refuse", kScaleArguments),
         "Exception in C++ extention module.", false},
        {"function throwing", ExFunction("F", kScaleReturn, "throwing", kScaleArguments),
         "Exception in C++ extention module.", false},
        {"no Return member", ExFunction("F", "", "scale", kScaleArguments),
         "KivFunEx is missing 'Return' member.", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The added member X makes the load evaluate a call of F. The row without a Return member
        // depends on this, since the same declaration loads without a message when nothing calls
        // it.
        const std::string message = Load(c.model + "KivFloat X = F({1.0, 2.0, 3.0}, 1.0);\n");
        EXPECT_NE(message.find(c.expected), std::string::npos) << message;
        // The model is not reset before this check, unlike in the test of successful calls, so the
        // failing load itself has to leave the library unmapped.
        EXPECT_EQ(LibraryMapped(), c.mappedAfter);
    }
}

TEST_F(KivFunExTest, AFunctionWithoutReturnLoadsAndOneWithoutOverloadIsRefused) {
    ASSERT_EQ(Load(ExFunction("F", "", "scale", kScaleArguments)), "");
    const std::string message = Load(ExFunction("F", kScaleReturn, "", ""));
    EXPECT_NE(message.find("KivFunExMonoBase"), std::string::npos) << message;
}

TEST_F(KivFunExTest, EachCallAfterAFailureLoadsTheLibraryAgainAndSuccessesKeepOneHandle) {
    ASSERT_EQ(Load(ExFunction("Refuse", kScaleReturn, "refuse", kScaleArguments) +
                   ExFunction("Scale", kScaleReturn, "scale", kScaleArguments)),
              "");
    // The argument list below holds plain pointers taken from these two objects, so both must
    // outlive the calls in this test.
    const builtintest::Arg vector = builtintest::Make<AFloatData, double>({3}, {1.0, 2.0, 3.0});
    const builtintest::Arg factor = builtintest::F(2.0);
    const KivArgumentList arguments = {vector.get(), factor.get()};
    auto& refuse = At<KivFunEx>("Refuse");
    // The second round shows that a failure leaves the overload usable: it fails with the same
    // message and again ends without a handle.
    for (int call = 0; call < 2; ++call) {
        SCOPED_TRACE(call);
        try {
            refuse.Call(static_cast<const AToken*>(nullptr), arguments);
            // Reached just when Call returns normally. The failure is not fatal, so the two handle
            // checks below still run.
            ADD_FAILURE() << "the refusing function reported no failure";
        } catch (const AUsrIO::AStdUsrMsg& message) {
            EXPECT_NE(message.ToString().find("Exception in C++ extention module."), std::string::npos)
                << message.ToString();
        }
        EXPECT_EQ(At<KivFunExMonoC>("Refuse.refuse").GetLibraryHandle(), nullptr);
        EXPECT_FALSE(LibraryMapped());
    }
    auto& scale = At<KivFunEx>("Scale");
    void* first = nullptr;
    for (int call = 0; call < 5; ++call) {
        KivValue* result = scale.Call(static_cast<const AToken*>(nullptr), arguments);
        ASSERT_NE(result, nullptr);
        // The last element is 3.0 times the factor 2.0.
        EXPECT_EQ(result->GetData()->DoubleElements()[2], 6.0);
        void* handle = At<KivFunExMonoC>("Scale.scale").GetLibraryHandle();
        // Round 0 records the handle, so its comparison below passes trivially and rounds 1 to 4
        // do the real work. Five null handles would also agree, which is why `first` is checked
        // for null after the loop.
        if (call == 0)
            first = handle;
        EXPECT_EQ(handle, first) << "one handle for every call";
    }
    // One load reference: the overload's single close at its end unmaps the library. (Closing its
    // handle here and opening the library again for the overload's end would hand it a handle that
    // need not be the one it holds.)
    ASSERT_NE(first, nullptr);
    model.reset();
    EXPECT_FALSE(LibraryMapped());
}

} // namespace
