// The drawing-object bases: the defaults of a new drawing, where 3-D objects and rigid drawings
// are drawn, how many drawn objects a subtree makes, the drawings an object owns in the model
// and the drawing objects below a folder, and the class descriptors of the bases.

#include "KivStd/scene/KivDrawObject.h"
#include "KivStd/scene/KivDrawObjectRigid.h"

#include "KivStd/tests/StudyTestSupport.h"
#include "KivStd/tests/TestClassSupport.h"

#include "KivStd/KivStdModule.h"
#include "KivStd/styles/KivStyleDrawMaterial.h"
#include "Kivlang/AExpectedMembers.h"
#include "Kivlang/CreateMember.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivSwitchVar.h"
#include "Kivlang/KivanoStartup.h"
#include "core/AStdUsrMsg.h"

#include <gtest/gtest.h>

#include <cmath>
#include <memory>
#include <string>
#include <vector>

namespace {

// A 3-D object with a position and a rotation matrix of its own, and Euler parameters when the
// test gives them.
class TestFrame : public Kiv3DObject {
    KIV_RUNTIME_CLASS(TestFrame)
    using Kiv3DObject::Kiv3DObject;

    const double* GetPosition() const override { return hasPosition ? position : nullptr; }
    const double* GetAxes() const override { return hasAxes ? axes : nullptr; }
    const double* GetEulerParameters() const override { return hasEuler ? euler : nullptr; }

    bool hasPosition = false;
    bool hasAxes = false;
    bool hasEuler = false;
    double position[3] = {1.0, 2.0, 3.0};
    double axes[9] = {1, 0, 0, 0, 1, 0, 0, 0, 1};
    double euler[4] = {1.0, 0.0, 0.0, 0.0};
};

// A rigid drawing whose sources the test sets.
class TestRigidDrawing : public KivDrawObjectRigid {
    KIV_RUNTIME_CLASS(TestRigidDrawing)
    using KivDrawObjectRigid::KivDrawObjectRigid;

    void Follow(const double* position, const double* rotation) {
        SetPositionSource(position);
        SetRotationSource(rotation);
    }
};

// A drawing whose members are put off until first needed, as the default drawings of model objects.
class TestPutOffDrawing : public KivDrawObject {
    KIV_RUNTIME_CLASS(TestPutOffDrawing)
    TestPutOffDrawing(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
        : KivDrawObject(owner, name, std::move(spec), PutOff{}) {}
};

// A drawing class that expects members of a class of its own after the base's materials.
class TestExpectingDrawing : public TestRigidDrawing {
    KIV_RUNTIME_CLASS(TestExpectingDrawing)
    TestExpectingDrawing(KivFolder* owner, const ACollectedStr& name, MemberSpec spec)
        : TestRigidDrawing(owner, name, std::move(spec)) {
        GetExpectedMembers().Expect(KivSwitchVar::GetRuntimeClass(), 1, 2, 0);
    }
};

} // namespace

KIV_DEFINE_TEST_CLASS(TestFrame, "TestFrame", Kiv3DObject)
KIV_DEFINE_TEST_CLASS(TestRigidDrawing, "TestRigidDrawing", KivDrawObjectRigid)
KIV_DEFINE_TEST_CLASS(TestPutOffDrawing, "TestPutOffDrawing", KivDrawObject)
KIV_DEFINE_TEST_CLASS(TestExpectingDrawing, "TestExpectingDrawing", TestRigidDrawing)

namespace {

using studytest::MakeFolder;
using studytest::MakeReference;

// A rotation of `angle` about z, row by row, and its Euler parameters.
std::vector<double> TurnAboutZ(double angle) {
    const double c = std::cos(angle), s = std::sin(angle);
    return {c, -s, 0, s, c, 0, 0, 0, 1};
}

std::vector<std::string> DrawingNames(const std::vector<KivDrawObject*>& objects) {
    std::vector<std::string> names;
    for (const KivDrawObject* object : objects)
        names.push_back(KivObject::GetCompleteName(object));
    return names;
}

class KivDrawObjectTest : public testing::Test {
protected:
    void SetUp() override {
        const KivanoModule modules[] = {KivlangModule(), KivStdModule()};
        KivanoStartup(modules);
        // The default size is process-wide and every model load sets it: start from none.
        Kiv3DObject::SetDefaultDrawSize(0.0);
        root = std::make_unique<KivFolder>(
            nullptr, ACollectedStr::Collect("Main"),
            MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal));
        root->SetRuntimeClass(KivFolder::GetRuntimeClass());
    }
    void TearDown() override {
        root.reset();
        Kiv3DObject::SetDefaultDrawSize(0.0);
        KivanoShutdown();
    }
    template <typename T> T* Make(KivFolder* owner, const char* name) {
        return CreateMember<T>(owner, name, InitDemand::Optional, EvalMoment::Const);
    }

