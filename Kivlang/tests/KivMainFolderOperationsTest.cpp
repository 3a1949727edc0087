// The model root's class operations and its modified-values files.

#include "LoadTestSupport.h"

#include "Kivlang/AClassOperations.h"
#include "Kivlang/IADataList.h"
#include "Kivlang/SendToFile.h"

#include <algorithm>
#include <cstring>
#include <limits>

using namespace loadtest;

namespace {

// Runs a class operation of the model root with an argument text as a macro gives it.
void RunOperation(KivMainFolder& main, const char* name, const char* arguments = "") {
    // The table is searched by the collected name. An ASSERT in a helper ends just the helper, so
    // after an unknown name the calling test still runs on, already marked as failed.
    const ACollectedStr& op = ACollectedStr::Collect(name);
    const ClassOperationEntry* entry = main.FindClassOperation(op);
    ASSERT_NE(entry, nullptr) << name;
    // The text is parsed against the arguments that this operation declares, so the same option
    // text can be valid for one operation and not for another. The default empty text stands for a
    // call without arguments.
    const IADataList list = KivObject::ParseOperationArguments(entry->GetArguments(), arguments, nullptr);
    // A result of 1 means that the operation ran, not that it achieved anything: the tests below
    // also expect it from a canceled "Load Values" and from one whose file is missing. They check
    // the outcome through values and the log.
    EXPECT_EQ(main.RunClassOperation(op, &list, nullptr), 1) << name;
}

// Quotes, a tab, a newline, the start of a character reference and a two-byte UTF-8 letter each
// have to survive quoting on the way out and parsing on the way back. The letter after \xbc must
// not be a hexadecimal digit, or the compiler would read it as part of the escape.
const std::string kLabel = "say \"hi\"\tthen\nnext &# M\xc3\xbcller";

// The second Main block adds to the Main of the project model, so twice can refer to Study.nStep.
// With nStep at 10 it starts as 20.
std::string ModelWithDependent() {
    return ProjectModel() + "Main = { KivVar twice = Study.nStep * 2; };\n";
}

} // namespace

// The whole list is compared, so a new, renamed or moved operation fails here until the expected
// order is changed too.
TEST_F(LoadTest, TheModelRootOffersItsOperationsAfterTheFoldersOnes) {
    std::vector<std::string> names;
    AClassOperations* table = Main().GetClassOperations();
    for (int i = 0; i < table->GetCount(); ++i)
        names.emplace_back(table->GetAt(i)->name->GetView());
    EXPECT_EQ(names, (std::vector<std::string>{"Object Description", "Dump", "Dump All", "Save Values",
                                               "Send to", "Load Values", "Reset Values", "Update Values"}));
}

// Values are changed, written out by closing the model, and then laid over a freshly loaded model.
// The reload in between shows that the file is not applied by itself.
TEST_F(LoadTest, ModifiedValuesRoundTripThroughTheValuesFile) {
    Write("arm.kiv", ModelWithDependent());
    Write("data/b.txt", "b");
    ASSERT_FALSE(Load(Path("arm.kiv")));
    EXPECT_EQ(ValueText("twice"), "20");
    SetValue("Study.nStep", "100");
    SetValue("Study.Label", kLabel);
    SetValue("Study.Data", "data/b.txt");
    // The text is kept as the model gives it, to be compared after the reload without assuming how
    // a file value is spelled. The resolved file name is checked separately.
    const std::string data = ValueText("Study.Data");
    // Closing writes the modified values to the project's values file, so it has to come before
    // the next load.
    m_app->CloseModel(nullptr);

    ASSERT_FALSE(Load(Path("arm.kiv"))); // nobody is asked: the model's own values
    EXPECT_EQ(ValueText("Study.nStep"), "10");
    EXPECT_EQ(ValueText("Study.Label"), "\"first\"");

    EXPECT_TRUE(Main().LoadValuesFile("")); // the active project's file
    EXPECT_EQ(ValueText("Study.nStep"), "100");
    // The value text of a string is its quoted literal, so the expected label has to go through
    // the same quoting.
    EXPECT_EQ(ValueText("Study.Label"), QuoteStringLiteral(kLabel));
    EXPECT_EQ(ValueText("Study.Data"), data);
    EXPECT_EQ(static_cast<KivFileVar*>(Main().FindByPath("Study.Data"))->GetFileName().GetView(),
              Path("data/b.txt"));
    // The reload computed twice from nStep = 10. Overriding nStep with 100 leaves that result at
    // 20, and the update then makes it 200.
    EXPECT_EQ(ValueText("twice"), "20"); // until the values depending on them are updated
    RunOperation(Main(), "Update Values");
    EXPECT_EQ(ValueText("twice"), "200");
    // Log counts cover the whole test so far. These checks stand before the second "Update
    // Values", which would raise them to 2.
    EXPECT_EQ(m_log.Count("SYSTEM INFO  Updating expressions..."), 1);
    EXPECT_EQ(m_log.Count("SYSTEM INFO  ...Finished updating expressions"), 1);
    EXPECT_LT(m_log.Text().find("Updating expressions"), m_log.Text().find("Finished updating expressions"));
    EXPECT_EQ(m_log.Count("Loading and overriding values from : '" + Path("model.kivset") + "' ..."), 1);
    EXPECT_EQ(m_log.Count("...Values updated"), 1);

    // Resetting restores the set values but is followed by an update as well, because twice would
    // otherwise not be recomputed from 200 back to 20.
    RunOperation(Main(), "Reset Values"); // an unattended run: reset without a question
    RunOperation(Main(), "Update Values");
    EXPECT_EQ(ValueText("Study.nStep"), "10");
    EXPECT_EQ(ValueText("Study.Label"), "\"first\"");
    EXPECT_EQ(ValueText("twice"), "20");
}

