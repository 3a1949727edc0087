// The model root's class operations and its modified-values files.

#include "LoadTestSupport.h"

#include "Kivlang/AClassOperations.h"
#include "Kivlang/IADataList.h"
#include "Kivlang/SendToFile.h"

#include <algorithm>

using namespace loadtest;

namespace {

// Runs a class operation of the model root with an argument text as a macro gives it.
void RunOperation(KivMainFolder& main, const char* name, const char* arguments = "") {
    const ACollectedStr& op = ACollectedStr::Collect(name);
    const ClassOperationEntry* entry = main.FindClassOperation(op);
    ASSERT_NE(entry, nullptr) << name;
    const IADataList list = KivObject::ParseOperationArguments(entry->GetArguments(), arguments, nullptr);
    EXPECT_EQ(main.RunClassOperation(op, &list, nullptr), 1) << name;
}

const std::string kLabel = "say \"hi\"\tthen\nnext &# M\xc3\xbcller";

std::string ModelWithDependent() {
    return ProjectModel() + "Main = { KivVar twice = Study.nStep * 2; };\n";
}

} // namespace

TEST_F(LoadTest, TheModelRootOffersItsOperationsAfterTheFoldersOnes) {
    std::vector<std::string> names;
    AClassOperations* table = Main().GetClassOperations();
    for (int i = 0; i < table->GetCount(); ++i)
        names.emplace_back(table->GetAt(i)->name->GetView());
    EXPECT_EQ(names, (std::vector<std::string>{"Object Description", "Dump", "Dump All", "Save Values",
                                               "Send to", "Load Values", "Reset Values", "Update Values"}));
}

TEST_F(LoadTest, ModifiedValuesRoundTripThroughTheValuesFile) {
    Write("arm.kiv", ModelWithDependent());
    Write("data/b.txt", "b");
    ASSERT_FALSE(Load(Path("arm.kiv")));
    EXPECT_EQ(ValueText("twice"), "20");
    SetValue("Study.nStep", "100");
    SetValue("Study.Label", kLabel);
    SetValue("Study.Data", "data/b.txt");
    const std::string data = ValueText("Study.Data");
    m_app->CloseModel(nullptr);

    ASSERT_FALSE(Load(Path("arm.kiv"))); // nobody is asked: the model's own values
    EXPECT_EQ(ValueText("Study.nStep"), "10");
    EXPECT_EQ(ValueText("Study.Label"), "\"first\"");

    EXPECT_TRUE(Main().LoadValuesFile("")); // the active project's file
    EXPECT_EQ(ValueText("Study.nStep"), "100");
    EXPECT_EQ(ValueText("Study.Label"), QuoteStringLiteral(kLabel));
    EXPECT_EQ(ValueText("Study.Data"), data);
    EXPECT_EQ(static_cast<KivFileVar*>(Main().FindByPath("Study.Data"))->GetFileName().GetView(),
              Path("data/b.txt"));
    EXPECT_EQ(ValueText("twice"), "20"); // until the values depending on them are updated
    RunOperation(Main(), "Update Values");
    EXPECT_EQ(ValueText("twice"), "200");
    EXPECT_EQ(m_log.Count("SYSTEM INFO  Updating expressions..."), 1);
    EXPECT_EQ(m_log.Count("SYSTEM INFO  ...Finished updating expressions"), 1);
    EXPECT_LT(m_log.Text().find("Updating expressions"), m_log.Text().find("Finished updating expressions"));
    EXPECT_EQ(m_log.Count("Loading and overriding values from : '" + Path("model.kivset") + "' ..."), 1);
    EXPECT_EQ(m_log.Count("...Values updated"), 1);

    RunOperation(Main(), "Reset Values"); // an unattended run: reset without a question
    RunOperation(Main(), "Update Values");
    EXPECT_EQ(ValueText("Study.nStep"), "10");
    EXPECT_EQ(ValueText("Study.Label"), "\"first\"");
    EXPECT_EQ(ValueText("twice"), "20");
}

