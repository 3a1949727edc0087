// The application's shared services: the selected operation as an object of the loaded model,
// the editor jump to an object's declaration, and the paths of the start page and recent lists.

#include "gui/app/CKivanoApp.h"
#include "gui/editor/CExpScriptView.h"
#include "gui/editor/CScriptDocument.h"
#include "gui/editor/ScriptDocuments.h"
#include "gui/kit/ACommandContainer.h"
#include "gui/shell/MessageBoxes.h"
#include "gui/tests/GuiTestSupport.h"

#include "KivStd/operations/KivOperation.h"

#include <QMdiArea>

#include <gtest/gtest.h>

namespace {

// Loads a small model into the language application of GuiTest and checks how CKivanoApp turns
// names such as "Main.F.Inner" into objects of that model or into lines of the script editor.
// SetUp connects the three parts: the language application supplies the objects, CKivanoApp looks
// them up, and the QMdiArea takes the documents that a jump opens. The setters only store text, so
// a name is judged when the operation is asked for.
class CKivanoAppServicesTest : public guitest::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        application = std::make_unique<CKivanoApp>(argc, argv);
        application->SetLanguageApp(app.get());
        area = std::make_unique<QMdiArea>();
        SetScriptDocumentArea(area.get());
    }
    void TearDown() override {
        // The documents close while their area still exists, and the area is withdrawn before it
        // is deleted, so that no pointer to it is left behind. Widgets must also go before the Qt
        // application object, and that object before the language application it was given.
        CloseAllScriptDocuments();
        SetScriptDocumentArea(nullptr);
        area.reset();
        application.reset();
        GuiTest::TearDown();
    }

    // Static so that they outlive the application object, which goes on using them.
    static inline int argc = 1;
    static inline char name[] = "gui_tests";
    static inline char* argv[] = {name, nullptr};
    std::unique_ptr<CKivanoApp> application;
    std::unique_ptr<QMdiArea> area;
};

const char* const model = "Main = {\n"
                          "  KivOperationDummy Op = {};\n"
                          "  KivOperationDummy &OpRef = Main.Op;\n"
                          "  KivVar NotOp = 1;\n"
                          "  KivFolder F = {\n"
                          "    KivVar Inner = 2;\n"
                          "  };\n"
                          "  F = { KivVar Later = 3; };\n"
                          "};\n";

} // namespace

// Neither value has to exist: no model is loaded here, and both texts come back as they were set.
TEST_F(CKivanoAppServicesTest, FieldsStartEmpty) {
    EXPECT_EQ(application->GetMainFile(), "");
    EXPECT_EQ(application->GetSelectedOperationName(), "");
    application->SetMainFile("/m/main.kiv");
    application->SetSelectedOperationName("Main.Op");
    EXPECT_EQ(application->GetMainFile(), "/m/main.kiv");
    EXPECT_EQ(application->GetSelectedOperationName(), "Main.Op");
}

TEST_F(CKivanoAppServicesTest, SelectedOperationOnlyForAnOperationOfALoadedModel) {
    application->SetSelectedOperationName("Main.Op");
    EXPECT_EQ(application->GetSelectedOperation(), nullptr) << "no model loaded";
    const auto message = LoadModelText(model);
    // An empty message means that the model loaded; otherwise its text is shown with the failure.
    ASSERT_FALSE(message) << message->ToString();
    KivObject* op = app->GetMainFolder().FindMember("Main.Op");
    ASSERT_NE(op, nullptr);
    struct Row {
        const char* name;
        KivObject* expected;
    };
    // OpRef is a reference and gives the very object it refers to. NotOp and F exist but are no
    // operations, and they give null just as a missing or an empty name does.
    const Row rows[] = {{"Main.Op", op},     {"Main.OpRef", op},        {"Main.NotOp", nullptr},
                        {"Main.F", nullptr}, {"Main.Missing", nullptr}, {"", nullptr}};
    for (const Row& row : rows) {
        application->SetSelectedOperationName(row.name);
        EXPECT_EQ(static_cast<KivObject*>(application->GetSelectedOperation()), row.expected) << row.name;
    }
}

TEST_F(CKivanoAppServicesTest, EditObjectDefinitionOpensTheDeclarationAtItsLine) {
    const auto message = LoadModelText(model);
    ASSERT_FALSE(message) << message->ToString();
    MessageBoxRecorder boxes;
    // An unknown name is passed over in silence: no document opens and no message box appears.
    application->EditObjectDefinition("Main.Missing");
    EXPECT_TRUE(GetOpenScriptDocuments().empty());
    EXPECT_TRUE(boxes.Boxes().empty());
    application->EditObjectDefinition("Main.F.Inner");
    ASSERT_EQ(GetOpenScriptDocuments().size(), 1u);
    EXPECT_TRUE(boxes.Boxes().empty());
    CScriptDocument* document = GetOpenScriptDocuments().front();
    EXPECT_EQ(std::filesystem::path(document->GetFilePath()), folder / "model.kiv");
    ASSERT_NE(document->GetFirstScriptView(), nullptr);
    EXPECT_EQ(document->GetFirstScriptView()->GetCaretLine(), 6); // "KivVar Inner = 2;"
    // A folder opened again further down opens at its declaration.
    application->EditObjectDefinition("Main.F");
    EXPECT_EQ(document->GetFirstScriptView()->GetCaretLine(), 5); // "KivFolder F = {"
    // The second jump uses the document that is already open for the file, so the pointer taken
    // above still serves.
    EXPECT_EQ(GetOpenScriptDocuments().size(), 1u);
}

TEST_F(CKivanoAppServicesTest, TheCommandContainerIsTheOneOfTheHtmlViews) {
    // Compares addresses: both calls must give the same object, not two containers with equal
    // content.
    EXPECT_EQ(&CKivanoApp::GetCommandContainer(), &ACommandContainer::Instance());
}

TEST_F(CKivanoAppServicesTest, PathsOfTheStartPageAndTheRecentLists) {
    // Before the folders are made the paths are the bare file names under "/".
    EXPECT_EQ(application->GetGettingStartedPath(), "/GettingStarted.html");
    // The values match those a plain AppFolders gives before its folders are made.
    EXPECT_EQ(application->GetRecentFilesListPath(), "/RecentKivFiles.list.kivml");
    EXPECT_EQ(application->GetRecentWorkspaceFilesListPath(), "/RecentZavuvAndMainFiles.list.kivml");
}
