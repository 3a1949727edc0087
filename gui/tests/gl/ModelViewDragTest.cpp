// Dragging a translate widget of the loaded model with the mouse, with the real worker and the
// main window's real notification handler: the widget's language object selects its operation
// when the handle is pressed, and the worker hands that selection's notification to the
// user-interface thread and waits for it, while the widget waits for the selection on that same
// thread. The target moves by the dragged displacement; the camera stays; navigation comes back.

#include "gui/tests/EngineTestSupport.h"
#include "gui/tests/views/ModelViewTestSupport.h"

#include "KivStd/scene/KivDrawWidgetLin.h"
#include "KivStd/scene/ZEPDrawWidget.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/tests/FileTestSupport.h"
#include "gui/editor/CScriptTokenSelectionDlg.h"
#include "gui/kit/UpdateManager.h"
#include "gui/views/CModelView.h"
#include "gui/views/ViewerHost.h"
#include "gui/views/ZEPMenuFactory.h"
#include "gui/views/ZEPPickHandler.h"
#include "zep/interaction/ZEPHandles.h"
#include "zep/interaction/ZEPIllustrator.h"
#include "zep/interaction/ZEPTranslateWidget.h"
#include "zep/primitives/ZEPPrimitive.h"

#include <QMouseEvent>
#include <QTest>

#include <osg/ComputeBoundsVisitor>
#include <osg/Node>
#include <osg/Transform>

#include <algorithm>
#include <fstream>

