/*
 * Tests the text a folder produces, from the braces around its members to whole dumps and files of
 * modified values. The first tests call WriteBody through a small helper and compare strings under
 * different ModelTextOptions. The fixture tests build a tree in code, run class operations by name
 * on its objects, then compare the log records or the written file. Where an operation would ask
 * the user, a ScriptedEngine in scope supplies the answers and records the questions, so its
 * lifetime decides whether there is anyone to ask.
 */
#include "Kivlang/KivFolder.h"

#include "ClassOpsTestSupport.h"
#include "Kivlang/AClassOperations.h"
#include "Kivlang/IADataList.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivString.h"
#include "Kivlang/ModelTextOptions.h"
#include "ObjectTreeTestSupport.h"
#include "core/tests/LogTestSupport.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

using namespace objtreetest;
using classopstest::ScriptedEngine;
using classopstest::TextValue;

namespace {

// Level is the depth the folder itself stands at: 0 puts the braces at the margin and the members
// two spaces in, 1 moves both two spaces further.
std::string Body(const KivFolder& folder, int level, const ModelTextOptions& options) {
    std::ostringstream out;
    folder.WriteBody(out, level, options, true);
    return out.str();
}

// Drops channel and level so that a whole run of records can be compared with one list of strings;
// tests that care about those two fields check them on the records.
std::vector<std::string> RecordTexts(const std::vector<LogRecord>& records) {
    std::vector<std::string> texts;
    for (const LogRecord& record : records)
        texts.push_back(record.text);
    return texts;
}

// Builds the arguments by parsing option text against the operation's own declaration, as a typed
// command would be. The path is put in quotes so that a space in it does not end the option.
IADataList SaveValuesArguments(const std::string& path) {
    // The folder is a temporary that is gone after this statement while the entry is used in the
    // next one, so this relies on the entry outliving the object it was looked up on.
    const ClassOperationEntry* entry = KivFolder(nullptr, Name("Any"), DeclaredSpec())
                                           .FindClassOperation(ACollectedStr::Collect("Save Values"));
    return KivObject::ParseOperationArguments(entry->GetArguments(), ("--file=\"" + path + "\"").c_str(),
                                              nullptr);
}

const ACollectedStr& OperationName(const char* name) {
    return ACollectedStr::Collect(name);
}

} // namespace

TEST(KivFolderText, MembersSortedByNameKeepTheirOrderAmongEqualNames) {
    // The folder has no owner and lives on the stack. Its members join it through the owner
    // argument of their constructors, and no test deletes them.
    KivFolder folder(nullptr, Name("F"), DeclaredSpec());
    new TextValue(&folder, "B", "1");
    new TextValue(&folder, "A", "first");
    new TextValue(&folder, "a", "3"); // bytes: upper case first
    new TextValue(&folder, "A2", "4");
    new TextValue(&folder, "A", "second");
    std::vector<KivObject*> sorted;
    folder.SortedMembers(sorted);
    ModelTextOptions options;
    options.sorted = 1;
    // Without expandFolders a folder at level 1 shrinks to this short form, whatever the sort
    // option says.
    EXPECT_EQ(Body(folder, 1, options), "{...}"); // not expanded below indentation 0
    // Bytes decide the order: 'B' (66) comes before 'a' (97), and "A" before "A2" because a prefix
    // sorts first. The two members named A compare equal and must stay in creation order, which an
    // unstable sort would not guarantee.
    EXPECT_EQ(Body(folder, 0, options), "\n{\n  A = first;\n  A = second;\n  A2 = 4;\n  B = 1;\n  a = 3;\n}");
    options.sorted = 0;
    options.expandFolders = 1;
    // With sorting off the members come out in creation order, so the two named A are apart again.
    // Expanded at level 1, the braces stand two spaces in and the members four.
    EXPECT_EQ(Body(folder, 1, options),
              "\n  {\n    B = 1;\n    A = first;\n    a = 3;\n    A2 = 4;\n    A = second;\n  }");
}