    std::unique_ptr<KivFolder> root;
};

TEST_F(KivDrawObjectTest, NewDrawingHasTheDefaultsOfTheBase) {
    auto* drawing = Make<TestRigidDrawing>(root.get(), "Drawing");
    // The four members, in declaration order after the configuration counters.
    std::vector<std::string> names;
    for (const KivObject* member : drawing->GetMembers())
        names.push_back(std::string(member->GetName().GetView()));
    EXPECT_EQ(names, (std::vector<std::string>{"UpdConfig", "UpdDesign", "UpdOutput", "Visible", "Opacity",
                                               "Pickable", "PickableZOrdering"}));
    EXPECT_TRUE(drawing->GetVisible().IsOn());
    EXPECT_TRUE(drawing->GetPickable().IsOn());
    ASSERT_EQ(drawing->GetOpacity().Data().GetCount(), 1u);
    EXPECT_EQ(drawing->GetOpacity().Data()[0], 1.0);
    EXPECT_EQ(drawing->GetPickableZOrdering().Data()[0], 0);
    for (const KivObject* member :
         {static_cast<KivObject*>(&drawing->GetVisible()), static_cast<KivObject*>(&drawing->GetOpacity()),
          static_cast<KivObject*>(&drawing->GetPickable()),
          static_cast<KivObject*>(&drawing->GetPickableZOrdering())}) {
        SCOPED_TRACE(member->GetName().GetView());
        EXPECT_EQ(member->GetMemberSpec().GetEvalMoment(), EvalMoment::RuntimeVar);
        EXPECT_EQ(member->GetMemberSpec().GetInitDemand(), InitDemand::Optional);
    }
    EXPECT_FALSE(drawing->IsBuiltIn());
    EXPECT_FALSE(drawing->GetSceneFlag());
    EXPECT_EQ(drawing->GetSceneScalar(), 1.0);
    EXPECT_EQ(drawing->GetCachedOpacity(), 1.0);

    drawing->SetBuiltIn(true);
    drawing->SetSceneFlag(true);
    drawing->SetSceneScale(0.25);
    EXPECT_TRUE(drawing->IsBuiltIn());
    EXPECT_TRUE(drawing->GetSceneFlag());
    EXPECT_EQ(drawing->GetSceneScale(), 0.25);
    // The folder's scene queries answer what the drawing stores.
    const KivFolder& asFolder = *drawing;
    EXPECT_TRUE(asFolder.GetSceneFlag());
    EXPECT_EQ(asFolder.GetSceneScalar(), 0.25);
}

// Each expectation of a folder as "class min max levels", in order.
std::vector<std::string> ExpectationsOf(const KivFolder& folder) {
    const AExpectedMembers& expected = folder.GetExpectedMembers();
    std::vector<std::string> lines;
    for (std::size_t i = 0; i < expected.GetCount(); ++i)
        lines.push_back(expected.GetClass(i)->GetClassName() + " " + std::to_string(expected.GetMinimum(i)) +
                        " " + std::to_string(expected.GetMaximum(i)) + " " +
                        std::to_string(expected.GetSearchLevels(i)));
    return lines;
}

TEST_F(KivDrawObjectTest, EveryDrawingExpectsItsMaterialsAndWhatOneChangesStaysItsOwn) {
    auto* first = Make<TestRigidDrawing>(root.get(), "First");
    auto* second = Make<TestRigidDrawing>(root.get(), "Second");
    auto* putOff = Make<TestPutOffDrawing>(root.get(), "PutOff");
    auto* derived = Make<TestExpectingDrawing>(root.get(), "Derived");
    ASSERT_TRUE(putOff->HasMembersPutOff());
    const std::vector<std::string> materials{"KivStyleDrawMaterial 0 0 0"};
    for (const KivFolder* drawing : {static_cast<KivFolder*>(first), static_cast<KivFolder*>(second),
                                     static_cast<KivFolder*>(putOff)}) {
        SCOPED_TRACE(drawing->GetName().GetView());
        EXPECT_EQ(ExpectationsOf(*drawing), materials);
    }
    // The derived class's own expectation comes after the base's.
    EXPECT_EQ(ExpectationsOf(*derived),
              (std::vector<std::string>{"KivStyleDrawMaterial 0 0 0", "KivSwitchVar 1 2 0"}));

    // One drawing's expectations changed, and another's removed: the others keep the defaults.
    first->GetExpectedMembers().Expect(KivStyleDrawMaterial::GetRuntimeClass(), 1, 3, -1);
    putOff->GetExpectedMembers().Remove(KivStyleDrawMaterial::GetRuntimeClass());
    EXPECT_EQ(ExpectationsOf(*first), (std::vector<std::string>{"KivStyleDrawMaterial 1 3 -1"}));
    EXPECT_TRUE(ExpectationsOf(*putOff).empty());
    EXPECT_EQ(ExpectationsOf(*second), materials);
    EXPECT_EQ(ExpectationsOf(*Make<TestPutOffDrawing>(root.get(), "Later")), materials);
    EXPECT_EQ(ExpectationsOf(*derived),
              (std::vector<std::string>{"KivStyleDrawMaterial 0 0 0", "KivSwitchVar 1 2 0"}));
    // The changed expectation holds: a drawing without materials no longer meets it.
    EXPECT_THROW(first->GetExpectedMembers().Validate(), AUsrIO::AStdUsrMsg);
    EXPECT_EQ(second->GetExpectedMembers().Validate(), 0);
}

TEST_F(KivDrawObjectTest, WithoutSourcesObjectsStandAtTheOriginUnrotated) {
    auto* frame = Make<TestFrame>(root.get(), "Frame");
    auto* drawing = Make<TestRigidDrawing>(root.get(), "Drawing");
    const std::array<double, 3> origin{0.0, 0.0, 0.0};
    const std::array<double, 4> unrotated{1.0, 0.0, 0.0, 0.0};
    for (const Kiv3DObject* object : {static_cast<Kiv3DObject*>(frame), static_cast<Kiv3DObject*>(drawing)}) {
        SCOPED_TRACE(object->GetName().GetView());
        EXPECT_EQ(object->GetPosition(), nullptr);
        EXPECT_EQ(object->GetAxes(), nullptr);
        EXPECT_EQ(object->GetEulerParameters(), nullptr);
        EXPECT_EQ(object->GetDrawPosition(), origin);
        EXPECT_EQ(object->GetDrawRotation(), unrotated);
        EXPECT_EQ(object->GetScenePosition(), origin);
        EXPECT_EQ(object->GetSceneOrientation(), unrotated);
    }
}

TEST_F(KivDrawObjectTest, SourcesGiveThePositionAndTheEulerParametersOfTheRotation) {
    const double half = 0.15; // a turn of 0.3 rad about z
    const std::vector<double> turned = TurnAboutZ(2 * half);
    const std::array<double, 4> expected{std::cos(half), 0.0, 0.0, std::sin(half)};
    auto expectEuler = [&](const std::array<double, 4>& euler) {
        for (int i = 0; i < 4; ++i)
            EXPECT_NEAR(euler[i], expected[i], 1e-15) << i;
    };

    // A rigid drawing follows its sources, live.
    auto* drawing = Make<TestRigidDrawing>(root.get(), "Drawing");
    double position[3] = {0.5, -1.0, 2.0};
    drawing->Follow(position, turned.data());
    EXPECT_EQ(drawing->GetDrawPosition(), (std::array<double, 3>{0.5, -1.0, 2.0}));
    expectEuler(drawing->GetDrawRotation());
    position[1] = 4.0;
    EXPECT_EQ(drawing->GetDrawPosition()[1], 4.0);
    // A position without a rotation stays unrotated.
    drawing->Follow(position, nullptr);
    EXPECT_EQ(drawing->GetDrawRotation(), (std::array<double, 4>{1.0, 0.0, 0.0, 0.0}));

    // A 3-D object with axes answers its own Euler parameters when it keeps them, else those of
    // its matrix.
    auto* frame = Make<TestFrame>(root.get(), "Frame");
    frame->hasAxes = true;
    std::copy(turned.begin(), turned.end(), frame->axes);
    expectEuler(frame->GetDrawRotation());
    frame->hasEuler = true;
    frame->euler[0] = 0.5, frame->euler[1] = 0.5, frame->euler[2] = 0.5, frame->euler[3] = 0.5;
    EXPECT_EQ(frame->GetDrawRotation(), (std::array<double, 4>{0.5, 0.5, 0.5, 0.5}));
    // Euler parameters without axes do not turn the drawing.
    frame->hasAxes = false;
    EXPECT_EQ(frame->GetDrawRotation(), (std::array<double, 4>{1.0, 0.0, 0.0, 0.0}));
}

TEST_F(KivDrawObjectTest, DrawablesCountObjectsWithAPositionAndTheirMemberFolders) {
    // Main { Frame { Drawing { Inner }, Plain { Deep } }, Empty }
    auto* frame = Make<TestFrame>(root.get(), "Frame");
    auto* drawing = Make<TestRigidDrawing>(frame, "Drawing");
    auto* inner = Make<TestRigidDrawing>(drawing, "Inner");
    KivFolder* plain = MakeFolder(frame, "Plain");
    auto* deep = Make<TestFrame>(plain, "Deep");
    auto* empty = Make<TestFrame>(root.get(), "Empty");
    double position[3] = {0, 0, 0};

    // Without members and without a position an object makes no drawn object.
    EXPECT_EQ(empty->CountDrawables(), 0);
    EXPECT_EQ(frame->CountDrawables(), 0);
    frame->hasPosition = true;
    inner->Follow(position, nullptr);
    deep->hasPosition = true;
    EXPECT_EQ(inner->CountDrawables(), 1);
    EXPECT_EQ(drawing->CountDrawables(), 1);
    EXPECT_EQ(frame->CountDrawables(), 3);
    EXPECT_EQ(frame->CountSceneObjects(), 3);
    EXPECT_EQ(root->CountSceneObjects(), 3);
}

TEST_F(KivDrawObjectTest, OwnDrawingsAreTheObjectAndItsDirectMembersThatAreNotBuiltIn) {
    // Main { Seg { Default (built-in), Declared { Nested }, Sub { Deeper }, Link -> Other }, Other }
    auto* seg = Make<TestFrame>(root.get(), "Seg");
    auto* builtIn = Make<TestRigidDrawing>(seg, "Default");
    builtIn->SetBuiltIn(true);
    auto* other = Make<TestRigidDrawing>(root.get(), "Other");

    KivDrawObjectSet set;
    seg->CollectOwnDrawObjects(set);
    EXPECT_TRUE(set.empty()) << "a segment whose only drawing is its own default has none of the model's";

    auto* declared = Make<TestRigidDrawing>(seg, "Declared");
    Make<TestRigidDrawing>(declared, "Nested");
    KivFolder* sub = MakeFolder(seg, "Sub");
    Make<TestRigidDrawing>(sub, "Deeper");
    MakeReference(seg, "Link", other);
    seg->CollectDrawings(set);
    EXPECT_EQ(DrawingNames(set.GetObjects()), (std::vector<std::string>{"Main.Seg.Declared"}));

    // A drawing object counts itself, built-in or not, and then its own members.
    set.clear();
    builtIn->CollectOwnDrawObjects(set);
    EXPECT_EQ(DrawingNames(set.GetObjects()), (std::vector<std::string>{"Main.Seg.Default"}));
    set.clear();
    declared->CollectOwnDrawObjects(set);
    EXPECT_EQ(DrawingNames(set.GetObjects()),
              (std::vector<std::string>{"Main.Seg.Declared", "Main.Seg.Declared.Nested"}));

    // The base adds no drawings of its own; a set keeps each object once, in the order added.
    seg->AddDrawObjects(set);
    EXPECT_EQ(set.size(), 2u);
    EXPECT_FALSE(set.Insert(declared));
    EXPECT_FALSE(set.Insert(nullptr));
    EXPECT_TRUE(set.Contains(declared));
    EXPECT_FALSE(set.Contains(other));
}

TEST_F(KivDrawObjectTest, CollectDrawObjectsIsDepthFirstPreOrderWithoutReferences) {
    // Main { A { A1 { A11 }, Plain { A2 } }, B, Link -> A, Frame { C } }
    auto* a = Make<TestRigidDrawing>(root.get(), "A");
    auto* a1 = Make<TestRigidDrawing>(a, "A1");
    Make<TestRigidDrawing>(a1, "A11");
    KivFolder* plain = MakeFolder(a, "Plain");
    Make<TestRigidDrawing>(plain, "A2");
    Make<TestRigidDrawing>(root.get(), "B");
    MakeReference(root.get(), "Link", a);
    auto* frame = Make<TestFrame>(root.get(), "Frame");
    Make<TestRigidDrawing>(frame, "C");

    std::vector<KivDrawObject*> found{nullptr};
    CollectDrawObjects(*root, found);
    ASSERT_EQ(found.front(), nullptr) << "the list is appended to";
    found.erase(found.begin());
    EXPECT_EQ(DrawingNames(found), (std::vector<std::string>{"Main.A", "Main.A.A1", "Main.A.A1.A11",
                                                             "Main.A.Plain.A2", "Main.B", "Main.Frame.C"}));
    // The folder itself is not included.
    found.clear();
    CollectDrawObjects(*a1, found);
    EXPECT_EQ(DrawingNames(found), (std::vector<std::string>{"Main.A.A1.A11"}));
}

TEST_F(KivDrawObjectTest, DrawSizeIsTheModelsCharacteristicLength) {
    auto* frame = Make<TestFrame>(root.get(), "Frame");
    EXPECT_EQ(frame->GetDrawSize(), 0.0);
    Kiv3DObject::SetDefaultDrawSize(2.5);
    EXPECT_EQ(frame->GetDrawSize(), 2.5);
    EXPECT_EQ(Kiv3DObject::GetDefaultDrawSize(), 2.5);
    frame->SetDrawDefaults();
    frame->UpdateEulerParameters();
    EXPECT_EQ(frame->GetEulerParameters(), nullptr);
}

TEST_F(KivDrawObjectTest, DescriptorsOfTheBases) {
    struct Case {
        const KivRuntimeClass* runtimeClass;
        const char* name;
        KivClassKind kind;
        const char* description;
        const KivRuntimeClass* base;
    };
    const Case cases[] = {
        {Kiv3DObject::GetRuntimeClass(), "Kiv3DObject", KivClassKind::Hidden, "",
         KivConfigFolder::GetRuntimeClass()},
        {KivModelViewObject::GetRuntimeClass(), "KivModelViewObject", KivClassKind::Abstract, "",
         Kiv3DObject::GetRuntimeClass()},
        {KivDrawObject::GetRuntimeClass(), "KivDrawObject", KivClassKind::Abstract, "Drawing",
         KivModelViewObject::GetRuntimeClass()},
        {KivDrawObjectRigid::GetRuntimeClass(), "KivDrawObjectRigid", KivClassKind::Abstract,
         "Rigid Object Drawing", KivDrawObject::GetRuntimeClass()},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.runtimeClass->GetClassName(), c.name);
        EXPECT_EQ(c.runtimeClass->GetKind(), c.kind);
        EXPECT_EQ(c.runtimeClass->GetDescription(), c.description);
        EXPECT_EQ(c.runtimeClass->GetBaseClass(), c.base);
    }
    // No object is ever made through the hidden base.
    const MemberSpec spec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal);
    EXPECT_EQ(Kiv3DObject::GetRuntimeClass()->CreateObject(root.get(), ACollectedStr::Collect("x"), spec),
              nullptr);
    EXPECT_EQ(Kiv3DObject::GetRuntimeClass()->CreateInstance(root.get(), ACollectedStr::Collect("x"), spec),
              nullptr);
    EXPECT_EQ(root->GetMemberCount(), 0u);
    // The abstract drawing bases are made only by the system's own code.
    EXPECT_EQ(KivDrawObject::GetRuntimeClass()->CreateObject(root.get(), ACollectedStr::Collect("d"), spec),
              nullptr);

    // The member documentation of the drawing base.
    EXPECT_EQ(KivDrawObject::GetRuntimeClass()->FindMemberDocumentation("Opacity", KivMemberDocKind::Member),
              "Opacity setting, which specifies default opacity of the object.");

    // DynamicCast answers by the class tree.
    auto* drawing = Make<TestRigidDrawing>(root.get(), "Drawing");
    KivFolder* plain = MakeFolder(root.get(), "Plain");
    EXPECT_EQ(KivDrawObject::DynamicCast(static_cast<KivObject*>(drawing)), drawing);
    EXPECT_EQ(Kiv3DObject::DynamicCast(static_cast<KivObject*>(drawing)), drawing);
    EXPECT_EQ(KivDrawObject::DynamicCast(static_cast<KivObject*>(plain)), nullptr);
    EXPECT_EQ(Kiv3DObject::DynamicCast(static_cast<KivObject*>(plain)), nullptr);
    EXPECT_EQ(KivDrawObject::DynamicCast(static_cast<KivObject*>(nullptr)), nullptr);
}

} // namespace
