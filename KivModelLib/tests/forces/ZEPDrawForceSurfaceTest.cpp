// A surface contact drawn in the scene: two STL spheres pressed together, two-sided and
// single-sided, with and without connector lines. The drawn lines and points are checked against
// the contact's own arrays after a step of the contact's study.

#include "KivModelLib/tests/MechTestSupport.h"

#include "KivModelLib/forces/KivDrawForce.h"
#include "KivModelLib/forces/KivDrawForceSurface.h"
#include "KivModelLib/forces/KivForceSurfaceContact.h"
#include "KivModelLib/forces/ZEPDrawForceSurface.h"
#include "KivModelLib/studies/KivMechStudyBase.h"
#include "RUzod/tests/StlFixtures.h"
#include "zep/interaction/ZEPSceneBuild.h"
#include "zep/primitives/ZEPPrimitiveNormalGeometry.h"
#include "zep/primitives/ZEPPrimitivePointCloudGeometry.h"
#include "zep/scene/ZEPContainer.h"

#include <osg/Geometry>

#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace {

using namespace ZEP;

// The mesh holds single-precision copies of the contact's doubles: coordinates below 0.1 within
// 0.1 * 2^-24, a point plus a pressure times a normal (pressures up to 1e9 x 0.01 = 1e7) within
// 1e7 * 2^-23 of the double sum. Relative 2.4e-7 of the larger of the two covers both.
double FloatTolerance(double value) {
    return 2.4e-7 * std::max(1.0, std::abs(value));
}

class ZEPDrawForceSurfaceTest : public mechtest::MechAppTest {
protected:
    void LoadPressed(const std::string& defines) {
        std::filesystem::copy_file(stlfixtures::ContactFolder().File("contact_sphere.stl"),
                                   folder / "contact_sphere.stl",
                                   std::filesystem::copy_options::overwrite_existing);
        CopyFixture("force_surface_drawing.kiv");
        filetest::WriteFile(folder / "model.kiv", defines + "#include \"force_surface_drawing.kiv\"\n");
        const auto stopped = Load((folder / "model.kiv").string());
        ASSERT_FALSE(stopped.has_value()) << stopped->ToString() << log.Text();
        contact = &Get<KivForceSurfaceContact>("Contact");
        auto& study = Get<KivMechStudyBase>("Study");
        study.ResetUpdateStamps();
        study.MarkObjects();
        study.KinematicAnalysis(1.0, 1e-12, 50, 1.0, false, false, false);
        study.EvaluateStepMoments();
        study.UpdateForceAll();
        container.SetCurrentView(CommonView);
    }
    void TearDown() override {
        built.reset();
        MechAppTest::TearDown();
    }
    ZEPDrawForceSurface* Build() {
        built.reset(contact->GetViewForceSurface().BuildSceneComposite(&container, nullptr, false));
        auto* drawing = dynamic_cast<ZEPDrawForceSurface*>(built.get());
        container.SetRebuildGeometry(true);
        if (drawing != nullptr)
            drawing->Update(true, false, false);
        return drawing;
    }
    // The mesh's vertices are the points, or each point and its end along its direction.
    static void ExpectMesh(const osg::Geometry* geometry, const std::vector<double>* points,
                           const std::vector<double>* directions, const std::vector<double>* lengths) {
        ASSERT_NE(points, nullptr);
        ASSERT_NE(geometry, nullptr);
        const auto* vertices = dynamic_cast<const osg::Vec3Array*>(geometry->getVertexArray());
        ASSERT_NE(vertices, nullptr);
        const std::size_t n = points->size() / 3;
        const std::size_t perPoint = lengths != nullptr ? 2 : 1;
        ASSERT_EQ(vertices->size(), perPoint * n);
        for (std::size_t i = 0; i < n; ++i) {
            for (std::size_t k = 0; k < 3; ++k) {
                const double p = (*points)[3 * i + k];
                EXPECT_NEAR((*vertices)[perPoint * i][k], p, FloatTolerance(p)) << i;
                if (lengths == nullptr)
                    continue;
                const double end = p + (*lengths)[i] * (*directions)[3 * i + k];
                EXPECT_NEAR((*vertices)[2 * i + 1][k], end, FloatTolerance(end)) << i;
            }
        }
    }

    KivForceSurfaceContact* contact = nullptr;
    ZEPContainer container;
    std::unique_ptr<ZEPObject> built;
};

