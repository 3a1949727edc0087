/*
 * Checks the functions that report the name, class, shape or file path of their argument. The
 * fixture builds a small tree below Main.F, and the tests pass either data that belongs to a value
 * in it, through Own, or free-standing data made by the shared helpers. That difference decides
 * whether there is a name to report at all. Own hands over a pointer without ownership, so the
 * value has to outlive the call. Results come back as text with type and shape.
 */
#include "KivStd/functions/KivFunInfo.h"

#include "KivStd/tests/BuiltinTestSupport.h"
#include "KivStd/values/KivSwitch.h"
#include "Kivlang/KivFile.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivObjectPtr.h"

using namespace builtintest;

namespace {

// Main.F.x (a float), Main.F.p (a pointer to Main.F.A), Main.F.s (a switch) and Main.F.A.
class KivFunInfoTest : public BuiltinFunctionTest {
protected:
    // The order matters: `folder` must be set before Value is used, because Value creates each
    // object under it, and the folder A must exist before p can point to it.
    void SetUp() override {
        BuiltinFunctionTest::SetUp();
        folder = Folder("F");
        x = Value<KivVar>("x");
        // An empty list of dimensions makes x a scalar, which still has one element to write at
        // index 0.
        x->Data().SetDimensions(std::vector<std::int32_t>{});
        x->Data()[0] = 2.5;
        a = Folder("A", folder);
        p = Value<KivObjectPtrVar>("p");
        p->Data()[0].object = a;
        s = Value<KivSwitch>("s");
    }
    // Creates a T below `folder` and gives it the runtime class of T by hand, as the object is
    // made directly with new. The ClassNameOf cases rely on it when they expect names such as
    // KivVar and KivSwitch.
    template <typename T> T* Value(const char* name) {
        auto* value = new T(folder, ACollectedStr::Collect(name), Spec());
        value->SetRuntimeClass(T::GetRuntimeClass());
        return value;
    }
    // The data of a value, as the call of an expression that names it hands it over.
    static Arg Own(KivValue* value) { return Arg(Arg(), value->GetData()); }

    // Plain pointers into the tree, filled by SetUp for each test. This class deletes none of
    // them.
    KivFolder* folder = nullptr;
    KivFolder* a = nullptr;
    KivVar* x = nullptr;
    KivObjectPtrVar* p = nullptr;
    KivSwitch* s = nullptr;
};

} // namespace

TEST_F(KivFunInfoTest, NamesDescribeTheValueAnArgumentNamesOrTheObjectAPointerPointsTo) {
    const std::string noName = "KivString \"<NO NAME AVAILABLE FOR THIS EXPRESSION>\"";
    const std::string noClass = "KivString \"<NO CLASS NAME AVAILABLE FOR THIS EXPRESSION>\"";
    // A pointer value is described by its target, so Own(p) gives "A" and not "p". A null pointer
    // and pointer data without elements are kept apart: NameOf gives an empty name for the first
    // and the no-name text for the second, while ClassNameOf answers both with the no-class text.
    // Two elements with different targets give the text for multiple names.
    const CallCase cases[] = {
        {"NameOf", {Own(x)}, "KivString \"x\""},
        {"CompleteNameOf", {Own(x)}, "KivString \"Main.F.x\""},
        {"ClassNameOf", {Own(x)}, "KivString \"KivVar\""},
        {"ClassNameOf", {Own(s)}, "KivString \"KivSwitch\""},
        // A computed value names no value.
        {"NameOf", {F(2.5)}, noName},
        {"CompleteNameOf", {Ss({"a", "b"})}, noName},
        {"ClassNameOf", {F(2.5)}, noClass},
        // A pointer describes what it points to.
        {"NameOf", {Own(p)}, "KivString \"A\""},
        {"CompleteNameOf", {Own(p)}, "KivString \"Main.F.A\""},
        {"ClassNameOf", {Own(p)}, "KivString \"KivFolder\""},
        {"NameOf", {P({a, x})}, "KivString \"<MULTIPLE NAMES AVAILABLE FOR THIS EXPRESSION>\""},
        {"CompleteNameOf", {P({a, x})}, "KivString \"<MULTIPLE NAMES AVAILABLE FOR THIS EXPRESSION>\""},
        {"ClassNameOf", {P({a, x})}, "KivString \"<MULTIPLE CLASS NAMES AVAILABLE FOR THIS EXPRESSION>\""},
        {"NameOf", {P({nullptr})}, "KivString \"\""},
        {"CompleteNameOf", {P({nullptr})}, "KivString \"\""},
        {"ClassNameOf", {P({nullptr})}, noClass},
        {"NameOf", {Empty<AObjectPtrData>()}, noName},
        {"ClassNameOf", {Empty<AObjectPtrData>()}, noClass},
        // Objects of the global root, and the overloads of a function.
        {"CompleteNameOf", {P({Global("pi")})}, "KivString \"Global.pi\""},
        {"ClassNameOf", {P({Function("NameOf").GetOverloads().GetAt(0)})}, "KivString \"KivMonoFunction\""},
        {"ClassNameOf", {P({&Function("andfun")})}, "KivString \"KivFunAnd\""},
    };
    for (const CallCase& c : cases)
        EXPECT_EQ(Call(c.function, c.arguments), c.expected) << c.function << " " << c.expected;
}

