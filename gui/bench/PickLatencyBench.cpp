// Pick latency of the model view's pick handler against its peer, one bare
// osgUtil::LineSegmentIntersector visit of the same graph from the same camera: scenes of 10^3 to
// 10^6 triangles in 100 drawing geodes, picked at a point on the mesh (the line finds it) and
// beside it (the line misses and the three-pixel box searches again). The ratio counter is the
// pick's time over the bare visit's, measured in the same run. The intersections need no drawing
// context; the program runs as well under Xvfb as without a display.

#include "gui/bench/GuiBenchSupport.h"

#include "gui/views/ViewerHost.h"
#include "gui/views/ZEPPickHandler.h"
#include "zep/scene/OSGLinkGeode.h"
#include "zep/scene/ZEPContainer.h"

#include <osg/Camera>
#include <osg/Geometry>
#include <osg/Group>
#include <osgUtil/IntersectionVisitor>
#include <osgUtil/LineSegmentIntersector>
#include <osgViewer/Viewer>

#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>

namespace {

// 100 tiles covering [-1, 1] x [-1, 1] at z = 0, `triangles` in all.
osg::ref_ptr<osg::Group> Mesh(int triangles) {
    osg::ref_ptr<osg::Group> root = new osg::Group;
    const int tiles = 10;
    const int perTile = std::max(1, static_cast<int>(std::lround(std::sqrt(triangles / 200.0))));
    const double tile = 2.0 / tiles;
    for (int ty = 0; ty < tiles; ++ty)
        for (int tx = 0; tx < tiles; ++tx) {
            osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
            const double step = tile / perTile;
            for (int j = 0; j < perTile; ++j)
                for (int i = 0; i < perTile; ++i) {
                    const double x = -1.0 + tx * tile + i * step;
                    const double y = -1.0 + ty * tile + j * step;
                    const osg::Vec3 a(x, y, 0), b(x + step, y, 0), c(x + step, y + step, 0),
                        d(x, y + step, 0);
                    for (const osg::Vec3& v : {a, b, c, a, c, d})
                        vertices->push_back(v);
                }
            osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
            geometry->setVertexArray(vertices.get());
            geometry->addPrimitiveSet(
                new osg::DrawArrays(GL_TRIANGLES, 0, static_cast<int>(vertices->size())));
            osg::ref_ptr<ZEP::OSGLinkGeode> geode = new ZEP::OSGLinkGeode;
            geode->addDrawable(geometry.get());
            root->addChild(geode.get());
        }
    return root;
}

// A host with a scene of the given size, looked at from +z.
struct Scene {
    explicit Scene(int triangles) {
        guibench::App();
        guibench::StartModules();
        folder = guibench::MakeGroupedFolders(1, 1, [](KivFolder&) {});
        host = std::make_unique<ViewerHost>(nullptr, folder.get());
        host->CreateViewer(512, 512);
        host->GetContainer()->SetSceneBuilt(true);
        mesh = Mesh(triangles);
        host->GetViewer()->setSceneData(mesh.get());
        osg::Camera* camera = host->GetViewer()->getCamera();
        camera->setViewport(0, 0, 512, 512);
        camera->setProjectionMatrixAsPerspective(40.0, 1.0, 0.1, 100.0);
        camera->setViewMatrixAsLookAt(osg::Vec3d(0, 0, 4), osg::Vec3d(0, 0, 0), osg::Vec3d(0, 1, 0));
    }
    ~Scene() {
        host->GetContainer()->SetSceneBuilt(false);
        host.reset();
    }
    std::unique_ptr<KivFolder> folder;
    std::unique_ptr<ViewerHost> host;
    osg::ref_ptr<osg::Group> mesh;
};

double Seconds(std::chrono::steady_clock::duration duration) {
    return std::chrono::duration<double>(duration).count();
}

// x, y: normalised window coordinates of the pick.
void RunPick(benchmark::State& state, double x, double y) {
    Scene scene(static_cast<int>(state.range(0)));
    osgViewer::Viewer* viewer = scene.host->GetViewer();
    ZEP::ZEPPickHandler* picks = scene.host->GetPickHandler();
    double pickTime = 0.0;
    double bareTime = 0.0;
    std::size_t hits = 0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        const std::vector<ZEP::PickHit> found = picks->Pick(x, y, viewer);
        const auto middle = std::chrono::steady_clock::now();
        osg::ref_ptr<osgUtil::LineSegmentIntersector> line =
            new osgUtil::LineSegmentIntersector(osgUtil::Intersector::PROJECTION, x, y);
        osgUtil::IntersectionVisitor visit(line.get());
        viewer->getCamera()->accept(visit);
        const auto end = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(found.data());
        benchmark::DoNotOptimize(line->containsIntersections());
        hits = found.size();
        pickTime += Seconds(middle - start);
        bareTime += Seconds(end - middle);
    }
    state.counters["hits"] = static_cast<double>(hits);
    state.counters["pick_us"] = 1e6 * pickTime / static_cast<double>(state.iterations());
    state.counters["bare_line_us"] = 1e6 * bareTime / static_cast<double>(state.iterations());
    state.counters["ratio_to_bare_line"] = bareTime > 0.0 ? pickTime / bareTime : 0.0;
}

void BM_PickOnTheMesh(benchmark::State& state) {
    RunPick(state, 0.013, 0.021);
}

// Beyond the mesh's edge (the mesh spans about 0.69 of the half-height): the line misses and the
// box searches again.
void BM_PickBesideTheMesh(benchmark::State& state) {
    RunPick(state, 0.95, 0.95);
}

BENCHMARK(BM_PickOnTheMesh)->Arg(1000)->Arg(10000)->Arg(100000)->Arg(1000000)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_PickBesideTheMesh)
    ->Arg(1000)
    ->Arg(10000)
    ->Arg(100000)
    ->Arg(1000000)
    ->Unit(benchmark::kMicrosecond);

} // namespace
