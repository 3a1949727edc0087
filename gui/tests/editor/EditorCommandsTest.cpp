// The editor's commands: the context menu in order, Paste disabled for a read-only file and
// taking the plain text of a clipboard that also offers HTML, and a file dropped on the editor
// opening in the editor.

#include "gui/editor/EditorCommands.h"
#include "gui/shell/MessageBoxes.h"
#include "gui/tests/editor/EditorTestSupport.h"

#include <QAction>
#include <QClipboard>
#include <QDropEvent>
#include <QMenu>
#include <QMimeData>
#include <QUrl>

namespace {

namespace fs = std::filesystem;
using editortest::EditorTest;

// Runs the editor's commands on real documents and checks the text they leave behind. Each test
// opens a view and gets at the commands through EditorCommands::Of, or sends drag events to the
// view's viewport. The state of an action is brought up to date by UpdateActions, so a test calls
// that before it asks whether Paste is enabled.
class EditorCommandsTest : public EditorTest {};

TEST_F(EditorCommandsTest, TheContextMenuListsTheCommandsInOrder) {
    CExpScriptView* view = Open("a;\n");
    ASSERT_NE(view, nullptr);
    // The test owns the menu and deletes it when it ends.
    std::unique_ptr<QMenu> menu(EditorCommands::Of(*view)->CreateContextMenu());
    std::vector<std::string> texts;
    for (QAction* action : menu->actions())
        texts.push_back(action->isSeparator() ? "-" : action->text().toStdString());
    // In Qt menu texts "&" marks the access key and the part behind the tab is shown as the
    // shortcut, so labels, shortcuts and groups are all compared here.
    EXPECT_EQ(texts, (std::vector<std::string>{
                         "&Undo\tCtrl+Z", "&Redo\tCtrl+Y", "-", "Cu&t\tCtrl+X", "&Copy\tCtrl+C",
                         "&Paste\tCtrl+V", "Format Indentation\tAlt+F8", "-", "&Find...\tCtrl+F",
                         "R&eplace\tCtrl+H", "Find Next...\tF3", "F&ind in Files...\tCtrl+Shift+F", "-",
                         "Locate in Model Tree", "Help\tF1"}));
}

TEST_F(EditorCommandsTest, PasteTakesPlainTextAndNeverIntoAReadOnlyFile) {
    auto* data = new QMimeData;
    data->setHtml(QStringLiteral("<b>bold</b>"));
    data->setText(QStringLiteral("plain"));
    // The clipboard takes ownership of the data, so it is not deleted here.
    QApplication::clipboard()->setMimeData(data);

    CExpScriptView* view = Open("a;\n");
    ASSERT_NE(view, nullptr);
    EditorCommands& commands = *EditorCommands::Of(*view);
    commands.UpdateActions();
    EXPECT_TRUE(commands.GetPasteAction()->isEnabled());
    commands.GetPasteAction()->trigger();
    // The caret is at the start of the new document, so the text lands before "a;". Taking the
    // HTML would have brought in "bold".
    EXPECT_EQ(view->GetAllText(), "plaina;\n");

    const fs::path locked = Write("locked.kiv", "b;\n");
    // Write permission is removed before the file is opened, since the document is expected to be
    // read-only from the start.
    fs::permissions(locked, fs::perms::owner_write | fs::perms::group_write | fs::perms::others_write,
                    fs::perm_options::remove);
    MessageBoxRecorder boxes;
    CScriptDocument* document = OpenScriptFile(locked.string());
    ASSERT_NE(document, nullptr);
    ASSERT_TRUE(document->IsReadOnly());
    CExpScriptView& readOnly = *document->GetFirstScriptView();
    EditorCommands& lockedCommands = *EditorCommands::Of(readOnly);
    lockedCommands.UpdateActions();
    EXPECT_FALSE(lockedCommands.GetPasteAction()->isEnabled());
    // Called directly, past the disabled action, to show that the command itself also leaves a
    // read-only document alone.
    lockedCommands.Paste();
    EXPECT_EQ(readOnly.GetAllText(), "b;\n");
    // Made writable again, because Windows does not delete a read-only file when the folder is
    // cleared.
    fs::permissions(locked, fs::perms::owner_write, fs::perm_options::add);
}

TEST_F(EditorCommandsTest, ADroppedFileOpensInTheEditor) {
    CExpScriptView* view = Open("a;\n");
    ASSERT_NE(view, nullptr);
    const fs::path other = Write("other.kiv", "b;\n");
    // The events hold only a pointer to this data, so it has to outlive both of them.
    QMimeData data;
    data.setUrls({QUrl::fromLocalFile(QString::fromStdString(other.string()))});
    QDropEvent drop(QPointF(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    // A drag enters the editor first, as the desktop delivers it.
    QDragEnterEvent enter(QPoint(5, 5), Qt::CopyAction, &data, Qt::LeftButton, Qt::NoModifier);
    QCoreApplication::sendEvent(view->viewport(), &enter);
    // Qt delivers a drop only where the drag was accepted before, so acceptance of the enter event
    // matters as much as that of the drop.
    EXPECT_TRUE(enter.isAccepted());
    QCoreApplication::sendEvent(view->viewport(), &drop);
    EXPECT_TRUE(drop.isAccepted());
    ASSERT_NE(GetActiveScriptDocument(), nullptr);
    EXPECT_EQ(GetActiveScriptDocument()->GetFilePath(), other.string());
    // The file opens as a document of its own; its path or content is not inserted into the text
    // it was dropped on.
    EXPECT_EQ(view->GetAllText(), "a;\n");
}

} // namespace
