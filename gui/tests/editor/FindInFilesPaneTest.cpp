// Find in files seen in the main window: the background search's hits reach the output pane
// through the output log as one editor link each, named by the file's real path and line, and a
// click on one opens that file at that line; a line's own markup makes no link and a path holding
// "<" is written as plain text. "Open files" searches the open documents' files as they are on
// disk, not their unsaved text in the editor; "All loaded model files" are the loaded model's
// files, and none once the model is closed.

#include "gui/app/CKivanoApp.h"
#include "gui/app/CMainFrame.h"
#include "gui/editor/CExpScriptView.h"
#include "gui/editor/CFindInFilesDialog.h"
#include "gui/editor/CScriptDocument.h"
#include "gui/editor/FindInFiles.h"
#include "gui/editor/ScriptDocuments.h"
#include "gui/kit/ARichEditCtrl.h"
#include "gui/kit/OutputPane.h"
#include "gui/shell/KivWinGUISettingsRoot.h"
#include "gui/shell/ZavuvSettingsFolders.h"
#include "gui/tests/AppFoldersSupport.h"
#include "gui/tests/EngineTestSupport.h"

#include "Kivlang/KivInt.h"
#include "Kivlang/KivlangApp.h"
#include "Kivlang/tests/RegistryTestSupport.h"
#include "core/LogSystem.h"

#include <QApplication>
#include <QComboBox>
#include <QPushButton>
#include <QRadioButton>
#include <QTest>
#include <QTextCursor>

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

class FindInFilesPaneTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The application's logs in the test's folder: the logger writes the output log that the
        // main window's output pane reads.
        application = std::make_unique<CKivanoApp>(argc, argv);
        application->GetFolders().SetUpFolders();
        ASSERT_TRUE(application->OpenLogs());
        frame = std::make_unique<CMainFrame>(application.get());
        ASSERT_TRUE(frame->Create(QSize(1200, 800)));
        frame->show();
        // What the output log held before the search.
        while (frame->OnIdle()) {
        }
        control = frame->GetOutputPane()->GetBrowser().GetRichEdit();
        control->ClearAll();
    }
    void TearDown() override {
        CloseAllScriptDocuments();
        frame.reset();
        SetRecentModelFilesPath({});
        application.reset();
        std::error_code ignored;
        fs::remove_all(folder, ignored);
    }
    static void WriteText(const fs::path& path, const std::string& text) {
        std::ofstream(path, std::ios::binary) << text;
    }
    // Runs the search to its end and lets the output pane read what it logged.
    void Search(const FindInFilesOptions& options, FindLookIn lookIn, const std::vector<std::string>& files) {
        FindInFilesSearch& search = FindInFilesSearch::Instance();
        ASSERT_TRUE(search.Start(options, lookIn, files));
        search.Wait();
        while (frame->OnIdle()) {
        }
    }
    std::string Shown() const { return control->toPlainText().toStdString(); }
    // Clicks the middle of the link's second character.
    void ClickLink(const ARichEditCtrlLinkRange& link) {
        const int position = static_cast<int>(link.first) + 1;
        QTextCursor at(control->document());
        at.setPosition(position);
        QTextCursor next(control->document());
        next.setPosition(position + 1);
        control->ensureCursorVisible();
        control->setTextCursor(at);
        control->ensureCursorVisible();
        const QPoint point((control->cursorRect(at).left() + control->cursorRect(next).left()) / 2,
                           control->cursorRect(at).center().y());
        QTest::mouseClick(control->viewport(), Qt::LeftButton, {}, point);
    }

    static inline int argc = 1;
    static inline char name[] = "gui_tests";
    static inline char* argv[] = {name, nullptr};
    registrytest::LogCapture log; // before the output log is named
    fs::path folder = registrytest::FreshFolder("kivano-find-pane");
    apptest::ScopedAppFolders folders{folder};
    std::unique_ptr<CKivanoApp> application;
    std::unique_ptr<CMainFrame> frame;
    ARichEditCtrl* control = nullptr;
};

