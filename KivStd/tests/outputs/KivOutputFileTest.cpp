/*
 * Checks the output files a time study writes, by comparing their text, and the log, with exact
 * expectations. A fixture builds one study, one folder of values and one output file; a test
 * adjusts these, loads, sizes the steps and runs, then reads the file back from disk. Step counts
 * differ between runs so that a file's row count shows which run wrote it last. The rewriting of
 * headers is tested apart from any run, with a small writer class that is driven phase by phase:
 * create, append rows, finish.
 */
#include "KivStd/outputs/KivOutputFile.h"

#include "KivStd/outputs/KivOutputFloat.h"
#include "KivStd/outputs/KivOutputFolder.h"
#include "KivStd/styles/KivStyleNumeric1.h"
#include "KivStd/tests/StudyTestSupport.h"
#include "Kivlang/AClassOperations.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/IADataList.h"
#include "Kivlang/KivFile.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/tests/RegistryTestSupport.h"
#include "core/AStdUsrMsg.h"
#include "core/LogSystem.h"

#include <gtest/gtest.h>
#include <libxml/parser.h>
#include <libxml/tree.h>

#include <cctype>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

using namespace studytest;

namespace {

// The text an XML reader finds in the output file's element KivValue of the name; "(missing)"
// when the file does not parse or has no such element.
std::string XmlElementText(const std::filesystem::path& file, const std::string& name) {
    xmlDocPtr document = xmlReadFile(file.c_str(), nullptr, XML_PARSE_NONET);
    if (document == nullptr)
        return "(missing)";
    std::string text = "(missing)";
    // Only direct children of the root are looked at, so a KivValue nested deeper would count as
    // missing. The root exists here, because a document that parsed has a root element.
    for (xmlNodePtr node = xmlDocGetRootElement(document)->children; node != nullptr; node = node->next) {
        if (node->type != XML_ELEMENT_NODE || xmlStrcmp(node->name, BAD_CAST "KivValue") != 0)
            continue;
        // xmlGetProp hands back an allocated copy, or null without the attribute. The comparison
        // has to come before the copy is freed, and the copy is freed on both paths.
        xmlChar* attribute = xmlGetProp(node, BAD_CAST "name");
        const bool match = attribute != nullptr && name == reinterpret_cast<const char*>(attribute);
        xmlFree(attribute);
        if (!match)
            continue;
        // The content comes back with entities and character references resolved, so callers
        // compare it with the plain string and not with the escaped form in the file. The first
        // match ends the search.
        xmlChar* content = xmlNodeGetContent(node);
        text = reinterpret_cast<const char*>(content);
        xmlFree(content);
        break;
    }
    xmlFreeDoc(document);
    return text;
}

// A newline at the end of the text adds no empty last line, but an empty line in between counts:
// "a\n\nb\n" gives three lines. Empty text gives none.
std::vector<std::string> TextLines(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// A time study "Study" working on a folder "M" (through its reference "Model") that holds the
// 3-vector x = {t, 2t, 3t} and the constant c = 3, and an output file "File" in the study that
// files x; the file writes into a fresh folder.
class KivOutputFileTest : public StudyTest {
protected:
    // The study and the folder must exist before MakeFile, which uses both as defaults. Nothing is
    // loaded here, so a test can still add members and change settings before it calls Load or
    // Run.
    void SetUp() override {
        StudyTest::SetUp();
        files.CaptureLog();
        folder = files.Folder();
        study = new TestTimeStudy(main, "Study");
        KivFloatVar* t = &study->GetTime();
        model = MakeFolder(main, "M");
        x = new TestFormulaVar(model, "x", EvalMoment::TimeVar,
                               [t](AFloatData& data) {
                                   // The size is set before the entries are written. At t = 0.5
                                   // the vector becomes {0.5, 1, 1.5}, the numbers expected in the
                                   // second row of a run with steps of 0.5.
                                   data.SetVectorSize(3);
                                   for (int i = 0; i < 3; ++i)
                                       data[i] = (i + 1) * t->Data()[0];
                               },
                               {t});
        c = MakeConstant(model, "c", {3.0});
        MakeReference(study, "Model", model); // the study works on the model through a reference
        file = MakeFile<KivOutputFile>("File", "out.txt");
        SetValues(*file, {x});
    }
    // Without an owner the file goes directly below the study. Passing another folder, or even
    // another output file, puts it there instead, which the tests on collecting files rely on.
    template <typename T> T* MakeFile(const char* name, const char* fileName, KivFolder* owner = nullptr) {
        auto* made =
            CreateMember<T>(owner != nullptr ? owner : study, name, InitDemand::Optional, EvalMoment::Const);
        made->GetFileName().SetFileNameText((folder / fileName).c_str());
        return made;
    }
    static void SetValues(KivOutputFile& target, const std::vector<KivObject*>& objects) {
        // Sizing the list to the new count replaces what an earlier call set, so the list never
        // keeps surplus entries. The order of the objects matters, since it decides the order of
        // the columns.
        target.GetValues().Data().SetVectorSize(static_cast<int>(objects.size()));
        for (std::size_t i = 0; i < objects.size(); ++i)
            target.GetValues().Data()[static_cast<int>(i)].object = objects[i];
    }
    static void SetText(KivFolder& owner, const char* path, const char* text) {
        // The cast is unchecked: the path must name an existing member of owner that really is a
        // KivString. The same holds for the KivSwitchVar in SetSwitch.
        static_cast<KivString*>(owner.FindMemberPath(path))->SetStringValue(ACollectedStr::Collect(text));
    }
    static void SetSwitch(KivFolder& owner, const char* path, bool on) {
        static_cast<KivSwitchVar*>(owner.FindMemberPath(path))->SetOn(on);
    }
    // Loads, sizes the study for n steps of 0.5 and runs them.
    void Run(int n) {
        // For one run only; tests with several runs call Load once and then size and run the study
        // themselves. Run(3) records the times 0, 0.5 and 1.
        Load();
        study->SizeSteps(n);
        study->Run(n, 0.5);
    }
    std::string Written(const char* fileName = "out.txt") const { return files.Read(fileName); }
    int LogCount(const std::string& piece) const { return files.LogCount(piece); }

    TestFiles files{"kivano-output-file"};
    std::filesystem::path folder;
    TestTimeStudy* study = nullptr;
    KivFolder* model = nullptr;
    TestFormulaVar* x = nullptr;
    KivFloat* c = nullptr;
    KivOutputFile* file = nullptr;
};

} // namespace

TEST_F(KivOutputFileTest, ATextFileNamesTheStudyTheConstantsAndTheColumnsThenHoldsOneRowPerStep) {
    // Made before the run, because the list of constants is compared with what the file held when
    // the run wrote its header.
    auto* inside = MakeConstant(file, "k", {2.5});
    Run(3);
    const std::vector<std::string> lines = TextLines(Written());
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ(lines[0], "---- Kivano Output File ---------------------------------");
    EXPECT_EQ(lines[1], "Study: Main.Study");
    EXPECT_EQ(lines[2], "Operation: ");
    EXPECT_EQ(lines[3], std::string(58, '-'));
    EXPECT_EQ(lines[4], "Constants (Name = Value): ");
    const auto has = [&](const std::string& line) {
        return std::find(lines.begin(), lines.end(), line) != lines.end();
    };
    EXPECT_TRUE(has("Main.Study.File.k =   2.500000000000000e+00"))
        << "a value inside the file is a constant";
    EXPECT_TRUE(has("Main.Study.File.Format = 0"));
    EXPECT_TRUE(has("Main.Study.File.SepSign = \",\""));
    EXPECT_TRUE(has("Variables (Column# Name): "));
    EXPECT_TRUE(has("col0  Main.Study.t"));
    // Column 0 is the time and a vector takes one column for each component, so x fills columns 1
    // to 3 and x[2] is col3.
    EXPECT_TRUE(has("col3  Main.M.x[2]"));
    const std::string columns = "Main.Study.t,Main.M.x[0],Main.M.x[1],Main.M.x[2]";
    // The line of column names is the last of the header. Everything after it must equal the three
    // rows, which also shows that the text form ends without a footer line.
    const auto at = std::find(lines.begin(), lines.end(), columns);
    // Has to stop the test on failure: the lines below read the element before this position and
    // the range after it.
    ASSERT_NE(at, lines.end());
    EXPECT_EQ(*(at - 1), std::string(58, '-'));
    const std::vector<std::string> rows(at + 1, lines.end());
    EXPECT_EQ(
        rows,
        (std::vector<std::string>{
            "  0.000000000000000e+00,  0.000000000000000e+00,  0.000000000000000e+00,  0.000000000000000e+00",
            "  5.000000000000000e-01,  5.000000000000000e-01,  1.000000000000000e+00,  1.500000000000000e+00",
            "  1.000000000000000e+00,  1.000000000000000e+00,  2.000000000000000e+00,  "
            "3.000000000000000e+00"}));
    EXPECT_EQ(file->GetConstants().front(), &file->GetUpdData()) << "the file's own settings come first";
    EXPECT_NE(std::find(file->GetConstants().begin(), file->GetConstants().end(), inside),
              file->GetConstants().end());
    // The constant c lies in the folder the study works on, but x is computed from the time alone
    // and c is not filed itself, so it stays out of the list.
    EXPECT_EQ(std::find(file->GetConstants().begin(), file->GetConstants().end(), c),
              file->GetConstants().end());
}

TEST_F(KivOutputFileTest, SeparatorsHeaderSwitchesAndTheTimeColumnShapeTheTable) {
    // With a blank as separator, the automatic spacing drops the two padding blanks of each
    // number; switched off, three blanks stand between numbers. With ";" the padding stays
    // although the switch is on. The last case also drops the time, leaving three fields, and ends
    // the row with the line separator.
    const struct {
        const char* separator;
        bool autoSpace;
        bool suppressTime;
        const char* lineSeparator;
        const char* lastRow;
    } cases[] = {
        {" ", true, false, "",
         "1.000000000000000e+00 1.000000000000000e+00 2.000000000000000e+00 3.000000000000000e+00"},
        {" ", false, false, "",
         "  1.000000000000000e+00   1.000000000000000e+00   2.000000000000000e+00   3.000000000000000e+00"},
        {";", true, true, " ;;",
         "  1.000000000000000e+00;  2.000000000000000e+00;  3.000000000000000e+00 ;;"},
    };
    KivOutputFileHeaderFormat& header = file->GetHeader();
    // With these four sections off no header text is left, so the three lines of the file are the
    // rows of the three steps and the last one belongs to t = 1.
    for (KivSwitchVar* section : {&header.GetTitleSection(), &header.GetConstSection(),
                                  &header.GetVarSection(), &header.GetColumnNames()})
        section->SetOn(false);
    Load();
    study->SizeSteps(3);
    for (const auto& cs : cases) {
        SetText(*file, "SepSign", cs.separator);
        SetSwitch(*file, "SepSpaceAutoOnOff", cs.autoSpace);
        SetSwitch(*file, "SuppressTimeColumnOnOff", cs.suppressTime);
        SetText(*file, "LineSepSign", cs.lineSeparator);
        // The settings changed after Load take effect in the next run. Each run starts the file
        // anew; if it appended, the second case would find six lines instead of three.
        study->Run(3, 0.5);
        const std::vector<std::string> lines = TextLines(Written());
        ASSERT_EQ(lines.size(), 3u) << "only rows";
        EXPECT_EQ(lines.back(), cs.lastRow);
    }
}

TEST_F(KivOutputFileTest, ShortNamesDropWhatAllNamesShareAndThePrefixStartsHeaderLines) {
    SetSwitch(file->GetHeader(), "ShortenNamesOnOff", true);
    SetText(file->GetHeader(), "LinePrefix", "# ");
    SetText(file->GetHeader(), "ColumnIDString", "c");
    // Leaves the file's own settings, such as Format and SepSign, out of the constants, so that
    // M.c is the only one listed.
    SetSwitch(file->GetHeader(), "ConstSectionSaveOptionsOnOff", false);
    // Both objects are filed, but c does not change during the run: it appears among the constants
    // and gets no column.
    SetValues(*file, {x, c});
    Run(1);
    const std::vector<std::string> lines = TextLines(Written());
    // All names begin with "Main.", so that part is dropped from constants and columns, while the
    // study line keeps its full name. The prefix stands before the header lines but not before the
    // column names or the rows, which remain a plain table.
    EXPECT_EQ(lines, (std::vector<std::string>{
                         "# ---- Kivano Output File ---------------------------------", "# Study: Main.Study",
                         "# Operation: ", "# " + std::string(58, '-'), "# Constants (Name = Value): ",
                         "# M.c =   3.000000000000000e+00", "# " + std::string(58, '-'),
                         "# Variables (Column# Name): ", "# c0  Study.t", "# c1  M.x[0]", "# c2  M.x[1]",
                         "# c3  M.x[2]", "# " + std::string(58, '-'), "Study.t,M.x[0],M.x[1],M.x[2]",
                         "  0.000000000000000e+00,  0.000000000000000e+00,  "
                         "0.000000000000000e+00,  0.000000000000000e+00"}));
}

TEST_F(KivOutputFileTest, ValuesFoundTwiceAreFiledTwiceAndRecordedOutputsFileTheirVariable) {
    // The search finds x a second time, in addition to the entry in the list of values set below.
    file->GetSearch().Data().SetVectorSize(1);
    file->GetSearch().SetStringAt(ACollectedStr::Collect("Main.M.x"), 0);
    Load();
    KivOutputFloat* recorded = study->GetOutputFolder().GetAbscissaFolder().GetAbscissaAt(0);
    SetValues(*file, {static_cast<KivObject*>(x), recorded});
    // Called directly, so the columns can be checked without running a step.
    file->SetUpColumns(study, nullptr);
    // The time column comes first, then the listed values in order, then the search results. The
    // recorded output is replaced by the time variable it records, which makes the time appear
    // twice. The names count components: 1 + 3 + 1 + 3 = 8.
    EXPECT_EQ(file->GetColumns(), (std::vector<KivValue*>{&study->GetTime(), x, &study->GetTime(), x}));
    EXPECT_EQ(file->GetColumnNames().size(), 8u);
    EXPECT_EQ(LogCount("Variable 'Main.Study.Output.Abscissa.t' in output file '"), 1);
    EXPECT_EQ(LogCount("is an output variable (KivOutputFloat) and cannot be filed. The real variable "
                       "'Main.Study.t' is filed instead."),
              1);
}

TEST_F(KivOutputFileTest, TheXmlFormIsWellFormedWithItsTextsEscaped) {
    auto* text = KivStringVar::CreateMember(file, "note", InitDemand::Optional, EvalMoment::Const);
    const std::string note = "a<b & \"c\" > d";
    text->SetStringValue(ACollectedStr::Collect(note.c_str()));
    auto* tricky = KivStringVar::CreateMember(file, "tricky", InitDemand::Optional, EvalMoment::Const);
    // Text that already looks like an entity must come back literally, so its ampersand has to be
    // escaped too. An XML reader turns a raw carriage return and newline into one newline, so the
    // "\r" survives only if it is written as a character reference.
    const std::string trickyText = "say \"hi\" &#34; &amp; 'x'\tthen\r\nnext ]]> end";
    tricky->SetStringValue(ACollectedStr::Collect(trickyText.c_str()));
    auto* count = KivIntVar::CreateMember(file, "count", InitDemand::Optional, EvalMoment::Const);
    count->Data()[0] = -4;
    // Selects the XML form; the text form of the first test lists Format = 0.
    static_cast<KivIntVar*>(file->FindMemberPath("Format"))->Data()[0] = 1;
    Run(2);
    const std::string written = Written();
    // Searching backwards from position 0 can match only at the start, so this tests how the text
    // begins.
    EXPECT_EQ(written.rfind("<?xml version=\"1.0\" encoding=\"utf-8\"?><KivanoOutput>\n", 0), 0u);
    EXPECT_EQ(written.find("Kivano Output File"), std::string::npos) << "no title in the XML form";
    EXPECT_EQ(written.find("Variables"), std::string::npos);
    EXPECT_NE(
        written.find("<KivValue name=\"Main.Study.File.note\">a&lt;b &amp; &quot;c&quot; &gt; d</KivValue>"),
        std::string::npos)
        << written;
    // What an XML reader reads is each string's own characters: escaped once, not twice.
    EXPECT_EQ(XmlElementText(folder / "out.txt", "Main.Study.File.note"), note);
    EXPECT_EQ(XmlElementText(folder / "out.txt", "Main.Study.File.tricky"), trickyText);
    EXPECT_EQ(XmlElementText(folder / "out.txt", "Main.Study.File.count"), "-4");
    EXPECT_NE(written.find("<KivValue name=\"Main.Study.File.count\">-4</KivValue>"), std::string::npos);
    EXPECT_NE(
        written.find(
            "<tr><th>Main.Study.t</th><th>Main.M.x[0]</th><th>Main.M.x[1]</th><th>Main.M.x[2]</th></tr>\n"),
        std::string::npos);
    // The second row, at t = 0.5, where x[0] is 0.5 as well. The cells keep the two padding blanks
    // of the numbers.
    EXPECT_NE(written.find("<tr><td>  5.000000000000000e-01</td><td>  5.000000000000000e-01</td>"),
              std::string::npos);
    // 25 is the length of the two closing lines with their newlines: 9 for the table and 16 for
    // the root element.
    EXPECT_EQ(written.substr(written.size() - 25), "</table>\n</KivanoOutput>\n");
    // A second opinion from the command line tool, which must be installed where the test runs.
    // Its error output is merged in so that a failure message can show it.
    const std::string command = "xmllint --noout '" + (folder / "out.txt").string() + "' 2>&1";
    const registrytest::CommandResult lint = registrytest::RunCommand(command);
    EXPECT_EQ(lint.status, 0) << lint.output;
}

namespace {

// A writer whose header grows or shrinks with every row, and that writes with a file handle when
// asked.
class TestGrowingFile : public KivOutputFileBase {
    KIV_RUNTIME_CLASS(TestGrowingFile)
    TestGrowingFile(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
        : KivOutputFileBase(owner, name, std::move(spec), 0) {}
    // Kind 0 leads to the methods that take a std::ostream, kind 1 to those ending in ToFile,
    // which print through a C file handle.
    TestGrowingFile(KivFolder* owner, const char* name, int streamKind)
        : KivOutputFileBase(owner, ACollectedStr::Collect(name),
                            MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal),
                            streamKind) {
        SetRuntimeClass(GetRuntimeClass());
    }

