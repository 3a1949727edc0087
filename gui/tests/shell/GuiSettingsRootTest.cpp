/*
 * Checks the settings root of the desktop: the defaults of a new root, the classes of its folders,
 * the version texts, and the script that stores the settings. The fixture makes one root per test
 * in a started Kivano. The script tests change values, write them with WriteSettingsScript and
 * read them with LoadSettingsScript, often into a second root. They compare whole script texts, so
 * a change in any written member shows. Failed loads and writes must leave the values or the last
 * file as they were and put one message into the log.
 */
#include "gui/shell/KivWinGUISettingsRoot.h"
#include "gui/shell/ZavuvFileDialogData.h"
#include "gui/shell/ZavuvSettingsFolders.h"
#include "gui/tests/GuiTestSupport.h"
#include "gui/tests/shell/SettingsTestSupport.h"

#include "KivStd/charts/KivChartAxis.h"
#include "KivStd/styles/KivStyleNumeric1.h"
#include "KivStd/values/KivRGBs.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivSettingsLogging.h"
#include "Kivlang/KivString.h"
#include "Kivlang/KivSwitchVar.h"
#include "core/ProductVersionInfo.h"

#include <gtest/gtest.h>

#include <array>
#include <csignal>
#include <filesystem>
#include <fstream>
#include <functional>
#include <sstream>
#include <sys/resource.h>

namespace {

using guitest::GuiTest;

class GuiSettingsRootTest : public GuiTest {
protected:
    // Takes the first element, which is the whole value for the single texts compared here; lists
    // such as CurrentScriptFilesPath are read by index instead.
    static std::string Text(const KivStringVar& value) { return value.GetStringAt(0).GetString(); }
    static std::array<double, 3> Colour(const KivRGB& colour) {
        return {colour.Data()[0], colour.Data()[1], colour.Data()[2]};
    }
    static int Digits(const KivStyleNumeric1* style) { return style->GetDigits().Data()[0]; }

    std::string ScriptPath() const { return (folder / "Settings.kivst").string(); }
    // The temporary stream closes at the end of the statement, so the script is complete on disk
    // before a test loads it. Binary mode keeps the bytes as given.
    void WriteScript(const std::string& text) const { std::ofstream(ScriptPath(), std::ios::binary) << text; }
    static std::string ReadFile(const std::string& path) {
        // A file that cannot be opened gives an empty text and no error, so a comparison with an
        // expected text fails.
        std::ifstream in(path, std::ios::binary);
        std::ostringstream text;
        text << in.rdbuf();
        return text.str();
    }

    // Made once Kivano has started: the switches take the global root's On and Off.
    void SetUp() override {
        GuiTest::SetUp();
        rootHolder = std::make_unique<KivWinGUISettingsRoot>();
        rootHolder->SetRuntimeClass(KivWinGUISettingsRoot::GetRuntimeClass());
    }
    void TearDown() override {
        // The root goes first, while the objects that its switches refer to still exist; the base
        // class then ends Kivano.
        rootHolder.reset();
        GuiTest::TearDown();
    }

