/*
 * Checks file name values whose name is a plain path, a file URI or a path with an XPointer into
 * an XML document. For the last two, reading the name fills a temporary file with the addressed
 * content and gives that file's path; a plain path is given directly, joined to its base folder.
 * CreateTempFileVar makes a variable for one name, and DeleteTempFileVar ends it, writing the
 * temporary file back when asked to. The fixture provides a fresh folder and captures the log, in
 * which reported failures are counted.
 */
#include "Kivlang/KivFile.h"

#include "Kivlang/KivPath.h"
#include "Kivlang/KivlangAppDefaults.h"
#include "core/AStdUsrMsg.h"

#include "FileTestSupport.h"
#include "RegistryTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>

using filetest::ReadFile;
using filetest::WriteFile;

namespace {

MemberSpec Spec() {
    return MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal);
}

// What xmllint finds at an XPath in a file ("--xpath"), and whether the file is well-formed.
std::string XPathOf(const std::filesystem::path& file, const std::string& xpath) {
    // The command runs in a shell with both arguments in single quotes, so neither may hold a
    // single quote. Error output is discarded, so a failed lookup looks like an empty result. One
    // trailing newline is taken off so that the text can be compared exactly.
    std::string found =
        registrytest::RunCommand("xmllint --xpath '" + xpath + "' '" + file.string() + "' 2>/dev/null")
            .output;
    if (!found.empty() && found.back() == '\n')
        found.pop_back();
    return found;
}
bool IsWellFormed(const std::filesystem::path& file) {
    return registrytest::RunCommand("xmllint --noout '" + file.string() + "' 2>/dev/null").status == 0;
}

// A fresh folder for the documents and the temporary files; the log is captured so that the
// reported file problems can be read.
class KivFileTest : public ::testing::Test {
protected:
    void SetUp() override {
        std::filesystem::create_directories(m_temporary);
        KivlangAppDefaults::SetTemporaryFolder(m_temporary.string());
    }
    void TearDown() override {
        // The setting is static and outlives the fixture, so it must stop naming the folder that
        // the next line removes.
        KivlangAppDefaults::SetTemporaryFolder("");
        std::filesystem::remove_all(m_folder);
    }
    std::string Path(const std::string& name) const { return (m_folder / name).string(); }

    registrytest::LogCapture m_log;
    std::filesystem::path m_folder = registrytest::FreshFolder("kivano-kivfile");
    std::filesystem::path m_temporary = m_folder / "temp";
};

// The elements stand on one line without spaces between them, so the indentation that reading /a/c
// produces can be told from the source text. Tests also compare the file with this text byte for
// byte to see that it was not touched.
const char* kDocument = "<?xml version=\"1.0\"?>\n"
                        "<a><b><![CDATA[1 2 3]]></b><c><d>x</d><d>y</d></c><e/></a>\n";

} // namespace

TEST(KivFile, ClassesAndTheirStartingState) {
    KivFileVar variable(nullptr, ACollectedStr::Collect("f"), Spec());
    EXPECT_EQ(variable.GetData()->GetCount(), 1);
    EXPECT_EQ(variable.GetData()->GetElementType(), ADataFile);
    EXPECT_EQ(variable.GetFileName().GetView(), "");
    EXPECT_EQ(std::string(variable.GetData()->GetTypeName()), "KivFile");
    EXPECT_TRUE(KivFileVar::GetRuntimeClass()->IsDerivedFrom(KivFile::GetRuntimeClass()));
    EXPECT_EQ(KivFile::GetRuntimeClass()->GetKind(), KivClassKind::Creatable);
    EXPECT_EQ(KivPath::GetRuntimeClass()->GetKind(), KivClassKind::Hidden);

    KivFile open(nullptr, ACollectedStr::Collect("g"), Spec());
    EXPECT_EQ(open.GetData()->GetCount(), 0); // the first assignment gives the shape

    KivPath path(nullptr, ACollectedStr::Collect("p"), Spec());
    EXPECT_EQ(path.GetData()->ValueText(), "\"<PathName>\"");
}

TEST(KivFile, ResetToDeclarationFolderKeepsOnlyTheFolder) {
    KivFileVar variable(nullptr, ACollectedStr::Collect("WorkDir"), Spec());
    variable.SetBaseFolder(ACollectedStr::Collect("/m"));
    variable.SetFileNameText("out/run.txt");
    EXPECT_EQ(variable.GetFileName().GetView(), "/m/out/run.txt");
    variable.ResetToDeclarationFolder(); // declared nowhere: the empty folder
    // Reads the stored parts instead of GetFileName, which gives them joined: both the name and
    // the base folder set above are gone.
    EXPECT_EQ(variable.Data()[0].name.GetView(), "");
    EXPECT_EQ(variable.Data()[0].baseFolder.GetView(), "");
}

