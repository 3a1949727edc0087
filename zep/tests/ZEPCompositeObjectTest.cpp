// The scene objects without a GL context: records per view and how the common view reaches the
// others, class filters, colours, bounding spheres and their caches, view states, links, and
// the folders' scene building.

#include "Kivlang/KivFolder.h"
#include "zep/interaction/ZEPSceneBuild.h"
#include "zep/primitives/ZEPPrimitiveSphere.h"
#include "zep/scene/ZEPComposite.h"
#include "zep/scene/ZEPContainer.h"
#include "zep/tests/SceneTestSupport.h"

#include <osg/MatrixTransform>

#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

using namespace ZEP;
using namespace zeptest;

namespace {

// Sums and products of a few values between 0 and 10: each rounds within half an ulp.
constexpr double RoundingTolerance = 1e-14;

// Uses EXPECT rather than ASSERT, so a vector that is off in several components reports each of
// them, with its index, in one run.
void ExpectComponentsNear(const Vec3d& actual, const Vec3d& expected) {
    for (int i = 0; i < 3; ++i)
        EXPECT_NEAR(actual[i], expected[i], RoundingTolerance) << "component " << i;
}

// What the recording marker factory was given, call by call.
struct RecordedMarkerCall {
    // The two pointers serve to compare identity; the sphere and the opacity below are copies, so
    // a check made after the call still sees what the factory saw.
    ZEPContainer* container;
    ZEPCompositeObject* parent;
    BoundingSphere sphere;
    // Opacity of the parent's common-view record at the moment of the call, kept as proof of whose
    // records were passed.
    double commonOpacity;
};
// The factory is a free function without state of its own, so its calls land here. The list
// outlives a single case; whoever counts calls has to clear it first.
std::vector<RecordedMarkerCall> recordedMarkerCalls;

// A marker factory that records its calls and makes test leaves.
std::unique_ptr<ZEPObject> RecordingMarkerFactory(ZEPContainer* container, ZEPCompositeObject& parent,
                                                  const BoundingSphere& sphere,
                                                  const ViewRecordMap& records) {
    // at() throws if the map has no common-view record, so the parent needs one before it shows
    // its spheres.
    recordedMarkerCalls.push_back({container, &parent, sphere, records.at(CommonView).opacity});
    // The leaf is given its parent but is not added to it here; adding, colouring and setting the
    // view are left to the composite that asked for the marker.
    return std::make_unique<TestLeaf>(container, &parent, "marker");
}

// One row of the table below. The name becomes part of the GoogleTest name, so it has to be unique
// and made of letters, digits and underscores. The check returns void because the ASSERT macros
// leave their function with a plain return.
struct SceneCase {
    const char* name;
    std::function<void()> check;
};

// GoogleTest prints a parameter with this operator when a case fails; without it the struct would
// appear as raw bytes.
std::ostream& operator<<(std::ostream& out, const SceneCase& sceneCase) {
    return out << sceneCase.name;
}

// The cases share conventions: view 1 is the common view, and filter 0 reaches everything.
// Children are made with new and handed to their parent, and no case deletes a child it has added.
// Objects on the stack are either roots or strangers that a composite must refuse.
const SceneCase sceneCases[] = {
    {"AddingAChildTwiceListsItOnce",
     [] {
         ZEPCompositeObject parent(nullptr, nullptr, false, false);
         auto* child = new TestLeaf(nullptr, &parent);
         EXPECT_TRUE(parent.AddChild(child));
         // The second call reports false and must leave both lists alone. The pending list is
         // checked too because no node has been built yet, so the child is still waiting there.
         EXPECT_FALSE(parent.AddChild(child));
         EXPECT_EQ(parent.GetChildren(), std::vector<ZEPObject*>{child});
         EXPECT_EQ(parent.GetPendingChildren(), std::vector<ZEPObject*>{child});
     }},
    {"RoomMadeForChildrenListsThemAsTheyComeMoreOrFewerThanAskedFor",
     [] {
         // Fewer, as many and more than room was made for, the list before and after the first.
         for (const std::size_t added : {std::size_t{0}, std::size_t{1}, std::size_t{3}, std::size_t{40}}) {
             // Adds the count to each failure message of this round, since the same lines run for
             // four different counts.
             SCOPED_TRACE(added);
             ZEPCompositeObject parent(nullptr, nullptr, false, false);
             std::vector<ZEPObject*> expected;
             expected.push_back(new TestLeaf(nullptr, &parent));
             EXPECT_TRUE(parent.AddChild(expected.back()));
             // One child is already listed, so this asks for room beside an existing entry.
             // Reserving may change capacity but not contents, which the next check shows.
             parent.ReserveChildren(3);
             EXPECT_EQ(parent.GetChildren(), expected);
             for (std::size_t i = 0; i < added; ++i) {
                 expected.push_back(new TestLeaf(nullptr, &parent));
                 EXPECT_TRUE(parent.AddChild(expected.back()));
                 // The duplicate is tried right after every single addition, so it is refused
                 // before, at and after the point where the reserved room runs out.
                 EXPECT_FALSE(parent.AddChild(expected.back()));
             }
             EXPECT_EQ(parent.GetChildren(), expected);
             EXPECT_EQ(parent.GetPendingChildren(), expected);
             // Room asked for again after the children came is made for those still to come.
             parent.ReserveChildren(2);
             // With added = 40 this is the 42nd child: one before the reservation, 40 in the loop
             // and this one. Both lists must still hold them in the order they were added.
             expected.push_back(new TestLeaf(nullptr, &parent));
             EXPECT_TRUE(parent.AddChild(expected.back()));
             EXPECT_EQ(parent.GetChildren(), expected);
             EXPECT_EQ(parent.GetPendingChildren(), expected);
         }
     }},
    {"ACompositeOfAnySizeListsEachChildOnceThroughReleasesAndRemovals",
     [] {
         // Sizes on both sides of where the composite starts to index its children.
         for (const std::size_t count : {std::size_t{1}, std::size_t{30}, std::size_t{31}, std::size_t{32},
                                         std::size_t{33}, std::size_t{200}}) {
             SCOPED_TRACE(count);
             ZEPCompositeObject parent(nullptr, nullptr, false, false);
             std::vector<ZEPObject*> expected;
             for (std::size_t i = 0; i < count; ++i) {
                 auto* child = new TestLeaf(nullptr, &parent);
                 ASSERT_TRUE(parent.AddChild(child));
                 expected.push_back(child);
             }
             // A second pass once the list is full: children added while the composite was still
             // small must be recognised as duplicates at its final size as well.
             for (ZEPObject* child : expected)
                 EXPECT_FALSE(parent.AddChild(child));
             EXPECT_EQ(parent.GetChildren(), expected);
             // A released child may come back, at the end.
             ZEPObject* middle = expected[count / 2];
             // The index is count / 2, so 33 children release number 16 counted from 0, and a
             // single child releases itself and leaves the list empty. With 32 children the size
             // goes 32, 31, 32, 31 through the release, the return and the removal below, crossing
             // the sizes of interest in both directions.
             EXPECT_TRUE(parent.ReleaseChild(middle));
             EXPECT_FALSE(parent.ReleaseChild(middle));
             expected.erase(expected.begin() + static_cast<std::ptrdiff_t>(count / 2));
             EXPECT_EQ(parent.GetChildren(), expected);
             EXPECT_TRUE(parent.AddChild(middle));
             EXPECT_FALSE(parent.AddChild(middle));
             expected.push_back(middle);
             EXPECT_EQ(parent.GetChildren(), expected);
             // A removed child goes; one never added is not removed.
             TestLeaf stranger(nullptr, nullptr);
             EXPECT_FALSE(parent.RemoveChild(&stranger));
             // Takes out the first entry. For count 1 that is the same child that was just
             // released and added again, so the composite is already empty when DeleteChildren
             // runs.
             EXPECT_TRUE(parent.RemoveChild(expected.front()));
             expected.erase(expected.begin());
             EXPECT_EQ(parent.GetChildren(), expected);
             // After all children went, the same composite lists new ones as before.
             parent.DeleteChildren();
             EXPECT_TRUE(parent.GetChildren().empty());
             // The new leaf may get the address of a child that is gone, so an entry left behind
             // from before would make the first AddChild fail. From here the expected list is out
             // of date, and the last check compares against a list of its own.
             auto* fresh = new TestLeaf(nullptr, &parent);
             EXPECT_TRUE(parent.AddChild(fresh));
             EXPECT_FALSE(parent.AddChild(fresh));
             EXPECT_EQ(parent.GetChildren(), std::vector<ZEPObject*>{fresh});
         }
     }},
    {"TheFirstRecordOfAViewIsACopyOfTheCommonView",
     [] {
         ZEPCompositeObject object(nullptr, nullptr, false, false);
         // View 5 is asked for on an object that has no use of view 1 yet. The reference is kept
         // through the whole case, to be compared with the record's address after the map has
         // grown.
         ViewRecord& five = object.GetViewRecord(5);
         // Asked with HasViewRecord before the first GetViewRecord(1), because getting a record
         // makes it and would hide a missing one.
         ASSERT_TRUE(object.HasViewRecord(1));
         const ViewRecord& common = object.GetViewRecord(1);
         EXPECT_EQ(common.view, 1);
         // This is the float 0.6 widened to double. The comparison is exact, so a default written
         // as the double 0.6 would not pass.
         EXPECT_EQ(common.ambient, Vec3d(0.6000000238418579, 0.6000000238418579, 0.6000000238418579));
         EXPECT_EQ(common.diffuse, common.ambient);
         EXPECT_EQ(common.specular, Vec3d(1, 1, 1));
         EXPECT_EQ(common.shininess, 0.7);
         EXPECT_EQ(common.opacity, 1.0);
         EXPECT_TRUE(common.visible);
         // The view number is the one field in which the copy may differ, so it is set by hand and
         // the rest is compared as a whole.
         ViewRecord expected = common;
         expected.view = 5;
         EXPECT_EQ(five, expected);
         EXPECT_TRUE(five.followsCommon);
         EXPECT_EQ(object.GetViewRecords().size(), 2u);
         // The records made later copy the common record as it is then, those kept in blocks of
         // their own too; the records made before stay where they are.
         ViewRecord& commonNow = object.GetViewRecord(1);
         // Written straight into the record and not through SetOpacity or SetVisible, so nothing
         // is passed on to view 5, and the new values can turn up in another record just by being
         // copied when that record is made.
         commonNow.opacity = 0.25;
         commonNow.visible = false;
         commonNow.followsCommon = false;
         for (const int view : {2, 3, 7}) {
             expected = commonNow;
             expected.view = view;
             EXPECT_EQ(object.GetViewRecord(view), expected) << "view " << view;
         }
         // Both references were taken when there were at most two records. With views 2, 3 and 7
         // added there are five, and callers that hold a reference rely on the records not having
         // moved.
         EXPECT_EQ(&object.GetViewRecord(1), &common);
         EXPECT_EQ(&object.GetViewRecord(5), &five);
         EXPECT_EQ(object.GetViewRecords().size(), 5u);
     }},
    {"AViewFollowsTheCommonViewUntilALeafIsSetOnItsOwn",
     [] {
         ZEPCompositeObject composite(nullptr, nullptr, false, false);
         auto* leaf = new TestLeaf(nullptr, &composite);
         composite.AddChild(leaf);
         // Both records of view 5 are made before the common view changes. Made afterwards, they
         // would be copies of the changed record, and the case would not show that a change
         // reaches records that already exist.
         composite.GetViewRecord(5);
         leaf->GetViewRecord(5);
         composite.SetVisible(false, 1, 0);
         EXPECT_FALSE(composite.GetViewRecord(5).visible);
         EXPECT_FALSE(leaf->GetViewRecord(5).visible);
         EXPECT_TRUE(composite.FollowsCommonView(5));

         leaf->SetVisible(true, 5, 0); // set in view 5 on its own
         // By now the leaf has a setting of its own in view 5, so the new opacity lands in its
         // view 1 (0.25) while its view 5 keeps 1.0, although opacity itself was never set there.
         // Following is given up for the whole record, not for the one property.
         composite.SetOpacity(0.25, 1, 0);
         EXPECT_EQ(leaf->GetViewRecord(5).opacity, 1.0);
         EXPECT_TRUE(leaf->GetViewRecord(5).visible);
         EXPECT_EQ(leaf->GetViewRecord(1).opacity, 0.25);
         // Nothing was set on the composite itself in view 5. Its state is worked out from below:
         // one leaf that no longer follows is enough to make the composite stop following too.
         composite.UpdateFollowState(5);
         EXPECT_FALSE(composite.FollowsCommonView(5));
         EXPECT_FALSE(composite.FollowsCommonView(7)); // no record
     }},
    {"AClassFilterReachesOnlyTheDrawingsOfItsClass",
     [] {
         // Folder { Muscle { leaf, leaf }, Segment { leaf } }
         ZEPCompositeObject folder(nullptr, nullptr, false, false);
         auto* muscle = new TestDrawing(nullptr, &folder, FilterMuscles);
         auto* segment = new TestDrawing(nullptr, &folder, FilterSegments);
         folder.AddChild(muscle);
         folder.AddChild(segment);
         auto* muscleLeaf1 = new TestLeaf(nullptr, muscle);
         auto* muscleLeaf2 = new TestLeaf(nullptr, muscle);
         muscle->AddChild(muscleLeaf1);
         muscle->AddChild(muscleLeaf2);
         auto* segmentLeaf = new TestLeaf(nullptr, segment);
         segment->AddChild(segmentLeaf);
         // Hides the whole tree in view 2 first, so that whatever is visible later can owe it to
         // the filtered call alone. The ASSERT after it makes sure that hiding does not count as a
         // first show.
         folder.SetVisible(false, 2, 0);
         ASSERT_EQ(muscle->firstShows + segment->firstShows, 0);

         folder.SetVisible(true, 2, FilterMuscles);
         EXPECT_FALSE(folder.GetViewRecord(2).visible);
         // A class filter writes no composite's own record; the matching drawing hands
         // filter 0 to everything below it.
         EXPECT_FALSE(muscle->GetViewRecord(2).visible);
         // The leaves are asked through IsVisible, and their answer changes although the records
         // of the muscle and the folder above them stay hidden.
         EXPECT_TRUE(muscleLeaf1->IsVisible(2));
         EXPECT_TRUE(muscleLeaf2->IsVisible(2));
         EXPECT_FALSE(segment->GetViewRecord(2).visible);
         EXPECT_FALSE(segmentLeaf->IsVisible(2));
         // Counted once for the drawing, not once for each of its two leaves; the segment, whose
         // class does not match, is not told at all.
         EXPECT_EQ(muscle->firstShows, 1);
         EXPECT_EQ(segment->firstShows, 0);
         EXPECT_TRUE(folder.IsVisible(2)); // through the muscle
     }},
    {"FilterOneReachesOnlyTheParts",
     [] {
         ZEPCompositeObject object(nullptr, nullptr, false, false);
         auto* part = new TestLeaf(nullptr, &object); // leaves are parts
         auto* member = new ZEPCompositeObject(nullptr, &object, false, false);
         object.AddChild(part);
         object.AddChild(member);
         // Unlike the class filter in the case above, this filter also writes the record of the
         // composite it is called on. Of the children, the leaf takes 0.5 and the member composite
         // keeps the default 1.0.
         object.SetOpacity(0.5, 1, FilterParts);
         EXPECT_EQ(object.GetViewRecord(1).opacity, 0.5);
         EXPECT_EQ(part->GetViewRecord(1).opacity, 0.5);
         EXPECT_EQ(member->GetViewRecord(1).opacity, 1.0);
     }},
    {"ResettingTheCommonViewDoesNothing",
     [] {
         ZEPCompositeObject object(nullptr, nullptr, false, false);
         object.SetOpacity(0.3, 1, 0);
         object.SetVisible(false, 2, 0);
         // A copy, not a reference: a reference would change along with the record and compare
         // equal to itself whatever ResetView did.
         const ViewRecord before = object.GetViewRecord(1);
         object.ResetView(1, 0);
         EXPECT_EQ(object.GetViewRecord(1), before);
         // Resetting another view makes it equal to the common one again: view 2 loses its hidden
         // state and has the common opacity 0.3, with its own view number kept.
         object.ResetView(2, 0);
         ViewRecord expected = before;
         expected.view = 2;
         EXPECT_EQ(object.GetViewRecord(2), expected);
     }},
    {"ColouringSetsSpecularAndShininessAndKeepsTheOpacity",
     [] {
         ZEPCompositeObject object(nullptr, nullptr, false, false);
         object.SetOpacity(0.4, 1, 0);
         // The second argument moves the specular colour from the colour itself towards white. At
         // 0.5 the red part is 0.2 + 0.5 * (1 - 0.2) = 0.6, green gives 0.7 and blue 0.8; the two
         // calls below check the ends, 1.0 and 0.0.
         object.SetColor(Vec3d(0.2, 0.4, 0.6), 0.5, 1);
         const ViewRecord& record = object.GetViewRecord(1);
         ExpectComponentsNear(record.ambient, Vec3d(0.2, 0.4, 0.6));
         ExpectComponentsNear(record.diffuse, Vec3d(0.2, 0.4, 0.6));
         ExpectComponentsNear(record.specular, Vec3d(0.6, 0.7, 0.8));
         EXPECT_EQ(record.emission, Vec3d(0, 0, 0));
         EXPECT_EQ(record.shininess, 90.0);
         EXPECT_EQ(record.opacity, 0.4);
         object.SetColor(Vec3d(0.2, 0.4, 0.6), 1.0, 2); // full highlight: white
         ExpectComponentsNear(object.GetViewRecord(2).specular, Vec3d(1, 1, 1));
         object.SetColor(Vec3d(0.2, 0.4, 0.6), 0.0, 3); // none: the colour
         ExpectComponentsNear(object.GetViewRecord(3).specular, Vec3d(0.2, 0.4, 0.6));
     }},
    {"TheCurrentRecordMirrorsTheCurrentView",
     [] {
         // Declared before the object that points to it. Locals are destroyed in reverse order, so
         // the container is still there while the object goes; the other cases with a container
         // keep the same order.
         ZEPContainer container;
         ZEPCompositeObject object(&container, nullptr, false, false);
         EXPECT_EQ(object.GetCurrentView(), 0);
         // View 2 is set while the current view is still 0, so the value has to be picked up when
         // the view is switched, not when it is written.
         object.SetOpacity(0.7, 2, 0);
         object.SetCurrentView(2);
         container.SetCurrentView(2);
         EXPECT_EQ(object.GetCurrentRecord().opacity, 0.7);
         object.SetOpacity(0.2, 2, 0); // the current view: the current record follows
         EXPECT_EQ(object.GetCurrentRecord().opacity, 0.2);
         object.SetVisible(false, 1, 0); // view 2 follows view 1 in visibility: a composite
         EXPECT_FALSE(object.GetCurrentRecord().visible);
     }},
    {"ABoxWithoutLeavesIsTheUnitCube",
     [] {
         ZEPCompositeObject object(nullptr, nullptr, false, false);
         // A composite child without leaves contributes no sphere. The box then falls back to one
         // of side 1 around the origin, so callers do not get an empty or inverted box.
         object.AddChild(new ZEPCompositeObject(nullptr, &object, false, false));
         const BoundingBox box = object.GetBoundingBox(false, 0);
         EXPECT_EQ(box.max, Vec3d(0.5, 0.5, 0.5));
         EXPECT_EQ(box.min, Vec3d(-0.5, -0.5, -0.5));
     }},
    {"ASphereTakesTheLargestScaleIntoTheParentsCoordinates",
     [] {
         ZEPCompositeObject object(nullptr, nullptr, false, false);
         auto* leaf = new TestLeaf(nullptr, &object);
         // The three values are centre, radius and level.
         leaf->spheres = {{Vec3d(1, 1, 1), 2.0, 0.0}};
         object.AddChild(leaf);
         // OSG multiplies row vectors from the left, so the scale applies before the translation:
         // (1, 1, 1) becomes (1, 3, 2) and then (11, 3, 2). The radius grows by the largest
         // factor, 2 * 3 = 6, so that the sphere still encloses the stretched shape. The box is
         // the centre plus and minus 6, for example 11 + 6 = 17 and 11 - 6 = 5 in x.
         object.GetTransform()->setMatrix(osg::Matrixd::scale(1, 3, 2) * osg::Matrixd::translate(10, 0, 0));
         const std::vector<BoundingSphere> spheres = object.GetBoundingSpheres(false, 0);
         ASSERT_EQ(spheres.size(), 1u);
         EXPECT_NEAR(spheres[0].radius, 6.0, RoundingTolerance);
         ExpectComponentsNear(spheres[0].centre, Vec3d(11, 3, 2));
         const BoundingBox box = object.GetBoundingBox(false, 0);
         ExpectComponentsNear(box.max, Vec3d(17, 9, 8));
         ExpectComponentsNear(box.min, Vec3d(5, -3, -4));
     }},
    {"SpheresAreCachedUntilInvalidatedAndALevelPassesTheCacheBy",
     [] {
         ZEPContainer container;
         // Switched off so that the first Update below must leave the cache alone; switching it on
         // later shows that this flag is what makes Update drop it.
         container.SetRebuildGeometry(false);
         ZEPCompositeObject object(&container, nullptr, false, false);
         auto* leaf = new TestLeaf(&container, &object);
         leaf->spheres = {{Vec3d(0, 0, 0), 1.0, 0.0}};
         object.AddChild(leaf);
         ASSERT_EQ(object.GetBoundingSpheres(false, 0).size(), 1u);
         // The leaf is changed behind the composite's back, with no call that would tell it. A
         // count of 1 afterwards therefore means a cached answer, and 2 a fresh one.
         leaf->spheres.push_back({Vec3d(1, 0, 0), 1.0, 2.0});
         EXPECT_EQ(object.GetBoundingSpheres(false, 0).size(), 1u); // cached
         std::vector<BoundingSphere> appended;
         // Appending goes through the same cache as getting, so it also sees the old single
         // sphere.
         object.AppendBoundingSpheres(appended, false, 0);
         EXPECT_EQ(appended.size(), 1u);
         EXPECT_EQ(object.GetBoundingSpheres(false, 1.0).size(), 1u); // level 2 only, uncached
         object.Update(false, false, false);                          // no rebuild: cache stays
         EXPECT_EQ(object.GetBoundingSpheres(false, 0).size(), 1u);
         container.SetRebuildGeometry(true);
         object.Update(false, false, false);
         EXPECT_EQ(object.GetBoundingSpheres(false, 0).size(), 2u);
         leaf->spheres.pop_back();
         // The direct way to drop the cache, without an Update: the count falls from 2 back to 1
         // at once.
         object.InvalidateBoundingSpheres();
         EXPECT_EQ(object.GetBoundingSpheres(false, 0).size(), 1u);
         leaf->SetVisible(false, 1, 0);
         // The first argument true asks for visible leaves only, judged by the leaf's current
         // view, so view 1 has to be made current for the hiding to count. The list just cached
         // holds one sphere and must not answer this question.
         leaf->SetCurrentView(1);
         EXPECT_TRUE(object.GetBoundingSpheres(true, 0).empty()); // hidden leaf
     }},
    {"ShowingBoundingSpheresTwiceKeepsOnlyTheSecondCallsMarkers",
     [] {
         ZEPContainer container;
         container.SetBoundingSphereMarkerFactory(&MakeBoundingSphereMarker);
         // Set before the markers are made, because they are expected to come out with the
         // container's current view.
         container.SetCurrentView(2);
         ZEPCompositeObject object(&container, nullptr, false, false);
         auto* leaf = new TestLeaf(&container, &object);
         // One radius lies below the smallest marker size and one above it: 0.001 is raised to
         // 0.01, while 0.5 is passed on as it is.
         leaf->spheres = {{Vec3d(1, 2, 3), 0.001, 0.0}, {Vec3d(0, 0, 0), 0.5, 0.0}};
         object.AddChild(leaf);
         object.ShowBoundingSpheres();
         // The second call has to remove the markers of the first and must not take them for
         // leaves with spheres of their own. Either mistake would leave more than the leaf and two
         // markers.
         object.ShowBoundingSpheres();
         std::vector<ZEPPrimitiveSphere*> markers;
         for (ZEPObject* child : object.GetChildren())
             if (auto* marker = dynamic_cast<ZEPPrimitiveSphere*>(child))
                 markers.push_back(marker);
         ASSERT_EQ(markers.size(), 2u);
         EXPECT_EQ(object.GetChildren().size(), 3u);
         EXPECT_EQ(markers[0]->GetSize(), 0.01); // at least 0.01 across
         EXPECT_EQ(markers[0]->GetPosition(), Vec3d(1, 2, 3));
         EXPECT_EQ(markers[1]->GetSize(), 0.5);
         EXPECT_EQ(markers[1]->GetParent(), &object);
         EXPECT_EQ(markers[1]->GetCurrentView(), 2);
         // Opacity and colour are written to the marker's common view. That is enough for the
         // current view 2 to show them as well, as the last check of this case confirms.
         EXPECT_EQ(markers[1]->GetViewRecord(1).opacity, 0.6);
         ExpectComponentsNear(markers[1]->GetViewRecord(1).diffuse, Vec3d(0.3, 0.3, 0.9));
         EXPECT_EQ(markers[1]->GetCurrentRecord().opacity, 0.6); // view 2 follows view 1
     }},
    {"TheContainersFactoryMakesEachMarkerFromItsSphereAndTheParentsRecords",
     [] {
         ZEPContainer container;
         container.SetBoundingSphereMarkerFactory(&RecordingMarkerFactory);
         container.SetCurrentView(2);
         ZEPCompositeObject object(&container, nullptr, false, false);
         // 0.25 differs both from the default 1.0 and from the 0.6 that markers get later, so
         // finding it in a recorded call shows that the factory was handed the parent's own
         // records.
         object.SetOpacity(0.25, CommonView, FilterAll);
         auto* leaf = new TestLeaf(&container, &object);
         leaf->spheres = {{Vec3d(1, 2, 3), 0.5, 0.0}, {Vec3d(0, 0, 1), 2.0, 0.0}};
         object.AddChild(leaf);
         recordedMarkerCalls.clear();
         object.ShowBoundingSpheres();
         ASSERT_EQ(recordedMarkerCalls.size(), 2u);
         // The calls come in the order of the leaf's spheres. The object's matrix was not touched,
         // so centres and radii can be compared exactly.
         for (std::size_t i = 0; i < 2; ++i) {
             const RecordedMarkerCall& call = recordedMarkerCalls[i];
             EXPECT_EQ(call.container, &container);
             EXPECT_EQ(call.parent, &object);
             EXPECT_EQ(call.sphere.centre, leaf->spheres[i].centre);
             EXPECT_EQ(call.sphere.radius, leaf->spheres[i].radius);
             EXPECT_EQ(call.commonOpacity, 0.25); // the parent's records
         }
         // The composite adds, colours and shows what the factory made.
         const std::vector<ZEPObject*> children = object.GetChildren();
         ASSERT_EQ(children.size(), 3u);
         // Child 0 is the leaf that was there before; the markers are appended behind it.
         for (ZEPObject* marker : {children[1], children[2]}) {
             auto* made = dynamic_cast<TestLeaf*>(marker);
             ASSERT_NE(made, nullptr);
             EXPECT_EQ(made->GetParent(), &object);
             EXPECT_EQ(made->GetViewRecord(CommonView).opacity, 0.6);
             ExpectComponentsNear(made->GetViewRecord(CommonView).diffuse, Vec3d(0.3, 0.3, 0.9));
             EXPECT_EQ(made->GetCurrentView(), 2);
         }
     }},
    {"WithoutAFactoryNoMarkersShowAndThoseOfAnEarlierCallGo",
     [] {
         ZEPContainer container;
         container.SetBoundingSphereMarkerFactory(&MakeBoundingSphereMarker);
         ZEPCompositeObject object(&container, nullptr, false, false);
         auto* leaf = new TestLeaf(&container, &object);
         leaf->spheres = {{Vec3d(0, 0, 0), 1.0, 0.0}};
         object.AddChild(leaf);
         object.ShowBoundingSpheres();
         ASSERT_EQ(object.GetChildren().size(), 2u);
         container.SetBoundingSphereMarkerFactory(nullptr);
         // The old markers are taken away before the missing factory matters, so the call still
         // cleans up and leaves just the leaf.
         object.ShowBoundingSpheres();
         EXPECT_EQ(object.GetChildren(), std::vector<ZEPObject*>{leaf});
         // A fresh container has no factory; nor has a composite without a container.
         EXPECT_EQ(ZEPContainer().GetBoundingSphereMarkerFactory(), nullptr);
         ZEPCompositeObject alone(nullptr, nullptr, false, false);
         auto* aloneLeaf = new TestLeaf(nullptr, &alone);
         aloneLeaf->spheres = {{Vec3d(0, 0, 0), 1.0, 0.0}};
         alone.AddChild(aloneLeaf);
         alone.ShowBoundingSpheres();
         EXPECT_EQ(alone.GetChildren(), std::vector<ZEPObject*>{aloneLeaf});
     }},
    {"AViewStateListsLinkedDescendantsBelowUnlinkedComposites",
     [] {
         // Main { A { B } }: Main's composite > plain composite > B's composite
         auto main = std::unique_ptr<KivFolder>(MakeFolder(nullptr, "Main"));
         KivFolder* a = MakeFolder(main.get(), "A");
         KivFolder* b = MakeFolder(a, "B");
         ZEPComposite mainScene(nullptr, nullptr, false, false);
         mainScene.SetObject(main.get());
         auto* plain = new ZEPCompositeObject(nullptr, &mainScene, false, false);
         mainScene.AddChild(plain);
         // Folder A gets no composite on purpose. B's state must then sit directly below Main's,
         // and its complete name, Main.A.B, is what still tells where it belongs.
         auto* bScene = new ZEPComposite(nullptr, plain, false, false);
         bScene->SetObject(b);
         plain->AddChild(bScene);
         plain->AddChild(new TestLeaf(nullptr, plain)); // a part: skipped

         ViewState state;
         state.selected = true; // emptied first
         mainScene.GetViewState(state);
         EXPECT_EQ(state.name, "Main");
         EXPECT_FALSE(state.selected);
         ASSERT_EQ(state.children.size(), 1u);
         EXPECT_EQ(state.children[0].name, "Main.A.B");
         EXPECT_TRUE(state.children[0].children.empty());
     }},
    {"AViewRecordMapKeepsItsRecordsInPlaceWhileItGrows",
     [] {
         // More views than the map holds in itself: the records made first stay where they are.
         constexpr int views = static_cast<int>(ViewRecordMap::kInPlace) + 4;
         ViewRecordMap records;
         std::vector<const ViewRecord*> addresses;
         for (int view = 0; view < views; ++view) {
             ViewRecord record;
             record.view = view;
             record.opacity = 0.1 * view;
             const auto [made, isNew] = records.emplace(view, record);
             EXPECT_TRUE(isNew);
             addresses.push_back(&made->second);
         }
         ViewRecord other;
         other.opacity = 0.9;
         // The key exists already, so emplace must hand back the old record unchanged: 0.1 * 2 =
         // 0.2, not the 0.9 offered.
         const auto [kept, isNew] = records.emplace(2, other);
         EXPECT_FALSE(isNew);
         EXPECT_EQ(kept->second.opacity, 0.2);
         ASSERT_EQ(records.size(), static_cast<std::size_t>(views));
         int expected = 0;
         for (const auto& [view, record] : records) {
             EXPECT_EQ(view, expected);
             EXPECT_EQ(&record, addresses[static_cast<std::size_t>(expected)]) << "view " << view;
             // Computed with the same product as when the record was filled, so the exact
             // comparison holds despite rounding.
             EXPECT_EQ(record.opacity, 0.1 * expected);
             ++expected;
         }
         EXPECT_EQ(expected, views);
         // None of these three lookups may make a record for the absent view; the size checked
         // further down would give it away.
         EXPECT_FALSE(records.contains(views));
         EXPECT_TRUE(records.find(views) == records.end());
         EXPECT_THROW(records.at(views), std::out_of_range);
         // A copy is a map of its own.
         ViewRecordMap copy = records;
         // The highest view is one of those kept outside the map's own storage, so this catches a
         // copy that shares such a record instead of duplicating it.
         copy.at(views - 1).opacity = 0.5;
         // Unlike at(), the index operator makes the absent record. It does not carry the key over
         // into the record: the view field stays 0, so a caller has to set it.
         copy[views].visible = false;
         EXPECT_EQ(records.at(views - 1).opacity, 0.1 * (views - 1));
         EXPECT_EQ(records.size(), static_cast<std::size_t>(views));
         EXPECT_EQ(copy.size(), static_cast<std::size_t>(views + 1));
         EXPECT_FALSE(copy.at(views).visible);
         EXPECT_EQ(copy.at(views).view, 0); // a default record
         // Assigning a smaller map leaves only its records.
         ViewRecordMap small;
         small.emplace(7, ViewRecord{});
         // The target holds more records than fit in place when it is overwritten, so the
         // assignment has to drop the surplus as well as copy the one record.
         copy = small;
         ASSERT_EQ(copy.size(), 1u);
         EXPECT_EQ(copy.begin()->first, 7);
         records.clear();
         EXPECT_TRUE(records.empty());
         EXPECT_TRUE(records.begin() == records.end());
     }},
    {"APickFindsTheLinkedFolderAboveIt",
     [] {
         auto main = std::unique_ptr<KivFolder>(MakeFolder(nullptr, "Main"));
         KivFolder* seg = MakeFolder(main.get(), "Seg");
         ZEPComposite segScene(nullptr, nullptr, false, false);
         segScene.SetObject(seg);
         auto* drawing = new ZEPCompositeObject(nullptr, &segScene, false, false);
         segScene.AddChild(drawing);
         auto* leaf = new TestLeaf(nullptr, drawing);
         drawing->AddChild(leaf);
         // The search climbs from the leaf past the drawing, which has no link, to the first
         // composite that has one.
         EXPECT_EQ(leaf->FindLink(), &segScene);
         EXPECT_EQ(leaf->GetLinkedName(leaf, 0.1, -0.2, Vec3d(1, 2, 3), 4), "Main.Seg");
         EXPECT_TRUE(segScene.Contains(leaf));
         // Contains looks downwards: the scene finds a leaf two levels below, but a leaf does not
         // contain its own parent.
         EXPECT_FALSE(leaf->Contains(drawing));
         ZEPCompositeObject unlinked(nullptr, nullptr, false, false);
         EXPECT_EQ(unlinked.FindLink(), nullptr);
         EXPECT_EQ(unlinked.GetLinkedName(nullptr, 0, 0, Vec3d(), 0), "");
         // A composite answers as its link exactly when it is one.
         for (ZEPCompositeObject* composite :
              {static_cast<ZEPCompositeObject*>(&segScene), drawing, &unlinked})
             EXPECT_EQ(composite->AsLink(), dynamic_cast<ZEPLink*>(composite));
         // The loop would also hold if both sides were null for all three composites; this check
         // makes sure that the linked one does answer.
         EXPECT_NE(segScene.AsLink(), nullptr);
     }},
    {"FoldersThatDrawSomethingMirrorThemselves",
     [] {
         // Main { A { Drawn }, Empty { Sub }, Drawn2 }
         auto main = std::unique_ptr<KivFolder>(MakeFolder(nullptr, "Main"));
         KivFolder* a = MakeFolder(main.get(), "A");
         KivFolder* drawn = new DrawnFolder(a, "Drawn");
         // Neither Empty nor Sub draws anything, so no composite is made for them. A draws nothing
         // itself either, but it gets one because Drawn lies below it.
         KivFolder* empty = MakeFolder(main.get(), "Empty");
         MakeFolder(empty, "Sub");
         KivFolder* drawn2 = new DrawnFolder(main.get(), "Drawn2");
         ZEPContainer container;
         // The caller owns the root composite that BuildScene returns. Being declared last, it is
         // destroyed first, before the container and the folders it points to.
         std::unique_ptr<ZEPObject> scene(BuildScene(*main, &container, nullptr, false));
         auto* mainScene = dynamic_cast<ZEPComposite*>(scene.get());
         ASSERT_NE(mainScene, nullptr);
         EXPECT_EQ(mainScene->GetObject(), main.get());
         EXPECT_EQ(main->GetSceneComposite(), mainScene);
         ASSERT_EQ(mainScene->GetChildren().size(), 2u);
         EXPECT_EQ(mainScene->GetChildren()[0], a->GetSceneComposite());
         EXPECT_EQ(mainScene->GetChildren()[1], drawn2->GetSceneComposite());
         EXPECT_EQ(empty->GetSceneComposite(), nullptr);
         // Drawn is a grandchild in the scene, so the lookup has to search below the direct
         // children.
         EXPECT_EQ(mainScene->GetSceneObjectOf(drawn), drawn->GetSceneComposite());
         EXPECT_EQ(mainScene->GetSceneObjectOf(nullptr), nullptr);
         EXPECT_EQ(drawn->GetSceneComposite()->GetParent(), a->GetSceneComposite());
         EXPECT_EQ(drawn->GetSceneComposite()->GetContainer(), &container);
     }},
    {"ApplyingAViewStateMatchesMemberFoldersByCompleteName",
     [] {
         // Keeps the names it was asked to apply and fails on purpose for one of them, so the case
         // can see both who was reached and how a failure travels up.
         struct Recording : ZEPComposite {
             using ZEPComposite::ZEPComposite;
             bool ApplyViewState(const ViewState& state, KivFolder* folder) override {
                 applied.push_back(state.name);
                 // The base call comes first, so the normal work is done for Main.Bad too; just
                 // the result is turned into false.
                 return ZEPComposite::ApplyViewState(state, folder) && state.name != "Main.Bad";
             }
             std::vector<std::string> applied;
         };
         auto main = std::unique_ptr<KivFolder>(MakeFolder(nullptr, "Main"));
         KivFolder* good = MakeFolder(main.get(), "Good");
         KivFolder* bad = MakeFolder(main.get(), "Bad");
         Recording goodScene(nullptr, nullptr, false, false);
         Recording badScene(nullptr, nullptr, false, false);
         // Setting the folder's scene composite is enough for this direction: the state is matched
         // to a folder by name, and the folder leads to its composite.
         good->SetSceneComposite(&goodScene);
         bad->SetSceneComposite(&badScene);
         ZEPCompositeObject root(nullptr, nullptr, false, false);
         ViewState state;
         state.children = {ViewState{}, ViewState{}, ViewState{}};
         state.children[0].name = "Main.Good";
         state.children[1].name = "Main.Gone"; // skipped
         state.children[2].name = "Main.Bad";
         EXPECT_FALSE(root.ApplyViewState(state, main.get()));
         EXPECT_EQ(goodScene.applied, std::vector<std::string>{"Main.Good"});
         EXPECT_EQ(badScene.applied, std::vector<std::string>{"Main.Bad"});
         // With Main.Bad gone, Main.Good and the unknown Main.Gone remain, and the result turns
         // true. So a name without a folder is no failure, and the earlier false came from the
         // failing composite alone.
         state.children.pop_back();
         EXPECT_TRUE(root.ApplyViewState(state, main.get()));
         // Both scenes are destroyed before main, which was declared earlier. Without this the
         // folders would be left holding pointers to composites that no longer exist.
         good->SetSceneComposite(nullptr);
         bad->SetSceneComposite(nullptr);
     }},
    {"NodesArePendingUntilBuiltOrAttached",
     [] {
         ZEPCompositeObject parent(nullptr, nullptr, false, false);
         auto* first = new ZEPCompositeObject(nullptr, &parent, false, false);
         parent.AddChild(first);
         // The first call builds the nodes: the transform on top, one group below it, and the
         // nodes of the children in that group. This empties the pending list.
         osg::Node* node = parent.GetNode();
         EXPECT_EQ(node, parent.GetTransform());
         ASSERT_EQ(parent.GetTransform()->getNumChildren(), 1u);
         EXPECT_EQ(parent.GetTransform()->getChild(0), parent.GetGroup());
         EXPECT_EQ(parent.GetGroup()->getNumChildren(), 1u);
         EXPECT_TRUE(parent.GetPendingChildren().empty());
         auto* second = new ZEPCompositeObject(nullptr, &parent, false, false);
         // Once the node exists, adding a child still does not touch the group; it waits until
         // AttachPendingChildren is called.
         parent.AddChild(second);
         EXPECT_EQ(parent.GetGroup()->getNumChildren(), 1u);
         parent.AttachPendingChildren();
         EXPECT_EQ(parent.GetGroup()->getNumChildren(), 2u);
         // Removing a child takes its node out of the group as well, so the scene graph does not
         // keep showing it.
         EXPECT_TRUE(parent.RemoveChild(second));
         EXPECT_EQ(parent.GetGroup()->getNumChildren(), 1u);
         ZEPCompositeObject stranger(nullptr, nullptr, false, false);
         EXPECT_FALSE(parent.RemoveChild(&stranger));
         // Hiding works through the node mask: OSG traversals pass by a node whose mask is 0,
         // while the node stays in the graph and can be shown again by setting all bits.
         parent.SetNodeShown(false);
         EXPECT_EQ(parent.GetTransform()->getNodeMask(), 0u);
         parent.SetNodeShown(true);
         EXPECT_EQ(parent.GetTransform()->getNodeMask(), ~0u);
     }},
};

class SceneObjectCases : public ::testing::TestWithParam<SceneCase> {};

TEST_P(SceneObjectCases, Hold) {
    // A failed ASSERT inside a check leaves only that lambda, so nothing should be added after
    // this call that relies on the case having run to its end.
    GetParam().check();
}

// ValuesIn makes one test per row, so a new case needs just a new entry in the table. The lambda
// names the test after the row instead of its index, which lets a single case be picked with a
// filter.
INSTANTIATE_TEST_SUITE_P(ZEPCompositeObject, SceneObjectCases, ::testing::ValuesIn(sceneCases),
                         [](const ::testing::TestParamInfo<SceneCase>& info) { return info.param.name; });

} // namespace