    // Held by pointer, because a direct member would be constructed before SetUp has started
    // Kivano.
    std::unique_ptr<KivWinGUISettingsRoot> rootHolder;
    KivWinGUISettingsRoot& root() { return *rootHolder; }
};

// One default of a fresh root: its member and what it holds, as text.
struct DefaultCase {
    const char* member;
    // Turns the value into text, so that switches, numbers, colours and strings fit into one
    // table.
    std::function<std::string(const KivWinGUISettingsRoot&)> actual;
    std::string expected;
};

// A stream writes up to six significant digits and no trailing zeros, so the components read as in
// the table: "0.9, 0.9, 0.94".
std::string Join(const std::array<double, 3>& rgb) {
    std::ostringstream out;
    out << rgb[0] << ", " << rgb[1] << ", " << rgb[2];
    return out.str();
}

TEST_F(GuiSettingsRootTest, AFreshRootHoldsTheDefaults) {
    const std::vector<DefaultCase> cases = {
        {"Environment.Sort_model_trees",
         [](auto& r) { return r.Environment->Sort_model_trees->IsOn() ? "On" : "Off"; }, "Off"},
        {"Environment.External_Reference_Manual",
         [](auto& r) { return Text(*r.Environment->External_Reference_Manual); }, ""},
        {"Kivano_Assistant.Open_on_system_start",
         [](auto& r) { return r.Kivano_Assistant->Open_on_system_start->IsOn() ? "On" : "Off"; }, "On"},
        {"Kivano_Assistant.Tab_id",
         [](auto& r) { return std::to_string(r.Kivano_Assistant->Tab_id->Data()[0]); }, "0"},
        {"Model_View.BackgroundColor", [](auto& r) { return Join(Colour(*r.Model_View->BackgroundColor)); },
         "0.9, 0.9, 0.94"},
        {"Model_View.AntiAlias", [](auto& r) { return std::to_string(r.Model_View->AntiAlias->Data()[0]); },
         "4"},
        {"Model_View.Maximum_Modelview_render_time_fraction",
         [](auto& r) {
             // A stream gives "0.15", where std::to_string would give "0.150000".
             std::ostringstream out;
             out << r.Model_View->Maximum_Modelview_render_time_fraction->Data()[0];
             return out.str();
         },
         "0.15"},
        {"Chart.ShortenTitleOnOff", [](auto& r) { return r.Chart->ShortenTitleOnOff->IsOn() ? "On" : "Off"; },
         "On"},
        {"Chart.Chart_View.BackgroundColor",
         [](auto& r) { return Join(Colour(*r.Chart->Chart_View->BackgroundColor)); }, "1, 1, 1"},
        {"Chart.Chart_View.AntiAlias",
         [](auto& r) { return std::to_string(r.Chart->Chart_View->AntiAlias->Data()[0]); }, "4"},
        {"Output_View digits",
         [](auto& r) { return std::to_string(Digits(r.Output_View->Floating_number_style)); }, "7"},
        {"Model_Browser digits",
         [](auto& r) { return std::to_string(Digits(r.Model_Browser->Floating_number_style)); }, "12"},
        {"GUI_Properties_View digits",
         [](auto& r) { return std::to_string(Digits(r.GUI_Properties_View->Floating_number_style)); }, "12"},
        {"Chart.Data_View digits",
         [](auto& r) { return std::to_string(Digits(r.Chart->Data_View->Floating_number_style)); }, "7"},
        {"Editor.Class_template_inserter digits",
         [](auto& r) {
             return std::to_string(Digits(r.Editor->Class_template_inserter->Floating_number_style));
         },
         "15"},
        {"Workspace digits",
         [](auto& r) { return std::to_string(Digits(r.Workspace->Floating_number_style)); }, "7"},
        {"Workspace.Promt_to_save_new_workspace_on_exit",
         [](auto& r) { return r.Workspace->Promt_to_save_new_workspace_on_exit->IsOn() ? "On" : "Off"; },
         "On"},
        {"Chart.AbsAxis.Margin set",
         [](auto& r) { return r.Chart->AbsAxis->Margin->WasSet() ? "set" : "unset"; }, "unset"},
        {"Templates.Last_user_template_folder",
         [](auto& r) { return Text(*r.Templates->Last_user_template_folder); }, ""},
        {"File_Dialog.CurrentScriptFilesPath elements",
         [](auto& r) { return std::to_string(r.File_Dialog->CurrentScriptFilesPath->Data().GetCount()); },
         "4"},
    };
    // The member's name is added to a failure, since all rows share this one expectation.
    for (const DefaultCase& c : cases)
        EXPECT_EQ(c.actual(root()), c.expected) << c.member;
}

TEST_F(GuiSettingsRootTest, FoldersAreHiddenClassesBelowKivFolder) {
    // Pairs each folder object with the class name it must carry, nested folders included. A new
    // folder class needs its own row here to be checked.
    const std::vector<std::pair<const KivObject*, const char*>> folders = {
        {root().Environment, "ZavuvSettings_Environment"},
        {root().Kivano_Assistant, "ZavuvSettingsKivano_Assistant"},
        {root().Output_View, "ZavuvSettingsOutput_View"},
        {root().Editor, "ZavuvSettingsEditor"},
        {root().Editor->Class_template_inserter, "ZavuvSettingsClass_template_inserter"},
        {root().Workspace, "ZavuvSettingsWorkspace"},
        {root().Model_Browser, "ZavuvSettingsModel_Browser"},
        {root().GUI_Properties_View, "ZavuvSettingsGUI_Properties_View"},
        {root().Chart, "ZavuvSettingsKivChart_View"},
        {root().Chart->AbsAxis, "ZavuvSettingsKivChart_AxisSetting"},
        {root().Chart->Data_View, "ZavuvSettingsKivChart_Data_View"},
        {root().Chart->Chart_View, "ZavuvSettingsKivChart_graph"},
        {root().Templates, "ZavuvSettingsTemplatesData"},
        {root().Model_View, "ZavuvSettingsModelView"},
    };
    for (const auto& [folderObject, name] : folders) {
        const KivRuntimeClass* descriptor = folderObject->GetStampedRuntimeClass();
        // Stops the test at a missing descriptor, which the next lines would dereference.
        ASSERT_NE(descriptor, nullptr) << name;
        EXPECT_EQ(descriptor->GetClassName(), name);
        EXPECT_EQ(descriptor->GetKind(), KivClassKind::Hidden) << name;
        EXPECT_EQ(descriptor->GetBaseClass(), KivFolder::GetRuntimeClass()) << name;
        // No factory is registered for scripts, in keeping with the hidden kind.
        EXPECT_EQ(descriptor->GetScriptFactory(), nullptr) << name;
    }
    // The exception among the folders: this one has no class of its own and is a plain KivFolder,
    // so it is not in the table.
    EXPECT_EQ(root().File_Dialog->GetStampedRuntimeClass(), KivFolder::GetRuntimeClass());
    EXPECT_EQ(KivWinGUISettingsRoot::GetRuntimeClass()->GetBaseClass(),
              KivStdSettingsRoot::GetRuntimeClass());

    // The number-style queries answer their folders' members, through the root's slots.
    const KivSettingsRootFolder& base = root();
    // Pointers are compared, so the query must return the member object itself; a copy with equal
    // digits would fail.
    EXPECT_EQ(base.GetOutputViewNumberStyle(), root().Output_View->Floating_number_style);
    EXPECT_EQ(base.GetClassTemplateNumberStyle(),
              root().Editor->Class_template_inserter->Floating_number_style);
    EXPECT_EQ(base.GetWorkspaceNumberStyle(), root().Workspace->Floating_number_style);
    EXPECT_EQ(root().GetChartNumberStyle(), root().Chart->Data_View->Floating_number_style);
    EXPECT_EQ(root().GetModelBrowserNumberStyle(), root().Model_Browser->Floating_number_style);
}

TEST_F(GuiSettingsRootTest, VersionStringJoinsTheFirstThreeNumbers) {
    // The values after the first three differ from them, so a build number slipping into the text
    // would show.
    const ProductVersionInfo record(7, 3, 4, "builder", 99, 0, 0, "", u"");
    EXPECT_EQ(GetVersionString(record), "7.3.4");
    EXPECT_STREQ(GetProductId(), "kivano_x64");
    // Without an argument the text comes from the running product's own numbers, so the
    // expectation is built from them and survives a new version.
    EXPECT_EQ(GetVersionString(), std::to_string(GetVersionMajor()) + "." +
                                      std::to_string(GetVersionMinor()) + "." +
                                      std::to_string(GetVersionPatch()));
    EXPECT_EQ(GetVersionNumber4(), GetProductVersionInfo().buildNumber);
    EXPECT_EQ(GetVersionNumber5(), GetProductVersionInfo().buildDay);
}

} // namespace

