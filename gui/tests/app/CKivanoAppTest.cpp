// The application object: the main file and the selected operation as an object of the loaded
// model, and what its parts give the rest of the program: the editor jump to an object's
// declaration (AppDocuments) and the command container of the HTML views (AppCommands).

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

// Each test gets a fresh application object wired to the fixture's language application `app`,
// plus a tabbed area in which script documents can open. A test loads a model as text through the
// fixture, then gives the application a path such as "Main.Op" and checks the object or the editor
// position that comes back. The set-up order is application, language application, area, and the
// tear-down runs it backwards.
class CKivanoAppTest : public guitest::GuiTest {
protected:
    void SetUp() override {
        GuiTest::SetUp();
        application = std::make_unique<CKivanoApp>(argc, argv);
        application->SetLanguageApp(app.get());
        area = std::make_unique<QMdiArea>();
        SetScriptDocumentArea(area.get());
    }
    void TearDown() override {
        // Documents close while the area that shows them still exists; the area, a widget, must in
        // turn be gone before the application object.
        CloseAllScriptDocuments();
        SetScriptDocumentArea(nullptr);
        area.reset();
        application.reset();
        GuiTest::TearDown();
    }

    // Qt keeps references to argc and argv for as long as the application object lives, so they
    // are static and not locals of SetUp.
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

TEST_F(CKivanoAppTest, FieldsStartEmpty) {
    EXPECT_EQ(application->GetMainFile(), "");
    EXPECT_EQ(application->GetSelectedOperationName(), "");
    application->SetMainFile("/m/main.kiv");
    application->SetSelectedOperationName("Main.Op");
    EXPECT_EQ(application->GetMainFile(), "/m/main.kiv");
    EXPECT_EQ(application->GetSelectedOperationName(), "Main.Op");
}

TEST_F(CKivanoAppTest, SelectedOperationOnlyForAnOperationOfALoadedModel) {
    application->SetSelectedOperationName("Main.Op");
    EXPECT_EQ(application->GetSelectedOperation(), nullptr) << "no model loaded";
    const auto message = LoadModelText(model);
    ASSERT_FALSE(message) << message->ToString();
    KivObject* op = app->GetMainFolder().FindMember("Main.Op");
    ASSERT_NE(op, nullptr);
    struct Row {
        const char* name;
        KivObject* expected;
    };
    // A reference counts as the operation it refers to, so "Main.OpRef" gives the very object of
    // "Main.Op". A variable, a folder, an unknown name and an empty name give null.
    const Row rows[] = {{"Main.Op", op},     {"Main.OpRef", op},        {"Main.NotOp", nullptr},
                        {"Main.F", nullptr}, {"Main.Missing", nullptr}, {"", nullptr}};
    for (const Row& row : rows) {
        application->SetSelectedOperationName(row.name);
        EXPECT_EQ(static_cast<KivObject*>(application->GetSelectedOperation()), row.expected) << row.name;
    }
}

TEST_F(CKivanoAppTest, EditObjectDefinitionOpensTheDeclarationAtItsLine) {
    const auto message = LoadModelText(model);
    ASSERT_FALSE(message) << message->ToString();
    MessageBoxRecorder boxes;
    // An unknown name is passed over quietly: no document opens and no message box appears.
    application->GetDocuments().EditObjectDefinition("Main.Missing");
    EXPECT_TRUE(GetOpenScriptDocuments().empty());
    EXPECT_TRUE(boxes.Boxes().empty());
    application->GetDocuments().EditObjectDefinition("Main.F.Inner");
    // Stops the test here if nothing opened, because front() of an empty list is undefined.
    ASSERT_EQ(GetOpenScriptDocuments().size(), 1u);
    EXPECT_TRUE(boxes.Boxes().empty());
    CScriptDocument* document = GetOpenScriptDocuments().front();
    EXPECT_EQ(std::filesystem::path(document->GetFilePath()), folder / "model.kiv");
    ASSERT_NE(document->GetFirstScriptView(), nullptr);
    EXPECT_EQ(document->GetFirstScriptView()->GetCaretLine(), 6); // "KivVar Inner = 2;"
    // A folder opened again further down opens at its declaration.
    application->GetDocuments().EditObjectDefinition("Main.F");
    EXPECT_EQ(document->GetFirstScriptView()->GetCaretLine(), 5); // "KivFolder F = {"
    EXPECT_EQ(GetOpenScriptDocuments().size(), 1u);
}

TEST_F(CKivanoAppTest, TheCommandContainerIsTheOneOfTheHtmlViews) {
    EXPECT_EQ(&AppCommands::GetCommandContainer(), &ACommandContainer::Instance());
}