TEST_F(LoadTest, LoadValuesReadsTheNamedFileOrReportsWhyNot) {
    Write("arm.kiv", ProjectModel());
    Write("other.kivset", "Main.Study.nStep = 3;\n");
    // The first statement is valid and the second is a syntax error. Had values been set while
    // reading, nStep would become 4.
    Write("bad.kivset", "Main.Study.nStep = 4;\nMain.Study.Label = = 5;\n");
    // Both statements parse, so the failure comes later, when the second value is set. By then
    // nStep is already 6.
    Write("refused.kivset", "Main.Study.nStep = 6;\nMain.Project.ValuesFile = \"x.kivset\";\n");
    ASSERT_FALSE(Load(Path("arm.kiv")));
    // The path is quoted within the argument text so that a space in the test folder's name does
    // not split it.
    RunOperation(Main(), "Load Values", ("-f \"" + Path("other.kivset") + "\"").c_str());
    EXPECT_EQ(ValueText("Study.nStep"), "3");

    // A file that does not read changes nothing; the error is logged.
    EXPECT_FALSE(Main().LoadValuesFile(Path("bad.kivset")));
    // The 3 from the previous file is still there: the whole file is parsed before the first value
    // is set.
    EXPECT_EQ(ValueText("Study.nStep"), "3");
    EXPECT_EQ(m_log.Count("ERROR(PRS"), 1);
    // A value that may not be set ends the override; the values set before it stay set.
    EXPECT_FALSE(Main().LoadValuesFile(Path("refused.kivset")));
    EXPECT_EQ(ValueText("Study.nStep"), "6");
    EXPECT_EQ(m_log.Count("'Set Value' operation on this value-object is not allowed"), 1);
    EXPECT_FALSE(Main().LoadValuesFile(Path("missing.kivset")));
    // This text is counted again below, after another missing file, where the total becomes 2.
    EXPECT_EQ(m_log.Count("Cannot open file  :"), 1);

    // No file and nobody to ask: the active project's values file, which does not exist here.
    RunOperation(Main(), "Load Values");
    // With an active project there is a default file name, so the operation goes ahead and fails
    // on opening instead of being canceled.
    EXPECT_EQ(m_log.Count("...'Loading values' canceled"), 0);
    EXPECT_EQ(m_log.Count("Cannot open file  :"), 2);
    // The message is logged before the file is opened, which is why it appears even though
    // model.kivset does not exist.
    EXPECT_EQ(m_log.Count("Loading and overriding values from : '" + Path("model.kivset") + "' ..."), 1);

    // Values kept in a part of an XML document.
    Write("project.xml", "<project><values><![CDATA[Main.Study.nStep = 42;]]></values></project>");
    // The part before # names the document and the pointer selects the element whose text is read
    // as a values file. The CDATA section holds the statement itself.
    RunOperation(Main(), "Load Values",
                 ("-f \"" + Path("project.xml") + "#xpointer(/project/values)\"").c_str());
    EXPECT_EQ(ValueText("Study.nStep"), "42");
}

