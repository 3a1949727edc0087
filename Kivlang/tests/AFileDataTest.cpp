/*
 * Checks how file data derives paths from a base folder, a name and an extension, and how it
 * compares, copies, prints and opens the files so named. The setters work on one element at a
 * time, and the derived texts are read back through the getters and the element itself. Two free
 * functions that split URI names and extract XPointer expressions are tested on plain strings.
 * Tests that touch the disk use a fixture that redirects the temporary folder before the test body
 * and resets it afterwards.
 */
#include "Kivlang/Parser/AFileData.h"

#include "Kivlang/KivlangAppDefaults.h"
#include "core/Ripemd160.h"

#include "RegistryTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

namespace {

// Callers may pass a view of a temporary string, which lives until the end of the calling
// expression.
const ACollectedStr& Text(std::string_view text) {
    return ACollectedStr::Collect(text);
}

// One element of file data, named in the order the case gives.
std::unique_ptr<AFileData> OneFile(std::string_view base, std::string_view name,
                                   std::string_view extension = "", bool baseFirst = true) {
    auto data = std::make_unique<AFileData>();
    // A dimension list holding just the end marker describes a scalar, that is, one element.
    const int32_t scalar[] = {ADimensions::EndMarker};
    // The shape comes before the setters, which address element 0.
    data->SetDimensions(scalar);
    // The base folder goes in either before or after the name, so that callers can check that both
    // orders derive the same texts.
    if (baseFirst)
        data->SetBaseFolder(Text(base), 0);
    data->SetFileName(Text(name), 0);
    if (!baseFirst)
        data->SetBaseFolder(Text(base), 0);
    // An empty extension leaves the one in the name alone.
    data->SetExtension(Text(extension), 0);
    return data;
}

// The temporary files of the tests go to a fresh folder.
class FileDataTest : public ::testing::Test {
protected:
    // m_folder is initialised with the fixture object, so the folder is known by the time this
    // runs.
    void SetUp() override { KivlangAppDefaults::SetTemporaryFolder(m_folder.string()); }
    void TearDown() override {
        // The setting is shared by the whole process, so it is reset before the folder it points
        // to disappears.
        KivlangAppDefaults::SetTemporaryFolder("");
        std::filesystem::remove_all(m_folder);
    }
    // GoogleTest builds a new fixture object for each test, so this runs again for each one.
    std::filesystem::path m_folder = registrytest::FreshFolder("kivano-filedata");
};

} // namespace

// The full path resolves ".." and the relative name keeps it: "/m/sub" with "../x.txt" gives
// "/m/x.txt" and "../x.txt". An absolute name ignores the base for its full path, but its relative
// name climbs out of the base: "/e/y.txt" under "/m" becomes "../e/y.txt".
TEST(AFileData, ResolvesNamesAgainstTheBaseFolder) {
    struct Case {
        const char* base;
        const char* name;
        const char* extension;
        const char* fullPath;
        const char* relativeName;
        const char* filePart;
    };
    const Case cases[] = {
        {"/m", "data/x.txt", "", "/m/data/x.txt", "data/x.txt", "x.txt"},
        {"/m/sub", "../x.txt", "", "/m/x.txt", "../x.txt", "x.txt"},
        {"/m", "/e/y.txt", "", "/e/y.txt", "../e/y.txt", "y.txt"},
        {"/m", "bone.obj", "stl", "/m/bone.stl", "bone.stl", "bone.stl"},
        {"/m", "bone.obj", ".stl", "/m/bone.stl", "bone.stl", "bone.stl"},
        {"", "data\\x.txt", "", "data/x.txt", "data/x.txt", "x.txt"},
        {"", "", "", "", "", ""},
        // A "#" or "//" in a plain path is part of the path.
        {"/m", "data#1/x.txt", "", "/m/data#1/x.txt", "data#1/x.txt", "x.txt"},
        {"/m", "a.xml#b", "", "/m/a.xml#b", "a.xml#b", "a.xml#b"},
        {"/m", "D://x", "", "/m/D:/x", "D:/x", "x"},
        {"/m", "a&#35;b.xml", "", "/m/a&#35;b.xml", "a&#35;b.xml", "a&#35;b.xml"},
    };
    for (const Case& c : cases) {
        for (const bool baseFirst : {true, false}) {
            auto data = OneFile(c.base, c.name, c.extension, baseFirst);
            const TFileData& element = (*data)[0];
            SCOPED_TRACE(std::string(c.base) + " + " + c.name +
                         (baseFirst ? " (base first)" : " (name first)"));
            // The name stays exactly as it was set; the derived texts are kept beside it.
            EXPECT_EQ(element.name.GetView(), c.name);
            EXPECT_EQ(data->GetFileName(0).GetView(), c.fullPath);
            EXPECT_EQ(data->GetRelativeFileName(0).GetView(), c.relativeName);
            EXPECT_EQ(element.filePart.GetView(), c.filePart);
            EXPECT_FALSE(data->HasUri(0));
            // Without a URI the source file is the file itself.
            EXPECT_EQ(data->GetSourceFileName(0).GetView(), c.fullPath);
            EXPECT_EQ(data->GetFileRecord(0).GetView(), c.name);
            // The value prints the relative name, not the name as set: "bone.obj" with extension
            // "stl" prints "bone.stl".
            EXPECT_EQ(data->ValueText(), QuoteStringLiteral(c.relativeName));
        }
    }
}