TEST_F(LoadTest, LoadValuesReadsTheNamedFileOrReportsWhyNot) {
    Write("arm.kiv", ProjectModel());
    Write("other.kivset", "Main.Study.nStep = 3;\n");
    Write("bad.kivset", "Main.Study.nStep = 4;\nMain.Study.Label = = 5;\n");
    Write("refused.kivset", "Main.Study.nStep = 6;\nMain.Project.ValuesFile = \"x.kivset\";\n");
    ASSERT_FALSE(Load(Path("arm.kiv")));
    RunOperation(Main(), "Load Values", ("-f \"" + Path("other.kivset") + "\"").c_str());
    EXPECT_EQ(ValueText("Study.nStep"), "3");

    // A file that does not read changes nothing; the error is logged.
    EXPECT_FALSE(Main().LoadValuesFile(Path("bad.kivset")));
    EXPECT_EQ(ValueText("Study.nStep"), "3");
    EXPECT_EQ(m_log.Count("ERROR(PRS"), 1);
    // A value that may not be set ends the override; the values set before it stay set.
    EXPECT_FALSE(Main().LoadValuesFile(Path("refused.kivset")));
    EXPECT_EQ(ValueText("Study.nStep"), "6");
    EXPECT_EQ(m_log.Count("'Set Value' operation on this value-object is not allowed"), 1);
    EXPECT_FALSE(Main().LoadValuesFile(Path("missing.kivset")));
    EXPECT_EQ(m_log.Count("Cannot open file  :"), 1);

    RunOperation(Main(), "Load Values"); // no file and nobody to ask
    EXPECT_EQ(m_log.Count("...'Loading values' canceled"), 1);

    // Values kept in a part of an XML document.
    Write("project.xml", "<project><values><![CDATA[Main.Study.nStep = 42;]]></values></project>");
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
        const std::string before = m_log.Text();
        EXPECT_FALSE(Main().LoadValuesFile(file));
        EXPECT_EQ(ValueText("Study.nStep"), "10");
        const std::string log = m_log.Text().substr(before.size());
        EXPECT_NE(log.find("ERROR(SCN6)"), std::string::npos) << log;
        // The file and line (as the log shows them, with or without markup), then the character.
        const std::string expected = c.expected;
        EXPECT_NE(log.find("control.kivset" + expected.substr(0, 3)), std::string::npos) << log;
        EXPECT_NE(log.find(expected.substr(3)), std::string::npos) << log;
    }
}

TEST_F(LoadTest, AByteOrderMarkBeforeAValuesFileIsSkipped) {
    Write("arm.kiv", ProjectModel());
    ASSERT_FALSE(Load(Path("arm.kiv")));
    EXPECT_TRUE(Main().LoadValuesFile(Write("bom.kivset", "\xEF\xBB\xBFMain.Study.nStep = 5;\n")));
    EXPECT_EQ(ValueText("Study.nStep"), "5");
}

TEST_F(LoadTest, WithoutAProjectThereIsNoValuesFile) {
    Write("plain.kiv", "Main = { TestStudy Study = { nStep = 1; }; };");
    ASSERT_FALSE(Load(Path("plain.kiv")));
    EXPECT_EQ(Main().GetActiveProject(), nullptr);
    EXPECT_FALSE(Main().LoadValuesFile(""));
    SetValue("Study.nStep", "2");
    m_app->CloseModel(nullptr); // nothing to write to
    EXPECT_EQ(m_log.Count("Saving modified values to"), 0);
}

TEST_F(LoadTest, SendToCopiesTheModelsFilesKeepingTheirLayout) {
    Write("m/main.kiv", "Main = {\n#include \"parts/study.kiv\"\n  KivVar a = 1;\n};\n");
    Write("m/parts/study.kiv", "TestStudy Study = { Data = \"../data/x.txt\"; };\n");
    Write("m/data/x.txt", "x");
    ASSERT_FALSE(Load(Path("m/main.kiv")));
    std::vector<SendToFile> files;
    ASSERT_TRUE(Main().CollectSendToFiles(files));
    std::vector<std::string> layout;
    for (const SendToFile& file : files) {
        std::string path;
        for (const std::string& component : file.components)
            path += (path.empty() ? "" : "/") + component;
        layout.push_back(path);
    }
    EXPECT_EQ(layout, (std::vector<std::string>{"main.kiv", "parts/study.kiv", "data/x.txt"}));

    RunOperation(Main(), "Send to", ("-s \"" + Path("copy") + "\"").c_str());
    EXPECT_EQ(Read("copy/main.kiv"), Read("m/main.kiv"));
    EXPECT_EQ(Read("copy/parts/study.kiv"), Read("m/parts/study.kiv"));
    EXPECT_EQ(Read("copy/data/x.txt"), "x");
    EXPECT_EQ(m_log.Count(" - finished"), 3);
    EXPECT_EQ(m_log.Count("The main file of the copy is"), 1);
    // The copy loads as the original does.
    ASSERT_FALSE(Load(Path("copy/main.kiv")));
    EXPECT_EQ(static_cast<KivFileVar*>(Main().FindByPath("Study.Data"))->GetFileName().GetView(),
              Path("copy/data/x.txt"));

    // A file that cannot be copied is reported; the others are copied still.
    std::filesystem::remove(m_folder / "copy" / "data" / "x.txt");
    RunOperation(Main(), "Send to", ("-s \"" + Path("again") + "\"").c_str());
    EXPECT_EQ(m_log.Count(" - failed ("), 1);
    EXPECT_EQ(Read("again/main.kiv"), Read("m/main.kiv"));
    RunOperation(Main(), "Send to"); // no folder and nobody to ask
    EXPECT_EQ(m_log.Count("...'Send to' canceled"), 1);
}
