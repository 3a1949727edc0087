// "Locate in Model Tree" keeps its last answer for the caret's line and word only while the same
// load of the model stands: a model loaded again through the worker is searched afresh.

#include "gui/editor/CExpScriptView.h"
#include "gui/editor/CScriptDocument.h"
#include "gui/editor/EditorLinks.h"
#include "gui/editor/ScriptDocuments.h"
#include "gui/shell/MessageBoxes.h"
#include "gui/tests/EngineTestSupport.h"

#include "Kivlang/tests/FileTestSupport.h"

namespace {

using enginetest::EngineTest;

class EditorLocateReloadTest : public EngineTest {};

TEST_F(EditorLocateReloadTest, AReloadedModelIsSearchedAfresh) {
    MessageBoxRecorder boxes;
    const std::filesystem::path model = folder / "arm.kiv";
    const std::string declared = "Main = {\n  KivVar Length = 1;\n};\n";
    filetest::WriteFile(model, declared);
    ASSERT_TRUE(Load(model.string()));
    CScriptDocument* document = OpenScriptFile(model.string());
    ASSERT_NE(document, nullptr);
    CExpScriptView& view = *document->GetFirstScriptView();
    view.SendScintilla(QsciScintilla::SCI_SETEMPTYSELECTION,
                       static_cast<unsigned long>(declared.find("Length") + 2));
    EXPECT_TRUE(LocateInModelTreeEnabled(view, false));

    // The file now declares another name on that line; the editor still shows the old text, so
    // the caret's line and word are the same, and the loaded model has nothing there.
    filetest::WriteFile(model, "Main = {\n  KivVar Width = 1;\n};\n");
    ASSERT_TRUE(Load(model.string()));
    EXPECT_EQ(view.GetAllText(), declared);
    EXPECT_FALSE(LocateInModelTreeEnabled(view, true));

    // And back: the name is found again.
    filetest::WriteFile(model, declared);
    ASSERT_TRUE(Load(model.string()));
    EXPECT_TRUE(LocateInModelTreeEnabled(view, false));
    EXPECT_TRUE(boxes.Boxes().empty()) << boxes.Texts().front();
}

} // namespace