// Each skip flag leaves out one kind of member: skipDenied goes by the InitDemand, the other two
// by the AccessLevel. The folder has one member of each kind and a plain one that must survive all
// three flags.
TEST(KivFolderText, MembersLeftOutByDemandAndAccess) {
    KivFolder folder(nullptr, Name("F"), DeclaredSpec());
    new TextValue(&folder, "plain", "1");
    new TextValue(&folder, "denied", "2", InitDemand::Denied);
    new TextValue(&folder, "old", "3", InitDemand::Optional, AccessLevel::Deprecated);
    new TextValue(&folder, "sys", "4", InitDemand::Optional, AccessLevel::System);
    struct Case {
        int skipDenied, skipDeprecated, skipSystem;
        std::string expected;
    };
    // No flag, each flag alone, then all three together, so a flag that also dropped a neighbour's
    // member would show up.
    const Case cases[] = {
        {0, 0, 0, "plain,denied,old,sys"}, {1, 0, 0, "plain,old,sys"}, {0, 1, 0, "plain,denied,sys"},
        {0, 0, 1, "plain,denied,old"},     {1, 1, 1, "plain"},
    };
    for (const Case& c : cases) {
        // Fresh options for each case, so that no flag carries over from the one before.
        ModelTextOptions options;
        options.skipDenied = c.skipDenied;
        options.skipDeprecated = c.skipDeprecated;
        options.skipSystem = c.skipSystem;
        std::string names;
        std::istringstream lines(Body(folder, 0, options));
        for (std::string line; std::getline(lines, line);) {
            // The empty first line and the two brace lines hold no " = " and carry no member.
            if (line.find(" = ") == std::string::npos)
                continue;
            // Members at level 0 are indented by two, so the name starts at index 2. For "  old =
            // 3;" the " = " is found at 5, and substr(2, 3) gives "old".
            names += (names.empty() ? "" : ",") + line.substr(2, line.find(" = ") - 2);
        }
        EXPECT_EQ(names, c.expected);
    }
}

TEST(KivFolderText, PlaceholdersForExpectedMembers) {
    KivFolder folder(nullptr, Name("F"), DeclaredSpec());
    // The two numbers after the class are the least and the greatest count. With 1 and 3, three
    // numbered placeholders are written, the first as live text and the other two commented out,
    // since one object is enough.
    folder.GetExpectedMembers().Expect(TestSeg::GetRuntimeClass(), 1, 3, 0);
    // A greatest count of 0 means no upper limit. With a least count of 0 as well, a single
    // commented-out placeholder is written, with a note that any number may be made.
    folder.GetExpectedMembers().Expect(TestFrame::GetRuntimeClass(), 0, 0, 0);
    // Least and greatest are both 2, so both placeholders are live text and none is commented out.
    folder.GetExpectedMembers().Expect(TestSubSeg::GetRuntimeClass(), 2, 2, 0);
    ModelTextOptions options;
    options.memberTemplates = 1;
    // Needed because the body is written at level 1, where it would otherwise shrink to "{...}"
    // and show no placeholders.
    options.expandFolders = 1;
    // The tail shared by the numbered placeholders. It starts with the ">" that closes "<Insert
    // name0", so the index can be written just before it.
    const std::string reference = "> = <Insert object reference (or full object definition)>;\n";
    EXPECT_EQ(Body(folder, 1, options),
              "\n  {\n"
              "    TestSeg &<Insert name0" +
                  reference + "    //TestSeg &<Insert name1" + reference + "    //TestSeg &<Insert name2" +
                  reference +
                  "    //TestFrame &<Insert name0> = <Insert object reference (or full object definition)>; "
                  "You can make any number of these objects!\n"
                  "    TestSubSeg &<Insert name0" +
                  reference + "    TestSubSeg &<Insert name1" + reference + "  }");
}

class KivFolderDumpTest : public logtest::GlobalLoggerTest {
protected:
    // Main { Model { Seg1 { r = 0.5 }, Mass = 2 }, &R = Model.Seg1 }
    void BuildModel() {
        // The order of creation below is the order in which the dumps list the members, so moving
        // a line here changes the expected texts.
        main = MakeRoot("Main");
        model = MakeFolder(main.get(), "Model");
        seg1 = MakeFolder(model, "Seg1");
        r = new TextValue(seg1, "r", "0.5");
        mass = new TextValue(model, "Mass", "2");
        // Made last because it needs the finished seg1 as its target. It stands in Main but points
        // into Model.
        reference = MakeReference(main.get(), "R", seg1);
    }
    // A root with `count` - 1 values, `count` objects in all.
    void BuildWide(int count) {
        main = MakeRoot("Wide");
        // Starts at 1 because the root counts as an object too: 650 gives v1 to v649, and v649 is
        // the last one dumped.
        for (int i = 1; i < count; ++i)
            new TextValue(main.get(), ("v" + std::to_string(i)).c_str(), std::to_string(i));
    }