TEST_F(LoadTest, ValuesFilesWithControlCharactersAreRefusedWhole) {
    Write("arm.kiv", ProjectModel());
    ASSERT_FALSE(Load(Path("arm.kiv")));
    // A zero byte or another control character refuses the whole file: nothing of it is set.
    struct Case {
        const char* name;
        std::string text;
        const char* expected;
    };
    const Case cases[] = {
        {"zero byte", "Main.Study.nStep = 3;\nMain.Study.nStep = 4;" + std::string(1, '\0') + " junk\n",
         "(2)  :   'character : 0' :  Unexpected character."},
        {"another control character", "Main.Study.nStep = 3;\n\x7fMain.Study.nStep = 4;\x1b\n",
         "(2)  :   'character : 0x7f' :  Unexpected character."},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string file = Write("control.kivset", c.text);
        // The log grows over the cases, so its length before the call marks where this case's
        // messages begin.
        const std::string before = m_log.Text();
        EXPECT_FALSE(Main().LoadValuesFile(file));
        EXPECT_EQ(ValueText("Study.nStep"), "10");
        const std::string log = m_log.Text().substr(before.size());
        EXPECT_NE(log.find("ERROR(SCN6)"), std::string::npos) << log;
        // The file and line (as the log shows them, with or without markup), then the character.
        const std::string expected = c.expected;
        // The expected text is split after its first three characters, "(2)", because markup may
        // stand between the position and the message.
        EXPECT_NE(log.find("control.kivset" + expected.substr(0, 3)), std::string::npos) << log;
        EXPECT_NE(log.find(expected.substr(3)), std::string::npos) << log;
    }
}

TEST_F(LoadTest, AByteOrderMarkBeforeAValuesFileIsSkipped) {
    Write("arm.kiv", ProjectModel());
    ASSERT_FALSE(Load(Path("arm.kiv")));
    // The literal's last hexadecimal escape ends at the M, which is not a hexadecimal digit, so
    // the mark is exactly three bytes.
    EXPECT_TRUE(Main().LoadValuesFile(Write("bom.kivset", "\xEF\xBB\xBFMain.Study.nStep = 5;\n")));
    EXPECT_EQ(ValueText("Study.nStep"), "5");
}

TEST_F(LoadTest, DumpsAndValuesFilesWriteNumbersThatReadBackExactly) {
    const double infinity = std::numeric_limits<double>::infinity();
    // The list mixes ordinary values with the edges of double: a fraction that needs 16 digits,
    // the smallest subnormal, the largest finite value, both infinities and NaN.
    const std::vector<double> numbers = {100000.0,
                                         0.1,
                                         1.0 / 3.0,
                                         -2.5e-7,
                                         1e21,
                                         std::numeric_limits<double>::denorm_min(),
                                         std::numeric_limits<double>::max(),
                                         infinity,
                                         -infinity,
                                         std::numeric_limits<double>::quiet_NaN()};
    // One entry for each number, in the same order. Each is a short decimal that reads back to the
    // same double: 5e-324 is enough for the smallest subnormal, because no other double lies
    // closer to it.
    const std::string text =
        "{100000, 0.1, 0.3333333333333333, -2.5e-07, 1e+21, 5e-324, 1.7976931348623157e+308, inf, -inf, nan}";
    // The ASSERTs leave just this lambda, so the count check protects the loop from reading past
    // the data, but a failure does not stop the test.
    const auto expectNumbers = [&](const char* path) {
        const auto* value = KivValue::DynamicCast(Main().FindByPath(path));
        ASSERT_NE(value, nullptr) << path;
        const AData& data = *value->GetData();
        ASSERT_EQ(data.GetCount(), static_cast<int>(numbers.size())) << path;
        for (std::size_t i = 0; i < numbers.size(); ++i) {
            double read = 0;
            data.GetDouble(&read, static_cast<int>(i));
            // The bits are compared rather than the values, because NaN is not equal to itself and
            // would fail an ordinary comparison.
            EXPECT_EQ(std::memcmp(&read, &numbers[i], sizeof read), 0) << path << "[" << i << "] " << read;
        }
    };

    Write("arm.kiv", ProjectModel());
    ASSERT_FALSE(Load(Path("arm.kiv")));
    {
        auto* values = KivValue::DynamicCast(Main().FindByPath("Study.Values"));
        ASSERT_NE(values, nullptr);
        // The new numbers go into a copy, which is then handed over through SetValue so that the
        // change counts as a modification and reaches the values file. The copy stays owned here
        // and is freed at the end of the block.
        std::unique_ptr<AData> data = values->NewDataCopy();
        // The size is set to one dimension of ten elements before any element is stored.
        data->SetDimensions(std::vector<std::int32_t>{static_cast<std::int32_t>(numbers.size())});
        for (std::size_t i = 0; i < numbers.size(); ++i)
            data->SetDouble(numbers[i], static_cast<int>(i));
        ASSERT_EQ(values->SetValue(data.get(), true), 0);
    }
    // "Dump All" writes the numbers in the form that the model reader takes back.
    const std::string before = m_log.Text();
    RunOperation(Main(), "Dump All");
    const std::string dump = m_log.Text().substr(before.size());
    EXPECT_NE(dump.find("Values = " + text + ";"), std::string::npos) << dump;

    // The values file holds the same text and reads back to the same bits.
    m_app->CloseModel(nullptr);
    // The values file writes the full path from Main, whereas the dump above gives just the name
    // of the value.
    EXPECT_NE(Read("model.kivset").find("Main.Study.Values = " + text + ";\n"), std::string::npos)
        << Read("model.kivset");
    ASSERT_FALSE(Load(Path("arm.kiv")));
    EXPECT_TRUE(Main().LoadValuesFile(""));
    expectNumbers("Study.Values");

    // So does a model that holds the dumped text.
    const std::optional<AUsrIO::AStdUsrMsg> raised =
        Load(Write("dumped.kiv", ProjectModel("Values = " + text + ";")));
    // Load returns a message when it fails and an empty optional when it succeeds.
    ASSERT_FALSE(raised) << raised->ToString();
    expectNumbers("Study.Values");
}

