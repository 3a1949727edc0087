// The model view's viewer through the loads, on a real X server: the program started as its main
// starts it with "kivano pendulum.kiv" (every XDG folder in the test's folder), then another model
// opened with File > Open and loaded with Load Model (F7) in its editor, then the pendulum again.
// Each load's scene takes the place of the one before under the viewer's own scene group, which
// stays; Model View 1's pixels show the rod of the pendulum, and none of the rod's colour while the
// model without drawings is loaded; the Operations tab's tree shows the folders of each
// model that hold operations.

#include "gui/tests/gl/StartedDesktop.h"

#include "gui/app/CMainFrame.h"
#include "gui/browser/COperationTreeView.h"
#include "gui/editor/CExpScriptView.h"
#include "gui/editor/CScriptDocument.h"
#include "gui/editor/ScriptDocuments.h"
#include "gui/kit/KivTreeCtrl.h"
#include "gui/kit/OperationsPanes.h"
#include "gui/tests/EngineTestSupport.h"
#include "gui/tests/gl/CapturedFrame.h"
#include "gui/views/CModelView.h"
#include "gui/views/ViewerHost.h"

#include "KivStd/scene/KivSceneHost.h"
#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivlangApp.h"
#include "zep/scene/ZEPContainer.h"

#include <QFileDialog>

#include <osg/Group>
#include <osgViewer/Viewer>

#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

// The pendulum's rod as loaded, at its hinge angle 0.5.
osg::Vec3d HostRodPoint(double s) {
    return viewgltest::PendulumRodPoint(0.5, s);
}

class ViewerHostDesktop : public StartedDesktop {
protected:
    ViewerHostDesktop() : StartedDesktop("kivano-viewer-host") {}
    void SetUp() override {
        fs::copy_file(fs::path(KIVANO_EXAMPLES_DIR) / "pendulum" / "pendulum.kiv", folder / "pendulum.kiv");
        fs::copy_file(fs::path(KIVANO_TEST_DATA_DIR) / "operations.kiv", folder / "operations.kiv");
        words.push_back((folder / "pendulum.kiv").string());
        ASSERT_NO_FATAL_FAILURE(StartShowingTheModel());
    }

    CModelView& View() { return ModelView(2001); }
    COperationTreeView* OperationTree() {
        auto* pane = dynamic_cast<OperationsPane*>(MainFrame().GetPane(OperationsPaneId));
        return pane != nullptr ? dynamic_cast<COperationTreeView*>(pane->GetOperationTree()) : nullptr;
    }

    // File > Open of the model file, then Load Model (F7) in its editor; true when it is the model
    // loaded and Model View 1 drew a frame after the load.
    bool OpenAndLoad(const fs::path& model) {
        enginetest::ModalResponder answer("QFileDialog", [&model](QWidget* dialog) {
            auto* files = static_cast<QFileDialog*>(dialog);
            files->selectFile(QString::fromStdString(model.string()));
            static_cast<QDialog*>(files)->accept();
        });
        if (!menutest::Choose(*MainFrame().menuBar(), {"File", "Open..."}) || !answer.Acted())
            return false;
        CScriptDocument* document = FindScriptDocument(model.string());
        CExpScriptView* editor = document != nullptr ? document->GetFirstScriptView() : nullptr;
        if (editor == nullptr)
            return false;
        document->Activate();
        editor->setFocus();
        const std::uint64_t frames = View().GetModelFrameCount();
        QTest::keyClick(editor, Qt::Key_F7);
        return RunUntil([&] {
            return Settled() && KivlangApp::GetApp()->IsModelLoaded() &&
                   KivlangApp::GetApp()->GetMainFolder().GetMainFilePath() == model.string() &&
                   View().GetModelFrameCount() > frames;
        });
    }