    // Owns the whole tree. The raw pointers below look into it and are valid as long as it is;
    // BuildModel sets them, and trees built in another way leave them null.
    std::unique_ptr<KivFolder> main;
    KivFolder* model = nullptr;
    KivFolder* seg1 = nullptr;
    KivObject* r = nullptr;
    KivObject* mass = nullptr;
    KivObject* reference = nullptr;
};

// "Dump All" puts a whole subtree into one record, and "Dump" on a value or a reference also makes
// one, so four runs must give exactly four records.
TEST_F(KivFolderDumpTest, DumpsOfATreeBuiltInCode) {
    BuildModel();
    EXPECT_EQ(main->RunClassOperation(OperationName("Dump All"), nullptr, nullptr), 1);
    EXPECT_EQ(mass->RunClassOperation(OperationName("Dump"), nullptr, nullptr), 1);
    EXPECT_EQ(reference->RunClassOperation(OperationName("Dump"), nullptr, nullptr), 1);
    EXPECT_EQ(seg1->RunClassOperation(OperationName("Dump All"), nullptr, nullptr), 1);
    const std::vector<LogRecord> records = Pending();
    ASSERT_EQ(records.size(), 4u);
    for (const LogRecord& record : records) {
        EXPECT_EQ(record.channel, "KIVLANG");
        EXPECT_EQ(record.level, LogInfo);
    }
    // The object a dump starts from is written with its full path, the members below it by name
    // alone. A nested member stands four spaces further in than its folder, and the folder's
    // braces two. The reference is written as the path of its target, without the target's
    // contents.
    EXPECT_EQ(RecordTexts(records), (std::vector<std::string>{
                                        "Main = \n"
                                        "  {\n"
                                        "    Model = \n"
                                        "      {\n"
                                        "        Seg1 = \n"
                                        "          {\n"
                                        "            r = 0.5;\n"
                                        "          };\n"
                                        "        Mass = 2;\n"
                                        "      };\n"
                                        "    R = Main.Model.Seg1;\n"
                                        "  };\n",
                                        "Main.Model.Mass = 2;\n",
                                        "Main.R = Main.Model.Seg1;\n",
                                        "Main.Model.Seg1 = \n  {\n    r = 0.5;\n  };\n",
                                    }));
}

// Unlike "Dump All", "Dump" on a folder walks the tree and logs every object separately with its
// full path, showing folders as "{...}". The walk goes down before it goes on, so Seg1 and r come
// before Mass. It does not follow R, so Seg1 is logged once. The first record alone starts with a
// line break.
TEST_F(KivFolderDumpTest, TheFolderDumpWritesOneRecordPerObject) {
    BuildModel();
    EXPECT_EQ(main->RunClassOperation(OperationName("Dump"), nullptr, nullptr), 1);
    EXPECT_EQ(RecordTexts(Pending()), (std::vector<std::string>{
                                          "\nMain = {...};\n",
                                          "Main.Model = {...};\n",
                                          "Main.Model.Seg1 = {...};\n",
                                          "Main.Model.Seg1.r = 0.5;\n",
                                          "Main.Model.Mass = 2;\n",
                                          "Main.R = Main.Model.Seg1;\n",
                                      }));
}