TEST_F(FindInFilesPaneTest, EachHitIsOneLinkThatOpensItsFileAtItsLine) {
    const fs::path models = folder / "models";
    const fs::path odd = folder / "a<b";
    fs::create_directories(models);
    fs::create_directories(odd);
    const fs::path main = models / "Main.kiv";
    const fs::path part = models / "Part.kiv";
    const fs::path hidden = odd / "Odd.kiv";
    WriteText(main, "Main = {\n  KivVar Seg = 1;\n  // <kv:cmd cmd=\"x\">Seg</kv:cmd>\n  KivVar X = 2;\n"
                    "  // <a href=\"http://example.org\">Seg</a>\n};\n");
    WriteText(part, "// part\n\n\nKivSeg Seg = {};\n");
    WriteText(hidden, "Seg\n");
    Search({"Seg", true, false}, FindInOpenFiles, {main.string(), part.string(), hidden.string()});

    // Hits: Main.kiv lines 2, 3 and 5, Part.kiv line 4; the file under "a<b" has no link.
    struct Hit {
        fs::path path;
        int line;
    };
    const std::vector<Hit> hits = {{main, 2}, {main, 3}, {main, 5}, {part, 4}};
    const std::vector<ARichEditCtrlLinkRange> links = control->GetLinks();
    ASSERT_EQ(links.size(), hits.size()) << Shown();
    for (std::size_t i = 0; i < hits.size(); ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(links[i].tag, "kv:edt");
        EXPECT_EQ(links[i].target, hits[i].path.string() + "(" + std::to_string(hits[i].line) + ")");
    }
    // The odd file's hit shows with its path as text, an invisible word joiner after its "<".
    std::string place = hidden.string() + "(1) : Seg";
    place.insert(place.find('<') + 1, "\xE2\x81\xA0");
    EXPECT_NE(Shown().find(place), std::string::npos) << Shown();
    EXPECT_NE(Shown().find("Total found: 5    Matching files: 3   Total files searched: 3"),
              std::string::npos)
        << Shown();

    // A click on a link opens its file with the caret on its line.
    for (std::size_t i : {std::size_t{3}, std::size_t{2}}) {
        SCOPED_TRACE(i);
        ClickLink(links[i]);
        CScriptDocument* document = GetActiveScriptDocument();
        ASSERT_NE(document, nullptr);
        EXPECT_EQ(document->GetFilePath(), hits[i].path.string());
        EXPECT_EQ(document->GetFirstScriptView()->GetCaretLine(), hits[i].line);
    }
}

TEST_F(FindInFilesPaneTest, OpenFilesAreSearchedOnDiskNotInTheEditor) {
    const fs::path model = folder / "Open.kiv";
    WriteText(model, "Main = {\n  KivVar OnDisk = 1;\n};\n");
    CScriptDocument* document = OpenScriptFile(model.string());
    ASSERT_NE(document, nullptr);
    CExpScriptView* view = document->GetFirstScriptView();
    // Unsaved text in the editor: a new line, and the line on disk changed.
    view->setText(QStringLiteral("Main = {\n  KivVar Unsaved = 1;\n};\n"));
    ASSERT_TRUE(document->IsModified());

    KivWinGUISettingsRoot root;
    root.SetRuntimeClass(KivWinGUISettingsRoot::GetRuntimeClass());
    ZavuvSettingsFind_In_Files_Dialog& settings = *root.Find_In_Files_Dialog;
    for (const char* text : {"Unsaved", "OnDisk"}) {
        SCOPED_TRACE(text);
        const CFindInFilesDialog::Context context = CurrentFindInFilesContext(nullptr);
        EXPECT_TRUE(context.hasDocument);
        ASSERT_EQ(context.openFiles, std::vector<std::string>{model.string()});
        control->ClearAll();
        {
            CFindInFilesDialog dialog(settings, context);
            ASSERT_TRUE(dialog.OpenFilesButton()->isChecked());
            dialog.FindWhatBox()->setEditText(QString::fromUtf8(text));
            QTest::mouseClick(dialog.FindButton(), Qt::LeftButton);
        }
        FindInFilesSearch::Instance().Wait();
        while (frame->OnIdle()) {
        }
        const bool onDisk = std::string(text) == "OnDisk";
        const std::string summary = std::string("Total found: ") + (onDisk ? "1" : "0") +
                                    "    Matching files: " + (onDisk ? "1" : "0") +
                                    "   Total files searched: 1";
        EXPECT_NE(Shown().find(summary), std::string::npos) << Shown();
        EXPECT_EQ(control->GetLinks().size(), onDisk ? 1u : 0u);
    }
    // The editor's text stays as it was, unsaved.
    EXPECT_TRUE(document->IsModified());
    EXPECT_NE(view->text().indexOf("Unsaved"), -1);
    view->setModified(false);
}

} // namespace
namespace {

class FindInFilesModelTest : public enginetest::EngineTest {};

TEST_F(FindInFilesModelTest, LoadedFilesAreTheModelsOnlyWhileOneIsLoaded) {
    const fs::path part = folder / "part.kiv";
    const fs::path main = folder / "main.kiv";
    std::ofstream(part) << "KivVar Seg = 1;\n";
    std::ofstream(main) << "Main = {\n#include \"part.kiv\"\n};\n";
    ASSERT_TRUE(Load(main.string())) << log.Text();
    CFindInFilesDialog::Context context = CurrentFindInFilesContext(guiApp);
    EXPECT_TRUE(context.hasModel);
    std::vector<std::string> names;
    for (const std::string& file : context.loadedFiles)
        names.push_back(fs::path(file).filename().string());
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"main.kiv", "part.kiv"}));

    // The model closed: no list of an earlier model, so the search of loaded files searches nothing.
    ASSERT_TRUE(OnWorker([] { KivlangApp::GetApp()->CloseModel(nullptr); }));
    context = CurrentFindInFilesContext(guiApp);
    EXPECT_FALSE(context.hasModel);
    EXPECT_TRUE(context.loadedFiles.empty());
}

} // namespace