TEST_F(KivFunInfoTest, ShapesCountDimensionsElementsAndSizes) {
    // SizesOf tells three similar cases apart by the shape of its own result: a scalar gives the
    // scalar 1, data of undefined shape gives the scalar 0, and an array of length zero gives the
    // one-element vector {0}. NumElemOf counts places and not objects, so {a, null, a} gives 3.
    const CallCase cases[] = {
        {"DimOf", {F(1)}, "KivInt 0"},
        {"DimOf", {Fs({1, 2, 3})}, "KivInt 1"},
        {"DimOf", {FM(3, 2, {1, 2, 3, 4, 5, 6})}, "KivInt 2"},
        {"NumElemOf", {F(1)}, "KivInt 1"},
        {"NumElemOf", {Ss({"a", "b", "c"})}, "KivInt 3"},
        {"NumElemOf", {IM(3, 2, {1, 2, 3, 4, 5, 6})}, "KivInt 6"},
        {"NumElemOf", {P({a, nullptr, a}, true)}, "KivInt 3"},
        {"NumElemOf", {Empty<AFloatData>()}, "KivInt 0"},
        {"SizesOf", {Fs({1, 2, 3})}, "KivInt[1] {3}"},
        {"SizesOf", {FM(3, 2, {1, 2, 3, 4, 5, 6})}, "KivInt[2] {3, 2}"},
        {"SizesOf", {E({State("On"), State("Off")})}, "KivInt[1] {2}"},
        {"SizesOf", {I(4)}, "KivInt 1"},
        {"SizesOf", {Empty<AStringData>()}, "KivInt 0"},
        {"SizesOf", {Make<AIntData, std::int32_t>({0}, {})}, "KivInt[1] {0}"},
    };
    for (const CallCase& c : cases)
        EXPECT_EQ(Call(c.function, c.arguments), c.expected) << c.function << " " << c.expected;
}

TEST_F(KivFunInfoTest, FilePathsGiveTheirPartsInTheArgumentsShape) {
    auto* files = Value<KivFile>("files");
    // The dimensions come first, so that the four elements written below exist. Index i runs row
    // by row, so index 2 is the first element of the second row.
    files->Data().SetDimensions(std::vector<std::int32_t>{2, 2});
    const char* names[] = {"out/run.txt", "/data/in.csv", "b.stl", "../up/c.txt"};
    for (int i = 0; i < 4; ++i) {
        // Base folder and name are stored per element. FilePathReferenceOf therefore returns a
        // whole matrix of folders, even though the four are equal here.
        files->Data().SetBaseFolder(ACollectedStr::Collect("/m/model"), i);
        files->SetFileNameTextAt(names[i], i);
    }
    // Replaces the extension of element 2 only, so "b.stl" appears as "b.kiv" in the expected
    // names and paths.
    files->SetExtensionText("kiv", 2);
    // Against the base /m/model, "../up/c.txt" resolves to /m/up/c.txt. The absolute /data/in.csv
    // ignores the base when completed, and as a relative path it climbs two levels, giving
    // ../../data/in.csv.
    const CallCase cases[] = {
        {"FileNameOf", {Own(files)}, "KivString[2][2] {{\"run.txt\", \"in.csv\"}, {\"b.kiv\", \"c.txt\"}}"},
        {"FilePathNameOf",
         {Own(files)},
         "KivString[2][2] {{\"run.txt\", \"in.csv\"}, {\"b.kiv\", \"c.txt\"}}"},
        {"FilePathCompleteOf",
         {Own(files)},
         "KivString[2][2] {{\"/m/model/out/run.txt\", \"/data/in.csv\"}, {\"/m/model/b.kiv\", "
         "\"/m/up/c.txt\"}}"},
        {"FilePathRelativeOf",
         {Own(files)},
         "KivString[2][2] {{\"out/run.txt\", \"../../data/in.csv\"}, {\"b.kiv\", \"../up/c.txt\"}}"},
        {"FilePathReferenceOf",
         {Own(files)},
         "KivString[2][2] {{\"/m/model\", \"/m/model\"}, {\"/m/model\", \"/m/model\"}}"},
        {"FileNameOf", {Empty<AFileData>()}, "KivString[Undefined]"},
    };
    for (const CallCase& c : cases)
        EXPECT_EQ(Call(c.function, c.arguments), c.expected) << c.function << " " << c.expected;
}