    // Asks for a new header after every row, even when its length is unchanged, so each AppendRow
    // goes through the rewriting code.
    bool HeaderNeedsRewrite() override { return true; }
    void WriteHeader(std::ostream& out) override {
        out << "rows: " << std::string(rows.size(), '#') << headerTail << "\n";
    }
    void WriteRow(std::ostream& out) override {
        // The row is numbered by the count before it is added, and the header shows the count
        // afterwards. A file with correct contents therefore proves that the header was rewritten
        // after the row.
        rows.push_back(static_cast<int>(rows.size()));
        out << "row " << rows.back() << "\n";
    }
    void WriteFooter(std::ostream& out) override { out << "end\n"; }
    void WriteHeaderToFile(Aostream& out) override { std::fprintf(out.file, "handle header\n"); }
    void WriteRowToFile(Aostream& out) override {
        // The format comes from the stream and is used as a printf format, so it must take exactly
        // one double.
        std::fprintf(out.file, out.format.c_str(), 0.5), std::fputc('\n', out.file);
    }
    void WriteFooterToFile(Aostream& out) override { std::fprintf(out.file, "handle end\n"); }

    // Shared by WriteRow and WriteHeader. Tests shorten it between calls to make the next header
    // equal in length or shorter.
    std::vector<int> rows;
    std::string headerTail;
};

constexpr KivClassInfo kTestGrowingFileInfo =
    TestClassInfo("TestGrowingFile", &KivOutputFileBase::GetRuntimeClass);

} // namespace

KIV_DEFINE_RUNTIME_CLASS(TestGrowingFile, kTestGrowingFileInfo)

TEST_F(KivOutputFileTest, AChangedHeaderIsRewrittenInPlaceOrThroughATemporaryFile) {
    auto* growing = new TestGrowingFile(study, "Growing", 0);
    growing->GetFileName().SetFileNameText((folder / "grow.txt").c_str());
    // Gives the file some content first, to show that Create replaces it and does not append to
    // it.
    std::ofstream(folder / "grow.txt") << "old content that phase 0 replaces\n";
    growing->WriteFile(KivOutputFileBase::Create);
    EXPECT_EQ(Written("grow.txt"), "rows: \n");
    growing->WriteFile(KivOutputFileBase::AppendRow);
    growing->WriteFile(KivOutputFileBase::AppendRow);
    // Each row adds one "#", so the header grows by a byte and the rows already in the file have
    // to move down without damage.
    EXPECT_EQ(Written("grow.txt"), "rows: ##\nrow 0\nrow 1\n");
    // A header of the same length is written over the old one.
    growing->headerTail = "";
    // One entry is removed here and the append adds one, so the header keeps its two "#". The new
    // row is numbered 1 again, which is why "row 1" appears twice.
    growing->rows.pop_back();
    growing->WriteFile(KivOutputFileBase::AppendRow);
    EXPECT_EQ(Written("grow.txt"), "rows: ##\nrow 0\nrow 1\nrow 1\n");
    // A shorter one moves the rows up.
    growing->rows.clear();
    // The emptied list gets one entry, so the header shrinks from two "#" to one and the row
    // numbers restart at 0, while the three older rows stay.
    growing->WriteFile(KivOutputFileBase::AppendRow);
    EXPECT_EQ(Written("grow.txt"), "rows: #\nrow 0\nrow 1\nrow 1\nrow 0\n");
    growing->WriteFile(KivOutputFileBase::Finish);
    EXPECT_EQ(Written("grow.txt"), "rows: #\nrow 0\nrow 1\nrow 1\nrow 0\nend\n");
    std::vector<std::string> names;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        names.push_back(entry.path().filename().string());
    // A directory iterator has no fixed order, so the names are sorted before they are compared.
    // No study ran here, hence there is no out.txt.
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"grow.txt", "log"})) << "no temporary file is left";
}

