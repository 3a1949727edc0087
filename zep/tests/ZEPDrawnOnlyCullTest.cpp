// The cull that goes only into the parts of a scene that draw: which subtrees it leaves out, and
// a cull of scene trees made of the scene objects' kinds of nodes (visible and hidden leaves,
// empty geodes, lights, switches, nodes with cull callbacks, shared nodes) with and without it:
// the same drawables under the same matrices in the same order, the same depth range, every
// node's mask given back, and fewer transforms placed; what one cull found kept for the next
// ones, and looked for again when the scene objects change what draws.

#include "zep/scene/ZEPDrawnOnlyCull.h"
#include "zep/primitives/ZEPPrimitive.h"
#include "zep/scene/OSGLinkGeode.h"
#include "zep/scene/ZEPCompositeObject.h"
#include "zep/scene/ZEPContainer.h"

#include <osg/Geometry>
#include <osg/LightSource>
#include <osg/MatrixTransform>
#include <osg/Switch>
#include <osg/Viewport>
#include <osgUtil/CullVisitor>
#include <osgUtil/RenderStage>
#include <osgUtil/StateGraph>

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <memory>
#include <random>
#include <set>
#include <string>
#include <vector>

using namespace ZEP;

namespace {

// A triangle of a drawing, placed near the origin so that every view of the tests sees it, and
// large enough in it (some 7 pixels) that the cull keeps it as no small feature.
osg::ref_ptr<osg::Geometry> LeafTriangle(float x) {
    osg::ref_ptr<osg::Geometry> geometry = new osg::Geometry;
    osg::ref_ptr<osg::Vec3Array> vertices = new osg::Vec3Array;
    vertices->push_back(osg::Vec3(x, 0.0f, 0.0f));
    vertices->push_back(osg::Vec3(x + 1.0f, 0.0f, 0.0f));
    vertices->push_back(osg::Vec3(x, 1.0f, 0.0f));
    geometry->setVertexArray(vertices.get());
    geometry->addPrimitiveSet(new osg::DrawArrays(GL_TRIANGLES, 0, 3));
    return geometry;
}

// A drawn leaf as the scene objects build it: a transform over a linked geode with a triangle;
// hidden by its transform's mask.
osg::ref_ptr<osg::MatrixTransform> DrawnLeaf(bool shown, float x) {
    osg::ref_ptr<osg::MatrixTransform> transform =
        new osg::MatrixTransform(osg::Matrix::translate(x, 0.0, 0.0));
    osg::ref_ptr<OSGLinkGeode> geode = new OSGLinkGeode;
    geode->addDrawable(LeafTriangle(x).get());
    transform->addChild(geode.get());
    transform->setNodeMask(shown ? ~0u : 0u);
    return transform;
}

// A composite as the scene objects build it: a transform over a group.
osg::ref_ptr<osg::MatrixTransform> CompositeNodes(std::vector<osg::ref_ptr<osg::Node>> children) {
    osg::ref_ptr<osg::MatrixTransform> transform =
        new osg::MatrixTransform(osg::Matrix::rotate(0.1, 0.0, 0.0, 1.0));
    osg::ref_ptr<osg::Group> group = new osg::Group;
    for (const osg::ref_ptr<osg::Node>& child : children)
        group->addChild(child.get());
    transform->addChild(group.get());
    return transform;
}

struct NothingCallback : osg::NodeCallback {
    void operator()(osg::Node* node, osg::NodeVisitor* visitor) override { traverse(node, visitor); }
};

// A cull that counts the transforms it places.
class CountingCull : public osgUtil::CullVisitor {
public:
    void apply(osg::Transform& transform) override {
        ++transforms;
        osgUtil::CullVisitor::apply(transform);
    }
    int transforms = 0;
};

// What one cull put in its render graph, in order: each leaf's drawable and matrices.
struct Culled {
    std::vector<const osg::Drawable*> drawables;
    std::vector<osg::Matrixd> modelViews;
    double nearPlane = 0.0;
    double farPlane = 0.0;
    int transforms = 0;
};

void CollectLeaves(const osgUtil::StateGraph& graph, Culled& culled) {
    for (const osg::ref_ptr<osgUtil::RenderLeaf>& leaf : graph._leaves) {
        culled.drawables.push_back(leaf->getDrawable());
        culled.modelViews.push_back(*leaf->_modelview);
    }
    for (const auto& [state, child] : graph._children)
        CollectLeaves(*child, culled);
}

// Culls the scene under `top` for a view of the region around the origin, looking down -z.
Culled Cull(osg::Group& top, unsigned int traversalMask = ~0u) {
    osg::ref_ptr<CountingCull> cull = new CountingCull;
    cull->setTraversalMask(traversalMask);
    osg::ref_ptr<osgUtil::StateGraph> graph = new osgUtil::StateGraph;
    osg::ref_ptr<osgUtil::RenderStage> stage = new osgUtil::RenderStage;
    osg::ref_ptr<osg::Viewport> viewport = new osg::Viewport(0, 0, 200, 200);
    stage->setViewport(viewport.get());
    cull->setStateGraph(graph.get());
    cull->setRenderStage(stage.get());
    cull->pushViewport(viewport.get());
    cull->pushProjectionMatrix(new osg::RefMatrix(osg::Matrix::ortho(-20.0, 20.0, -20.0, 20.0, -20.0, 20.0)));
    cull->pushModelViewMatrix(new osg::RefMatrix(osg::Matrix::translate(0.0, 0.0, -5.0)),
                              osg::Transform::ABSOLUTE_RF);
    top.accept(*cull);
    cull->popModelViewMatrix();
    cull->popProjectionMatrix();
    cull->popViewport();
    Culled culled;
    CollectLeaves(*graph, culled);
    culled.nearPlane = cull->getCalculatedNearPlane();
    culled.farPlane = cull->getCalculatedFarPlane();
    culled.transforms = cull->transforms;
    return culled;
}

// Every node's mask under `node`, in the order of a walk that goes into every child.
void CollectMasks(osg::Node& node, std::vector<osg::Node::NodeMask>& masks) {
    masks.push_back(node.getNodeMask());
    if (osg::Group* group = node.asGroup())
        for (unsigned int i = 0; i < group->getNumChildren(); ++i)
            CollectMasks(*group->getChild(i), masks);
}

// One case of the subtrees left out: the scene under the top node and the ones expected listed.
struct UndrawnCase {
    std::string name;
    std::function<void(osg::Group& top, std::vector<osg::Node*>& expected)> build;
    unsigned int traversalMask = ~0u;
};

TEST(ZEPDrawnOnlyCull, TheLargestSubtreesThatDrawNothingAreTheOnesLeftOut) {
    const std::vector<UndrawnCase> cases = {
        {"a composite of hidden leaves",
         [](osg::Group& top, std::vector<osg::Node*>& expected) {
             osg::ref_ptr<osg::MatrixTransform> hidden =
                 CompositeNodes({DrawnLeaf(false, 0.0f), DrawnLeaf(false, 1.0f)});
             top.addChild(hidden.get());
             expected.push_back(hidden.get());
         }},
        {"a hidden composite beside a shown leaf, and an empty geode",
         [](osg::Group& top, std::vector<osg::Node*>& expected) {
             osg::ref_ptr<osg::MatrixTransform> inner = CompositeNodes({DrawnLeaf(false, 0.0f)});
             osg::ref_ptr<osg::Geode> empty = new osg::Geode;
             osg::ref_ptr<osg::MatrixTransform> outer = CompositeNodes({DrawnLeaf(true, 1.0f), inner, empty});
             top.addChild(outer.get());
             expected.push_back(inner.get());
             expected.push_back(empty.get());
         }},
        {"hidden subtrees holding a light, a switch and a node with a cull callback",
         [](osg::Group& top, std::vector<osg::Node*>&) {
             top.addChild(CompositeNodes({new osg::LightSource, DrawnLeaf(false, 0.0f)}).get());
             osg::ref_ptr<osg::Switch> choice = new osg::Switch;
             choice->addChild(DrawnLeaf(false, 0.0f).get());
             top.addChild(CompositeNodes({choice}).get());
             osg::ref_ptr<osg::Group> called = new osg::Group;
             called->setCullCallback(new NothingCallback);
             top.addChild(CompositeNodes({called}).get());
         }},
        {"a shown leaf whose geode holds no drawable",
         [](osg::Group& top, std::vector<osg::Node*>& expected) {
             osg::ref_ptr<osg::MatrixTransform> leaf = new osg::MatrixTransform;
             leaf->addChild(new OSGLinkGeode);
             top.addChild(CompositeNodes({DrawnLeaf(true, 0.0f), leaf}).get());
             expected.push_back(leaf.get());
         }},
        {"a child the masks stop is no subtree to leave out",
         [](osg::Group& top, std::vector<osg::Node*>&) {
             osg::ref_ptr<osg::MatrixTransform> stopped = CompositeNodes({DrawnLeaf(false, 0.0f)});
             stopped->setNodeMask(0u);
             top.addChild(stopped.get());
         }},
        {"a leaf whose mask the traversal's mask does not share counts as hidden",
         [](osg::Group& top, std::vector<osg::Node*>& expected) {
             osg::ref_ptr<osg::MatrixTransform> leaf = DrawnLeaf(true, 0.0f);
             leaf->setNodeMask(0x2u);
             osg::ref_ptr<osg::MatrixTransform> composite = CompositeNodes({leaf});
             top.addChild(composite.get());
             top.addChild(DrawnLeaf(true, 1.0f).get());
             expected.push_back(composite.get());
         },
         0x1u},
        {"a hidden composite shared by two drawn composites is listed on each path",
         [](osg::Group& top, std::vector<osg::Node*>& expected) {
             osg::ref_ptr<osg::MatrixTransform> shared = CompositeNodes({DrawnLeaf(false, 0.0f)});
             top.addChild(CompositeNodes({DrawnLeaf(true, 1.0f), shared}).get());
             top.addChild(CompositeNodes({DrawnLeaf(true, 2.0f), shared}).get());
             expected.push_back(shared.get());
             expected.push_back(shared.get());
         }},
    };
    for (const UndrawnCase& c : cases) {
        SCOPED_TRACE(c.name);
        osg::ref_ptr<osg::Group> top = new osg::Group;
        std::vector<osg::Node*> expected;
        c.build(*top, expected);
        std::vector<osg::Node*> found;
        ZEPDrawnOnlyCull::FindUndrawn(*top, c.traversalMask, 0u, found);
        EXPECT_EQ(found, expected);
    }
}

// A random scene tree of composites, leaves shown and hidden, empty geodes, lights, switches,
// nodes with cull callbacks and nodes shared between composites.
class RandomScene {
public:
    explicit RandomScene(unsigned int seed) : m_random(seed) {}