TEST_F(KivFunInfoTest, AnXPointerNameGivesThePartsOfItsTemporaryFileAndItsOwnReference) {
    auto* file = Value<KivFileVar>("f");
    file->SetBaseFolder(ACollectedStr::Collect("/m/model"));
    // The part after the # selects a piece of the XML file, and the value then stands for a
    // temporary file instead of data/x.xml.
    file->SetFileNameText("data/x.xml#xpointer(/a/b)");
    const std::string name = Call("FileNameOf", {Own(file)});
    const std::string complete = Call("FilePathCompleteOf", {Own(file)});
    // The middle of the temporary name is not known in advance, so only its start and its end are
    // compared.
    EXPECT_TRUE(name.starts_with("KivString \"x.xml_") && name.ends_with(".tmp\"")) << name;
    // Skips the 11 characters of the type name, the space and the opening quote. The closing quote
    // stays in, so the remainder matches the end of `complete`, which is quoted too.
    EXPECT_TRUE(complete.ends_with("/" + name.substr(11))) << complete;
    EXPECT_EQ(complete.find("/m/model"), std::string::npos)
        << "the temporary file lies elsewhere: " << complete;
    EXPECT_EQ(Call("FilePathReferenceOf", {Own(file)}), "KivString \"/m/model\"");
}

TEST_F(KivFunInfoTest, ArgumentsWithoutAnOverloadListTheSupportedUses) {
    // The calls fail by too few arguments, too many arguments, or a float where a file is needed.
    const std::vector<std::pair<const char*, std::vector<Arg>>> calls = {
        {"NameOf", {}}, {"NameOf", {F(1), F(2)}}, {"FilePathNameOf", {F(2.5)}}, {"SizesOf", {}}};
    for (const auto& [function, arguments] : calls) {
        const std::string result = Call(function, arguments);
        EXPECT_NE(result.find("Illegal function argument list "), std::string::npos) << result;
        // The line breaks are part of the search, so the first use listed must directly follow the
        // heading and name the called function.
        EXPECT_NE(result.find("\nSupported function use : \n        " + std::string(function) + " ( "),
                  std::string::npos)
            << result;
    }
}

TEST_F(KivFunInfoTest, EveryCallWritesItsOwnResult) {
    // The overloads share their result objects; a call never shows an earlier call's result.
    EXPECT_EQ(Call("NameOf", {Own(p)}), "KivString \"A\"");
    EXPECT_EQ(Call("NameOf", {Empty<AObjectPtrData>()}),
              "KivString \"<NO NAME AVAILABLE FOR THIS EXPRESSION>\"");
    // The larger result comes first on purpose: if the next call wrote its value but kept the old
    // dimensions, it would come back as a vector of two instead of a scalar.
    EXPECT_EQ(Call("SizesOf", {FM(3, 2, {1, 2, 3, 4, 5, 6})}), "KivInt[2] {3, 2}");
    EXPECT_EQ(Call("SizesOf", {F(1)}), "KivInt 1");
}