TEST_F(ZEPDrawForceSurfaceTest, TwoSidedContactDrawsBothSurfacesAtTheirVertices) {
    LoadPressed("");
    ZEPDrawForceSurface* drawing = Build();
    ASSERT_NE(drawing, nullptr);
    ASSERT_TRUE(drawing->IsBuilt());
    // The balls overlap by 0.01: both passes found touching vertices.
    ASSERT_NE(contact->MasterContactPoints(), nullptr);
    ASSERT_NE(contact->SlaveContactPoints(), nullptr);
    ASSERT_GT(contact->MasterContactPoints()->size(), 0u);
    ASSERT_GT(contact->SlaveContactPoints()->size(), 0u);
    ExpectMesh(drawing->GetSurface1Lines()->GetGeometry(), contact->MasterContactPoints(),
               contact->MasterContactNormals(), contact->MasterContactPressures());
    ExpectMesh(drawing->GetSurface1Points()->GetGeometry(), contact->MasterContactPoints(), nullptr, nullptr);
    ExpectMesh(drawing->GetSurface2Lines()->GetGeometry(), contact->SlaveContactPoints(),
               contact->SlaveContactNormals(), contact->SlaveContactPressures());
    ExpectMesh(drawing->GetSurface2Points()->GetGeometry(), contact->SlaveContactPoints(), nullptr, nullptr);
    // DrawSurf1RGB red, DrawSurf2RGB blue; no connector lines without their switches.
    EXPECT_EQ(drawing->GetSurface1Lines()->GetCurrentRecord().diffuse, Vec3d(1, 0, 0));
    EXPECT_EQ(drawing->GetSurface1Points()->GetCurrentRecord().diffuse, Vec3d(1, 0, 0));
    EXPECT_EQ(drawing->GetSurface2Lines()->GetCurrentRecord().diffuse, Vec3d(0, 0, 1));
    EXPECT_EQ(drawing->GetSurface2Points()->GetCurrentRecord().diffuse, Vec3d(0, 0, 1));
    EXPECT_EQ(drawing->GetMasterToSlaveLines(), nullptr);
    EXPECT_EQ(drawing->GetSlaveToMasterLines(), nullptr);
}

TEST_F(ZEPDrawForceSurfaceTest, ConnectorLinesOnlyWithTheirSwitches) {
    struct Case {
        const char* defines;
        bool masterToSlave, slaveToMaster, secondSurface;
    };
    const std::vector<Case> cases = {
        {"#define EXTRA viewForceSurface.MasterSlaveConnectorLine = On;\n", true, false, true},
        {"#define EXTRA viewForceSurface.SlaveMasterConnectorLine = On;\n", false, true, true},
        // Single-sided: only the first surface, and never the slave-to-master lines.
        {"#define SIDES On\n#define EXTRA viewForceSurface.SlaveMasterConnectorLine = On; "
         "viewForceSurface.MasterSlaveConnectorLine = On;\n",
         true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.defines);
        LoadPressed(c.defines);
        ZEPDrawForceSurface* drawing = Build();
        ASSERT_NE(drawing, nullptr);
        EXPECT_EQ(drawing->GetMasterToSlaveLines() != nullptr, c.masterToSlave);
        EXPECT_EQ(drawing->GetSlaveToMasterLines() != nullptr, c.slaveToMaster);
        EXPECT_EQ(drawing->GetSurface2Lines() != nullptr, c.secondSurface);
        EXPECT_EQ(drawing->GetSurface2Points() != nullptr, c.secondSurface);
        if (ZEPPrimitiveNormalGeometry* lines = drawing->GetMasterToSlaveLines()) {
            ExpectMesh(lines->GetGeometry(), contact->MasterContactPoints(),
                       contact->MasterContactDirections(), contact->MasterContactDistances());
            EXPECT_EQ(lines->GetCurrentRecord().diffuse, Vec3d(0, 1, 0));
        }
        if (ZEPPrimitiveNormalGeometry* lines = drawing->GetSlaveToMasterLines()) {
            ExpectMesh(lines->GetGeometry(), contact->SlaveContactPoints(), contact->SlaveContactDirections(),
                       contact->SlaveContactDistances());
            EXPECT_EQ(lines->GetCurrentRecord().diffuse, Vec3d(1, 0, 1));
        }
        built.reset();
        Close();
    }
}

TEST_F(ZEPDrawForceSurfaceTest, TheModelSceneGivesTheContactItsOwnNode) {
    LoadPressed("");
    container.Lock();
    ASSERT_TRUE(BuildModelScene(&container, &app->GetMainFolder()));
    // The contact mirrors into a node of its own, which holds the scene objects of both its
    // drawings: the surface drawing built at once, the force drawing waiting to be shown.
    ZEPObject* node = contact->GetSceneComposite();
    ASSERT_NE(node, nullptr);
    auto* surface = dynamic_cast<ZEPDrawForceSurface*>(contact->GetViewForceSurface().GetSceneComposite());
    ASSERT_NE(surface, nullptr);
    EXPECT_EQ(surface->GetParent(), node);
    EXPECT_TRUE(surface->IsBuilt());
    ZEPObject* force = contact->GetViewForce().GetSceneComposite();
    ASSERT_NE(force, nullptr);
    EXPECT_EQ(force->GetParent(), node);
    container.ClearScene();
    container.Unlock();
}

} // namespace