TEST_F(LoadTest, NumbersTooSmallForARealAreOutOfRangeLikeTooLargeOnes) {
    // The largest double is about 1.8e308 and the smallest subnormal about 4.9e-324. The third
    // number looks closer to the range than it is: 1e-10 times 1e-399 is 1e-409.
    for (const char* number : {"1e400", "1e-400", "0.0000000001e-399"}) {
        SCOPED_TRACE(number);
        const std::string file =
            Write("range.kiv", std::string("Main = {\n  KivVar a = ") + number + ";\n};\n");
        const std::optional<AUsrIO::AStdUsrMsg> raised = Load(file);
        ASSERT_TRUE(raised);
        EXPECT_EQ(raised->GetId(), "SCN4") << raised->ToString();
        // The number stands on the second line of the written file, and the message has to point
        // there.
        EXPECT_NE(raised->ToString().find(file + "(2)"), std::string::npos) << raised->ToString();
    }
    // Zero written with any exponent, and the smallest subnormal, are in range.
    ASSERT_FALSE(
        Load(Write("zero.kiv", "Main = { KivVar a = 0e-400; KivVar b = 4.9406564584124654e-324; };\n")));
    // Zero times any power of ten is exactly zero, so a result of 0 must not by itself be taken
    // for an underflow.
    EXPECT_EQ(ValueText("a"), "0");
    EXPECT_EQ(ValueText("b"), "5e-324");

    Write("arm.kiv", ProjectModel());
    ASSERT_FALSE(Load(Path("arm.kiv")));
    for (const char* number : {"1e400", "1e-400"}) {
        SCOPED_TRACE(number);
        const std::string before = m_log.Text();
        // The values reader gives the same error as the model reader, here for a number inside a
        // list.
        EXPECT_FALSE(Main().LoadValuesFile(
            Write("range.kivset", std::string("Main.Study.Values = {1, ") + number + "};\n")));
        const std::string log = m_log.Text().substr(before.size());
        EXPECT_NE(log.find("ERROR(SCN4)"), std::string::npos) << log;
    }
}