// After a full batch the dump asks whether to go on. The batch is 300 objects unless -l sets
// another size: 650 objects bring questions after 300 and 600, and with -l 100 after 100, 200 and
// so on to 600, which makes six. The rest of 50 brings no further question.
TEST_F(KivFolderDumpTest, LongDumpsAskAfterEveryBatch) {
    BuildWide(650);
    struct Case {
        const char* name;
        std::vector<int> answers; // 0 show more, 1 cancel, 2 show all
        bool nonInteractive;
        const char* arguments;
        std::size_t questions;
        std::size_t records;
        bool cancelled;
    };
    // An empty answer list with an interactive engine counts as a cancel after the first batch. A
    // non-interactive engine is not asked at all, and the dump runs to its end.
    const Case cases[] = {
        {"show more twice", {0, 0}, false, "", 2, 650, false},
        {"show all", {2}, false, "", 1, 650, false},
        {"cancel", {1}, false, "", 1, 300, true},
        {"no answer", {}, false, "", 1, 300, true},
        {"non-interactive", {}, true, "", 0, 650, false},
        {"smaller batches", {0, 0, 0, 0, 0, 0}, false, "-l 100", 6, 650, false},
    };
    const ClassOperationEntry* dump = main->FindClassOperation(OperationName("Dump"));
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Starts each case with a new logger, so that the records counted below come from this
        // case alone.
        LogSystem::ResetInstanceForTests(logFolder);
        // Made anew for each case, so the list of questions starts empty and unused answers do not
        // reach the next case.
        ScriptedEngine engine(c.nonInteractive);
        engine.choiceAnswers.assign(c.answers.begin(), c.answers.end());
        const IADataList arguments =
            KivObject::ParseOperationArguments(dump->GetArguments(), c.arguments, nullptr);
        main->RunClassOperation(OperationName("Dump"), &arguments, nullptr);
        // Compares number and wording at once: the expected list holds the same question
        // c.questions times.
        EXPECT_EQ(engine.questions, std::vector<std::string>(c.questions, "Dump seems to be very long"));
        const std::vector<LogRecord> records = Pending();
        // A cancelled dump logs one record more than the objects it wrote, its closing notice: 300
        // + 1 = 301. The assertion also keeps back() from being called on an empty list.
        ASSERT_EQ(records.size(), c.records + (c.cancelled ? 1 : 0));
        EXPECT_EQ(records.back().text, c.cancelled ? "Dump classoperation canceled\n" : "Wide.v649 = 649;\n");
    }
}

// Values marked as set are written with their full path, and the members of a folder are taken
// from last to first: s, then B down to c1, then A. The unmarked a2 appears in no file.
TEST_F(KivFolderDumpTest, SaveValuesWritesTheSetValuesOfTheSubtree) {
    // Main { A { a1 (set), a2 }, B { b1 (set) }, s (set) }: written s, b1, a1.
    main = MakeRoot("Main");
    KivFolder* a = MakeFolder(main.get(), "A");
    static_cast<TextValue*>(new TextValue(a, "a1", "1"))->MarkSet(true);
    new TextValue(a, "a2", "2");
    KivFolder* b = MakeFolder(main.get(), "B");
    KivFolder* deep = MakeFolder(b, "C");
    static_cast<TextValue*>(new TextValue(deep, "c1", "{1, 2}"))->MarkSet(true);
    // The quotes belong to the value's text, which goes into the file as it stands.
    auto* s = new TextValue(main.get(), "s", "\"abc\"");
    s->MarkSet(true);
    // Neither directory exists yet; the operation has to create both before it can open the file.
    const std::filesystem::path folder = temp.Path() / "not" / "yet";
    struct Case {
        KivFolder* root;
        std::string expected;
    };
    const Case cases[] = {
        {main.get(), "Main.s = \"abc\";\nMain.B.C.c1 = {1, 2};\nMain.A.a1 = 1;\n"},
        {a, "Main.A.a1 = 1;\n"},
        {MakeFolder(main.get(), "Empty"), ""},
    };
    for (const Case& c : cases) {
        // Each root gets a file of its own, named after it, so no case reads what another has
        // written.
        const std::filesystem::path file = folder / (std::string(c.root->GetName().GetView()) + ".kivset");
        const IADataList arguments = SaveValuesArguments(file.string());
        EXPECT_EQ(c.root->RunClassOperation(OperationName("Save Values"), &arguments, nullptr), 1);
        ASSERT_TRUE(std::filesystem::exists(file)) << file;
        EXPECT_EQ(logtest::ReadFile(file), c.expected);
    }
    const std::vector<LogRecord> records = Pending();
    // One record for each save, even for the folder that has nothing to write.
    ASSERT_EQ(records.size(), 3u);
    EXPECT_EQ(records[0].channel, "SYSTEM");
    EXPECT_EQ(records[0].text, "Saving modified values to '" + (folder / "Main.kivset").string() + "'\n");
}