TEST_F(KivOutputFileTest, ARewrittenHeaderKeepsALinkALinkAndTheModeOfTheFile) {
    auto* growing = new TestGrowingFile(study, "Growing", 0);
    std::filesystem::create_directories(folder / "real");
    const std::filesystem::path real = folder / "real" / "grow.txt";
    std::ofstream(real) << "old\n";
    // Read and write for the owner only, which is usually narrower than the mode of a newly
    // created file, so a replacement that lost the mode would show up.
    std::filesystem::permissions(real,
                                 std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // The target is relative to the folder of the link, not to the working directory.
    std::filesystem::create_symlink("real/grow.txt", folder / "grow.txt");
    growing->GetFileName().SetFileNameText((folder / "grow.txt").c_str());
    growing->WriteFile(KivOutputFileBase::Create);
    growing->WriteFile(KivOutputFileBase::AppendRow);
    growing->WriteFile(KivOutputFileBase::AppendRow);
    growing->WriteFile(KivOutputFileBase::Finish);
    // Renaming a temporary file onto the link's own name would put a regular file in its place;
    // the rewrite has to act on the file the link leads to.
    EXPECT_TRUE(std::filesystem::is_symlink(folder / "grow.txt"));
    EXPECT_EQ(Written("real/grow.txt"), "rows: ##\nrow 0\nrow 1\nend\n");
    EXPECT_EQ(std::filesystem::status(real).permissions() & std::filesystem::perms::all,
              std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    // Only grow.txt may be left beside the real file, so a temporary file made there must be gone.
    EXPECT_EQ(std::distance(std::filesystem::directory_iterator(folder / "real"), {}), 1);
}

TEST_F(KivOutputFileTest, AFileHandleWriterGetsTheNumberFormat) {
    auto* handle = new TestGrowingFile(study, "Handle", 1);
    handle->GetFileName().SetFileNameText((folder / "handle.txt").c_str());
    handle->WriteFile(KivOutputFileBase::Create);
    handle->WriteFile(KivOutputFileBase::AppendRow);
    handle->WriteFile(KivOutputFileBase::Finish);
    // The value 0.5 printed with the stream's own format has the same width and padding as a
    // number in the rows of a study's file.
    EXPECT_EQ(Written("handle.txt"), "handle header\n  5.000000000000000e-01\nhandle end\n");
}

TEST_F(KivOutputFileTest, ProblemsOfTheFileAreReportedCreationAlwaysTheOthersOncePerRun) {
    Load();
    study->SizeSteps(3);
    file->GetFileName().SetFileNameText((folder / "missing-folder" / "out.txt").c_str());
    study->Run(3, 0.5);
    // The log counts add up over the whole test. The first run has three failing steps but gives
    // one message of each kind, and the second run raises both counts to 2.
    EXPECT_EQ(LogCount("The output data file does not exist and cannot be created."), 1);
    EXPECT_EQ(LogCount("The output data file cannot be opened to append to it"), 1)
        << "once, not for every step";
    study->Run(3, 0.5);
    EXPECT_EQ(LogCount("The output data file does not exist and cannot be created."), 2);
    EXPECT_EQ(LogCount("The output data file cannot be opened to append to it"), 2);

    // A device that takes no data: every write fails, reported once per run.
    file->GetFileName().SetFileNameText("/dev/full");
    // The Linux device /dev/full can be opened, but writing to it fails for lack of space, so this
    // reaches the write error and not the errors of creating or opening.
    study->Run(3, 0.5);
    EXPECT_EQ(LogCount("Writing to the output data file failed; the file is incomplete."), 1);
}

TEST_F(KivOutputFileTest, TheFileOfARunStaysOpenFromHeaderToFooterAndEachRowIsFlushed) {
    Load();
    study->SizeSteps(3);
    study->BeginRun(nullptr);
    // BeginRun has already written the header at this point; the line counts below are measured
    // against it.
    const std::string header = Written();
    // The name is taken away after the header: the rows still go into the file the run opened.
    std::filesystem::create_hard_link(folder / "out.txt", folder / "kept.txt");
    // The second hard link keeps the contents readable. A writer that reopened the file by name
    // for each row would create a new out.txt, which the check after the run rules out.
    std::filesystem::remove(folder / "out.txt");
    study->Step(0, 0.5, true);
    // Read while the run still has the file open, so the row is visible only if it was flushed.
    EXPECT_EQ(TextLines(Written("kept.txt")).size(), TextLines(header).size() + 1) << "flushed with its row";
    study->Step(1, 0.5, true);
    study->FinishRun();
    // Two more lines than the header, both of them rows: finishing the run adds no line in the
    // text form.
    EXPECT_EQ(TextLines(Written("kept.txt")).size(), TextLines(header).size() + 2);
    EXPECT_FALSE(std::filesystem::exists(folder / "out.txt"));
    EXPECT_EQ(LogCount("The output data file cannot be opened to append to it"), 0);
    EXPECT_EQ(LogCount("Writing to the output data file failed"), 0);
}

TEST_F(KivOutputFileTest, StepsRecordedWithoutFilesLeaveTheFilesAlone) {
    Load();
    study->SizeSteps(2);
    study->BeginRun(nullptr);
    const std::string header = Written();
    // The last argument decides whether the output files get a row. The step itself is recorded
    // either way, as the state data show.
    study->Step(0, 0.5, false);
    study->Step(1, 0.5, false);
    EXPECT_EQ(Written(), header);
    EXPECT_TRUE(study->GetOutputFolder().IsStateDataComplete(1));
    // Repeating step 1 with files adds one row. The rows left out before are not made up for.
    study->Step(1, 0.5, true);
    EXPECT_EQ(TextLines(Written()).size(), TextLines(header).size() + 1);
}

TEST_F(KivOutputFileTest, EachOutputFileOfTheStudyIsCollectedOnce) {
    // An output file can hold members of its own, so this one lies below the first file and not
    // directly below the study.
    auto* nested = MakeFile<KivOutputFile>("Nested", "nested.txt", file);
    KivFolder* outside = MakeFolder(main, "Files");
    auto* referenced = MakeFile<KivOutputFile>("Referenced", "referenced.txt", outside);
    MakeReference(study, "R1", outside);
    // The same folder is now reachable from the study and from the first file. Its output file
    // must still appear once in the list, or it would get each row twice.
    MakeReference(file, "R2", outside);
    EXPECT_EQ(study->CollectOutputFiles(), (std::vector<KivOutputFileBase*>{file, nested, referenced}));
    Run(2);
    // Run(2) ends at t = 0.5, and 23 characters are one padded number. Only the time is compared,
    // because the other two files have no values to file.
    for (const char* name : {"out.txt", "nested.txt", "referenced.txt"})
        EXPECT_EQ(TextLines(Written(name)).back().substr(0, 23), "  5.000000000000000e-01") << name;
}

// The files of a run are collected when it begins; every one of them gets each step's row, run
// after run.
TEST_F(KivOutputFileTest, EveryOutputFileGetsEveryRowOfEachRun) {
    MakeFile<KivOutputFile>("Nested", "nested.txt", file);
    KivFolder* outside = MakeFolder(main, "Files");
    MakeFile<KivOutputFile>("Referenced", "referenced.txt", outside);
    MakeReference(study, "R1", outside);
    Load();
    const auto rows = [this](const char* name) {
        int count = 0;
        for (const std::string& line : TextLines(Written(name)))
            count += line.size() > 2 && line.rfind("  ", 0) == 0 && std::isdigit(line[2]) ? 1 : 0;
        return count;
    };
    // The shorter run comes second: 2 rows show that the file was started anew, where appending
    // would give 5 and leftover rows 3.
    for (int steps : {3, 2}) {
        SCOPED_TRACE(steps);
        study->SizeSteps(steps);
        study->Run(steps, 0.5);
        for (const char* name : {"out.txt", "nested.txt", "referenced.txt"})
            EXPECT_EQ(rows(name), steps) << name << "\n" << Written(name);
    }
}

namespace {

// The number of rows in the text file: lines that begin with two spaces and a digit.
int RowCount(const std::string& text) {
    // The test on the first characters works for numbers that are not negative: a minus sign takes
    // the place of one padding blank. The times and the values of x here are never below zero.
    int count = 0;
    for (const std::string& line : TextLines(text))
        count += line.size() > 2 && line.rfind("  ", 0) == 0 && std::isdigit(line[2]) ? 1 : 0;
    return count;
}

// The number of fields of the file's last line.
std::size_t FieldsOfLastRow(const std::string& text) {
    // Fields are split at blanks. With the default "," each number still begins with padding
    // blanks, so "1,  2" counts as two fields. Empty text has none.
    const std::vector<std::string> lines = TextLines(text);
    std::istringstream row(lines.empty() ? std::string() : lines.back());
    std::size_t fields = 0;
    for (std::string field; row >> field;)
        ++fields;
    return fields;
}

} // namespace

// Between two runs of a study output files come and go and change their settings: each run
// writes into the files that are below the study when it begins, as they are set then. Run k
// has k + 2 steps, so a file's row count tells the last run that wrote it.
TEST_F(KivOutputFileTest, FilesAddedRemovedOrChangedBetweenRunsAreFollowedByTheNextRun) {
    KivFolder* outside = MakeFolder(main, "Files");
    KivOutputFile* added = nullptr;
    // The cases build on each other and must run in this order: the second creates the file that
    // the fourth deletes. A file no longer written keeps its old count, so after the run with 5
    // steps "added" still shows 4, and after the renaming out.txt stays at 6 while renamed.txt
    // gets 7 and then 8.
    const struct {
        const char* change;
        std::function<void()> apply;
        // The row count each file holds after the run (0: never written).
        int out, added, linked, renamed;
        std::size_t fieldsOfOut;
    } cases[] = {
        {"nothing", [] {}, 2, 0, 0, 0, 4},
        {"a file added to the study",
         [&] {
             added = MakeFile<KivOutputFile>("Added", "added.txt");
             SetValues(*added, {x});
         },
         3, 3, 0, 0, 4},
        {"a file reached through a new reference",
         [&] {
             SetValues(*MakeFile<KivOutputFile>("Linked", "linked.txt", outside), {x});
             MakeReference(study, "R", outside);
         },
         4, 4, 4, 0, 4},
        {"a file removed", [&] { delete added; }, 5, 4, 5, 0, 4},
        {"a file's time column switched off", [&] { SetSwitch(*file, "SuppressTimeColumnOnOff", true); }, 6,
         4, 6, 0, 3},
        {"a file renamed", [&] { file->GetFileName().SetFileNameText((folder / "renamed.txt").c_str()); }, 6,
         4, 7, 7, 3},
        {"nothing again", [] {}, 6, 4, 8, 8, 3},
    };
    // Loaded once, before the changes. Files added later must be found by the next run without
    // loading again.
    Load();
    int steps = 2;
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.change);
        cs.apply();
        study->SizeSteps(steps);
        study->Run(steps, 0.5);
        EXPECT_EQ(RowCount(Written("out.txt")), cs.out);
        EXPECT_EQ(RowCount(Written("added.txt")), cs.added);
        EXPECT_EQ(RowCount(Written("linked.txt")), cs.linked);
        EXPECT_EQ(RowCount(Written("renamed.txt")), cs.renamed);
        EXPECT_EQ(FieldsOfLastRow(Written("out.txt")), cs.fieldsOfOut);
        ++steps;
    }
}