TEST_F(LoadTest, WithoutAProjectThereIsNoValuesFile) {
    // This model has no project object, so neither an empty file name nor closing the model has a
    // values file to fall back on.
    Write("plain.kiv", "Main = { TestStudy Study = { nStep = 1; }; };");
    ASSERT_FALSE(Load(Path("plain.kiv")));
    EXPECT_EQ(Main().GetActiveProject(), nullptr);
    EXPECT_FALSE(Main().LoadValuesFile(""));
    RunOperation(Main(), "Load Values"); // no file, nobody to ask and no project
    EXPECT_EQ(m_log.Count("...'Loading values' canceled"), 1);
    // A modified value is needed here, since closing an unchanged model would not show that the
    // missing project is what prevents the saving.
    SetValue("Study.nStep", "2");
    m_app->CloseModel(nullptr); // nothing to write to
    EXPECT_EQ(m_log.Count("Saving modified values to"), 0);
}

TEST_F(LoadTest, SendToCopiesTheModelsFilesKeepingTheirLayout) {
    Write("m/main.kiv", "Main = {\n#include \"parts/study.kiv\"\n  KivVar a = 1;\n};\n");
    // The path is relative to the included file's own folder, parts, and so leads to m/data/x.txt.
    Write("m/parts/study.kiv", "TestStudy Study = { Data = \"../data/x.txt\"; };\n");
    Write("m/data/x.txt", "x");
    ASSERT_FALSE(Load(Path("m/main.kiv")));
    std::vector<SendToFile> files;
    ASSERT_TRUE(Main().CollectSendToFiles(files));
    std::vector<std::string> layout;
    // The components are joined with slashes to give a layout that can be compared as plain text.
    for (const SendToFile& file : files) {
        std::string path;
        for (const std::string& component : file.components)
            path += (path.empty() ? "" : "/") + component;
        layout.push_back(path);
    }
    // Places are relative to the folder that the files share, here m, and the order is the main
    // file, the included file and then the value's file.
    EXPECT_EQ(layout, (std::vector<std::string>{"main.kiv", "parts/study.kiv", "data/x.txt"}));

    RunOperation(Main(), "Send to", ("-s \"" + Path("copy") + "\"").c_str());
    EXPECT_EQ(Read("copy/main.kiv"), Read("m/main.kiv"));
    EXPECT_EQ(Read("copy/parts/study.kiv"), Read("m/parts/study.kiv"));
    EXPECT_EQ(Read("copy/data/x.txt"), "x");
    EXPECT_EQ(m_log.Count(" - finished"), 3);
    EXPECT_EQ(m_log.Count("The main file of the copy is"), 1);
    // The copy loads as the original does.
    ASSERT_FALSE(Load(Path("copy/main.kiv")));
    // Data resolves inside the copy, not back to the original, because the relative positions of
    // the files were kept.
    EXPECT_EQ(static_cast<KivFileVar*>(Main().FindByPath("Study.Data"))->GetFileName().GetView(),
              Path("copy/data/x.txt"));

    // A file that cannot be copied is reported; the others are copied still.
    std::filesystem::remove(m_folder / "copy" / "data" / "x.txt");
    // The loaded model is now the one in copy, whose x.txt has just been removed. One of its three
    // files therefore fails, while main.kiv still arrives.
    RunOperation(Main(), "Send to", ("-s \"" + Path("again") + "\"").c_str());
    EXPECT_EQ(m_log.Count(" - failed ("), 1);
    EXPECT_EQ(Read("again/main.kiv"), Read("m/main.kiv"));
    RunOperation(Main(), "Send to"); // no folder and nobody to ask
    EXPECT_EQ(m_log.Count("...'Send to' canceled"), 1);
}

