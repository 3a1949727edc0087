// The scene objects of drawings and 3-D objects in a loaded model: the common view follows the
// drawing's visibility, opacity, colour and material at every update, the interactive view's
// settings are remembered for the view history, the model's scene mirrors the 3-D objects and
// the drawings with their own classes, the main primitive follows the frame, and a drawing the
// user changed in the view says so in its model-view text.

#include "KivStd/scene/ZEPDrawObject.h"
#include "KivStd/scene/KivDrawObjectRigidFormatted.h"
#include "KivStd/scene/ZEP3DObject.h"
#include "KivStd/scene/ZEPDrawObjectRigid.h"
#include "KivStd/scene/ZEPDrawObjectRigidFormatted.h"

#include "KivStd/tests/StdAppTestSupport.h"
#include "KivStd/tests/TestClassSupport.h"

#include "Kivlang/KivFloat.h"
#include "Kivlang/KivSwitchVar.h"
#include "core/ATex.h"
#include "zep/interaction/ZEPSceneBuild.h"
#include "zep/primitives/ZEPPrimitiveSphere.h"
#include "zep/scene/ZEPComposite.h"
#include "zep/scene/ZEPContainer.h"

#include <functional>
#include <limits>
#include <sstream>

namespace drawscenetest {

// A 3-D object whose position the test moves.
class DrawSceneFrame : public Kiv3DObject {
    // The position is a public member that a test can overwrite between updates to move the frame.
    KIV_RUNTIME_CLASS(DrawSceneFrame)
    using Kiv3DObject::Kiv3DObject;
    // Returns the address of the member array and not a copy, so whoever keeps the pointer, as
    // DrawSceneRigid does through SetPositionSource, is tied to this object's lifetime.
    const double* GetPosition() const override { return position; }
    // The expected bounding box of Frame.Grey and the primitive positions (1, 2, 3) further down
    // rest on these starting values, so change them together.
    double position[3] = {1.0, 2.0, 3.0};
};

// A rigid drawing that follows the position of its owner from the drawing scene's geometry pass.
class DrawSceneRigid : public KivDrawObjectRigid {
    KIV_RUNTIME_CLASS(DrawSceneRigid)
    using KivDrawObjectRigid::KivDrawObjectRigid;
    // Passes the owner's position array on as the source. An owner that is no Kiv3DObject makes
    // the cast give null, and the source is then cleared instead of keeping an earlier pointer.
    void UpdateGeometry() override {
        const Kiv3DObject* owner = Kiv3DObject::DynamicCast(GetOwner());
        SetPositionSource(owner != nullptr ? owner->GetPosition() : nullptr);
    }
};

// A formatted drawing.
class DrawScenePlate : public KivDrawObjectRigidFormatted {
    KIV_RUNTIME_CLASS(DrawScenePlate)
    using KivDrawObjectRigidFormatted::KivDrawObjectRigidFormatted;
};

// A drawing that follows no frame and is drawn nevertheless, as a line through points is.
class DrawSceneMark : public KivDrawObject {
    KIV_RUNTIME_CLASS(DrawSceneMark)
    using KivDrawObject::KivDrawObject;
    // Adds one for the mark itself to what the base counts. The scene test relies on this drawing
    // getting a scene object although it has no frame.
    int CountDrawables() const override { return 1 + KivFolder::CountSceneObjects(); }
};

namespace {

// Uses the stream's default format of six significant digits, so 0.4 becomes "0.4" and 1.0 becomes
// "1". Switches, view numbers and filters come through here as well by conversion to double: true
// is written as "1" and view 2 as "2".
std::string Text(double value) {
    std::ostringstream out;
    out << value;
    return out.str();
}

// Gives the three components separated by single spaces, for example "0.1 0.2 0.3" for {0.1, 0.2,
// 0.3}; the expected journals are written in that form.
std::string Text(const ZEP::Vec3d& colour) {
    return Text(colour.x()) + " " + Text(colour.y()) + " " + Text(colour.z());
}

// A drawing's scene object that writes every setter call it gets into a journal, then does what
// it would do.
class JournalDrawObject : public ZEP::ZEPDrawObject {
public:
    // While the base constructor runs, virtual calls still reach the base class, so nothing that
    // happens during construction enters the journal. The first entry of a case therefore comes
    // from its own actions.
    JournalDrawObject(ZEP::ZEPContainer* container, ZEP::ZEPCompositeObject* parent, KivDrawObject* drawing,
                      std::vector<std::string>& journal)
        : ZEPDrawObject(container, parent, drawing, false, false), m_journal(journal) {}
    // The entry is written before the base class acts, in this and the other setters. A call that
    // the base then ignores, such as one whose filter does not match, is journalled all the same,
    // and setters called from within the base would follow their caller.
    void SetVisible(bool visible, int view, int filter) override {
        Note("SetVisible(" + Text(visible) + ", " + Text(view) + ", " + Text(filter) + ")");
        ZEPDrawObject::SetVisible(visible, view, filter);
    }
    void SetOpacity(double opacity, int view, int filter) override {
        Note("SetOpacity(" + Text(opacity) + ", " + Text(view) + ", " + Text(filter) + ")");
        ZEPDrawObject::SetOpacity(opacity, view, filter);
    }
    // Unlike the visibility and opacity setters this one has no filter, so the entry ends with the
    // highlight and the view: "SetColor(0.65 0.65 0.65, 1, 1)" is highlight 1 in view 1.
    void SetColor(const ZEP::Vec3d& colour, double highlight, int view) override {
        Note("SetColor(" + Text(colour) + ", " + Text(highlight) + ", " + Text(view) + ")");
        ZEPDrawObject::SetColor(colour, highlight, view);
    }
    void SetWireframe(bool wireframe, int view) override {
        Note("SetWireframe(" + Text(wireframe) + ", " + Text(view) + ")");
        ZEPDrawObject::SetWireframe(wireframe, view);
    }
    // Writes the whole block in one entry, so a change in any of its six values shows up as a
    // different journal line.
    void SetMaterial(const ZEP::MaterialBlock& block, int view, int filter) override {
        Note("SetMaterial(a " + Text(block.ambient) + ", d " + Text(block.diffuse) + ", s " +
             Text(block.specular) + ", e " + Text(block.emission) + ", sh " + Text(block.shininess) + ", o " +
             Text(block.opacity) + ", " + Text(view) + ", " + Text(filter) + ")");
        ZEPDrawObject::SetMaterial(block, view, filter);
    }
    void Note(const std::string& line) { m_journal.push_back(line); }

private:
    // Refers to a vector owned by the test case, so a setter may run on this object only while
    // that vector lives.
    std::vector<std::string>& m_journal;
};

// Keeps a setting that was never made ("absent") apart from one made with the value false ("0"), a
// difference the interactive view's cases depend on.
std::string Optional(const std::optional<bool>& value) {
    return value.has_value() ? Text(*value) : "absent";
}
std::string Optional(const std::optional<double>& value) {
    return value.has_value() ? Text(*value) : "absent";
}

// Each test gets a fresh fixture: the constructor names the test classes, SetUp loads the model
// and runs one geometry pass, and the test then builds its own scene in the container. TearDown
// empties the scene again before the base class has its turn.
class ZEPDrawObjectTest : public stdapptest::StdAppTest {
protected:
    // The module is set in the constructor because that runs before SetUp, which loads a model
    // made of these classes.
    ZEPDrawObjectTest() {
        testModule =
            testclass::Module<DrawSceneFrame, DrawSceneRigid, DrawScenePlate, DrawSceneMark>("DrawScene");
    }
    void SetUp() override {
        StdAppTest::SetUp();
        // An empty optional means that the model loaded. On a failure the assertion leaves SetUp
        // at once, and the test body is not run.
        const std::optional<AUsrIO::AStdUsrMsg> failure = Load(CopyFixture("draw_scene.kiv"));
        ASSERT_FALSE(failure.has_value()) << failure->ToString() << log.Text();
        // The drawing scene's geometry pass, as after every step.
        std::vector<KivDrawObject*> drawings;
        // Rigid drawings learn their position source in this pass, so it has to come after loading
        // and before a scene is asked for positions.
        CollectDrawObjects(app->GetMainFolder(), drawings);
        for (KivDrawObject* drawing : drawings)
            drawing->UpdateGeometry();
    }
    void TearDown() override {
        // The scene objects point at drawings of the loaded model, so they go first, before the
        // base class tears down.
        container.ClearScene();
        StdAppTest::TearDown();
    }
    // An empty scene with a root and view `view` current.
    ZEP::ZEPCompositeObject& MakeRoot(int view) {
        auto root = std::make_unique<ZEP::ZEPComposite>(&container, nullptr, false, false);
        // The reference is taken before the pointer is moved into the container, since `root` is
        // empty afterwards. It stays usable for as long as the container keeps that root.
        ZEP::ZEPCompositeObject& rootRef = *root;
        container.SetRoots(std::move(root), &rootRef, nullptr);
        container.SetCurrentView(view);
        return rootRef;
    }
    // The scene of the whole model under a fresh root.
    ZEP::ZEPObject* BuildModelScene() {
        ZEP::ZEPCompositeObject& root = MakeRoot(ZEP::InteractiveView);
        // The root is given as the parent here, yet the built scene still has to be added to it as
        // a child in a separate step.
        ZEP::ZEPObject* model = ZEP::BuildScene(app->GetMainFolder(), &container, &root, false);
        root.AddChild(model);
        return model;
    }
    // Gives null both for a folder without a scene object and for one whose scene object is of
    // another class, so callers check the result. A class derived from T is accepted too, which is
    // why an exact class needs further casts, as for Frame.Mark.
    template <typename T> T* SceneObjectOf(const char* path) {
        return dynamic_cast<T*>(Get<KivFolder>(path).GetSceneComposite());
    }