// Each study keeps its own files: a file added below one study is written by its runs only.
TEST_F(KivOutputFileTest, TwoStudiesEachFollowTheirOwnFilesFromRunToRun) {
    // The formula of x still reads the first study's time when this study runs, so the test
    // compares row counts and no values.
    auto* other = new TestTimeStudy(main, "Other");
    MakeReference(other, "Model", model);
    auto* otherFile = MakeFile<KivOutputFile>("File", "other.txt", other);
    SetValues(*otherFile, {x});
    Load();
    const auto run = [](TestTimeStudy* s, int steps) {
        s->SizeSteps(steps);
        s->Run(steps, 0.5);
    };
    // Every run has another number of steps, from 2 to 5, so a count that changes or stays the
    // same shows which study wrote the file.
    run(study, 2);
    run(other, 3);
    EXPECT_EQ(RowCount(Written("out.txt")), 2);
    EXPECT_EQ(RowCount(Written("other.txt")), 3);

    SetValues(*MakeFile<KivOutputFile>("Second", "second.txt", other), {x});
    run(study, 4);
    EXPECT_EQ(RowCount(Written("out.txt")), 4);
    EXPECT_EQ(RowCount(Written("second.txt")), 0) << "not a file of the first study";
    run(other, 5);
    EXPECT_EQ(RowCount(Written("other.txt")), 5);
    EXPECT_EQ(RowCount(Written("second.txt")), 5);
    EXPECT_EQ(RowCount(Written("out.txt")), 4);
}

