// The editor's frame: the status bar's load state on its colour and the caret's line and column,
// the Load Model item, switching tabs with Ctrl+PageUp and Ctrl+PageDown, and "Close All But
// This" with a save question that is cancelled.

#include "gui/shell/MessageBoxes.h"
#include "gui/tests/editor/EditorTestSupport.h"

#include <QAction>
#include <QLabel>
#include <QTest>

namespace {

namespace fs = std::filesystem;
using editortest::EditorTest;

// Drives real script documents through their frames and views, then reads back what the user would
// see: pane texts, drawn colours, the active tab and the list of open documents. Files come from
// Write and are opened with OpenScriptFile, while a MessageBoxRecorder is alive to take the
// message boxes. Refreshes, idle work and deferred deletion are started by hand before the checks
// that depend on them.
class ScriptFrameTest : public EditorTest {
protected:
    // The colour of the middle of the right edge of a pane in the drawn frame, past the end of
    // its text.
    static QColor PaneColour(CExpScriptFrm& frame, QLabel& pane) {
        // Grabbing the whole frame tests the colour as painted, which a palette or style sheet
        // lookup would not prove.
        const QImage image = frame.grab().toImage();
        const QPoint point = pane.mapTo(&frame, QPoint(pane.width() - 2, pane.height() / 2));
        return image.pixelColor(point);
    }
};

TEST_F(ScriptFrameTest, TheStatusBarShowsTheLoadStateOnItsColourAndTheCaret) {
    const fs::path model = Write("Arm.kiv", "Main = {\n  KivFolder Arm = { };\n};\n");
    // The write bits must go before the file is opened, since the first status text already
    // expects Read Only.
    fs::permissions(model, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    MessageBoxRecorder boxes;
    CScriptDocument* document = OpenScriptFile(model.string());
    ASSERT_NE(document, nullptr);
    CExpScriptFrm& frame = *document->GetFrame();
    QLabel& state = *frame.GetStatusPane(0);
    EXPECT_EQ(state.text().toStdString(), "Not Loaded : Read Only");
    EXPECT_EQ(PaneColour(frame, state), QColor(192, 192, 192));
    EXPECT_EQ(state.palette().color(QPalette::WindowText), QColor(0, 0, 0));
    EXPECT_EQ(frame.GetLoadModelAction()->text().toStdString(), "&Load Model Arm.kiv");

    // Making the file writable again does not lift Read Only from the pane: the text expected
    // after the load still ends in it.
    fs::permissions(model, fs::perms::owner_write, fs::perm_options::add);
    app->LoadModel(nullptr, ACollectedStr::Collect(model.string()), nullptr);
    RefreshScriptFrames();
    EXPECT_EQ(state.text().toStdString(), "Loaded - Main file : Read Only");
    const QColor mainFile = document->GetTabColor();
    // Without this check the next one could pass with the pane still in its unloaded grey.
    EXPECT_NE(mainFile, QColor(192, 192, 192));
    EXPECT_EQ(PaneColour(frame, state), mainFile);

    // The caret's panes: line 12, after four characters of which one takes two bytes.
    CScriptDocument* other = NewScriptDocument();
    std::string text;
    for (int line = 1; line <= 11; ++line)
        text += "//\n";
    // The literal is split because a hex escape takes in all hex digits that follow, so b and c
    // would join \xA9.
    text += "a\xC3\xA9"
            "bc;\n";
    CExpScriptView& view = *other->GetFirstScriptView();
    view.SetAllText(text);
    view.SendScintilla(
        QsciScintilla::SCI_GOTOPOS,
        static_cast<unsigned long>(view.SendScintilla(QsciScintilla::SCI_POSITIONFROMLINE, 11UL) + 5));
    view.OnEditorIdle();
    EXPECT_EQ(other->GetFrame()->GetStatusPane(2)->text().toStdString(), "Ln 12");
    EXPECT_EQ(other->GetFrame()->GetStatusPane(3)->text().toStdString(), "Col 5");
}

TEST_F(ScriptFrameTest, ControlPageKeysGoRoundTheTabs) {
    MessageBoxRecorder boxes;
    std::vector<CScriptDocument*> documents;
    for (const char* name : {"a.kiv", "b.kiv", "c.kiv"})
        documents.push_back(OpenScriptFile(Write(name, "x;\n").string()));
    // The cases below use indices into documents as tab positions, so the order must match.
    ASSERT_EQ(GetOpenScriptDocuments(), documents);
    QApplication::setActiveWindow(area.get());
    struct Case {
        int from;
        Qt::Key key;
        int to;
    };
    // The first two cases wrap round the ends, the last two step from the middle.
    const Case cases[] = {
        {0, Qt::Key_PageUp, 2}, {2, Qt::Key_PageDown, 0}, {1, Qt::Key_PageUp, 0}, {1, Qt::Key_PageDown, 2}};
    for (const Case& c : cases) {
        documents[static_cast<std::size_t>(c.from)]->Activate();
        CExpScriptView* view = documents[static_cast<std::size_t>(c.from)]->GetFirstScriptView();
        view->setFocus();
        QTest::keyClick(view, c.key, Qt::ControlModifier);
        EXPECT_EQ(GetActiveScriptDocument(), documents[static_cast<std::size_t>(c.to)])
            << c.from << " " << c.key;
    }
}

TEST_F(ScriptFrameTest, CloseAllButThisStopsAtACancelledSaveQuestion) {
    std::vector<CScriptDocument*> documents;
    std::vector<fs::path> paths;
    {
        MessageBoxRecorder quiet;
        for (const char* name : {"a.kiv", "b.kiv", "c.kiv"}) {
            paths.push_back(Write(name, "x;\n"));
            documents.push_back(OpenScriptFile(paths.back().string()));
        }
    }
    documents[1]->GetFirstScriptView()->insert("y;\n");
    ASSERT_TRUE(documents[1]->IsModified());
    documents[2]->Activate();
    // One Cancel is enough: only b.kiv is modified, so a.kiv closes without a question.
    MessageBoxRecorder boxes({MessageBoxAnswer::Cancel});
    documents[2]->GetFrame()->GetCloseOthersAction()->trigger();
    // Objects released with deleteLater go only when this event is delivered, and no event loop
    // runs here to do it.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_EQ(boxes.Texts(), std::vector<std::string>{"Save changes to " + paths[1].string() + "?"});
    ASSERT_EQ(GetOpenScriptDocuments(), (std::vector<CScriptDocument*>{documents[1], documents[2]}));
    EXPECT_TRUE(documents[1]->IsModified());
    EXPECT_EQ(GetActiveScriptDocument(), documents[2]);
}

} // namespace