// With an empty name, a base folder set later does not refresh the full path, which stays empty.
// Setting the name again derives it, even though the text is unchanged, and yields the folder with
// a trailing slash.
TEST(AFileData, AnEmptyNameKeepsItsDerivedTextsWhenTheBaseFolderFollows) {
    auto data = OneFile("", "");
    data->SetBaseFolder(Text("/m"), 0);
    EXPECT_EQ(data->GetFileName(0).GetView(), "");
    data->SetFileName(Text(""), 0);
    EXPECT_EQ(data->GetFileName(0).GetView(), "/m/");
}

// The result says whether the text is a URI, but the parts are filled in either case. For a plain
// path they can mislead: "/data#1/x.txt" is split at the "#" although the whole text is the path,
// so the result has to be checked before the parts are used.
TEST(AFileData, RecognisesNamesInUriForm) {
    struct Case {
        const char* text;
        bool uri;
        const char* scheme;
        const char* path;
        const char* fragment;
    };
    // The word xpointer is matched in either letter case and needs no parentheses. The "#" inside
    // "&#35;" does not start a fragment, and a "://" within a fragment is not taken for a scheme.
    const Case cases[] = {
        {"file:///m/x.xml", true, "file", "/m/x.xml", ""},
        {"file://m/x.xml", true, "file", "m/x.xml", ""},
        {"http://host/a.txt", true, "http", "host/a.txt", ""},
        {"x.xml#xpointer(/a/b)", true, "", "x.xml", "xpointer(/a/b)"},
        {"x.xml#XPointer(/a)", true, "", "x.xml", "XPointer(/a)"},
        {"x.xml#xpointer", true, "", "x.xml", "xpointer"},
        {"x.xml#xpointer(//a[@h='http://x'])", true, "", "x.xml", "xpointer(//a[@h='http://x'])"},
        {"file:///m/x.xml#xpointer(/a)", true, "file", "/m/x.xml", "xpointer(/a)"},
        // No scheme of two letters or more and no xpointer: a plain path.
        {"D://x", false, "", "x", ""},
        {"/data#1/x.txt", false, "", "/data", "1/x.txt"},
        {"a.xml#b", false, "", "a.xml", ""},
        {"a&#35;b.xml", false, "", "a&#35;b.xml", ""},
        {"a&#35;b.xml#xpointer(/r)", true, "", "a&#35;b.xml", "xpointer(/r)"},
        {"plain.txt", false, "", "plain.txt", ""},
    };
    for (const Case& c : cases) {
        AFileUriParts parts;
        SCOPED_TRACE(c.text);
        EXPECT_EQ(ParseFileUri(c.text, parts), c.uri);
        EXPECT_EQ(parts.scheme, c.scheme);
        EXPECT_EQ(parts.path, c.path);
        EXPECT_EQ(parts.fragment, c.fragment);
    }
}

