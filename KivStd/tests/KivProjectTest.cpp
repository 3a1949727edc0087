// Projects in loaded models: which project is active, the file lists an active project fills and
// hands to "Send to", the fixed texts of its folders, the task and start-view accessors, and the
// descriptors of the project classes.

#include "KivStd/tests/StdAppTestSupport.h"

#include "KivStd/projects/KivProject.h"
#include "KivStd/operations/KivOperation.h"
#include "KivStd/scene/Kiv3DObject.h"
#include "KivStd/scene/KivModelViewDefinition.h"
#include "KivStd/values/KivDescription.h"
#include "Kivlang/KivFile.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/SendToFile.h"

#include <algorithm>
#include <sstream>

namespace stdapptest {
namespace {

// Each test loads one small model from text and then looks objects up by paths relative to Main,
// so "P.Views" stands for Main.P.Views. The helpers work on the model loaded last: objects must be
// looked up again after another LoadProject.
class KivProjectTest : public StdAppTest {
protected:
    // The model folder: main.kiv (declaring `declarations` in Main and including parts/a.kiv),
    // data/ with a.txt, b.txt, the hidden .h.txt and the folder d.txt/.
    std::optional<AUsrIO::AStdUsrMsg> LoadProject(const std::string& declarations) {
        // The included file has to exist before main.kiv is loaded. Its X becomes a member of
        // Main, which is why other declarations can refer to Main.X.
        filetest::WriteFile(folder / "parts" / "a.kiv", "KivVar X = 1.5;\n");
        // The loop variable serves as both file name and content; the tests look only at names and
        // paths.
        for (const char* name : {"a.txt", "b.txt", ".h.txt"})
            filetest::WriteFile(folder / "data" / name, name);
        // A folder whose name matches *.txt, so that a pattern match alone is not enough to make
        // something a file to send.
        std::filesystem::create_directories(folder / "data" / "d.txt");
        // The declarations land inside the braces of Main, after the include, so each needs its
        // own semicolon. An empty result means the load succeeded, hence the ASSERT_FALSE around
        // the calls.
        return LoadText("main.kiv", "Main = {\n  #include \"parts/a.kiv\"\n  " + declarations + "\n};\n");
    }
    KivProject& Project(const char* path) {
        KivProject* project = KivProject::DynamicCast(Find(path));
        EXPECT_NE(project, nullptr) << path;
        return *project;
    }
    static std::vector<std::string> Names(KivFile& files) {
        std::vector<std::string> names;
        for (int i = 0; i < files.Data().GetCount(); ++i)
            names.emplace_back(files.Data().GetRelativeFileName(i).GetView());
        return names;
    }
    // The mode chooses the form of the text: 0 gives plain text, and 3 adds an HTML line break
    // after it.
    std::string Description(const char* path, int mode) {
        std::ostringstream out;
        dynamic_cast<KivProjectDescriptionObject*>(Find(path))->WriteDescription(out, mode, 0);
        return out.str();
    }
};

TEST_F(KivProjectTest, TheProjectOfTheMainFileIsActiveAndListsTheModelsFiles) {
    // Data mixes a pattern, a hidden file named outright and a folder. Late has the moment
    // DesignVar, which comes too late for the data list. The main files of P and Q differ only in
    // the case of one letter.
    ASSERT_FALSE(LoadProject("KivFile Data = {\"data/*.txt\", \"data/.h.txt\", \"data/d.txt\"};\n"
                             "  KivFile Late = DesignVar(\"data/a.txt\");\n"
                             "  KivProject P = { Files = { MainFile = \"main.kiv\"; "
                             "SetValueFile = \"values.kivset\"; }; };\n"
                             "  KivProject Q = { Files = { MainFile = \"Main.kiv\"; }; };"))
        << log.Text();
    KivProject& p = Project("P");
    KivProject& q = Project("Q");
    // A project is active when its MainFile names the loaded model file, which here is main.kiv.
    EXPECT_TRUE(p.IsActive());
    EXPECT_FALSE(q.IsActive()) << "a name differing in letter case is another file";
    EXPECT_EQ(p.GetFiles().GetProject(), &p);
    // The main file comes first, then the file it includes, both relative to the model folder.
    EXPECT_EQ(Names(p.GetFiles().GetSourceFiles()), (std::vector<std::string>{"main.kiv", "parts/a.kiv"}));
    // The named elements of the file values before ConfigVar in tree order: Data, then the
    // project's own file members.
    std::vector<std::string> data = Names(p.GetFiles().GetDataFiles());
    // File members without a name leave empty strings in the list. Removing them keeps the order
    // of the rest, so the positions compared below hold.
    data.erase(std::remove(data.begin(), data.end(), std::string()), data.end());
    // The range of four names below needs at least four elements. More may follow, so only the
    // beginning of the list is compared.
    ASSERT_GE(data.size(), 4u);
    EXPECT_EQ(std::vector<std::string>(data.begin(), data.begin() + 4),
              (std::vector<std::string>{"data/*.txt", "data/.h.txt", "data/d.txt", "main.kiv"}));
    // Data contributes only its pattern, not the files it matches, so data/a.txt could come from
    // Late alone.
    EXPECT_EQ(std::count(data.begin(), data.end(), "data/a.txt"), 0) << "Late is a DesignVar value";
    // An inactive project keeps both lists empty, although its MainFile is set.
    EXPECT_EQ(q.GetFiles().GetSourceFiles().Data().GetCount(), 0);
    EXPECT_EQ(q.GetFiles().GetDataFiles().Data().GetCount(), 0);

    EXPECT_EQ(app->GetMainFolder().GetActiveProject(), &p);
    // The name from SetValueFile is completed with the model folder. The fixture never writes
    // values.kivset, so the name is given whether or not the file exists.
    EXPECT_EQ(app->GetMainFolder().GetValuesFileName().value_or(""), (folder / "values.kivset").string());

    // "Send to": the main file, the sources, and the visible files the data names match.
    std::vector<SendToFile> files;
    ASSERT_TRUE(p.CollectSendToFiles(files));
    std::vector<std::pair<std::string, int>> entries;
    // P's own MainFile puts main.kiv among the data names too. A third entry for it, as a value
    // file, is therefore left out of the comparison.
    for (const SendToFile& file : files)
        if (file.kind != SendToFile::ValueFile || file.name != "main.kiv")
            entries.emplace_back(file.name, file.kind);
    EXPECT_EQ(entries,
              (std::vector<std::pair<std::string, int>>{
                  {"main.kiv", 0}, {"main.kiv", 1}, {"parts/a.kiv", 1}, {"a.txt", 2}, {"b.txt", 2}}));
    // This runs over the unfiltered list, so a skipped main.kiv entry has to point to an existing
    // file as well.
    for (const SendToFile& file : files)
        EXPECT_TRUE(std::filesystem::is_regular_file(file.sourcePath)) << file.sourcePath;
    // Emptied first, so that entries of P cannot pass for entries of Q. An inactive project has
    // nothing to send, which still counts as success.
    files.clear();
    ASSERT_TRUE(q.CollectSendToFiles(files));
    EXPECT_TRUE(files.empty());
}

TEST_F(KivProjectTest, FoldersWithoutADescriptionWriteTheirFixedTexts) {
    // Only Tasks gets a Description; the other four folders stay without one and fall back to
    // their fixed texts.
    ASSERT_FALSE(LoadProject("KivProject P = { Tasks = { Description = { Title = \"Runs\"; }; }; };"))
        << log.Text();
    const struct {
        const char* path;
        const char* text;
    } cases[] = {
        {"P.Views", "To set a ModelView Definition, please select it in this folder and press the Set Model "
                    "View button."},
        {"P.Output", "To use an KivProject Output, please select it in this folder and follow the "
                     "Output-specific instructions in the description pane."},
        {"P.Autos", "To view the Auto values for this project, please expand this node of the tree."},
        {"P.Files", "To view the Files used by this project, please expand this node of the tree."},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(Description(c.path, 0), std::string(c.text) + "\n") << c.path;
        EXPECT_EQ(Description(c.path, 3), std::string(c.text) + "\n<br />\n") << c.path;
    }
    // A folder whose Description the model gives writes its table.
    const std::string tasks = Description("P.Tasks", 0);
    // Searching backwards from position 0 can match only at the very start, so this tests for a
    // prefix.
    EXPECT_EQ(tasks.rfind("Title:", 0), 0u) << tasks;
    EXPECT_NE(tasks.find("Runs"), std::string::npos) << tasks;
}

TEST_F(KivProjectTest, TasksAndTheStartViewAnswerOnlyForTheirClasses) {
    // Run reaches Op in two steps, through the reference OpRef. Idle and Bare leave out their
    // members to show the null answers. The failure is kept in a variable so that its text can be
    // printed.
    const auto failure =
        LoadProject("KivOperationDummy Op = {};\n"
                    "  KivObjectLayer L = { Objects = {&Main.X}; };\n"
                    "  KivChart C = { Series = { KivChartSerie S = { Value = \"Main.X\"; }; }; };\n"
                    "  KivOperationDummy &OpRef = Main.Op;\n"
                    "  KivProject P = {\n"
                    "    Output = { KivProjectChart PC = { Chart = &Main.C; }; };\n"
                    "    Views = { KivProjectModelViewDefinition V = { DrawGroupSequence = {&Main.L}; }; };\n"
                    "    Autos = { StartView = &Main.P.Views.V; };\n"
                    "    Tasks = { KivProjectTaskOperation Run = { Operation = &Main.OpRef; };\n"
                    "              KivProjectTaskOperation Idle = {};\n"
                    "              KivProjectTaskLoadModel Load = { MainFile = \"main.kiv\"; }; };\n"
                    "  };\n"
                    "  KivProject Bare = {};");
    ASSERT_FALSE(failure) << failure->ToString();
    KivProject& p = Project("P");
    auto* view = KivProjectModelViewDefinition::DynamicCast(Find("P.Views.V"));
    ASSERT_NE(view, nullptr);
    EXPECT_EQ(p.GetStartView(), view);
    EXPECT_EQ(Project("Bare").GetStartView(), nullptr);
    // A target that is no definition gives none.
    KivObjectPtr& startView = *dynamic_cast<KivObjectPtr*>(Find("P.Autos.StartView"));
    // The pointer is changed in place, without a reload. GetStartView found the view before and
    // finds none now, so it looks at the current target on each call and checks its class.
    startView.Data()[0] = TObjectPtrData{Find("Op"), nullptr};
    EXPECT_EQ(p.GetStartView(), nullptr);

    auto* run = dynamic_cast<KivProjectTaskOperation*>(Find("P.Tasks.Run"));
    auto* idle = dynamic_cast<KivProjectTaskOperation*>(Find("P.Tasks.Idle"));
    auto* load = dynamic_cast<KivProjectTaskLoadModel*>(Find("P.Tasks.Load"));
    ASSERT_TRUE(run && idle && load);
    EXPECT_EQ(run->GetOperation(), Find("Op")) << "the reference is followed";
    EXPECT_EQ(run->GetTaskView(), nullptr);
    EXPECT_EQ(idle->GetOperation(), nullptr);
    EXPECT_TRUE(idle->Execute()) << "without an operation there is nothing to do";
    // The model sets only MainFile, so this is the value ShowMainFile has by default.
    EXPECT_TRUE(load->GetShowMainFile()->IsOn());
    // The model gives a bare name; the task answers with the full path in the model folder.
    EXPECT_EQ(load->GetMainFile()->GetFileName().GetView(), (folder / "main.kiv").string());
    EXPECT_EQ(p.GetTasks().GetTasks().GetSize(), 3);
    EXPECT_EQ(p.GetViews().GetViews().GetSize(), 1);
    // Asserted rather than expected, because element 0 is read next.
    ASSERT_EQ(p.GetOutput().GetOutputs().GetSize(), 1);
    auto* chart = dynamic_cast<KivProjectChart*>(p.GetOutput().GetOutputs().GetAt(0));
    ASSERT_NE(chart, nullptr);
    EXPECT_EQ(chart->GetChart()->GetObjectAt(0), Find("C"));
}

TEST_F(KivProjectTest, ClassDescriptorsOfTheProjectClasses) {
    EXPECT_TRUE(KivProjectChart::GetRuntimeClass()->IsDerivedFrom(KivSystemFolder::GetRuntimeClass()));
    EXPECT_FALSE(KivProjectChart::GetRuntimeClass()->IsDerivedFrom(Kiv3DObject::GetRuntimeClass()));
    EXPECT_TRUE(KivProjectChart::GetRuntimeClass()->IsDerivedFrom(KivProjectOutputObject::GetRuntimeClass()));
    // The folders that hold outputs and tasks do not derive from the classes of their elements, so
    // a class test for an output or a task does not match the folder around it.
    EXPECT_FALSE(
        KivProjectOutputFolder::GetRuntimeClass()->IsDerivedFrom(KivProjectOutputObject::GetRuntimeClass()));
    EXPECT_FALSE(
        KivProjectTaskFolder::GetRuntimeClass()->IsDerivedFrom(KivProjectTaskBase::GetRuntimeClass()));
    for (const KivRuntimeClass* task :
         {KivProjectTaskLoadModel::GetRuntimeClass(), KivProjectTaskOperation::GetRuntimeClass()})
        EXPECT_TRUE(task->IsDerivedFrom(KivProjectTaskBase::GetRuntimeClass())) << task->GetClassName();

    // What a model may declare: hidden classes are no class names, abstract ones only type
    // references.
    const Declaration cases[] = {
        {"KivProjectAutos A = {};", "Class name expected"},
        {"KivProjectFiles F = {};", "Class name expected"},
        {"KivProject P = {}; KivProjectFiles &F = Main.P.Files;", "Class name expected"},
        {"KivProject P = { Tasks = { KivProjectTaskBase T = {}; }; };", "abstract class"},
        {"KivProject P = { Tasks = { KivProjectTaskOperation T = {}; }; }; "
         "KivProjectTaskBase &T = Main.P.Tasks.T;",
         nullptr},
        {"KivProjectTaskOperation T = {};", "Wrong owner class"},
    };
    // Each declaration is loaded as a model of its own. The row with a null text is the one that
    // must load: a reference may have the abstract task class as its type. The last row fails
    // because the task sits directly in Main instead of in a Tasks folder.
    ExpectDeclarations(cases, [&](const char* declaration) { return LoadProject(declaration); });

    // The members a project makes carry their descriptors.
    ASSERT_FALSE(LoadProject("KivProject P = {};"));
    // The project is declared empty, so these members exist without the model naming them.
    const struct {
        const char* path;
        const KivRuntimeClass* runtimeClass;
    } members[] = {
        {"P.Tasks", KivProjectTaskFolder::GetRuntimeClass()},
        {"P.Views", KivProjectModelViewFolder::GetRuntimeClass()},
        {"P.Files", KivProjectFiles::GetRuntimeClass()},
        {"P.Autos", KivProjectAutos::GetRuntimeClass()},
        {"P.Output", KivProjectOutputFolder::GetRuntimeClass()},
        {"P.Description", KivDescription::GetRuntimeClass()},
    };
    for (const auto& m : members) {
        KivObject* member = Find(m.path);
        ASSERT_NE(member, nullptr) << m.path;
        // Descriptors are compared by address, so a member carrying the descriptor of a base class
        // would fail.
        EXPECT_EQ(member->GetDynamicRuntimeClass(), m.runtimeClass) << m.path;
    }
    std::vector<std::string> names;
    for (const KivObject* member : dynamic_cast<KivFolder*>(Find("P"))->GetMembers())
        names.emplace_back(member->GetName().GetView());
    // This is the complete list in tree order; a member added to the project class, or moved, has
    // to be changed here too.
    EXPECT_EQ(names, (std::vector<std::string>{"Description", "Tasks", "Views", "Files", "Autos", "Output"}));
}

} // namespace
} // namespace stdapptest
