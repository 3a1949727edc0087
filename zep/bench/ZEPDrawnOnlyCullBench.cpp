// The cull of a step's frame through the model view's callback that leaves out what draws
// nothing, on a scene of scene objects the size of the 100-link chain's: each link a drawing with
// a shown leaf and axes of three shown leaves, five hidden drawings of a leaf each (the measures'
// drawings) and a hidden glyph. Every frame moves the links, as a step does, and culls:
//   BM_StepFrameCull           the frames after the first take what the first found
//   BM_StepFrameCullSearching  the peer: every frame looks through the scene again (as it must
//                              after a drawing was shown or hidden)
// Counters: "found" (the subtrees left out). Run both in one run and compare their times:
//   build/zep/zep_bench --benchmark_filter=StepFrameCull

#include "zep/primitives/ZEPPrimitiveSphere.h"
#include "zep/scene/ZEPCompositeObject.h"
#include "zep/scene/ZEPContainer.h"
#include "zep/scene/ZEPDrawnOnlyCull.h"

#include <osg/MatrixTransform>
#include <osg/Viewport>
#include <osgUtil/CullVisitor>
#include <osgUtil/RenderStage>
#include <osgUtil/StateGraph>

#include <benchmark/benchmark.h>

#include <memory>
#include <vector>

namespace {

constexpr int Links = 100;

struct LinkScene {
    ZEP::ZEPContainer container;
    std::unique_ptr<ZEP::ZEPCompositeObject> root;
    std::vector<ZEP::ZEPCompositeObject*> links;
    osg::ref_ptr<osg::Group> holder = new osg::Group;
    osg::ref_ptr<ZEP::ZEPDrawnOnlyCull> callback = new ZEP::ZEPDrawnOnlyCull;

    LinkScene() {
        container.SetCurrentView(ZEP::CommonView);
        root = std::make_unique<ZEP::ZEPCompositeObject>(&container, nullptr, false, false);
        for (int i = 0; i < Links; ++i) {
            ZEP::ZEPCompositeObject* link = Drawing(*root);
            links.push_back(link);
            Leaf(*link, 0.05, true);
            ZEP::ZEPCompositeObject* axes = Drawing(*link);
            for (int axis = 0; axis < 3; ++axis)
                Leaf(*axes, 0.01, true);
            for (int measure = 0; measure < 5; ++measure)
                Leaf(*Drawing(*link), 0.02, false);
            Leaf(*Drawing(*link), 0.03, false);
        }
        root->SetCurrentView(ZEP::CommonView);
        root->Update(true, true, true);
        holder->addChild(root->BuildNode());
        holder->setCullCallback(callback.get());
    }
    ZEP::ZEPCompositeObject* Drawing(ZEP::ZEPCompositeObject& parent) {
        auto* drawing = new ZEP::ZEPCompositeObject(&container, &parent, false, false);
        parent.AddChild(drawing);
        return drawing;
    }
    void Leaf(ZEP::ZEPCompositeObject& drawing, double size, bool shown) {
        auto* sphere = new ZEP::ZEPPrimitiveSphere(&container, &drawing, true);
        sphere->SetSize(size);
        drawing.AddChild(sphere);
        if (!shown)
            sphere->SetVisible(false, ZEP::CommonView, ZEP::FilterAll);
    }
    // The links where the step at `t` puts them.
    void Step(double t) {
        for (int i = 0; i < Links; ++i)
            links[static_cast<std::size_t>(i)]->GetTransform()->setMatrix(
                osg::Matrixd::rotate(t + 0.01 * i, 0.0, 0.0, 1.0) *
                osg::Matrixd::translate(0.1 * i, 0.0, 0.0));
    }
};

// One frame's cull of the scene, as a viewer's renderer culls its camera.
class FrameCull {
public:
    FrameCull() {
        m_stage->setViewport(m_viewport.get());
        m_cull->setStateGraph(m_graph.get());
        m_cull->setRenderStage(m_stage.get());
    }
    void Cull(osg::Group& holder) {
        m_graph->clean();
        m_stage->reset();
        m_cull->reset();
        m_cull->pushViewport(m_viewport.get());
        m_cull->pushProjectionMatrix(
            new osg::RefMatrix(osg::Matrix::ortho(-2.0, 12.0, -7.0, 7.0, -20.0, 20.0)));
        m_cull->pushModelViewMatrix(new osg::RefMatrix(osg::Matrix::translate(0.0, 0.0, -5.0)),
                                    osg::Transform::ABSOLUTE_RF);
        holder.accept(*m_cull);
        m_cull->popModelViewMatrix();
        m_cull->popProjectionMatrix();
        m_cull->popViewport();
        m_graph->prune();
    }

private:
    osg::ref_ptr<osgUtil::CullVisitor> m_cull = new osgUtil::CullVisitor;
    osg::ref_ptr<osgUtil::StateGraph> m_graph = new osgUtil::StateGraph;
    osg::ref_ptr<osgUtil::RenderStage> m_stage = new osgUtil::RenderStage;
    osg::ref_ptr<osg::Viewport> m_viewport = new osg::Viewport(0, 0, 640, 480);
};

void StepFrames(benchmark::State& state, bool searchEveryFrame) {
    LinkScene scene;
    FrameCull frame;
    frame.Cull(*scene.holder);
    double t = 0.0;
    for (auto _ : state) {
        t += 0.001;
        scene.Step(t);
        if (searchEveryFrame)
            ZEP::ZEPDrawnOnlyCull::NoteGraphChanged();
        frame.Cull(*scene.holder);
    }
    std::vector<osg::Node*> found;
    ZEP::ZEPDrawnOnlyCull::FindUndrawn(*scene.holder, ~0u, 0u, found);
    state.counters["found"] = static_cast<double>(found.size());
}

void BM_StepFrameCull(benchmark::State& state) {
    StepFrames(state, false);
}
BENCHMARK(BM_StepFrameCull)->Unit(benchmark::kMicrosecond);

void BM_StepFrameCullSearching(benchmark::State& state) {
    StepFrames(state, true);
}
BENCHMARK(BM_StepFrameCullSearching)->Unit(benchmark::kMicrosecond);

} // namespace