    // As a member of the derived fixture the container is destroyed before the base fixture's
    // members.
    ZEP::ZEPContainer container;
};

// What a case works with: the drawing, its journalling scene object under a root with view 2
// current, and the journal.
struct Scene {
    // All four members are references to things living in one pass of the test's loop, so a Scene
    // must not be kept beyond that pass.
    KivDrawObject& drawing;
    JournalDrawObject& object;
    ZEP::ZEPContainer& container;
    std::vector<std::string>& journal;

    // The first argument is false, so geometry is not rebuilt and a case exercises only the
    // drawing's appearance.
    void Update() { object.Update(false, true, false); }
    // Writes into the same journal as the setters, so a note also fixes the point between the
    // calls at which a value was read.
    void Note(const std::string& line) { journal.push_back(line); }
};

} // namespace

// Each case acts on a freshly loaded drawing and its journalling scene object, and the journal
// must then equal the expected one entry by entry. A superfluous, missing or reordered setter call
// fails the case just as a wrong value does.
TEST_F(ZEPDrawObjectTest, TheCommonViewFollowsTheDrawingAndTheUserIsRemembered) {
    // NaN compares unequal to everything, itself included, so a comparison of the stored opacity
    // with the drawing's can never find them equal.
    const double nan = std::numeric_limits<double>::quiet_NaN();
    struct Case {
        const char* name;
        const char* drawing;
        std::function<void(Scene&)> act;
        std::vector<std::string> journal;
    };
    // In the journals view 1 is the common view and view 2 the interactive one; filter 0 is
    // FilterAll and 3 is FilterMuscles. The view stands last in SetColor and SetWireframe, and
    // before the filter in the other three.
    const Case cases[] = {
        {"Visible Off, then On, gives one SetVisible",
         "Frame.Hidden",
         [](Scene& s) {
             // Construction has already taken the hidden state, so the record reads 0 and the
             // first update finds nothing to do. After the switch to On the second update makes
             // the one call, and the third finds both sides equal.
             s.Note("common visible " + Text(s.object.GetViewRecord(ZEP::CommonView).visible));
             s.Update();
             s.drawing.GetVisible().SetOn(true);
             s.Update();
             s.Update();
         },
         {"common visible 0", "SetVisible(1, 1, 0)"}},
        {"a NaN opacity sets the opacity at every update",
         "Frame.Plain",
         [nan](Scene& s) {
             // Writes straight into the drawing's value. The update after it stores NaN in the
             // record, but the next comparison fails again, hence three updates and three entries.
             s.drawing.GetOpacity().Data()[0] = nan;
             s.Update();
             s.Update();
             s.Update();
         },
         {"SetOpacity(nan, 1, 0)", "SetOpacity(nan, 1, 0)", "SetOpacity(nan, 1, 0)"}},
        {"the material's opacity defined in the model wins over the drawing's",
         "Frame.Styled",
         [](Scene& s) {
             // The record starts with the drawing's 0.4, so the first update only sets the
             // material, which leaves 0.7. The second update sees 0.7 against 0.4 and sets 0.4,
             // after which the material no longer agrees and is set again. The record thus ends at
             // 0.7 after every such round.
             s.Update();
             s.Update();
             s.Note("common opacity " + Text(s.object.GetViewRecord(ZEP::CommonView).opacity));
         },
         {"SetMaterial(a 0.6 0.6 0.6, d 0.6 0.6 0.6, s 1 1 1, e 0 0 0, sh 0.7, o 0.7, 1, 0)",
          "SetOpacity(0.4, 1, 0)",
          "SetMaterial(a 0.6 0.6 0.6, d 0.6 0.6 0.6, s 1 1 1, e 0 0 0, sh 0.7, o 0.7, 1, 0)",
          "common opacity 0.7"}},
        {"a formatted drawing's RGB fills the material's unset colours",
         "Frame.Coloured",
         [](Scene& s) {
             // Ambient and diffuse come from the drawing's RGB, while the other values are the
             // material's. Its opacity 1 equals the drawing's, so unlike Frame.Styled nothing is
             // undone and the second update adds no entry.
             s.Update();
             s.Update();
         },
         {"SetMaterial(a 0.1 0.2 0.3, d 0.1 0.2 0.3, s 0.5 0.5 0.5, e 0 0 0, sh 0.7, o 1, 1, 0)"}},
        {"the material's own colour wins over the drawing's RGB",
         "Frame.StyleColoured",
         [](Scene& s) { s.Update(); },
         {"SetMaterial(a 0.9 0.8 0.7, d 0.1 0.2 0.3, s 1 1 1, e 0 0 0, sh 0.7, o 1, 1, 0)"}},
        {"InvalidateMaterial gives one SetMaterial more",
         "Frame.Coloured",
         [](Scene& s) {
             s.Update();
             s.Update();
             s.Note("invalidate");
             // The two updates before it yield one SetMaterial between them. Invalidating makes
             // the next update set the unchanged block again, and the last update is silent once
             // more.
             s.object.InvalidateMaterial();
             s.Update();
             s.Update();
         },
         {"SetMaterial(a 0.1 0.2 0.3, d 0.1 0.2 0.3, s 0.5 0.5 0.5, e 0 0 0, sh 0.7, o 1, 1, 0)",
          "invalidate",
          "SetMaterial(a 0.1 0.2 0.3, d 0.1 0.2 0.3, s 0.5 0.5 0.5, e 0 0 0, sh 0.7, o 1, 1, 0)"}},
        {"a formatted drawing without a one-colour material is coloured at every update",
         "Frame.Grey",
         [](Scene& s) {
             // The record already holds 0.65 from construction, and still both updates set the
             // colour: it is not compared first, as visibility and opacity are.
             s.Update();
             s.Update();
         },
         {"SetColor(0.65 0.65 0.65, 1, 1)", "SetColor(0.65 0.65 0.65, 1, 1)"}},
        {"a wireframe material switches the wireframe once",
         "Frame.Wire",
         [](Scene& s) {
             // The colour is set in both updates and before the wireframe, but the wireframe only
             // in the first, when the record does not have it yet.
             s.Update();
             s.Update();
         },
         {"SetColor(0.65 0.65 0.65, 1, 1)", "SetWireframe(1, 1)", "SetColor(0.65 0.65 0.65, 1, 1)"}},
        {"a filter miss leaves the interactive visibility absent",
         "Frame.Plain",
         [](Scene& s) {
             // The call is journalled before the filter is looked at, so its entry appears
             // although the setting stays absent. The same call with FilterAll is then remembered
             // as 0.
             s.object.SetVisible(false, ZEP::InteractiveView, ZEP::FilterMuscles);
             s.Note("interactive visible " + Optional(s.object.GetInteractiveVisible()));
             s.object.SetVisible(false, ZEP::InteractiveView, ZEP::FilterAll);
             s.Note("interactive visible " + Optional(s.object.GetInteractiveVisible()));
         },
         {"SetVisible(0, 2, 3)", "interactive visible absent", "SetVisible(0, 2, 0)",
          "interactive visible 0"}},
        {"a reset of view 2 forgets the user's settings",
         "Frame.Plain",
         [](Scene& s) {
             s.object.SetOpacity(0.5, ZEP::InteractiveView, ZEP::FilterAll);
             // Selecting goes through the container and none of the journalled setters, so its
             // effect is visible only in the note that follows.
             s.container.SelectObject(&s.object, ZEP::InteractiveView, ZEP::FilterAll);
             s.Note("opacity " + Optional(s.object.GetInteractiveOpacity()) + ", selected " +
                    Text(s.object.GetSelectedInteractively()));
             // Opacity must come back as absent and not as 1: the view then has no setting of its
             // own, and the history has nothing to remember for it.
             s.object.ResetView(ZEP::InteractiveView, ZEP::FilterAll);
             s.Note("opacity " + Optional(s.object.GetInteractiveOpacity()) + ", selected " +
                    Text(s.object.GetSelectedInteractively()));
         },
         {"SetOpacity(0.5, 2, 0)", "opacity 0.5, selected 1", "opacity absent, selected 0"}},
        {"a state captured while view 2 was visible is not applied after the model switched the drawing off",
         "Frame.Plain",
         [](Scene& s) {
             // The state is filled while both the model and view 2 show the drawing. By the time
             // it is applied the model says Off, so the visibility part is refused and the result
             // is 0. View 2 also reads 0, because the user never set it and it follows the common
             // view.
             s.object.CaptureViewState();
             ZEP::ViewState state;
             s.object.GetViewState(state);
             s.Note(state.name + " captured visible " + Optional(state.capturedVisible));
             s.drawing.GetVisible().SetOn(false);
             s.Update();
             s.object.CaptureViewState();
             s.Note("ApplyViewState " + Text(s.object.ApplyViewState(state, &s.drawing)));
             s.Note("view 2 visible " + Text(s.object.GetViewRecord(ZEP::InteractiveView).visible));
         },
         // The opacity part still agrees with the model and is applied.
         {"Main.Frame.Plain captured visible 1", "SetVisible(0, 1, 0)", "SetOpacity(1, 1, 0)",
          "ApplyViewState 0", "view 2 visible 0"}},
        {"a state captured after the user hid the drawing is applied while the model agrees",
         "Frame.Plain",
         [](Scene& s) {
             // The captured state holds "hidden by the user", and the user then shows the drawing
             // again. The model has not changed since, so applying sets the common view to the
             // model's visible 1 and then view 2 back to 0. Opacity is set for the common view
             // only, as the user never touched it in view 2.
             s.object.SetVisible(false, ZEP::InteractiveView, ZEP::FilterAll);
             s.object.CaptureViewState();
             ZEP::ViewState state;
             s.object.GetViewState(state);
             s.object.SetVisible(true, ZEP::InteractiveView, ZEP::FilterAll);
             s.Note("ApplyViewState " + Text(s.object.ApplyViewState(state, &s.drawing)));
             s.Note("view 2 visible " + Text(s.object.GetViewRecord(ZEP::InteractiveView).visible));
         },
         {"SetVisible(0, 2, 0)", "SetVisible(1, 2, 0)", "SetVisible(1, 1, 0)", "SetVisible(0, 2, 0)",
          "SetOpacity(1, 1, 0)", "ApplyViewState 1", "view 2 visible 0"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        // Every case starts from the model as loaded.
        Close();
        // Undoes what the previous case wrote into the model, such as the NaN opacity. SetUp's
        // geometry pass is not repeated, which is enough here because the cases never rebuild
        // geometry.
        ASSERT_FALSE(Load(CopyFixture("draw_scene.kiv")).has_value()) << log.Text();
        container.ClearScene();
        ZEP::ZEPCompositeObject& root = MakeRoot(ZEP::InteractiveView);
        // Has to be looked up after the reload, since the drawing of the previous pass went with
        // its model.
        auto& drawing = Get<KivDrawObject>(c.drawing);
        std::vector<std::string> journal;
        auto* object = new JournalDrawObject(&container, &root, &drawing, journal);
        root.AddChild(object);
        // The container's current view was chosen before this object existed, so the object is
        // switched to it explicitly.
        object->SetCurrentView(ZEP::InteractiveView);
        Scene scene{drawing, *object, container, journal};
        c.act(scene);
        EXPECT_EQ(journal, c.journal);
    }
}

// No update runs between construction and the checks, so whatever the common record holds was put
// there by the constructor.
TEST_F(ZEPDrawObjectTest, ConstructionTakesTheDrawingIntoTheCommonRecord) {
    ZEP::ZEPCompositeObject& root = MakeRoot(ZEP::CommonView);
    struct Case {
        const char* drawing;
        bool visible;
        double opacity;
        ZEP::Vec3d colour;
        const char* material;
    };
    // Hidden and Styled are not formatted and have no RGB, so their colour stays black. Grey has a
    // colour but no material, and Wire names its material by the member Scale.
    const Case cases[] = {
        {"Frame.Hidden", false, 1.0, {0, 0, 0}, ""},
        {"Frame.Styled", true, 0.4, {0, 0, 0}, "Main.Frame.Styled.Material"},
        {"Frame.Coloured", true, 1.0, {0.1, 0.2, 0.3}, "Main.Frame.Coloured.Material"},
        {"Frame.Grey", true, 1.0, {0.65, 0.65, 0.65}, ""},
        {"Frame.Wire", true, 1.0, {0.65, 0.65, 0.65}, "Main.Frame.Wire.Scale"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.drawing);
        auto& drawing = Get<KivDrawObject>(c.drawing);
        // Created directly and not through BuildScene, so the link to the model object is still
        // missing while the drawing is already known.
        auto* object = new ZEP::ZEPDrawObject(&container, &root, &drawing, false, false);
        root.AddChild(object);
        const ZEP::ViewRecord& common = object->GetViewRecord(ZEP::CommonView);
        EXPECT_EQ(common.visible, c.visible);
        EXPECT_EQ(common.opacity, c.opacity);
        EXPECT_EQ(common.ambient, c.colour);
        EXPECT_EQ(common.diffuse, c.colour);
        EXPECT_EQ(object->GetCommonVisible(), c.visible);
        EXPECT_EQ(object->GetCommonOpacity(), c.opacity);
        // The whole record, and the current one of the common view, as a composite given the
        // same visibility, opacity and colour holds them.
        ZEP::ZEPCompositeObject reference(&container, nullptr, false, false);
        // The reference gets the same three values without any drawing, and comparing whole
        // records then catches a constructor that changes some other field as well.
        reference.GetViewRecord(ZEP::CommonView).visible = c.visible;
        reference.GetViewRecord(ZEP::CommonView).opacity = c.opacity;
        reference.SetColor(c.colour, 1.0, ZEP::CommonView);
        EXPECT_EQ(common, reference.GetViewRecord(ZEP::CommonView));
        EXPECT_EQ(object->GetCurrentRecord(), reference.GetCurrentRecord());
        // Only the common view has a record so far; none exists for the interactive view.
        EXPECT_EQ(object->GetViewRecords().size(), 1u);
        EXPECT_EQ(object->GetName(), std::string("Main.") + c.drawing);
        EXPECT_EQ(object->GetDrawObject(), &drawing);
        EXPECT_EQ(object->GetObject(), nullptr) << "the builder links it";
        EXPECT_EQ(object->AsLink(), dynamic_cast<ZEP::ZEPLink*>(object));
        EXPECT_NE(object->AsLink(), nullptr);
        // A drawing without a material gives a null style, which is mapped to the empty text the
        // table uses for it.
        EXPECT_EQ(object->GetMaterialStyle() == nullptr
                      ? ""
                      : KivObject::GetCompleteName(object->GetMaterialStyle()),
                  c.material);
    }
    // A scene object without a drawing stays black and as the defaults say.
    auto* bare = new ZEP::ZEPDrawObject(&container, &root, nullptr, false, false);
    root.AddChild(bare);
    EXPECT_TRUE(bare->GetViewRecord(ZEP::CommonView).visible);
    EXPECT_EQ(bare->GetViewRecord(ZEP::CommonView).ambient, ZEP::Vec3d(0, 0, 0));
    EXPECT_EQ(bare->GetName(), "");
    // With no drawing to follow, even a full update must leave the defaults as they are.
    bare->Update(true, true, true);
    EXPECT_EQ(bare->GetViewRecord(ZEP::CommonView).opacity, 1.0);
}

// The test classes have no scene classes of their own, so this also checks that the builder falls
// back on the scene class belonging to the nearest base.
TEST_F(ZEPDrawObjectTest, TheModelSceneMirrors3DObjectsAndDrawingsWithTheirOwnClasses) {
    ZEP::ZEPObject* model = BuildModelScene();
    ASSERT_NE(model, nullptr);
    // A plain folder is a plain linked composite, a 3-D object a ZEP3DObject, the drawings the
    // scene objects of their bases; a folder that draws nothing has none.
    EXPECT_NE(dynamic_cast<ZEP::ZEPComposite*>(model), nullptr);
    EXPECT_EQ(dynamic_cast<ZEP::ZEP3DObject*>(model), nullptr);
    auto* frame = SceneObjectOf<ZEP::ZEP3DObject>("Frame");
    ASSERT_NE(frame, nullptr);
    EXPECT_EQ(frame->GetObject(), &Get<KivFolder>("Frame"));
    EXPECT_EQ(frame->GetParent(), model);
    for (const char* path : {"Frame.Hidden", "Frame.Plain", "Frame.Styled"}) {
        SCOPED_TRACE(path);
        auto* object = SceneObjectOf<ZEP::ZEPDrawObjectRigid>(path);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->GetObject(), &Get<KivFolder>(path));
        EXPECT_EQ(object->GetDrawObject(), &Get<KivDrawObject>(path));
        EXPECT_EQ(object->GetParent(), frame);
    }
    for (const char* path : {"Frame.Coloured", "Frame.StyleColoured", "Frame.Grey", "Frame.Wire"}) {
        SCOPED_TRACE(path);
        auto* object = SceneObjectOf<ZEP::ZEPDrawObjectRigidFormatted>(path);
        ASSERT_NE(object, nullptr);
        EXPECT_EQ(object->GetObject(), &Get<KivFolder>(path));
        EXPECT_EQ(object->GetParent(), frame);
    }
    // A drawing that is no rigid one gets the drawings' base scene object.
    auto* mark = SceneObjectOf<ZEP::ZEPDrawObject>("Frame.Mark");
    ASSERT_NE(mark, nullptr);
    // The lookup above would accept a derived scene object too, so these two casts are what shows
    // that the mark got the base class itself.
    EXPECT_EQ(dynamic_cast<ZEP::ZEPDrawObjectRigid*>(mark), nullptr);
    EXPECT_EQ(dynamic_cast<ZEP::ZEPDrawObjectRigidFormatted*>(mark), nullptr);
    EXPECT_EQ(mark->GetDrawObject(), &Get<KivDrawObject>("Frame.Mark"));
    EXPECT_EQ(Get<KivFolder>("Empty").GetSceneComposite(), nullptr);
    EXPECT_EQ(Get<KivFolder>("Empty.Inner").GetSceneComposite(), nullptr);
    // Three rigid drawings, four formatted ones and the mark make eight, so nothing else was added
    // below Frame.
    EXPECT_EQ(frame->GetChildren().size(), 8u);

    // The drawings' kinds and boxes as the drawing scene asks them.
    EXPECT_EQ(Get<KivDrawObject>("Frame.Mark").GetDrawKind(), 0);
    EXPECT_EQ(Get<KivDrawObject>("Frame.Plain").GetDrawKind(), 1);
    EXPECT_EQ(Get<KivDrawObject>("Frame.Grey").GetDrawKind(), 1);
    std::array<double, 3> min{}, max{};
    // Without extent of its own the drawing's box shrinks to one point, Frame's position.
    Get<KivDrawObject>("Frame.Grey").GetBoundingBox(min, max);
    EXPECT_EQ(min, (std::array<double, 3>{1, 2, 3}));
    EXPECT_EQ(max, (std::array<double, 3>{1, 2, 3}));
    // `max` still holds (1, 2, 3) from the call before, so the zeros show that this call wrote it.
    Get<KivDrawObject>("Frame.Mark").GetBoundingBox(min, max);
    EXPECT_EQ(max, (std::array<double, 3>{0, 0, 0}));

    // The view history names the drawings by their complete names.
    ZEP::ViewState state;
    // The state lists its children in scene order, and the comparison below checks that order
    // along with the names.
    frame->GetViewState(state);
    std::vector<std::string> names;
    for (const ZEP::ViewState& child : state.children)
        names.push_back(child.name);
    EXPECT_EQ(names, (std::vector<std::string>{"Main.Frame.Hidden", "Main.Frame.Plain", "Main.Frame.Styled",
                                               "Main.Frame.Coloured", "Main.Frame.StyleColoured",
                                               "Main.Frame.Grey", "Main.Frame.Wire", "Main.Frame.Mark"}));
}

TEST_F(ZEPDrawObjectTest, TheMainPrimitiveFollowsTheFrameWhenGeometryIsRebuilt) {
    BuildModelScene();
    // Fetched by its own class so that the test can write `position`.
    auto& frame = Get<DrawSceneFrame>("Frame");
    struct Case {
        const char* path;
        // A function, because SetPrimitive is called on a ZEP3DObject in one case and on a
        // ZEPDrawObject in the others.
        std::function<void(ZEP::ZEPPrimitive*)> attach;
    };
    const Case cases[] = {
        {"Frame", [&](ZEP::ZEPPrimitive* p) { SceneObjectOf<ZEP::ZEP3DObject>("Frame")->SetPrimitive(p); }},
        {"Frame.Plain",
         [&](ZEP::ZEPPrimitive* p) { SceneObjectOf<ZEP::ZEPDrawObject>("Frame.Plain")->SetPrimitive(p); }},
        {"Frame.Grey",
         [&](ZEP::ZEPPrimitive* p) { SceneObjectOf<ZEP::ZEPDrawObject>("Frame.Grey")->SetPrimitive(p); }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.path);
        // The previous case left 4.0 here, and each case expects to start at (1, 2, 3).
        frame.position[0] = 1.0;
        auto* owner = dynamic_cast<ZEP::ZEPCompositeObject*>(Get<KivFolder>(c.path).GetSceneComposite());
        ASSERT_NE(owner, nullptr);
        auto* primitive = new ZEP::ZEPPrimitiveSphere(&container, owner, true);
        owner->AddChild(primitive);
        owner->Update(true, false, false);
        // Being a child is not enough: until SetPrimitive names it the main primitive, a geometry
        // update leaves it at the origin.
        EXPECT_EQ(primitive->GetPosition(), ZEP::Vec3d(0, 0, 0)) << "no primitive attached yet";
        c.attach(primitive);
        owner->Update(true, false, false);
        EXPECT_EQ(primitive->GetPosition(), ZEP::Vec3d(1, 2, 3));
        frame.position[0] = 4.0;
        // The frame has moved to x = 4, but the first argument is false, so the primitive keeps x
        // = 1 until the next update with true.
        owner->Update(false, true, true);
        EXPECT_EQ(primitive->GetPosition(), ZEP::Vec3d(1, 2, 3)) << "only when geometry is rebuilt";
        owner->Update(true, false, false);
        EXPECT_EQ(primitive->GetPosition(), ZEP::Vec3d(4, 2, 3));
    }
}

TEST_F(ZEPDrawObjectTest, ADrawingChangedInTheViewSaysSoInItsModelViewText) {
    BuildModelScene();
    auto& drawing = Get<KivDrawObjectRigidFormatted>("Frame.Grey");
    auto* object = SceneObjectOf<ZEP::ZEPDrawObject>("Frame.Grey");
    ASSERT_NE(object, nullptr);
    // A primitive of the drawing stops following the model where the user changes it.
    auto* primitive = new ZEP::ZEPPrimitiveSphere(&container, object, true);
    object->AddChild(primitive);
    // Compared character for character, line breaks included, so this must be kept in step with
    // the text the drawing writes.
    const std::string modified = "This drawing object has been been modified\n"
                                 "through a user interface operation,\n"
                                 "and its visual representation is no longer\n"
                                 "linked to its state in the Model Tree.\n"
                                 "This link can be reestablised by using\n"
                                 "the Model View Reset action.\n";
    // Writes the text afresh at each call, so every check sees the view's present state.
    auto text = [&] {
        std::ostringstream out;
        drawing.WriteConfigurationDependencies(out, ATex::Plain);
        return out.str();
    };
    std::ostringstream base;
    // The qualified name bypasses the drawing's own override and gives the text without the note.
    // The assertion after it makes sure this text is not empty, as the comparisons would otherwise
    // prove little.
    drawing.KivConfigFolder::WriteConfigurationDependencies(base, ATex::Plain);
    ASSERT_NE(base.str().find("Configuration dependencies:"), std::string::npos)
        << "the drawing depends on Frame";

    EXPECT_EQ(text(), base.str()) << "the view follows the model";
    // Hides the drawing in the common view only, which must not count as a change by the user; the
    // same call for the interactive view does.
    object->SetVisible(false, ZEP::CommonView, ZEP::FilterAll);
    EXPECT_EQ(text(), base.str()) << "the model's view is no user's change";
    object->SetVisible(false, ZEP::InteractiveView, ZEP::FilterAll);
    EXPECT_EQ(text(), modified + base.str());
    object->ResetView(ZEP::InteractiveView, ZEP::FilterAll);
    EXPECT_EQ(text(), base.str()) << "the reset links it again";
    // The system description reaches the note as well.
    object->SetOpacity(0.5, ZEP::InteractiveView, ZEP::FilterAll);
    // The reset has just removed the note, so the opacity set for the interactive view is what
    // brings it back; any user setting counts, not only visibility.
    std::ostringstream description;
    drawing.WriteSystemDescription(description);
    // Searching backwards from position 0 can match only there, so this checks that the
    // description begins with the note.
    EXPECT_EQ(description.str().rfind(modified, 0), 0u) << description.str();
}

} // namespace drawscenetest

// These stand outside the namespace and therefore name the classes in full. The last argument has
// to be the C++ base of the class.
KIV_DEFINE_TEST_CLASS(drawscenetest::DrawSceneFrame, "DrawSceneFrame", Kiv3DObject)
KIV_DEFINE_TEST_CLASS(drawscenetest::DrawSceneRigid, "DrawSceneRigid", KivDrawObjectRigid)
KIV_DEFINE_TEST_CLASS(drawscenetest::DrawScenePlate, "DrawScenePlate", KivDrawObjectRigidFormatted)
KIV_DEFINE_TEST_CLASS(drawscenetest::DrawSceneMark, "DrawSceneMark", KivDrawObject)