// The expression runs to the closing parenthesis of xpointer itself, so "/a[f(1)]" keeps its inner
// pair. Empty parentheses count as having no expression.
TEST(AFileData, FindsTheExpressionOfAnXPointerFragment) {
    struct Case {
        const char* fragment;
        bool has;
        const char* expression;
    };
    const Case cases[] = {
        {"xpointer(/a/b)", true, "/a/b"}, {"XPOINTER(/a[f(1)])", true, "/a[f(1)]"},
        {"xpointer()", false, ""},        {"xpointer", false, ""},
        {"xpointer(", false, ""},         {"element(/1)", false, ""},
    };
    for (const Case& c : cases) {
        // Starts with leftover text to show that a failed search clears the output instead of
        // leaving it.
        std::string expression = "stale";
        EXPECT_EQ(GetXPointerExpression(c.fragment, expression), c.has) << c.fragment;
        EXPECT_EQ(expression, c.expression) << c.fragment;
    }
}

// Equality goes by the full path: "/m" with "data/x.txt" and "/m/data" with "x.txt" both name
// "/m/data/x.txt". Data with a different number of elements is unequal.
TEST(AFileData, ElementsCompareByTheFilesTheyName) {
    auto a = OneFile("/m", "data/x.txt");
    auto sameFile = OneFile("/m/data", "x.txt");
    auto other = OneFile("/m", "data/y.txt");
    AFileData twoElements;
    twoElements.SetVectorSize(2);
    EXPECT_TRUE(a->IsEqual(*sameFile));
    EXPECT_FALSE(a->IsEqual(*other));
    EXPECT_TRUE(a->IsNotEqual(*other));
    EXPECT_FALSE(a->IsEqual(twoElements));
}

// By character codes "B" would come before "a"; without letter case "a.txt" comes first. "B.txt"
// and "b.TXT" are equivalent, so neither is less than the other, as sorting requires.
TEST(AFileData, OrdersNamesWithoutRegardToLetterCase) {
    AFileData data;
    data.SetVectorSize(3);
    data.SetFileName(Text("/m/B.txt"), 0);
    data.SetFileName(Text("/m/a.txt"), 1);
    data.SetFileName(Text("/m/b.TXT"), 2);
    EXPECT_TRUE(FileNameLess(data[1], data[0]));
    EXPECT_FALSE(FileNameLess(data[0], data[1]));
    EXPECT_FALSE(FileNameLess(data[0], data[2]));
    EXPECT_FALSE(FileNameLess(data[2], data[0]));
}

TEST(AFileData, StringsAssignedFromModelTextResolveAgainstTheirFile) {
    AStringData strings;
    strings.SetVectorSize(2);
    strings.ElementFromText("data/x.txt", 0);
    strings.ElementFromText("/abs/y.txt", 1);
    AFileData files;
    // The folder given here becomes the base of both elements, but the absolute name keeps its own
    // path.
    files.AssignFromStrings(strings, Text("/models/arm"));
    ASSERT_EQ(files.GetCount(), 2);
    EXPECT_EQ(files.GetFileName(0).GetView(), "/models/arm/data/x.txt");
    EXPECT_EQ(files.GetFileName(1).GetView(), "/abs/y.txt");

    AFileData copy;
    // Changed before the copy, to show that the copy takes over the extension along with the name.
    files.SetExtension(Text("dat"), 0);
    copy.AssignFromFiles(files);
    ASSERT_EQ(copy.GetCount(), 2);
    EXPECT_EQ(copy.GetFileName(0).GetView(), "/models/arm/data/x.dat");
    // The name is still relative to "/models/arm", so the copy has the base folder too and not
    // just the finished path.
    EXPECT_EQ(copy.GetRelativeFileName(0).GetView(), "data/x.dat");
    EXPECT_TRUE(copy.IsEqual(files));
}