namespace {

class ModelViewDrag : public enginetest::EngineTest {
protected:
    void SetUp() override {
        enginetest::EngineTest::SetUp();
        ModelViewNavigator::SetModifierKeysQuery([] { return ModifierKeys{}; });
    }
    void TearDown() override {
        controller.reset();
        view.reset();
        ModelViewNavigator::SetModifierKeysQuery(nullptr);
        enginetest::EngineTest::TearDown();
    }
    std::filesystem::path LoadIntoView(const std::string& more = {});
    std::unique_ptr<CModelView> view;
    std::unique_ptr<UpdateController> controller;
};

void Move(CModelView& view, QPoint at, Qt::MouseButtons held) {
    QMouseEvent move(QEvent::MouseMove, QPointF(at), view.mapToGlobal(QPointF(at)), Qt::NoButton, held,
                     Qt::NoModifier);
    QCoreApplication::sendEvent(&view, &move);
}

// The pendulum with a widget W moving P (and the statements `more` after it), loaded by the worker
// into a 400 x 400 view that looks along -z at (0.5, 1, 0), 8 units high: 50 pixels a unit, so
// that (1, 2, 0) is (50, -100) pixels on the plane z = 0.
std::filesystem::path ModelViewDrag::LoadIntoView(const std::string& more) {
    std::ifstream in(std::string(KIVANO_TEST_DATA_DIR) + "/pendulum_drawn.kiv", std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const std::string widget =
        "  KivVec3 P = DesignVar({0.0, 0.0, 0.0});\n"
        "  KivDrawWidgetLin W = {RefFrame = &Main.Ground; Target = &Main.P;"
        " Operation = &Main.Study.InitialConditions; UpdateEvent = OnMouseRelease;};\n\n";
    text.insert(text.find("  KivMechStudy Study"), widget + more);
    const std::filesystem::path file = folder / "drag.kiv";
    filetest::WriteFile(file, text);

    view = std::make_unique<CModelView>(nullptr, ModelViewServices{.application = guiApp});
    controller = std::make_unique<UpdateController>();
    controller->AddListener(view.get(), &CModelView::OnUpdate);
    view->resize(400, 400);
    view->show();
    EXPECT_TRUE(enginetest::PumpUntil([&] { return view->isVisible() && view->context() != nullptr; }));
    EXPECT_TRUE(Load(file.string()));
    EXPECT_TRUE(enginetest::PumpUntil([&] { return view->GetModelFrameCount() > 0; }));

    ZEP::ZEPView& record = view->GetView();
    const float identity[4] = {1.0f, 0.0f, 0.0f, 0.0f};
    record.SetOrientation(identity);
    record.centre[0] = 0.5f;
    record.centre[1] = 1.0f;
    record.centre[2] = 0.0f;
    record.distance = record.focalDistance;
    record.focalHeight = 8.0f;
    view->StoreViewIntoCamera(record);
    const std::int64_t frames = view->GetModelFrameCount();
    view->Redraw(true);
    EXPECT_TRUE(enginetest::PumpUntil([&] { return view->GetModelFrameCount() > frames; }));

    return file;
}

TEST_F(ModelViewDrag, DraggingTheXyHandleMovesTheTargetByTheDraggedDisplacement) {
    LoadIntoView();
    ASSERT_GT(view->GetModelFrameCount(), 0);
    ZEP::ZEPView& record = view->GetView();
    // The box of the widget's xy handle, where it is drawn.
    auto* language = dynamic_cast<KivDrawWidgetLin*>(guiApp->GetMainFolder().FindByPath("W"));
    ASSERT_NE(language, nullptr);
    auto* drawing = dynamic_cast<ZEP::ZEPDrawWidgetLin*>(language->GetSceneComposite());
    ASSERT_NE(drawing, nullptr);
    ZEP::ZEPPrimitive* box = drawing->GetWidget()->GetHandle(3)->GetBoxHandle();
    ASSERT_NE(box, nullptr);
    osg::Node* node = box->GetNode();
    ASSERT_FALSE(node->getParentalNodePaths().empty());
    const osg::Matrixd toWorld = osg::computeLocalToWorld(node->getParentalNodePaths().front());
    osg::ComputeBoundsVisitor bounds;
    node->accept(bounds);
    const osg::Vec3d handle = bounds.getBoundingBox().center() * toWorld;
    const osg::Vec3d ndc = handle * (CModelView::ViewMatrix(record) * CModelView::ProjectionMatrix(record));
    const QPoint start(static_cast<int>(std::lround((ndc.x() + 1.0) * 200.0)),
                       static_cast<int>(std::lround(400.0 - (ndc.y() + 1.0) * 200.0)));
    const QPoint end = start + QPoint(50, -100);

    const ZEP::ZEPView before = view->GetView();
    Move(*view, start, Qt::NoButton);
    QTest::mousePress(view.get(), Qt::LeftButton, Qt::NoModifier, start);
    EXPECT_FALSE(view->GetNavigator().IsNavigationEnabled());
    for (int step = 1; step <= 10; ++step)
        Move(*view, start + (end - start) * step / 10, Qt::LeftButton);
    QTest::mouseRelease(view.get(), Qt::LeftButton, Qt::NoModifier, end);
    EXPECT_TRUE(view->GetNavigator().IsNavigationEnabled());
    for (int i = 0; i < 3; ++i)
        EXPECT_EQ(view->GetView().centre[i], before.centre[i]);
    for (int i = 0; i < 4; ++i)
        EXPECT_EQ(view->GetView().orientation[i], before.orientation[i]);
    EXPECT_EQ(view->GetView().focalHeight, before.focalHeight);

    ASSERT_TRUE(enginetest::PumpUntil([&] { return worker->IsIdle() && worker->NoGUIRequestPending(); }));
    const auto* target = dynamic_cast<KivVec3*>(guiApp->GetMainFolder().FindByPath("P"));
    ASSERT_NE(target, nullptr);
    // The plane's points come from the camera's double matrices of exact float values: the
    // displacement is exact but for rounding of some 1e-15 per unit.
    EXPECT_NEAR(target->Data()[0], 1.0, 1e-6);
    EXPECT_NEAR(target->Data()[1], 2.0, 1e-6);
    EXPECT_NEAR(target->Data()[2], 0.0, 1e-6);
}

// The locate command offers the places of the object's declaration.
TEST_F(ModelViewDrag, LocateInKivlangOffersThePlacesOfTheDeclaration) {
    const std::filesystem::path file = LoadIntoView("  Rod = { KivVar note = 1; };\n");
    ASSERT_GT(view->GetModelFrameCount(), 0);
    // The rod's centre of mass, (0.24, 1.06, 0): 50 pixels a unit from (200, 200).
    const QPoint rod(static_cast<int>(std::lround(200 + (0.5 * std::sin(0.5) - 0.5) * 50)),
                     static_cast<int>(std::lround(200 - (1.5 - 0.5 * std::cos(0.5) - 1.0) * 50)));
    Move(*view, rod, Qt::NoButton);
    QTest::mouseClick(view.get(), Qt::RightButton, Qt::NoModifier, rod);
    ASSERT_NE(QApplication::activePopupWidget(), nullptr);
    QApplication::activePopupWidget()->close();
    const auto& factory = view->GetViewerHost()->GetPickHandler()->GetMenuFactory();
    ASSERT_EQ(factory.GetCollectedObject(1), guiApp->GetMainFolder().FindByPath("Rod"));

    // The rod is declared, and opened again further down: the location dialog lists both places,
    // the declaration first, and none of the places that only use the rod.
    std::vector<std::string> locations;
    enginetest::ModalResponder dialog("CScriptTokenSelectionDlg", [&](QWidget* shown) {
        locations = static_cast<CScriptTokenSelectionDlg*>(shown)->GetLocations();
        shown->close();
    });
    EXPECT_TRUE(view->OnCmdMsg(ZEP::ZEPMenuFactory::ModelViewBase + 400 * 2 + 20 + 13));
    EXPECT_TRUE(dialog.Acted());
    std::ifstream in(file, std::ios::binary);
    std::string text((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
    const auto lineOf = [&text](const char* statement) {
        return 1 + static_cast<int>(std::count(text.begin(),
                                               text.begin() + static_cast<long>(text.find(statement)), '\n'));
    };
    EXPECT_EQ(locations, (std::vector<std::string>{
                             file.string() + " ( " + std::to_string(lineOf("KivSeg Rod")) + " )",
                             file.string() + " ( " + std::to_string(lineOf("Rod = { KivVar note")) + " )"}));
}

} // namespace