TEST_F(LoadTest, SendToNeverWritesOutsideTheDestination) {
    Write("m/main.kiv", "Main = { KivVar a = 1; };\n");
    Write("m/x.txt", "x");
    ASSERT_FALSE(Load(Path("m/main.kiv")));
    const std::string source = Path("m/x.txt");
    // The first four places are refused: one climbs out, one has a "." component, one an empty
    // component and one no components at all. The last is valid and shows that a refusal does not
    // stop the files after it.
    std::vector<SendToFile> files = {
        {source, "x.txt", SendToFile::ValueFile, {"..", "escaped.txt"}},
        {source, "x.txt", SendToFile::ValueFile, {"sub", ".", "dot.txt"}},
        {source, "x.txt", SendToFile::ValueFile, {"sub", "", "empty.txt"}},
        {source, "x.txt", SendToFile::ValueFile, {}},
        {source, "x.txt", SendToFile::ValueFile, {"sub", "kept.txt"}},
    };
    // The result is the number of files copied.
    EXPECT_EQ(Main().CopySendToFiles(files, Path("dest")), 1);
    EXPECT_EQ(Read("dest/sub/kept.txt"), "x");
    EXPECT_FALSE(std::filesystem::exists(m_folder / "escaped.txt"));
    EXPECT_FALSE(std::filesystem::exists(m_folder / "dest" / "sub" / "dot.txt"));
    EXPECT_EQ(m_log.Count("The file lies outside the folder of the model copy."), 4);

    // Collected names are normalised first, so no component climbs out of the common folder.
    Write("m/sub/y.txt", "y");
    Write("m/main.kiv", "Main = { TestStudy Study = { Data = \"sub/../sub/./y.txt\"; }; };\n");
    ASSERT_FALSE(Load(Path("m/main.kiv")));
    // Emptied so that the loop below sees just collected entries and not the bad places listed
    // above.
    files.clear();
    ASSERT_TRUE(Main().CollectSendToFiles(files));
    for (const SendToFile& file : files)
        for (const std::string& component : file.components)
            EXPECT_TRUE(component != ".." && component != "." && !component.empty()) << file.sourcePath;
    // Without this check the loop above would also pass on a list that lacks the file. The path
    // sub/../sub/./y.txt has to come out as m/sub/y.txt.
    EXPECT_TRUE(std::any_of(files.begin(), files.end(),
                            [&](const SendToFile& f) { return f.sourcePath == Path("m/sub/y.txt"); }));
}