namespace {

using GuiSettingsScriptTest = GuiSettingsRootTest;

// Every value of the root changed from its default, texts with a double quote and a line break.
void ChangeEverything(KivWinGUISettingsRoot& r) {
    r.Environment->Sort_model_trees->SetOn(true);
    // The quote and the line break must be escaped in the script. The text also has a bare "&"
    // beside a literal "&#38;": a reader that resolved the latter once too often would turn it
    // into "&" and lose the difference.
    r.Environment->External_Reference_Manual->SetStringAt(
        ACollectedStr::Collect("say \"hi\"\nthere & &#38; back"), 0);
    r.Kivano_Assistant->Open_on_system_start->SetOn(false);
    r.Kivano_Assistant->Tab_id->Data()[0] = 3;
    r.Output_View->Floating_number_style->GetDigits().Data()[0] = 5;
    // These digits also govern how the script writes real numbers, so they affect the text of the
    // two reals below.
    r.Workspace->Floating_number_style->GetDigits().Data()[0] = 9;
    // Twelve significant digits, more than the script keeps, so that the rounding is exercised.
    r.Model_View->BackgroundColor->Data()[0] = 0.123456789012;
    r.Model_View->Maximum_Modelview_render_time_fraction->Data()[0] = 1.0 / 3.0;
    // A negative number with an exponent, in a member that has no value by default.
    r.Chart->AbsAxis2->Margin->Data()[0] = -2.5e-7;
    r.Chart->Chart_View->AntiAlias->Data()[0] = 16;
    r.File_Dialog->FilesOfTypeIndex->Data()[0] = 2;
    // Sets one of the four elements, in the middle of the list, so that reading back must keep the
    // positions of the empty ones.
    r.File_Dialog->CurrentScriptFilesPath->SetStringAt(ACollectedStr::Collect("/home/u/text files"), 2);
    r.Templates->Last_user_template_target->SetStringAt(ACollectedStr::Collect("/tmp/target"), 0);
    r.GetLogging().GetActiveLogs().SetStringAt(ACollectedStr::Collect("KIN=DEBUG"), 0);
}

TEST_F(GuiSettingsScriptTest, TheScriptIsOneDefinitionOfEveryMember) {
    // A Denied member is written like any other.
    CreateMember<KivIntVar>(root().Templates, "Denied_member", InitDemand::Denied, EvalMoment::Const);
    const std::string text = root().GetSettingsScriptText();
    // A search from the end limited to position 0 succeeds only if the text begins with these
    // words.
    EXPECT_EQ(text.rfind("Settings = \n  {\n", 0), 0u) << text.substr(0, 40);
    // The six characters of the closing brace's line, with the line break before it, must end the
    // text.
    EXPECT_EQ(text.substr(text.size() - 6), "\n  };\n") << text.substr(text.size() - 20);
    // The first and the last occurrence are the same, so there is exactly one definition.
    EXPECT_EQ(text.find("Settings ="), text.rfind("Settings ="));
    // The folders are looked up by name alone; some members are given with their default value, to
    // check how switches, texts and lists are written.
    for (const char* member :
         {"Logging =", "Camera =", "Environment =", "Kivano_Assistant =", "Output_View =", "Editor =",
          "Workspace =", "Model_Browser =", "GUI_Properties_View =", "Chart =", "File_Dialog =",
          "Templates =", "Model_View =", "Denied_member = 0;",
          "Margin = ", "CurrentScriptFilesPath = {\"\", \"\", \"\", \"\"};", "Sort_model_trees = Off;",
          "Last_user_template_folder = \"\";"})
        EXPECT_NE(text.find(member), std::string::npos) << member;
}

TEST_F(GuiSettingsScriptTest, WrittenAndReadBackItGivesTheSameValues) {
    ChangeEverything(root());
    ASSERT_TRUE(root().WriteSettingsScript(ScriptPath()));
    const std::string written = root().GetSettingsScriptText();
    // The file holds exactly the text that GetSettingsScriptText returns, so the other tests may
    // use that text in place of the file.
    EXPECT_EQ(ReadFile(ScriptPath()), written);

    // A second root with default values, so whatever matches afterwards must have come from the
    // script.
    KivWinGUISettingsRoot fresh;
    EXPECT_TRUE(fresh.LoadSettingsScript(ScriptPath())) << log.Text();
    // Equal texts also show that writing is stable: 0.123456789012 is stored as 0.123456789, and
    // writing that again with nine digits changes nothing. The new root writes nine digits only
    // because it has loaded that setting too.
    EXPECT_EQ(fresh.GetSettingsScriptText(), written);
    EXPECT_EQ(Text(*fresh.Environment->External_Reference_Manual), "say \"hi\"\nthere & &#38; back");
    EXPECT_EQ(fresh.File_Dialog->GetFolder(2), "/home/u/text files");
    // Reals travel with the workspace style's 9 significant digits: a relative error of at most
    // half a unit in the ninth digit.
    EXPECT_NEAR(fresh.Model_View->Maximum_Modelview_render_time_fraction->Data()[0], 1.0 / 3.0, 0.5e-9);
    EXPECT_NEAR(fresh.Model_View->BackgroundColor->Data()[0], 0.123456789012, 0.5e-9);
    EXPECT_EQ(fresh.Workspace->Floating_number_style->GetDigits().Data()[0], 9);
    EXPECT_EQ(log.Count("Settings Loaded"), 1);
}

TEST_F(GuiSettingsScriptTest, AScriptSettingSomeMembersLeavesTheOthers) {
    const std::string before = root().GetSettingsScriptText();
    WriteScript("Settings = {\n  Model_View = { AntiAlias = 8; };\n  Environment = { Sort_model_trees = On; "
                "};\n};\n");
    EXPECT_TRUE(root().LoadSettingsScript(ScriptPath())) << log.Text();
    EXPECT_EQ(root().Model_View->AntiAlias->Data()[0], 8);
    EXPECT_TRUE(root().Environment->Sort_model_trees->IsOn());
    // The two changed members are set back to their defaults by hand. If the whole text then
    // equals the earlier one, the script touched no other written member.
    root().Model_View->AntiAlias->Data()[0] = 4;
    root().Environment->Sort_model_trees->SetOn(false);
    EXPECT_EQ(root().GetSettingsScriptText(), before);
}

TEST_F(GuiSettingsScriptTest, ASyntaxErrorInTheLastLineLeavesEveryValue) {
    // A separate root supplies a script full of values that differ from the defaults, while the
    // root under test keeps its own.
    KivWinGUISettingsRoot changed;
    ChangeEverything(changed);
    const std::string before = root().GetSettingsScriptText();
    // Everything before this line is valid and would change many values. The error stands at the
    // very end, so a loader that applied statements as it read them would leave changes behind.
    WriteScript(changed.GetSettingsScriptText() + "\nSettings.Model_View.AntiAlias = = 3;\n");
    EXPECT_FALSE(root().LoadSettingsScript(ScriptPath()));
    EXPECT_EQ(root().GetSettingsScriptText(), before);
    EXPECT_EQ(log.Count("Settings file invalid and will be recreated. Using default settings."), 1)
        << log.Text();
    EXPECT_EQ(log.Count("Settings Loaded"), 0);
}

TEST_F(GuiSettingsScriptTest, AValueThatCannotBeEvaluatedLeavesEveryValue) {
    // Every value changed, then one that is no number: the values read before it are taken back
    // with the rest, so that the defaults the log announces are the ones in use.
    KivWinGUISettingsRoot changed;
    ChangeEverything(changed);
    std::string text = changed.GetSettingsScriptText();
    const std::string divisions = "Divisions = 10;";
    const std::size_t at = text.find(divisions);
    // Ends the test if the default is no longer written this way; replace() would throw with a
    // position of npos.
    ASSERT_NE(at, std::string::npos);
    // Only the value is taken out, so the name and the statement's end remain and the failure
    // concerns this one member.
    text.replace(at, divisions.size(), "Divisions = ;");
    WriteScript(text);
    const std::string before = root().GetSettingsScriptText();
    EXPECT_FALSE(root().LoadSettingsScript(ScriptPath()));
    EXPECT_EQ(root().GetSettingsScriptText(), before);
    // The script sets 5 here and the default is 7. This checks a value directly, apart from the
    // comparison of the texts.
    EXPECT_EQ(Digits(root().Output_View->Floating_number_style), 7);
    EXPECT_EQ(log.Count("Settings file invalid and will be recreated. Using default settings."), 1)
        << log.Text();
    EXPECT_EQ(log.Count("Settings Loaded"), 0);
}

TEST_F(GuiSettingsScriptTest, AMissingScriptIsLoggedAndAFolderOfItsNameIsInvalid) {
    const std::string before = root().GetSettingsScriptText();
    // Nothing has been written yet in this test's folder, so this is the case of a first start.
    EXPECT_FALSE(root().LoadSettingsScript(ScriptPath()));
    EXPECT_EQ(
        log.Count(
            "SYSTEM WARNING  Settings file was not found. It will be recreated using the default settings."),
        1)
        << log.Text();
    EXPECT_EQ(log.Count("Settings file invalid"), 0);

    // A path that exists but is a folder counts as an invalid script and not as a missing one, so
    // the other message is due.
    std::filesystem::create_directory(ScriptPath());
    EXPECT_FALSE(root().LoadSettingsScript(ScriptPath()));
    EXPECT_EQ(log.Count("Settings file invalid and will be recreated. Using default settings."), 1)
        << log.Text();
    // The log gathers over both loads, so a count still at 1 means that the second load did not
    // add this message again.
    EXPECT_EQ(log.Count("Settings file was not found"), 1);
    EXPECT_EQ(root().GetSettingsScriptText(), before);
}

TEST_F(GuiSettingsScriptTest, AFailedWriteLeavesTheLastScriptWhole) {
    ASSERT_TRUE(root().WriteSettingsScript(ScriptPath()));
    const std::string last = ReadFile(ScriptPath());
    // The new text has to differ from the stored one, or an overwritten file could not be told
    // from an untouched one.
    ChangeEverything(root());
    {
        // Half of the last script's size lets a write begin and then fail before its end. The
        // object lives only in this block, so the limit does not apply to the checks below.
        const settingstest::FileSizeLimit limit(last.size() / 2);
        EXPECT_FALSE(root().WriteSettingsScript(ScriptPath()));
    }
    // The old script must be complete, which rules out writing straight into it: that would have
    // cut it short at the limit.
    EXPECT_EQ(ReadFile(ScriptPath()), last);
    EXPECT_EQ(log.Count("could not be written"), 1) << log.Text();
    // The count above finds one such message; this one checks its whole wording, with the
    // warning's prefix and the path.
    EXPECT_EQ(log.Count("SYSTEM WARNING  The settings file '" + ScriptPath() + "' could not be written"), 1)
        << log.Text();
    // Counts the names that contain the script's name, so a temporary file named after it with
    // something added would raise the count to 2.
    std::size_t files = 0;
    for (const auto& entry : std::filesystem::directory_iterator(folder))
        files += entry.path().filename().string().find("Settings.kivst") != std::string::npos ? 1 : 0;
    EXPECT_EQ(files, 1u) << "no temporary file is left behind";
}

} // namespace