    // Model View 1's last frame at the rod's points: how many of them show the rod's colour.
    int RodPointsColoured() {
        int coloured = 0;
        for (const double s : {0.3, 0.0, -0.3}) {
            const osg::Vec3d window = viewgltest::WindowPointOf(View(), HostRodPoint(s));
            if (viewgltest::AnyPixelNear(View(), window, viewgltest::PendulumRodColoured))
                ++coloured;
        }
        return coloured;
    }
    // Whether any pixel of Model View 1's last frame has the rod's colour.
    bool AnyRodColour() {
        const int width = View().GetDrawing().GetCapturedWidth();
        const int height = View().GetDrawing().GetCapturedHeight();
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x)
                if (viewgltest::PendulumRodColoured(viewgltest::CapturedPixel(View(), x, y)))
                    return true;
        return false;
    }

    // The viewer's scene group and the scene it holds: the container's root node, alone.
    void ExpectViewerShowsTheScene(const osg::Group* holder) {
        ViewerHost* host = View().GetViewerHost();
        ASSERT_NE(host, nullptr);
        EXPECT_EQ(host->GetSceneHolder(), holder);
        EXPECT_EQ(host->GetViewer()->getSceneData(), holder);
        ZEP::ZEPContainer* container = KivSceneHost::Get()->PeekSceneContainer();
        ASSERT_NE(container, nullptr);
        ASSERT_EQ(holder->getNumChildren(), 1u);
        EXPECT_EQ(holder->getChild(0), container->GetRootNode());
        EXPECT_EQ(host->GetSceneRoot(), container->GetRootNode());
    }

    static std::vector<std::string> TopRows(COperationTreeView& tree) {
        std::vector<std::string> rows;
        KivTreeCtrl& control = tree.GetTreeCtrl();
        if (control.topLevelItemCount() != 1)
            return rows;
        const QTreeWidgetItem* main = control.topLevelItem(0);
        for (int i = 0; i < main->childCount(); ++i)
            rows.push_back(main->child(i)->text(0).toStdString());
        return rows;
    }
};

TEST_F(ViewerHostDesktop, EachLoadsSceneTakesThePlaceOfTheLastUnderTheViewersOwnGroup) {
    ViewerHost* host = View().GetViewerHost();
    ASSERT_NE(host, nullptr);
    const osg::Group* holder = host->GetSceneHolder();
    ASSERT_NE(holder, nullptr);
    ASSERT_NO_FATAL_FAILURE(ExpectViewerShowsTheScene(holder));
    EXPECT_EQ(RodPointsColoured(), 3) << "Model View 1 shows the pendulum's rod";
    COperationTreeView* tree = OperationTree();
    ASSERT_NE(tree, nullptr);
    ASSERT_TRUE(ClickTab("Operations"));
    ASSERT_TRUE(RunUntil([&] { return tree->isVisible() && !TopRows(*tree).empty(); }));
    EXPECT_EQ(TopRows(*tree), std::vector<std::string>{"Study"});

    // The model without drawings: where the rod was, the background; its operation folders,
    // one of them holding its operation through references only.
    ASSERT_TRUE(OpenAndLoad(folder / "operations.kiv")) << log.Text();
    ASSERT_NO_FATAL_FAILURE(ExpectViewerShowsTheScene(holder));
    EXPECT_GT(View().GetDrawing().GetCapturedWidth(), 0);
    EXPECT_FALSE(AnyRodColour()) << "the pendulum's scene went with its model";
    EXPECT_EQ(TopRows(*tree), (std::vector<std::string>{"Tasks", "Studies", "ViaOne", "ViaTwo"}));

    // The pendulum again: its rod and its study are back.
    ASSERT_TRUE(OpenAndLoad(folder / "pendulum.kiv")) << log.Text();
    ASSERT_NO_FATAL_FAILURE(ExpectViewerShowsTheScene(holder));
    EXPECT_EQ(RodPointsColoured(), 3) << "Model View 1 shows the pendulum's rod again";
    EXPECT_EQ(TopRows(*tree), std::vector<std::string>{"Study"});
}

} // namespace