// A run that fails (ended by FinishRun as the operations do, or left open) does not hold the
// next run to its files.
TEST_F(KivOutputFileTest, ARunAfterAFailedRunWritesIntoTheFilesBelowTheStudyThen) {
    // The second case adds a file under new names, because the file of the first case still exists
    // below the study.
    const struct {
        bool finished;
        const char* added;
        const char* addedName;
    } cases[] = {{true, "Added", "added.txt"}, {false, "AddedAfterOpen", "added-after-open.txt"}};
    Load();
    study->SizeSteps(3);
    for (const auto& cs : cases) {
        SCOPED_TRACE(cs.finished ? "failed run finished" : "failed run left open");
        // Step 0 completes and writes its row before step 1 throws, so the failed run leaves one
        // row, even where an earlier run had left three.
        study->onStep = [](int step) {
            if (step == 1)
                throw std::runtime_error("step failed");
        };
        EXPECT_THROW(study->Run(3, 0.5), std::runtime_error);
        if (cs.finished)
            study->FinishRun();
        EXPECT_EQ(RowCount(Written("out.txt")), 1) << "the step before the failure";
        // The hook must be removed first, or the next run would fail at step 1 as well.
        study->onStep = nullptr;
        SetValues(*MakeFile<KivOutputFile>(cs.added, cs.addedName), {x});
        study->Run(3, 0.5);
        EXPECT_EQ(RowCount(Written("out.txt")), 3);
        EXPECT_EQ(RowCount(Written(cs.addedName)), 3);
    }
}

