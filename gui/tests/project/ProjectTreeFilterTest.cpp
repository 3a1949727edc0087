// The project tree's filter on a fixture model: projects with their folders, tasks, views,
// files, autos and outputs show; ordinary folders only when they lead to those; references are
// leaves that show when their targets do; and no order of questions changes an answer.

#include "gui/project/ProjectTreeFilter.h"
#include "gui/tests/GuiTestSupport.h"

#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivlangApp.h"

#include <string>
#include <vector>

namespace {

using guitest::GuiTest;

// The three references stand before "Setup", so they name objects that the text declares later.
// "Values" holds variables and a nested folder but no project, which makes it and "ValuesRef" the
// counterexamples to "Setup" and "ProjRef". The order of the members matters: the expected child
// lists below follow the order in which "Main" declares them.
const char* const FilterModel =
    "Main = {\n"
    "  KivOperationDummy Op = {};\n"
    "  KivVar X = 1;\n"
    "  KivChart C = { Series = { KivChartSerie S = { Value = \"Main.X\"; }; }; };\n"
    "  KivObjectLayer L = { Objects = {&Main.X}; };\n"
    "  KivFolder Values = { KivVar A = 1; KivFolder Deeper = { KivVar B = 2; }; };\n"
    "  KivFolder &ProjRef = Main.Setup.Proj;\n"
    "  KivFolder &ViewsRef = Main.Setup.Proj.Views;\n"
    "  KivFolder &ValuesRef = Main.Values;\n"
    "  KivFolder Setup = {\n"
    "    KivProject Proj = {\n"
    "      Files = { MainFile = \"model.kiv\"; };\n"
    "      Tasks = { KivProjectTaskOperation Run = { Operation = &Main.Op; };\n"
    "                KivProjectTaskOperation Again = { Operation = &Main.Op; };\n"
    "                KivProjectTaskLoadModel Load = { MainFile = \"model.kiv\"; }; };\n"
    "      Views = { KivProjectModelViewDefinition V1 = { DrawGroupSequence = {&Main.L}; };\n"
    "                KivProjectModelViewDefinition V2 = { DrawGroupSequence = {&Main.L}; }; };\n"
    "      Autos = { StartView = &Main.Setup.Proj.Views.V1; };\n"
    "      Output = { KivProjectChart PC = { Chart = &Main.C; }; };\n"
    "    };\n"
    "  };\n"
    "};\n";

class ProjectTreeFilterTest : public GuiTest {
protected:
    // Walks from the main folder, so paths leave out "Main". For "Setup.Proj" the first round has
    // dot = 5 and looks up "Setup", then start becomes 6, no further dot is found and "Proj" is
    // the last name. A name that is missing fails the test through the expectation at the end and
    // returns null.
    KivObject* Find(const std::string& path) {
        KivObject* found = nullptr;
        KivFolder* folder = &KivlangApp::GetApp()->GetMainFolder();
        for (std::size_t start = 0; folder != nullptr;) {
            const std::size_t dot = path.find('.', start);
            const std::string name =
                path.substr(start, dot == std::string::npos ? std::string::npos : dot - start);
            found = nullptr;
            for (std::size_t i = 0; i < folder->GetMemberCount(); ++i) {
                if (folder->GetMember(i)->GetName().GetView() == name)
                    found = folder->GetMember(i);
            }
            if (found == nullptr || dot == std::string::npos)
                break;
            start = dot + 1;
            folder = dynamic_cast<KivFolder*>(found);
        }
        EXPECT_NE(found, nullptr) << path;
        return found;
    }
    // Keeps the order of the objects, so the comparisons below check the order of the children as
    // well as their names.
    static std::vector<std::string> Names(const std::vector<KivObject*>& objects) {
        std::vector<std::string> names;
        for (const KivObject* object : objects)
            names.emplace_back(object->GetName().GetView());
        return names;
    }
};

TEST_F(ProjectTreeFilterTest, TheTreeShowsProjectsAndWhatLeadsToThemWhateverTheOrderOfQuestions) {
    const auto failure = LoadModelText(FilterModel);
    ASSERT_FALSE(failure) << failure->ToString() << log.Text();
    // Each row asks one question of an empty filter before the children are listed, starting once
    // at a reference, once at its target and once at a folder that must stay out. An answer stored
    // too early on one of these ways in would change the lists that follow.
    const struct Row {
        const char* first; // asked before anything else ("": nothing)
    } rows[] = {{""}, {"ProjRef"}, {"ViewsRef"}, {"Setup.Proj"}, {"Setup.Proj.Views"}, {"ValuesRef"}};
    std::uint64_t generation = 0;
    for (const Row& row : rows) {
        SCOPED_TRACE(row.first);
        // A new filter for each row: with a shared one, the answers of the row before could hide a
        // dependence on the order.
        ProjectTreeFilter filter;
        ++generation;
        if (*row.first != '\0')
            filter.ShowsObject(Find(row.first), generation);
        KivObject* main = &KivlangApp::GetApp()->GetMainFolder();
        // "Op", "X", "C" and "L" are no folders, and "Values" with "ValuesRef" leads to no
        // project, so three of the nine members remain.
        EXPECT_EQ(Names(filter.GetChildObjects(main, generation)),
                  (std::vector<std::string>{"ProjRef", "ViewsRef", "Setup"}));
        EXPECT_EQ(Names(filter.GetChildObjects(Find("Setup"), generation)), std::vector<std::string>{"Proj"});
        // The model text writes "Files" before "Tasks" and "Views", yet they are expected after
        // them: the order here does not come from the text.
        EXPECT_EQ(Names(filter.GetChildObjects(Find("Setup.Proj"), generation)),
                  (std::vector<std::string>{"Tasks", "Views", "Files", "Autos", "Output"}));
        EXPECT_EQ(Names(filter.GetChildObjects(Find("Setup.Proj.Tasks"), generation)),
                  (std::vector<std::string>{"Run", "Again", "Load"}));
        EXPECT_EQ(Names(filter.GetChildObjects(Find("Setup.Proj.Views"), generation)),
                  (std::vector<std::string>{"V1", "V2"}));
        EXPECT_EQ(Names(filter.GetChildObjects(Find("Setup.Proj.Output"), generation)),
                  std::vector<std::string>{"PC"});
        // Every value of "Files" and "Autos" shows; none of a task.
        auto* files = dynamic_cast<KivFolder*>(Find("Setup.Proj.Files"));
        ASSERT_NE(files, nullptr);
        // The expected names are read from the folder itself, so the test holds whatever values
        // "Files" has besides the one the text sets. The check for an empty list keeps two empty
        // lists from passing as equal.
        std::vector<std::string> values;
        for (std::size_t i = 0; i < files->GetMemberCount(); ++i) {
            if (files->GetMember(i)->IsValue())
                values.emplace_back(files->GetMember(i)->GetName().GetView());
        }
        EXPECT_FALSE(values.empty());
        EXPECT_EQ(Names(filter.GetChildObjects(files, generation)), values);
        EXPECT_EQ(Names(filter.GetChildObjects(Find("Setup.Proj.Autos"), generation)),
                  std::vector<std::string>{"StartView"});
        EXPECT_TRUE(filter.GetChildObjects(Find("Setup.Proj.Tasks.Run"), generation).empty());
        // References are leaves; folders of values and what refers to them stay out.
        EXPECT_TRUE(filter.GetChildObjects(Find("ProjRef"), generation).empty());
        EXPECT_FALSE(filter.ShowsObject(Find("Values"), generation));
        EXPECT_FALSE(filter.ShowsObject(Find("ValuesRef"), generation));
        EXPECT_FALSE(filter.ShowsObject(Find("Op"), generation));
    }
}

TEST_F(ProjectTreeFilterTest, ANewReloadGenerationForgetsTheAnswers) {
    const auto failure = LoadModelText(FilterModel);
    ASSERT_FALSE(failure) << failure->ToString();
    ProjectTreeFilter filter;
    // The second argument is the reload generation; the answers stored under generation 1 are what
    // the next question must throw away.
    EXPECT_TRUE(filter.ShowsObject(Find("Setup"), 1));
    EXPECT_GT(filter.GetCachedCount(), 0u);
    EXPECT_FALSE(filter.ShowsObject(Find("X"), 2));
    // One entry is the answer for "X" alone. Had those for "Setup" survived the change from 1 to
    // 2, the count would be at least two.
    EXPECT_EQ(filter.GetCachedCount(), 1u);
}

} // namespace