// Without arguments the operation asks the engine for a file. An empty answer and a missing engine
// both end in the same cancel notice.
TEST_F(KivFolderDumpTest, SaveValuesAsksForAFileAndReportsWhatFails) {
    main = MakeRoot("Main");
    static_cast<TextValue*>(new TextValue(main.get(), "x", "1"))->MarkSet(true);
    {
        // The block ends the engine's life before the third run, which must find nobody to ask.
        ScriptedEngine engine;
        engine.fileAnswer = (temp.Path() / "asked.kivset").string();
        main->RunClassOperation(OperationName("Save Values"), nullptr, nullptr);
        // Title, extension and file filters of the request, joined with bars. The filter text has
        // bars of its own, so the order of the parts matters.
        EXPECT_EQ(engine.fileRequests,
                  std::vector<std::string>{"Save Modified Values file|kivset|"
                                           "Kivlang (*.kivset)|*.kivset| All Files (*.*)|*.*|||save"});
        EXPECT_EQ(logtest::ReadFile(temp.Path() / "asked.kivset"), "Main.x = 1;\n");

        engine.fileAnswer.clear(); // the user cancels
        main->RunClassOperation(OperationName("Save Values"), nullptr, nullptr);
    }
    main->RunClassOperation(OperationName("Save Values"), nullptr, nullptr); // no one to ask
    // A directory cannot be opened as a file for writing, which makes this run fail without
    // touching any permissions.
    const IADataList aFolder = SaveValuesArguments(temp.Path().string());
    main->RunClassOperation(OperationName("Save Values"), &aFolder, nullptr);
    const std::vector<LogRecord> records = Pending();
    ASSERT_EQ(records.size(), 5u);
    EXPECT_EQ(records[1].text, "...'Saving values' canceled\n");
    EXPECT_EQ(records[1].channel, "SYSTEM");
    EXPECT_EQ(records[2].text, "...'Saving values' canceled\n");
    EXPECT_EQ(records[4].level, LogError);
    EXPECT_NE(records[4].text.find("File could not be opened for writing"), std::string::npos)
        << records[4].text;
}

// Uses the real integer, string and float classes in place of TextValue, so the texts also check
// how those classes format their values, such as the quotes around a string.
TEST_F(KivFolderDumpTest, RealValuesInDumpsAndModifiedValuesFiles) {
    // Main { Study { nStep = 10 (design variable), Label = "first" }, Mass = 2.5 }
    main = MakeRoot("Main");
    KivFolder* study = MakeFolder(main.get(), "Study");
    const MemberSpec design(InitDemand::Optional, EvalMoment::DesignVar, AccessLevel::Normal);
    auto* steps = KivIntVar::CreateMember(study, "nStep", InitDemand::Optional, EvalMoment::DesignVar);
    // Stops here if the text is refused, since the dumps below expect 10.
    ASSERT_EQ(steps->AssignFromText("10", 0, 1), 1);
    auto* label = KivStringVar::CreateMember(study, "Label", InitDemand::Optional, EvalMoment::DesignVar);
    label->SetStringValue(Name("first"));
    // This local variable hides the fixture's mass, which stays null in this test.
    auto* mass = new KivFloatVar(main.get(), Name("Mass"), design);
    mass->SetFloatElement(2.5, 0);

    EXPECT_EQ(main->RunClassOperation(OperationName("Dump All"), nullptr, nullptr), 1);
    EXPECT_EQ(mass->RunClassOperation(OperationName("Dump"), nullptr, nullptr), 1);
    EXPECT_EQ(RecordTexts(Pending()), (std::vector<std::string>{
                                          "Main = \n"
                                          "  {\n"
                                          "    Study = \n"
                                          "      {\n"
                                          "        nStep = 10;\n"
                                          "        Label = \"first\";\n"
                                          "      };\n"
                                          "    Mass = 2.5;\n"
                                          "  };\n",
                                          "Main.Mass = 2.5;\n",
                                      }));

    // Set through the class operation, as a plug-in or a macro does, then saved.
    IADataList hundred(1);
    auto data = std::make_unique<AIntData>();
    // No dimensions make a scalar, whose single element is at index 0. The shape is set before the
    // element is written.
    data->SetDimensions(std::vector<int32_t>{});
    data->SetInt(100, 0);
    // The list takes over the data; the pointer is empty from here on.
    hundred.SetAt(0, std::move(data));
    EXPECT_EQ(steps->RunClassOperation(OperationName("Set Value"), &hundred, nullptr), 1);
    const std::filesystem::path file = temp.Path() / "study.kivset";
    const IADataList arguments = SaveValuesArguments(file.string());
    EXPECT_EQ(main->RunClassOperation(OperationName("Save Values"), &arguments, nullptr), 1);
    // Only nStep went through "Set Value". Label and Mass got their values directly from code and
    // do not count as modified, so they are left out.
    EXPECT_EQ(logtest::ReadFile(file), "Main.Study.nStep = 100;\n");
}