TEST_F(KivFileTest, AnXPointerNameReadsTheAddressedNodes) {
    WriteFile(Path("x.xml"), kDocument);
    struct Case {
        const char* xpath;
        const char* temporary; // what the temporary file holds
    };
    const Case cases[] = {
        {"/a/b", "1 2 3"},                             // the CDATA text of the one node
        {"/a/c", "<c>\n  <d>x</d>\n  <d>y</d>\n</c>"}, // the node itself
        {"/a/c/d", "<d>x</d><d>y</d>"},                // every node, one after the other
        {"/a/e", "<e/>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.xpath);
        auto variable = CreateTempFileVar(Path("x.xml") + "#xpointer(" + c.xpath + ")");
        // CreateTempFileVar has already filled the temporary file when it returns; a variable that
        // only had its name set is still unresolved at this point.
        EXPECT_TRUE(variable->Data().IsResolved(0));
        const std::string temporary = variable->GetFileName().GetString();
        EXPECT_EQ(std::filesystem::path(temporary).parent_path(), m_temporary);
        EXPECT_EQ(ReadFile(temporary), c.temporary);
        EXPECT_EQ(variable->Data().GetSourceFileName(0).GetView(), Path("x.xml"));
        // The answer tells whether a node was written back, and here no write was asked for.
        EXPECT_FALSE(DeleteTempFileVar(std::move(variable), false));
    }
    EXPECT_EQ(ReadFile(Path("x.xml")), kDocument); // reading changes nothing
    EXPECT_EQ(m_log.Count("FILE1"), 0);
}

TEST_F(KivFileTest, WritingBackReplacesTheAddressedNode) {
    WriteFile(Path("x.xml"), kDocument);
    // A text goes in as CDATA, even one that holds the end of a CDATA section.
    auto text = CreateTempFileVar(Path("x.xml") + "#xpointer(/a/b)");
    // XML ends a CDATA section at the first ]]>, so this text cannot stand in a single section.
    // The checks below show that the document is still well-formed and that a second variable
    // reads the whole text back, line break included.
    WriteFile(text->GetFileName().GetString(), "4 ]]> 5\n6");
    EXPECT_TRUE(DeleteTempFileVar(std::move(text), true));
    EXPECT_TRUE(IsWellFormed(Path("x.xml")));
    EXPECT_EQ(XPathOf(Path("x.xml"), "string(/a/b)"), "4 ]]> 5\n6");
    auto again = CreateTempFileVar(Path("x.xml") + "#xpointer(/a/b)");
    EXPECT_EQ(ReadFile(again->GetFileName().GetString()), "4 ]]> 5\n6");
    DeleteTempFileVar(std::move(again), false);

    // An XML text replaces the node's children by its root element.
    auto element = CreateTempFileVar(Path("x.xml") + "#xpointer(/a/c)");
    WriteFile(element->GetFileName().GetString(), "<f><g>new</g></f>");
    EXPECT_TRUE(DeleteTempFileVar(std::move(element), true));
    // Node c stays and holds just f; its two d children are gone. The last lookup shows that this
    // write kept the text that the earlier one put into /a/b.
    EXPECT_EQ(XPathOf(Path("x.xml"), "count(/a/c/*)"), "1");
    EXPECT_EQ(XPathOf(Path("x.xml"), "string(/a/c/f/g)"), "new");
    EXPECT_EQ(XPathOf(Path("x.xml"), "count(//d)"), "0");
    EXPECT_EQ(XPathOf(Path("x.xml"), "string(/a/b)"), "4 ]]> 5\n6");
    EXPECT_EQ(m_log.Count("FILE1"), 0);
}

TEST_F(KivFileTest, ProblemsWithTheAddressedDocumentAreReported) {
    WriteFile(Path("x.xml"), kDocument);
    WriteFile(Path("broken.xml"), "<a><b></a>");
    struct Case {
        std::string name;
        const char* message;
        bool resolved;
    };
    const Case cases[] = {
        {Path("broken.xml") + "#xpointer(/a)",
         "Unable to create temporary file - Filename URI does not specify a valid XML-formatted file.",
         false},
        {Path("x.xml") + "#xpointer(/a[)", "Unable to create temporary file - Evaluation of XPointer failed.",
         false},
        {Path("x.xml") + "#xpointer(/a/none)",
         "Unable to create temporary file - Evaluation of XPointer returned no nodes found - Please check "
         "XPointer "
         "specification.",
         true},
        {"file://" + Path("missing.txt"), "Unable to create temporary file - The file could not be copied",
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // The log collects messages over all rows, so each row counts from where it starts.
        const int before = m_log.Count(c.message);
        auto variable = CreateTempFileVar(c.name);
        EXPECT_EQ(variable->Data().IsResolved(0), c.resolved);
        EXPECT_EQ(m_log.Count(c.message), before + 1);
        // An unresolved element tries again, and reports again, on its next read.
        variable->GetFileName();
        // In the first row the count goes from 0 to 1 on creation and to 2 on this read. An
        // XPointer that finds no node counts as resolved, so its row stays at one message.
        EXPECT_EQ(m_log.Count(c.message), before + (c.resolved ? 1 : 2));
        DeleteTempFileVar(std::move(variable), false);
    }
    // Three unresolved rows report twice and the resolved one once: 3 * 2 + 1 = 7.
    EXPECT_GE(m_log.Count("ERROR(FILE1)"), 7);

    // Write back to several nodes is refused, and the document stays as it was.
    auto several = CreateTempFileVar(Path("x.xml") + "#xpointer(/a/c/d)");
    // Reading the same two d nodes works and joins their texts; it is the write back that needs a
    // single node.
    EXPECT_FALSE(DeleteTempFileVar(std::move(several), true));
    EXPECT_EQ(m_log.Count(
                  "Unable to write to file - Evaluation of XPointer returned multiple nodes - Please use an "
                  "XPointer specifying a single node."),
              1);
    EXPECT_EQ(ReadFile(Path("x.xml")), kDocument);
}

TEST_F(KivFileTest, AFileUriIsCopiedThroughItsTemporaryFile) {
    WriteFile(Path("data.txt"), "first");
    auto variable = CreateTempFileVar("file://" + Path("data.txt"));
    const std::string temporary = variable->GetFileName().GetString();
    EXPECT_NE(temporary, Path("data.txt"));
    EXPECT_EQ(ReadFile(temporary), "first");
    WriteFile(temporary, "second");
    // False does not mean that nothing was written: data.txt holds the new text. The answer is
    // true for a node write, and this name has no XPointer.
    EXPECT_FALSE(DeleteTempFileVar(std::move(variable), true)); // a plain copy is not a node write
    EXPECT_EQ(ReadFile(Path("data.txt")), "second");

    // A write back into a folder that is gone is reported.
    auto lost = CreateTempFileVar("file://" + Path("data.txt"));
    std::filesystem::rename(m_folder / "data.txt", m_folder / "moved.txt");
    std::filesystem::create_directory(m_folder / "data.txt"); // the file's place is a folder now
    // The temporary file was filled on creation, so moving data.txt away has no effect until now.
    // With a folder in its place the write cannot succeed, and the test looks for the message in
    // the log, not at the answer.
    DeleteTempFileVar(std::move(lost), true);
    EXPECT_EQ(m_log.Count("Unable to write to file - The file could not be written"), 1);
}

TEST_F(KivFileTest, ANewNameFillsItsOwnTemporaryFile) {
    WriteFile(Path("x.xml"), kDocument);
    KivFileVar variable(nullptr, ACollectedStr::Collect("f"), Spec());
    variable.SetFileNameText((Path("x.xml") + "#xpointer(/a/b)").c_str());
    EXPECT_FALSE(variable.Data().IsResolved(0));
    EXPECT_EQ(ReadFile(variable.GetFileName().GetString()), "1 2 3");
    // A new name must clear the resolved state. Otherwise the next read would still give the file
    // filled for /a/b, with 1 2 3 instead of the element e.
    variable.SetFileNameText((Path("x.xml") + "#xpointer(/a/e)").c_str());
    EXPECT_FALSE(variable.Data().IsResolved(0));
    EXPECT_EQ(ReadFile(variable.GetFileName().GetString()), "<e/>");
    // Two elements with one URI share one temporary file.
    KivFileVar same(nullptr, ACollectedStr::Collect("g"), Spec());
    same.SetFileNameText((Path("x.xml") + "#xpointer(/a/e)").c_str());
    EXPECT_EQ(same.GetFileName(), variable.GetFileName());
}

TEST_F(KivFileTest, APlainPathWithAHashIsReadDirectly) {
    std::filesystem::create_directories(m_folder / "data#1");
    WriteFile(m_folder / "data#1" / "x.txt", "plain");
    KivFileVar variable(nullptr, ACollectedStr::Collect("f"), Spec());
    variable.SetBaseFolder(ACollectedStr::Collect(m_folder.string()));
    // A # in a path is not enough to make it a URI, so HasUri stays false and the name is joined
    // to the base folder like another relative one. The temporary folder staying empty shows that
    // nothing was copied.
    variable.SetFileNameText("data#1/x.txt");
    EXPECT_FALSE(variable.Data().HasUri(0));
    EXPECT_EQ(variable.GetFileName().GetView(), Path("data#1/x.txt"));
    EXPECT_EQ(ReadFile(variable.GetFileName().GetString()), "plain");
    EXPECT_TRUE(std::filesystem::is_empty(m_temporary));
}

TEST_F(KivFileTest, TemporaryFileVariablesStandAlone) {
    auto variable = CreateTempFileVar("values/x.kivset");
    EXPECT_EQ(variable->GetName().GetView(), "TempKivFileVar");
    EXPECT_EQ(variable->GetOwner(), nullptr);
    EXPECT_EQ(variable->GetMemberSpec().GetInitDemand(), InitDemand::Denied);
    EXPECT_EQ(variable->GetMemberSpec().GetEvalMoment(), EvalMoment::Const);
    EXPECT_EQ(variable->GetStampedRuntimeClass(), KivFileVar::GetRuntimeClass());
    EXPECT_EQ(variable->GetFileName().GetView(), "values/x.kivset");
    EXPECT_FALSE(DeleteTempFileVar(std::move(variable), true)); // nothing to write back
}