    osg::ref_ptr<osg::Node> Make(int depth) {
        const int kind = Pick(depth > 0 ? 9 : 3);
        if (kind == 0)
            return DrawnLeaf(true, Offset());
        if (kind == 1 || kind == 2)
            return DrawnLeaf(false, Offset());
        if (kind == 3)
            return new osg::Geode;
        if (kind == 4 && !m_made.empty())
            return m_made[Pick(static_cast<int>(m_made.size()))];
        if (kind == 5) {
            osg::ref_ptr<osg::Group> special = Pick(2) == 0 ? static_cast<osg::Group*>(new osg::LightSource)
                                                            : static_cast<osg::Group*>(new osg::Switch);
            special->addChild(Make(depth - 1).get());
            return special;
        }
        if (kind == 6) {
            osg::ref_ptr<osg::Group> called = new osg::Group;
            called->setCullCallback(new NothingCallback);
            called->addChild(Make(depth - 1).get());
            return called;
        }
        std::vector<osg::ref_ptr<osg::Node>> children;
        const int count = 1 + Pick(4);
        for (int i = 0; i < count; ++i)
            children.push_back(Make(depth - 1));
        osg::ref_ptr<osg::MatrixTransform> composite = CompositeNodes(children);
        m_made.push_back(composite);
        return composite;
    }

private:
    int Pick(int count) { return std::uniform_int_distribution<int>(0, count - 1)(m_random); }
    float Offset() { return std::uniform_real_distribution<float>(-2.0f, 2.0f)(m_random); }

