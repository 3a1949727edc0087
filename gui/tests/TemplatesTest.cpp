// New models from templates: the copy into a new folder (with a counter when the name is taken),
// the renamed main file opened in the editor, the remembered folders and the library file; and the
// dialog's checks.

#include "gui/tests/AppTestSupport.h"

#include "gui/kit/CTemplateDialog.h"
#include "gui/shell/KivWinGUISettingsRoot.h"
#include "gui/shell/ZavuvSettingsFolders.h"

#include "Kivlang/KivString.h"
#include "core/ProductVersionInfo.h"

#include <QComboBox>
#include <QLineEdit>

namespace {

using apptest::AppTest;
namespace fs = std::filesystem;

class TemplatesTest : public AppTest {
protected:
    ZavuvSettingsTemplatesData& Settings() {
        return *dynamic_cast<KivWinGUISettingsRoot*>(guiApp->GetSettingsRoot(true))->Templates;
    }
    static std::string Text(const KivStringVar* value) { return value->GetStringAt(0).GetString(); }
    static void SetText(KivStringVar* value, const std::string& text) {
        value->SetStringAt(ACollectedStr::Collect(text), 0);
    }
};

TEST_F(TemplatesTest, ATemplateCopiesIntoANewFolderNamedAfterTheModel) {
    // The standard templates of the installation: "Arm" with its main file and a sub-folder.
    const fs::path install = folder / "install";
    apptest::WriteText(folder / "etc" / "Kivano" / "Kivano.conf",
                       "[" + GetVersionText(VersionFormatTitle) + "]\nInstallDir=" + install.string() + "\n");
    qt->GetFolders().SetUpFolders();
    const fs::path standard = install / "TOPX" / "Tools" / "Templates";
    apptest::WriteText(standard / "Arm" / "Arm.main.kiv", "// arm\n");
    apptest::WriteText(standard / "Arm" / "Model" / "Seg.any.kiv", "// seg\n");
    apptest::WriteText(standard / "libdef.kiv", "// standard library\n");
    ASSERT_EQ(qt->GetTemplates().GetStandardTemplateFolder(), standard.string());
    const fs::path target = folder / "models";
    fs::create_directories(target);
    SetText(Settings().Last_user_template_folder, "unchanged");

    const struct Row {
        const char* name;
        const char* folder;
    } rows[] = {{"Reach", "Reach"}, {"Reach", "Reach0000"}, {"Reach", "Reach0001"}};
    for (const Row& row : rows) {
        SCOPED_TRACE(row.folder);
        ASSERT_TRUE(
            qt->GetTemplates().CreateModelFromTemplate(standard.string(), "Arm", target.string(), row.name));
        const fs::path made = target / row.folder;
        EXPECT_EQ(apptest::ReadText(made / (std::string(row.folder) + ".main.kiv")), "// arm\n");
        EXPECT_FALSE(fs::exists(made / "Arm.main.kiv"));
        EXPECT_EQ(apptest::ReadText(made / "Model" / "Seg.any.kiv"), "// seg\n");
        EXPECT_NE(FindScriptDocument((made / (std::string(row.folder) + ".main.kiv")).string()), nullptr);
    }
    // The standard folder is not remembered; the target is. The library file came along.
    EXPECT_EQ(Text(Settings().Last_user_template_folder), "unchanged");
    EXPECT_EQ(Text(Settings().Last_user_template_target), target.string());
    EXPECT_EQ(apptest::ReadText(target / "libdef.kiv"), "// standard library\n");

    // The user's own templates: remembered; a target's own library file stays.
    const fs::path mine = folder / "mine";
    apptest::WriteText(mine / "Leg" / "Leg.main.kiv", "// leg\n");
    apptest::WriteText(target / "libdef.kiv", "// own library\n");
    ASSERT_TRUE(qt->GetTemplates().CreateModelFromTemplate(mine.string(), "Leg", target.string(), "Walk"));
    EXPECT_EQ(apptest::ReadText(target / "Walk" / "Walk.main.kiv"), "// leg\n");
    EXPECT_EQ(Text(Settings().Last_user_template_folder), mine.string());
    EXPECT_EQ(apptest::ReadText(target / "libdef.kiv"), "// own library\n");
    // A template that does not exist copies nothing and remembers nothing.
    SetText(Settings().Last_user_template_target, "kept");
    EXPECT_FALSE(
        qt->GetTemplates().CreateModelFromTemplate(mine.string(), "Missing", target.string(), "None"));
    EXPECT_FALSE(fs::exists(target / "None"));
    EXPECT_EQ(Text(Settings().Last_user_template_target), "kept");
}

TEST_F(TemplatesTest, TheDialogChecksItsFields) {
    const fs::path standard = folder / "standard";
    const fs::path mine = folder / "mine";
    fs::create_directories(standard / "Arm");
    fs::create_directories(mine / "Leg");
    CTemplateDialog dialog(mine.string(), (folder / "nowhere").string(), standard.string());
    auto* source = dialog.findChild<QLineEdit*>("1099");
    auto* type = dialog.findChild<QComboBox*>("1100");
    ASSERT_TRUE(source != nullptr && type != nullptr);
    EXPECT_FALSE(source->isEnabled());
    EXPECT_EQ(source->text().toStdString(), standard.string());
    type->setCurrentIndex(1);
    EXPECT_TRUE(source->isEnabled());
    EXPECT_EQ(source->text().toStdString(), mine.string());
    EXPECT_EQ(dialog.IsStandardFolderSelected(), 0);
    // OK with no folder, no name and no template: three lines in one box, and the dialog stays.
    MessageBoxRecorder answers;
    dialog.accept();
    EXPECT_EQ(answers.Texts(), (std::vector<std::string>{"Please select a valid template target folder.\n"
                                                         "Please specify a target name for the template.\n"
                                                         "Please select a template from the list.\n"}));
    EXPECT_EQ(dialog.result(), 0);
}

} // namespace