// Links already standing in the destination. A folder link is followed only when its real folder
// lies inside the destination; one that leads outside (or nowhere) refuses the files below it. A
// file link, wherever it points, is replaced by the copied file and never written through. The
// destination folder itself may be a link: the user chose it.
TEST_F(LoadTest, SendToNeverWritesThroughALinkStandingInTheDestination) {
    namespace fs = std::filesystem;
    Write("m/main.kiv", "Main = { KivVar a = 1; };\n");
    Write("m/x.txt", "model x");
    ASSERT_FALSE(Load(Path("m/main.kiv")));
    struct Link {
        std::string at;     // below the test folder
        std::string to;     // as the link holds it, relative to its own folder
        bool folder = true; // a folder link, else a file link
    };
    // An empty landsAt marks a refusal and sets the other expectations: no file copied, one more
    // error and the logged text found twice instead of once.
    struct Case {
        const char* label;
        std::vector<std::string> folders;                        // made first
        std::vector<std::pair<std::string, std::string>> before; // files written first
        std::vector<Link> links;
        std::string destination;
        std::vector<std::string> components;
        std::string landsAt;                                    // the copy; empty when refused
        std::vector<std::pair<std::string, std::string>> after; // contents kept; "" for "never made"
        std::string logged;
    };
    // The cases share one test folder and nothing is removed between them, so each uses names with
    // its own number. The last one takes m itself, where source and destination are the same file.
    const std::vector<Case> cases = {
        {"a folder link that leads outside",
         {"out1"},
         {},
         {{"d1/m", "../out1"}},
         "d1",
         {"m", "x.txt"},
         "",
         {{"out1/x.txt", ""}},
         "'Send to' does not write through the link 'm' in the destination folder '" + Path("d1") +
             "', which leads to '" + Path("out1") + "' outside it"},
        {"a file link that leads outside",
         {},
         {{"out2/v.txt", "outside"}},
         {{"d2/outside.txt", "../out2/v.txt", false}},
         "d2",
         {"outside.txt"},
         "d2/outside.txt",
         {{"out2/v.txt", "outside"}},
         " - finished (the link there was replaced by the file)"},
        {"a folder link inside the destination",
         {"d3/inner"},
         {},
         {{"d3/m", "inner"}},
         "d3",
         {"m", "x.txt"},
         "d3/inner/x.txt",
         {},
         ""},
        {"a file link inside the destination",
         {},
         {{"d4/kept.txt", "kept"}},
         {{"d4/y.txt", "kept.txt", false}},
         "d4",
         {"y.txt"},
         "d4/y.txt",
         {{"d4/kept.txt", "kept"}},
         ""},
        {"a folder link inside that holds a link leading outside",
         {"d5/inner", "out5"},
         {},
         {{"d5/m", "inner"}, {"d5/inner/deep", "../../out5"}},
         "d5",
         {"m", "deep", "x.txt"},
         "",
         {{"out5/x.txt", ""}},
         "'Send to' does not write through the link 'm/deep' in the destination folder '" + Path("d5") + "'"},
        {"a folder link that leads nowhere",
         {},
         {},
         {{"d6/m", "../nowhere6"}},
         "d6",
         {"m", "x.txt"},
         "",
         {{"nowhere6", ""}},
         "'Send to' does not follow the link 'm' in the destination folder '" + Path("d6") + "'"},
        {"a destination that is itself a link",
         {"real7"},
         {},
         {{"d7", "real7"}},
         "d7",
         {"sub", "x.txt"},
         "real7/sub/x.txt",
         {},
         ""},
        {"the model's own folder as destination",
         {},
         {},
         {},
         "m",
         {"x.txt"},
         "",
         {{"m/x.txt", "model x"}},
         "The destination file is the file itself"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.label);
        // Folders and files come before the links, because a link may stand inside a folder made
        // here: d5/inner has to be a real folder before d5/inner/deep is placed in it.
        for (const std::string& folder : c.folders)
            fs::create_directories(m_folder / folder);
        for (const auto& [name, text] : c.before)
            Write(name, text);
        for (const Link& link : c.links) {
            fs::create_directories((m_folder / link.at).parent_path());
            // Windows distinguishes links to folders from links to files, so the kind has to be
            // given when the link is made. A link's target need not exist, as the case that leads
            // nowhere uses.
            if (link.folder)
                fs::create_directory_symlink(link.to, m_folder / link.at);
            else
                fs::create_symlink(link.to, m_folder / link.at);
        }
        const int errorsBefore = m_log.Count("Problem with file");
        std::vector<SendToFile> files = {{Path("m/x.txt"), "x.txt", SendToFile::ValueFile, c.components}};
        EXPECT_EQ(Main().CopySendToFiles(files, Path(c.destination)), c.landsAt.empty() ? 0 : 1);
        EXPECT_EQ(m_log.Count("Problem with file"), errorsBefore + (c.landsAt.empty() ? 1 : 0))
            << m_log.Text();
        if (!c.landsAt.empty()) {
            // The last component must now be a real file. For d2/outside.txt this shows that the
            // link was replaced and the copy was not written through it.
            EXPECT_FALSE(fs::is_symlink(m_folder / c.landsAt));
            EXPECT_EQ(Read(c.landsAt), "model x");
        }
        for (const auto& [name, text] : c.after) {
            if (text.empty()) {
                // The status is taken without following links, so a dangling link at this place
                // would also count as present.
                EXPECT_FALSE(fs::exists(fs::symlink_status(m_folder / name))) << name;
            } else {
                EXPECT_EQ(Read(name), text) << name;
            }
        }
        // In the copy's log line and, for a refusal, in the error message too.
        if (!c.logged.empty()) {
            // The count runs over the whole log, so a case's text must not have been logged by an
            // earlier case. The texts that name a folder are kept apart by its number.
            EXPECT_EQ(m_log.Count(c.logged), c.landsAt.empty() ? 2 : 1) << m_log.Text();
        }
    }
}

// A name whose character references spell a folder climb is refused as the plain one is.
TEST_F(LoadTest, SendToRefusesAPlaceThatClimbsOutThroughCharacterReferences) {
    Write("m/main.kiv", "Main = { KivVar a = 1; };\n");
    Write("m/x.txt", "x");
    ASSERT_FALSE(Load(Path("m/main.kiv")));
    // The references stand for a dot (46) and a slash (47). Decoded, the first place begins with
    // "..", and the second is a/../.., which goes into a and then two levels up, to the folder
    // above dest.
    std::vector<SendToFile> files = {
        {Path("m/x.txt"), "x.txt", SendToFile::ValueFile, {"&#46;&#46;", "up.txt"}},
        {Path("m/x.txt"), "x.txt", SendToFile::ValueFile, {"a&#47;..&#47;..", "slash.txt"}},
    };
    EXPECT_EQ(Main().CopySendToFiles(files, Path("dest")), 0);
    // Both files would land beside dest if the references were decoded after the check on the
    // components.
    EXPECT_FALSE(std::filesystem::exists(m_folder / "up.txt"));
    EXPECT_FALSE(std::filesystem::exists(m_folder / "slash.txt"));
    EXPECT_EQ(m_log.Count("The file lies outside the folder of the model copy."), 2);
}
