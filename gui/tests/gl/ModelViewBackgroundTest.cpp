// The model view's background and the GUI settings: an edit of "Model_View.BackgroundColor" in
// the settings grid reaches the open view over the update bus and shows at its next frame; a
// background given to the view alone stays while other settings change.

#include "gui/tests/gl/ModelViewGLSupport.h"

#include "KivStd/scene/KivScene.h"
#include "KivStd/values/KivRGBs.h"
#include "gui/browser/CDataViewGridView.h"
#include "gui/browser/ZavuvGridEditors.h"
#include "gui/shell/ZavuvSettingsFolders.h"
#include "gui/views/ZavuvModelViewProperties.h"

#include <QHBoxLayout>
#include <QKeyEvent>

namespace {

using namespace viewgltest;

class ModelViewBackgroundGL : public ModelViewGL {
protected:
    // The grid's row whose name cell is `name`; -1 when none.
    static int RowOf(const ZavuvGridView& grid, const std::string& name) {
        for (std::size_t i = 0; i < grid.GetRows().size(); ++i) {
            ZavuvGridCell* cell = grid.GetRows()[i]->GetCell(1);
            if (cell != nullptr && cell->text == name)
                return static_cast<int>(i);
        }
        return -1;
    }
    // Presses and releases Enter on the widget.
    static void Enter(QWidget* widget) {
        QKeyEvent press(QEvent::KeyPress, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &press);
        QKeyEvent release(QEvent::KeyRelease, Qt::Key_Return, Qt::NoModifier);
        QCoreApplication::sendEvent(widget, &release);
    }
    // Opens the row's text editor, puts the text in and presses Enter.
    static void EditRow(CGUISettingsGridView& grid, int row, const char* text) {
        ASSERT_GE(row, 0);
        grid.SelectRow(static_cast<std::uint64_t>(row));
        Enter(&grid);
        CMenuEdit* editor = grid.GetCellEdit().GetWindow();
        ASSERT_NE(editor, nullptr);
        editor->setText(QString::fromUtf8(text));
        Enter(editor);
        ASSERT_FALSE(grid.GetCellEdit().IsOpen());
    }
};

TEST_F(ModelViewBackgroundGL, ASettingsGridEditOfTheBackgroundShowsAtTheViewsNextFrame) {
    CModelView& view = MakeView();
    Load(Fixture());
    RunUntil([&] { return view.GetModelFrameCount() > 0; });
    ASSERT_TRUE(Background(Pixel(view, 0, 0)));

    // The view and the settings grid on the update bus, as their panes put them there.
    UpdateController listener;
    listener.AddListener(&view, [&view](const void* sender, std::int64_t hint, void* object) {
        view.OnUpdate(sender, hint, object);
    });
    int broadcasts = 0;
    QWidget host; // before the grid, which leaves it when it goes
    CGUISettingsGridView grid([&broadcasts] {
        ++broadcasts;
        GetUpdateManager().NotifyAll(HintSettingsChanged, nullptr);
    });
    grid.SetApplication(guiApp);
    auto* layout = new QHBoxLayout(&host);
    layout->addWidget(&grid);
    host.resize(600, 300);
    host.show();
    QCoreApplication::processEvents();
    ZavuvSettingsModelView& settings = *guiApp->Settings().Model_View;
    grid.ShowObject(&settings);
    grid.SelectRow(static_cast<std::uint64_t>(RowOf(grid, "BackgroundColor")));
    Enter(&grid);
    ASSERT_EQ(RowOf(grid, "BackgroundColor[0]"), 1);

    // Red 0.2 is 51 in the frame's bytes (0.2 × 255 = 51 exactly, whatever rounding the
    // conversion to bytes takes); green and blue stay those of the background.
    const std::int64_t frames = view.GetFrameCount();
    EditRow(grid, 1, "0.2");
    EXPECT_EQ(broadcasts, 1);
    EXPECT_GT(view.GetFrameCount(), frames);
    EXPECT_EQ(Pixel(view, 0, 0), (Rgb{51, 230, 240}));

    // A background given to the view alone stays when the settings change elsewhere, and goes
    // when the settings' background changes again.
    view.GetModelViewProperties()->GetScene().GetBackgroundColor().Data()[0] = 0.4;
    GetUpdateManager().NotifyAll(HintSettingsChanged, nullptr);
    EXPECT_EQ(Pixel(view, 0, 0), (Rgb{102, 230, 240})); // 0.4 × 255 = 102
    EditRow(grid, 1, "0.6");
    EXPECT_EQ(broadcasts, 2);
    EXPECT_EQ(Pixel(view, 0, 0), (Rgb{153, 230, 240})); // 0.6 × 255 = 153
}

} // namespace
