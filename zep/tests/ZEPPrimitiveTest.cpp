// The primitive base without a GL context: the per-view records of a leaf and the
// OpenSceneGraph state they turn into, read back from the StateSets.

#include "zep/primitives/ZEPPrimitive.h"
#include "zep/scene/OSGLinkGeode.h"
#include "zep/scene/ZEPComposite.h"
#include "zep/scene/ZEPContainer.h"

#include <osg/CullFace>
#include <osg/Geometry>
#include <osg/Material>
#include <osg/MatrixTransform>

#include <gtest/gtest.h>

#include <functional>
#include <memory>

using namespace ZEP;

namespace {

// A leaf with one drawable, as the shapes make them; lines may say they are lines.
class TestPrimitive : public ZEPPrimitive {
public:
    // The line flag is set before the drawable is added, so the drawable arrives at a leaf that
    // already knows whether it is a line.
    TestPrimitive(ZEPContainer* container, ZEPCompositeObject* parent, bool lineLike = false)
        : ZEPPrimitive(container, parent, true) {
        SetLineLike(lineLike);
        AddDrawable(new osg::Geometry);
    }
};

// A container showing view 1 and one leaf in it.
struct Leaf {
    // The container must stay the first member: members are destroyed in reverse order, so the
    // primitive goes before the container whose address it was given.
    ZEPContainer container;
    std::unique_ptr<TestPrimitive> primitive;
    explicit Leaf(bool lineLike = false) {
        container.SetCurrentView(1);
        primitive = std::make_unique<TestPrimitive>(&container, nullptr, lineLike);
        // The container and the leaf each have a current view, and setting the one here is not
        // left to the other. A case that changes views has to do the same for both.
        primitive->SetCurrentView(1);
    }
    // This creates a missing state set instead of returning null, so a case that wants to know
    // whether one exists has to call getStateSet itself.
    osg::StateSet* Front() const { return primitive->GetGeode()->getOrCreateStateSet(); }
    osg::StateSet* Back() const { return primitive->GetBackGeode()->getOrCreateStateSet(); }
    // The material is read from the drawable's state set, whereas blending, bins and cull faces
    // are read from the geodes. The result is null if the drawable carries no material.
    const osg::StateAttribute* DrawableMaterial() const {
        return primitive->GetDrawable()->getOrCreateStateSet()->getAttribute(osg::StateAttribute::MATERIAL);
    }
};

// Reads the culled face and also checks that culling is switched on, since the attribute has no
// effect without its mode.
osg::CullFace::Mode CulledFace(osg::StateSet* stateSet) {
    const auto* cullFace =
        dynamic_cast<const osg::CullFace*>(stateSet->getAttribute(osg::StateAttribute::CULLFACE));
    // The ASSERT macros need a function returning void, so a missing attribute is recorded here
    // and the function goes on. The FRONT_AND_BACK it then returns matches no case's expectation.
    EXPECT_NE(cullFace, nullptr);
    EXPECT_EQ(stateSet->getMode(GL_CULL_FACE), osg::StateAttribute::ON);
    return cullFace != nullptr ? cullFace->getMode() : osg::CullFace::FRONT_AND_BACK;
}

// How many cull faces the state set holds (one at most shows a definite face).
int CullFaceCount(const osg::StateSet* stateSet) {
    int count = 0;
    // The list is keyed by attribute type and member number together, so entries are counted by
    // type alone.
    for (const auto& [typeMember, attribute] : stateSet->getAttributeList())
        count += typeMember.first == osg::StateAttribute::CULLFACE ? 1 : 0;
    return count;
}

// A leaf whose geode has a state of its own before its drawable comes.
class UnlitBeforeDrawable : public ZEPPrimitive {
public:
    explicit UnlitBeforeDrawable(ZEPContainer* container) : ZEPPrimitive(container, nullptr, true) {
        // This must come before AddDrawable: the case using this leaf checks that the back geode
        // takes over a state that was already there.
        GetGeode()->getOrCreateStateSet()->setMode(GL_LIGHTING, osg::StateAttribute::OFF);
        AddDrawable(new osg::Geometry);
    }
};

// A material's transparency: 1 - the alpha of its colours.
float Transparency(const osg::Material& material) {
    return 1.0f - material.getDiffuse(osg::Material::FRONT).a();
}

// The name becomes part of the test's name, so it must be unique in the table and consist of
// letters, digits and underscores only.
struct PrimitiveCase {
    const char* name;
    std::function<void()> check;
};

// GoogleTest prints a parameter through this operator when a case fails; without it the output
// would be the raw bytes of the struct.
std::ostream& operator<<(std::ostream& out, const PrimitiveCase& primitiveCase) {
    return out << primitiveCase.name;
}

// Each check builds its own container and leaf and captures nothing, so the cases do not depend on
// their order.
const PrimitiveCase primitiveCases[] = {
    {"OneDrawableShowsBothFacesThroughTwoGeodes",
     [] {
         Leaf leaf;
         ASSERT_NE(leaf.primitive->GetBackGeode(), nullptr);
         // The same drawable hangs in both geodes. Culling back faces in one and front faces in
         // the other shows each face once, and lets the two sides have different states.
         EXPECT_EQ(CulledFace(leaf.Front()), osg::CullFace::BACK);
         EXPECT_EQ(CulledFace(leaf.Back()), osg::CullFace::FRONT);
         // Both geodes lead to the same leaf, so a pick on either side finds it.
         EXPECT_EQ(leaf.primitive->GetGeode()->GetLinkedObject(), leaf.primitive.get());
         EXPECT_EQ(leaf.primitive->GetBackGeode()->GetLinkedObject(), leaf.primitive.get());
         EXPECT_EQ(leaf.primitive->GetTransform()->getNumChildren(), 2u);
     }},
    {"TurningToOneFaceAndBackLeavesOneCullFacePerGeode",
     [] {
         Leaf leaf;
         osg::Drawable* drawable = leaf.primitive->GetDrawable();
         // With only one face wanted, the front geode alone draws it by changing its culled face,
         // and the back geode gives up the drawable.
         leaf.primitive->SetFaceSelection(0); // back faces only
         EXPECT_EQ(CulledFace(leaf.Front()), osg::CullFace::FRONT);
         EXPECT_FALSE(leaf.primitive->GetBackGeode()->containsDrawable(drawable));
         leaf.primitive->SetFaceSelection(1); // front faces only
         EXPECT_EQ(CulledFace(leaf.Front()), osg::CullFace::BACK);
         // Going back to both faces has to undo the earlier switches: each geode gets its own face
         // again and the drawable returns to the back geode.
         leaf.primitive->SetFaceSelection(2); // both again
         EXPECT_EQ(CulledFace(leaf.Front()), osg::CullFace::BACK);
         EXPECT_EQ(CulledFace(leaf.Back()), osg::CullFace::FRONT);
         EXPECT_TRUE(leaf.primitive->GetBackGeode()->containsDrawable(drawable));
         EXPECT_TRUE(leaf.primitive->GetGeode()->containsDrawable(drawable));
         // A face that was added beside the old one instead of replacing it would show up here as
         // a count of 2.
         EXPECT_EQ(CullFaceCount(leaf.Front()), 1);
         EXPECT_EQ(CullFaceCount(leaf.Back()), 1);
     }},
    {"TheBackGeodeStartsWithAnOwnCopyOfTheGeodesState",
     [] {
         ZEPContainer container;
         container.SetCurrentView(1);
         UnlitBeforeDrawable leaf(&container);
         osg::StateSet* front = leaf.GetGeode()->getStateSet();
         osg::StateSet* back = leaf.GetBackGeode()->getStateSet();
         ASSERT_NE(front, nullptr);
         ASSERT_NE(back, nullptr);
         // The geodes need a state set each, because a shared one could hold only one of the two
         // cull faces.
         EXPECT_NE(front, back);
         EXPECT_EQ(back->getMode(GL_LIGHTING), osg::StateAttribute::OFF);
         EXPECT_EQ(CulledFace(front), osg::CullFace::BACK);
         EXPECT_EQ(CulledFace(back), osg::CullFace::FRONT);
         // Changing the copy and then reading the original shows that the two are independent,
         // beyond having different addresses.
         back->setMode(GL_LIGHTING, osg::StateAttribute::ON);
         EXPECT_EQ(front->getMode(GL_LIGHTING), osg::StateAttribute::OFF);
         // A leaf whose geode had no state gets a state on both geodes, one each.
         Leaf plain;
         ASSERT_NE(plain.primitive->GetGeode()->getStateSet(), nullptr);
         ASSERT_NE(plain.primitive->GetBackGeode()->getStateSet(), nullptr);
         EXPECT_NE(plain.primitive->GetGeode()->getStateSet(),
                   plain.primitive->GetBackGeode()->getStateSet());
     }},
    {"HalfOpacityInTheCurrentViewBlendsAndSortsByDepth",
     [] {
         Leaf leaf;
         // The arguments are the opacity, the view and the class filter; a filter of 0 reaches
         // this leaf.
         leaf.primitive->SetOpacity(0.5, 1, 0);
         const osg::Material* material = leaf.primitive->GetMaterialAttribute();
         ASSERT_NE(material, nullptr);
         EXPECT_FLOAT_EQ(Transparency(*material), 0.5f);
         EXPECT_EQ(leaf.DrawableMaterial(), material);
         EXPECT_EQ(leaf.Front()->getMode(GL_BLEND), osg::StateAttribute::ON);
         EXPECT_EQ(leaf.Front()->getRenderingHint(), osg::StateSet::TRANSPARENT_BIN);
         EXPECT_EQ(leaf.Back()->getMode(GL_BLEND), osg::StateAttribute::ON);
         // Lower bins are drawn first. Bin 9 lies just before the bin 10 that OpenSceneGraph uses
         // for its transparent hint, so the back faces are drawn before the front faces blend over
         // them.
         EXPECT_EQ(leaf.Back()->getBinNumber(), 9);
         EXPECT_EQ(leaf.Back()->getBinName(), "DepthSortedBin");
     }},
    {"AlmostOneCountsAsOpaque",
     [] {
         Leaf leaf;
         // The leaf is made translucent first, so that the next call has blending and a
         // transparent bin to take back.
         leaf.primitive->SetOpacity(0.5, 1, 0);
         leaf.primitive->SetOpacity(0.9995, 1, 0);
         EXPECT_EQ(leaf.Front()->getMode(GL_BLEND), osg::StateAttribute::OFF);
         EXPECT_EQ(leaf.Front()->getRenderingHint(), osg::StateSet::DEFAULT_BIN);
         EXPECT_EQ(leaf.Back()->getMode(GL_BLEND), osg::StateAttribute::OFF);
     }},
    {"AnOpaqueLineDrawsInTheLineBin",
     [] {
         Leaf leaf(true);
         leaf.primitive->SetOpacity(1.0, 1, 0);
         EXPECT_EQ(leaf.Front()->getMode(GL_BLEND), osg::StateAttribute::OFF);
         // Unlike the leaf in the previous case, an opaque line does not return to the default bin
         // but gets a numbered bin of its own.
         EXPECT_EQ(leaf.Front()->getBinNumber(), 2);
         EXPECT_EQ(leaf.Front()->getBinName(), "LineBin");
     }},
    {"ASelectedLeafCarriesTheSelectionMaterial",
     [] {
         Leaf leaf;
         // The selection is made for view 2, so both the container and the leaf are switched to
         // that view first.
         leaf.container.SetCurrentView(2);
         leaf.primitive->SetCurrentView(2);
         leaf.container.SelectObject(leaf.primitive.get(), 2, 0);
         const osg::Material* selection = leaf.container.GetSelectionMaterial();
         // The addresses are compared: the drawable refers to the container's own selection
         // material, not to a copy of it.
         EXPECT_EQ(leaf.DrawableMaterial(), selection);
         EXPECT_EQ(selection->getEmission(osg::Material::FRONT), osg::Vec4(0.8f, 0.0f, 0.0f, 1.0f));
         EXPECT_EQ(selection->getColorMode(), osg::Material::AMBIENT_AND_DIFFUSE);
         leaf.container.ClearSelection();
         // Clearing the selection puts the leaf's own material back on the drawable.
         EXPECT_NE(leaf.DrawableMaterial(), selection);
         EXPECT_EQ(leaf.DrawableMaterial(), leaf.primitive->GetMaterialAttribute());
     }},
    {"HighlightingTwiceChangesTheMaterialOnce",
     [] {
         Leaf leaf;
         leaf.primitive->SetHighlighted(false); // not highlighted: nothing
         // Switching off a highlight that was not on does not even create a material.
         EXPECT_EQ(leaf.primitive->GetMaterialAttribute(), nullptr);
         leaf.primitive->SetHighlighted(true);
         osg::Material* material = leaf.primitive->GetMaterialAttribute();
         ASSERT_NE(material, nullptr);
         const osg::Vec4 grey(0.6f, 0.6f, 0.6f, 1.0f);
         EXPECT_EQ(material->getEmission(osg::Material::FRONT), grey);
         // Plants a colour that highlighting does not use. If the second call with true applied
         // the highlight again, the grey of 0.6 would overwrite it.
         material->setEmission(osg::Material::FRONT_AND_BACK, osg::Vec4(0.1f, 0.2f, 0.3f, 1.0f));
         leaf.primitive->SetHighlighted(true);
         EXPECT_EQ(material->getEmission(osg::Material::FRONT), osg::Vec4(0.1f, 0.2f, 0.3f, 1.0f));
         leaf.primitive->SetHighlighted(false);
         // Ending the highlight writes black; neither the grey nor the planted colour remains.
         EXPECT_EQ(material->getEmission(osg::Material::FRONT), osg::Vec4(0.0f, 0.0f, 0.0f, 1.0f));
         EXPECT_EQ(material->getColorMode(), osg::Material::OFF);
     }},
    {"AnOpacityForAViewNotShownLeavesTheStateAlone",
     [] {
         Leaf leaf;
         // View 1 is shown, so an opacity for view 3 goes into that view's record only and no
         // material is made.
         leaf.primitive->SetOpacity(0.5, 3, 0);
         EXPECT_EQ(leaf.primitive->GetMaterialAttribute(), nullptr);
         EXPECT_EQ(leaf.Front()->getMode(GL_BLEND), osg::StateAttribute::OFF);
         // Setting a value of its own detaches view 3 from the common view, which is view 1. The
         // 0.25 set there next therefore leaves the 0.5 of view 3 as it is.
         EXPECT_FALSE(leaf.primitive->FollowsCommonView(3));
         leaf.primitive->SetOpacity(0.25, 1, 0);
         EXPECT_EQ(leaf.primitive->GetViewRecord(3).opacity, 0.5);
     }},
    {"AClassFilterChangesNoLeaf",
     [] {
         Leaf leaf;
         // The last argument filters by class. Here 2 and 7 pass this leaf by, while 1 further
         // down reaches it.
         leaf.primitive->SetVisible(false, 1, 2);
         leaf.primitive->SetOpacity(0.5, 1, 7);
         EXPECT_TRUE(leaf.primitive->IsVisible(1));
         EXPECT_EQ(leaf.primitive->GetViewRecord(1).opacity, 1.0);
         EXPECT_EQ(leaf.primitive->GetTransform()->getNodeMask(), ~0u);
         leaf.primitive->SetVisible(false, 1, 1);
         // A node mask of 0 keeps every traversal out of the transform and what hangs below it; a
         // visible leaf has all bits set.
         EXPECT_EQ(leaf.primitive->GetTransform()->getNodeMask(), 0u);
     }},
    {"SelectingInAViewKeepsItFollowingTheCommonView",
     [] {
         Leaf leaf;
         // Selecting differs from setting an opacity: the view keeps following the common one.
         // That is why deselecting in view 1 also clears the flag in view 3.
         leaf.primitive->SetSelected(true, 3);
         EXPECT_TRUE(leaf.primitive->FollowsCommonView(3));
         leaf.primitive->SetSelected(false, 1);
         EXPECT_FALSE(leaf.primitive->GetViewRecord(3).selected);
     }},
    {"AViewThatLooksTheSameLeavesTheStateAlone",
     [] {
         Leaf leaf;
         ViewRecord& five = leaf.primitive->GetViewRecord(5);
         // The record is edited directly, past the setters, so nothing is applied until the view
         // is switched. Differences of at most 0.0009 per component count as the same look.
         five.diffuse += Vec3d(0.0009, -0.0009, 0.0005);
         leaf.primitive->SetCurrentView(5);
         EXPECT_EQ(leaf.primitive->GetMaterialAttribute(), nullptr);
         // The view number changes even though no state was touched.
         EXPECT_EQ(leaf.primitive->GetCurrentView(), 5);
         // A difference of 0.01 in opacity is large enough to count, so switching to view 6 does
         // build a material.
         leaf.primitive->GetViewRecord(6).opacity = 0.99;
         leaf.primitive->SetCurrentView(6);
         ASSERT_NE(leaf.primitive->GetMaterialAttribute(), nullptr);
         // 0.99 in single precision, subtracted from 1: within a few float ulps of 1.
         EXPECT_NEAR(Transparency(*leaf.primitive->GetMaterialAttribute()), 0.01f, 1e-6f);
     }},
    {"ResettingAViewMakesItFollowTheCommonViewAgain",
     [] {
         Leaf leaf;
         leaf.primitive->SetOpacity(0.3, 1, 0);
         // Resetting the common view itself leaves its values alone, as there is no other view for
         // it to follow.
         leaf.primitive->ResetView(1, 0);
         EXPECT_EQ(leaf.primitive->GetViewRecord(1).opacity, 0.3);
         // Hiding the leaf in view 3 detaches that view; the reset then brings back the common
         // view's visibility and its opacity of 0.3.
         leaf.primitive->SetVisible(false, 3, 0);
         leaf.primitive->ResetView(3, 0);
         EXPECT_TRUE(leaf.primitive->FollowsCommonView(3));
         EXPECT_TRUE(leaf.primitive->IsVisible(3));
         EXPECT_EQ(leaf.primitive->GetViewRecord(3).opacity, 0.3);
         // Hiding in the common view afterwards shows that view 3 really follows again and did not
         // just receive the values once.
         leaf.primitive->SetVisible(false, 1, 0);
         EXPECT_FALSE(leaf.primitive->IsVisible(3));
     }},
    {"ColouringUsesTheViewsOpacity",
     [] {
         Leaf leaf;
         leaf.primitive->SetOpacity(0.4, 1, 0);
         // The 0.5 passed here does not become the alpha: the view's opacity of 0.4 stays in the
         // record and in the material.
         leaf.primitive->SetColor(Vec3d(0.2, 0.4, 0.6), 0.5, 1);
         const osg::Material* material = leaf.primitive->GetMaterialAttribute();
         // Single-precision colours: within a float's ulp.
         const osg::Vec4 specular = material->getSpecular(osg::Material::FRONT);
         // The expected specular colour lies halfway between the given colour and white: 0.2
         // becomes 0.2 + 0.5 * 0.8 = 0.6, and likewise 0.4 becomes 0.7 and 0.6 becomes 0.8.
         EXPECT_NEAR(specular.r(), 0.6f, 1e-6f);
         EXPECT_NEAR(specular.g(), 0.7f, 1e-6f);
         EXPECT_NEAR(specular.b(), 0.8f, 1e-6f);
         EXPECT_NEAR(specular.a(), 0.4f, 1e-6f);
         EXPECT_NEAR(material->getShininess(osg::Material::FRONT), 0.7f * 128.0f, 1e-4f);
         EXPECT_EQ(leaf.primitive->GetViewRecord(1).opacity, 0.4);
     }},
    {"SpheresAreFilteredByLevelAndVisibility",
     [] {
         Leaf leaf;
         leaf.primitive->AddBoundingSphere({Vec3d(0, 0, 0), 1.0, 0.0});
         // The last value of a sphere is its level. The level asked for is a lower bound that
         // includes itself: 0 returns both spheres, 0.5 only this one.
         leaf.primitive->AddBoundingSphere({Vec3d(1, 0, 0), 1.0, 0.5});
         EXPECT_EQ(leaf.primitive->GetBoundingSpheres(false, 0).size(), 2u);
         EXPECT_EQ(leaf.primitive->GetBoundingSpheres(false, 0.5).size(), 1u);
         leaf.primitive->SetVisible(false, 1, 0);
         // With true as the first argument, a leaf hidden in the current view contributes no
         // spheres.
         EXPECT_TRUE(leaf.primitive->GetBoundingSpheres(true, 0).empty());
     }},
    {"APickedLeafLeadsToTheLinkedComposite",
     [] {
         ZEPContainer container;
         ZEPComposite linked(&container, nullptr, false, false);
         auto* leaf = new TestPrimitive(&container, &linked);
         linked.AddChild(leaf);
         auto* geode = dynamic_cast<OSGLinkGeode*>(leaf->GetGeode());
         ASSERT_NE(geode, nullptr);
         // This is the path of a pick: from the geode that was hit to its leaf, and from the leaf
         // through the container to the composite linked above it.
         EXPECT_EQ(container.FindLinkOf(geode->GetLinkedObject()), &linked);
         // One group lies between the composite's node and the transform of its child.
         EXPECT_EQ(linked.GetNode()->asGroup()->getChild(0)->asGroup()->getChild(0), leaf->GetTransform());
         EXPECT_TRUE(linked.Contains(leaf));
     }},
};

// The fixture is empty because each case sets up what it needs.
class PrimitiveCases : public ::testing::TestWithParam<PrimitiveCase> {};

TEST_P(PrimitiveCases, Hold) {
    GetParam().check();
}

// The case's name ends the test's name, as in
// ZEPPrimitive/PrimitiveCases.Hold/AlmostOneCountsAsOpaque, so a single case can be picked with a
// filter.
INSTANTIATE_TEST_SUITE_P(ZEPPrimitive, PrimitiveCases, ::testing::ValuesIn(primitiveCases),
                         [](const ::testing::TestParamInfo<PrimitiveCase>& info) { return info.param.name; });

} // namespace