TEST(AFileData, ElementTextsReadBackAsTheSameName) {
    auto data = OneFile("", "odd \"name\"\t.txt");
    std::string text;
    // The last argument asks for a quoted literal with its escapes; without it the raw name is
    // written. The output string is replaced, not appended to, as the second call on the same
    // string shows.
    data->ElementToText(text, 0, nullptr, true);
    EXPECT_EQ(text, QuoteStringLiteral("odd \"name\"\t.txt"));
    data->ElementToText(text, 0, nullptr, false);
    EXPECT_EQ(text, "odd \"name\"\t.txt");
    auto other = OneFile("", "");
    // The two differ beforehand, so the equality below is the work of ElementFromText.
    EXPECT_FALSE(other->IsEqual(*data));
    EXPECT_EQ(other->ElementFromText("odd \"name\"\t.txt", 0), 1);
    EXPECT_TRUE(other->IsEqual(*data));
    // Index 1 lies outside the single element, so nothing is read and the result is 0 instead of
    // 1.
    EXPECT_EQ(other->ElementFromText("x", 1), 0);
}

TEST_F(FileDataTest, StreamsOpenTheFullPathOfEveryElement) {
    AFileData data;
    data.SetVectorSize(2);
    for (int i = 0; i < 2; ++i) {
        data.SetBaseFolder(Text(m_folder.string()), i);
        data.SetFileName(Text("f" + std::to_string(i) + ".txt"), i);
    }
    data.OpenAll("w");
    for (int i = 0; i < 2; ++i) {
        // Must stop the test on failure, since fputs needs an open file.
        ASSERT_NE(data[i].handle, nullptr);
        std::fputs(("line " + std::to_string(i)).c_str(), data[i].handle.get());
    }
    // Closing flushes the written text, which the read streams below depend on.
    data.CloseAll();
    EXPECT_EQ(data[0].handle, nullptr);
    data.OpenReadStreams();
    for (int i = 0; i < 2; ++i) {
        std::string word;
        // With nothing to read the number stays -1 and cannot pass for the index 0.
        int number = -1;
        *data[i].stream >> word >> number;
        EXPECT_EQ(word, "line");
        EXPECT_EQ(number, i);
    }
    data.DeleteStreams();
    EXPECT_EQ(data[1].stream, nullptr);
    // The base folder still applies, so this names a file in a subfolder that was never created.
    data.SetFileName(Text("missing/none.txt"), 1);
    // One file that fails to open leaves its handle null and does not keep the other from opening.
    data.OpenAll("r");
    EXPECT_NE(data[0].handle, nullptr);
    EXPECT_EQ(data[1].handle, nullptr);
}

// The hash covers the path and the fragment joined together, so two fragments of one file get
// different names while the same pair gives the same name again. The file part in front keeps the
// name readable.
TEST_F(FileDataTest, TemporaryFilesAreNamedByPathAndFragment) {
    const std::string a = AFileData::MakeTempFileName("/m/x.xml", "xpointer(/a)", "");
    const std::string b = AFileData::MakeTempFileName("/m/x.xml", "xpointer(/b)", "");
    EXPECT_EQ(a, (m_folder / ("x.xml_" + Ripemd160Hex("/m/x.xmlxpointer(/a)") + ".tmp")).string());
    // "file" as the last argument gives the same name as an empty one.
    EXPECT_EQ(AFileData::MakeTempFileName("/m/x.xml", "xpointer(/a)", "file"), a);
    EXPECT_NE(a, b);
    // Proving the name leaves no file behind.
    EXPECT_FALSE(std::filesystem::exists(a));

    // In a folder that does not exist no file can be made, and the empty name reports this.
    // TearDown resets this setting as well.
    KivlangAppDefaults::SetTemporaryFolder((m_folder / "missing").string());
    EXPECT_EQ(AFileData::MakeTempFileName("/m/x.xml", "", ""), "");
}