TEST_F(KivOutputFileTest, SaveOutputWritesHeaderOneRowAndFooterOrIsCancelled) {
    // Without arguments there is no file name to save to, so the operation logs that it is
    // canceled and returns without an exception.
    file->RunClassOperation(ACollectedStr::Collect("Save output"), nullptr, nullptr);
    EXPECT_EQ(LogCount("Main.Study.File :  Saving output file..."), 1);
    EXPECT_EQ(LogCount("...saving canceled"), 1);

    // Before any run: no study, operation, constants or columns.
    const std::string path = (folder / "saved.txt").string();
    const IADataList arguments = KivObject::ParseOperationArguments(
        file->FindClassOperation(ACollectedStr::Collect("Save output"))->GetArguments(),
        ("--file=\"" + path + "\"").c_str(), nullptr);
    file->RunClassOperation(ACollectedStr::Collect("Save output"), &arguments, nullptr);
    // With no columns, the line of column names and the single row are both empty, which gives the
    // two blank lines at the end. The text goes to the path given in the arguments.
    EXPECT_EQ(Written("saved.txt"),
              "---- Kivano Output File ---------------------------------\nStudy: \nOperation: \n" +
                  std::string(58, '-') + "\nConstants (Name = Value): \n" + std::string(58, '-') +
                  "\nVariables (Column# Name): \n" + std::string(58, '-') + "\n\n\n");

    // The folder does not exist. A run only logs such a failure and goes on, while this operation
    // reports it to the caller by an exception.
    const std::string unwritable = (folder / "no-folder" / "saved.txt").string();
    const IADataList bad = KivObject::ParseOperationArguments(
        file->FindClassOperation(ACollectedStr::Collect("Save output"))->GetArguments(),
        ("--file=\"" + unwritable + "\"").c_str(), nullptr);
    EXPECT_THROW(file->RunClassOperation(ACollectedStr::Collect("Save output"), &bad, nullptr),
                 AUsrIO::AStdUsrMsg);
}