    std::mt19937 m_random;
    std::vector<osg::ref_ptr<osg::Node>> m_made;
};

// The transforms a cull places in the subtree (every child of these trees is active) when the
// `hidden` nodes are left out on every path.
int PlacedTransforms(osg::Node& node, const std::set<const osg::Node*>& hidden) {
    if (node.getNodeMask() == 0u || hidden.contains(&node))
        return 0;
    int placed = node.asTransform() != nullptr ? 1 : 0;
    if (osg::Group* group = node.asGroup())
        for (unsigned int i = 0; i < group->getNumChildren(); ++i)
            placed += PlacedTransforms(*group->getChild(i), hidden);
    return placed;
}

TEST(ZEPDrawnOnlyCull, ACullThroughItDrawsWhatAFullCullDrawsAndGivesEveryMaskBack) {
    int leftOut = 0;
    for (unsigned int seed = 1; seed <= 40; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        RandomScene random(seed);
        osg::ref_ptr<osg::Group> scene = new osg::Group;
        for (int i = 0; i < 4; ++i)
            scene->addChild(random.Make(4).get());
        osg::ref_ptr<osg::Group> holder = new osg::Group;
        holder->addChild(scene.get());
        std::vector<osg::Node::NodeMask> masksBefore;
        CollectMasks(*holder, masksBefore);

        std::vector<osg::Node*> undrawn;
        ZEPDrawnOnlyCull::FindUndrawn(*holder, ~0u, 0u, undrawn);
        const int placedByAll = PlacedTransforms(*holder, {});
        const int placedByDrawn = PlacedTransforms(*holder, {undrawn.begin(), undrawn.end()});
        leftOut += placedByAll - placedByDrawn;

        const Culled full = Cull(*holder);
        holder->setCullCallback(new ZEPDrawnOnlyCull);
        const Culled pruned = Cull(*holder);

        std::vector<osg::Node::NodeMask> masksAfter;
        CollectMasks(*holder, masksAfter);
        EXPECT_EQ(masksAfter, masksBefore);
        EXPECT_EQ(pruned.drawables, full.drawables);
        ASSERT_EQ(pruned.modelViews.size(), full.modelViews.size());
        for (std::size_t i = 0; i < full.modelViews.size(); ++i)
            EXPECT_EQ(pruned.modelViews[i], full.modelViews[i]) << "leaf " << i;
        EXPECT_EQ(pruned.nearPlane, full.nearPlane);
        EXPECT_EQ(pruned.farPlane, full.farPlane);
        // The transforms of the subtrees left out, on every path, are the ones no longer placed.
        EXPECT_EQ(full.transforms, placedByAll);
        EXPECT_EQ(pruned.transforms, placedByDrawn);
    }
    EXPECT_GT(leftOut, 0) << "the random trees hold no hidden composite";
}

TEST(ZEPDrawnOnlyCull, ACullThatDrawsNothingOfTheModelPlacesNoTransformOfIt) {
    // A model whose drawings are all hidden, as a large model's scene is at its load's end.
    osg::ref_ptr<osg::Group> holder = new osg::Group;
    std::vector<osg::ref_ptr<osg::Node>> links;
    for (int i = 0; i < 50; ++i)
        links.push_back(CompositeNodes({DrawnLeaf(false, 0.0f), CompositeNodes({DrawnLeaf(false, 1.0f)})}));
    holder->addChild(CompositeNodes(links).get());
    EXPECT_EQ(Cull(*holder).transforms, 101);
    holder->setCullCallback(new ZEPDrawnOnlyCull);
    const Culled pruned = Cull(*holder);
    EXPECT_EQ(pruned.transforms, 0);
    EXPECT_TRUE(pruned.drawables.empty());
}

// --- What one cull found, kept for the next ---------------------------------------------------

// A leaf of a drawing as the primitives make one: a triangle at `x` (none without a drawable).
class TriangleLeaf : public ZEPPrimitive {
public:
    TriangleLeaf(ZEPContainer* container, ZEPCompositeObject* parent, float x, bool withDrawable = true)
        : ZEPPrimitive(container, parent, true) {
        if (withDrawable)
            AddDrawable(LeafTriangle(x).get());
    }
    // A new triangle in place of the drawable, as a muscle's drawing rebuilds its geometry.
    void ReplaceTriangle(float x) {
        if (osg::Drawable* old = GetDrawable())
            RemoveDrawable(old);
        const osg::ref_ptr<osg::Geometry> geometry = LeafTriangle(x);
        SetDrawable(geometry.get());
        AddDrawable(geometry.get());
    }
};

// A scene of scene objects shown by two holders: one culls through the callback, the other
// culls everything (what the first must draw). The drawings: `shown` with two shown leaves,
// `hidden` with one hidden leaf, `bare` with a leaf that holds no drawable.
struct ObjectScene {
    ZEPContainer container;
    std::unique_ptr<ZEPCompositeObject> root;
    ZEPCompositeObject* shown = nullptr;
    ZEPCompositeObject* hidden = nullptr;
    ZEPCompositeObject* bare = nullptr;
    TriangleLeaf* shownLeaves[2] = {nullptr, nullptr};
    TriangleLeaf* hiddenLeaf = nullptr;
    TriangleLeaf* bareLeaf = nullptr;
    osg::ref_ptr<osg::Group> pruning = new osg::Group;
    osg::ref_ptr<osg::Group> full = new osg::Group;
    osg::ref_ptr<ZEPDrawnOnlyCull> callback = new ZEPDrawnOnlyCull;

    ObjectScene() {
        container.SetCurrentView(CommonView);
        root = std::make_unique<ZEPCompositeObject>(&container, nullptr, false, false);
        shown = Drawing();
        shownLeaves[0] = Leaf(*shown, 0.0f);
        shownLeaves[1] = Leaf(*shown, 2.0f);
        hidden = Drawing();
        hiddenLeaf = Leaf(*hidden, 4.0f);
        bare = Drawing();
        bareLeaf = new TriangleLeaf(&container, bare, 6.0f, false);
        bare->AddChild(bareLeaf);
        root->SetCurrentView(CommonView);
        hiddenLeaf->SetVisible(false, CommonView, FilterAll);
        osg::Node* node = root->BuildNode();
        pruning->addChild(node);
        pruning->setCullCallback(callback.get());
        full->addChild(node);
    }
    ZEPCompositeObject* Drawing() {
        auto* drawing = new ZEPCompositeObject(&container, root.get(), false, false);
        root->AddChild(drawing);
        return drawing;
    }
    TriangleLeaf* Leaf(ZEPCompositeObject& drawing, float x) {
        auto* leaf = new TriangleLeaf(&container, &drawing, x);
        drawing.AddChild(leaf);
        return leaf;
    }
};

// Whether a cull through the callback drew what a full cull draws, under the same matrices, and
// gave every mask back.
void ExpectDrawnAsFully(ObjectScene& scene) {
    std::vector<osg::Node::NodeMask> masksBefore;
    CollectMasks(*scene.full, masksBefore);
    const Culled pruned = Cull(*scene.pruning);
    const Culled full = Cull(*scene.full);
    std::vector<osg::Node::NodeMask> masksAfter;
    CollectMasks(*scene.full, masksAfter);
    EXPECT_EQ(masksAfter, masksBefore);
    EXPECT_EQ(pruned.drawables, full.drawables);
    EXPECT_EQ(pruned.modelViews, full.modelViews);
    EXPECT_LE(pruned.transforms, full.transforms);
}

// One change of the scene between two culls, and whether the second cull must look again.
struct ChangeCase {
    std::string name;
    std::function<void(ObjectScene& scene)> change;
    bool looksAgain;
    // How many drawables the change leaves to draw: four before any change (each leaf shows both
    // faces, its drawable in its geode and in its back geode).
    std::size_t drawn;
};

TEST(ZEPDrawnOnlyCull, ACullAfterTheSceneObjectsChangedDrawsWhatAFullCullDraws) {
    const std::vector<ChangeCase> cases = {
        {"nothing changed", [](ObjectScene&) {}, false, 4},
        {"a drawing moved, as a step moves it",
         [](ObjectScene& scene) {
             scene.shown->GetTransform()->setMatrix(osg::Matrix::translate(0.5, 0.0, 0.0));
         },
         false, 4},
        {"a shown leaf shown again",
         [](ObjectScene& scene) { scene.shownLeaves[0]->SetVisible(true, CommonView, FilterAll); }, false, 4},
        {"a second drawable beside a leaf's first",
         [](ObjectScene& scene) { scene.shownLeaves[0]->AddDrawable(LeafTriangle(1.0f).get()); }, false, 6},
        {"a hidden leaf shown",
         [](ObjectScene& scene) { scene.hiddenLeaf->SetVisible(true, CommonView, FilterAll); }, true, 6},
        {"a shown leaf hidden",
         [](ObjectScene& scene) {
             scene.shownLeaves[0]->SetVisible(false, CommonView, FilterAll);
             scene.shownLeaves[1]->SetVisible(false, CommonView, FilterAll);
         },
         true, 0},
        {"a drawing's node hidden", [](ObjectScene& scene) { scene.shown->SetNodeShown(false); }, true, 0},
        {"a leaf added to the hidden drawing",
         [](ObjectScene& scene) {
             scene.Leaf(*scene.hidden, 8.0f);
             scene.hidden->AttachPendingChildren();
         },
         true, 6},
        {"a shown leaf removed",
         [](ObjectScene& scene) {
             scene.shown->RemoveChild(scene.shownLeaves[0]);
             scene.shown->RemoveChild(scene.shownLeaves[1]);
         },
         true, 0},
        {"a leaf's only drawable removed",
         [](ObjectScene& scene) {
             scene.shownLeaves[0]->RemoveDrawable(scene.shownLeaves[0]->GetDrawable());
             scene.shownLeaves[1]->RemoveDrawable(scene.shownLeaves[1]->GetDrawable());
         },
         false, 0},
        {"a leaf's drawable replaced by another, as a muscle's step replaces its geometry",
         [](ObjectScene& scene) { scene.shownLeaves[0]->ReplaceTriangle(1.0f); }, false, 4},
        {"a leaf emptied, found empty by a search, then given a drawable again",
         [](ObjectScene& scene) {
             osg::ref_ptr<osg::Drawable> old = scene.shownLeaves[0]->GetDrawable();
             scene.shownLeaves[0]->RemoveDrawable(old.get());
             scene.shownLeaves[1]->RemoveDrawable(scene.shownLeaves[1]->GetDrawable());
             // Another change has the next cull look again, and find the drawing empty.
             scene.hiddenLeaf->SetVisible(true, CommonView, FilterAll);
             ExpectDrawnAsFully(scene);
             scene.shownLeaves[0]->AddDrawable(old.get());
         },
         true, 4},
        {"a drawable given to the leaf that held none",
         [](ObjectScene& scene) { scene.bareLeaf->AddDrawable(LeafTriangle(6.0f).get()); }, true, 6},
        {"a leaf shown on its front faces alone",
         [](ObjectScene& scene) {
             scene.shownLeaves[0]->ShowOneFace(scene.shownLeaves[0]->GetDrawable(), GL_FRONT);
         },
         false, 3},
    };
    for (const ChangeCase& c : cases) {
        SCOPED_TRACE(c.name);
        ObjectScene scene;
        ExpectDrawnAsFully(scene);
        const std::uint64_t searches = scene.callback->GetSearchCount();
        EXPECT_EQ(searches, 1u);
        c.change(scene);
        ExpectDrawnAsFully(scene);
        EXPECT_EQ(scene.callback->GetSearchCount() > searches, c.looksAgain);
        EXPECT_EQ(Cull(*scene.full).drawables.size(), c.drawn);
    }
}

TEST(ZEPDrawnOnlyCull, ACullLooksAgainForOtherMasksAnotherSceneOrAfterForgetting) {
    ObjectScene scene;
    Cull(*scene.pruning);
    Cull(*scene.pruning);
    EXPECT_EQ(scene.callback->GetSearchCount(), 1u);

    // Another scene under the holder.
    ObjectScene other;
    scene.pruning->replaceChild(scene.pruning->getChild(0), other.root->GetNode());
    EXPECT_EQ(Cull(*scene.pruning).drawables, Cull(*other.full).drawables);
    EXPECT_EQ(scene.callback->GetSearchCount(), 2u);

    // Forgotten: looked for again, the same found.
    scene.callback->Forget();
    EXPECT_EQ(Cull(*scene.pruning).drawables, Cull(*other.full).drawables);
    EXPECT_EQ(scene.callback->GetSearchCount(), 3u);

    // A traversal whose mask the shown leaves do not share finds the whole scene undrawn; the
    // next one of all masks looks again and draws them.
    other.shownLeaves[0]->GetTransform()->setNodeMask(0x1u);
    other.shownLeaves[1]->GetTransform()->setNodeMask(0x1u);
    ZEPDrawnOnlyCull::NoteGraphChanged();
    std::vector<osg::Node*> undrawn;
    ZEPDrawnOnlyCull::FindUndrawn(*scene.pruning, 0x2u, 0u, undrawn);
    EXPECT_EQ(undrawn, std::vector<osg::Node*>{other.root->GetNode()});
    EXPECT_TRUE(Cull(*scene.pruning, 0x2u).drawables.empty());
    EXPECT_EQ(scene.callback->GetSearchCount(), 4u);
    EXPECT_EQ(Cull(*scene.pruning).drawables, Cull(*other.full).drawables);
    EXPECT_EQ(Cull(*scene.pruning).drawables.size(), 4u);
    EXPECT_EQ(scene.callback->GetSearchCount(), 5u);
}

} // namespace
