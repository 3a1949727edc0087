// The mechanical library's registration: which of its classes a model may declare and which
// are abstract once Kivano has started.

#include "KivModelLib/tests/MechTestSupport.h"

#include "Kivlang/ALibraryRegistry.h"
#include "Kivlang/KivRuntimeClass.h"

namespace {

// Adds nothing to its base; it only gives these tests a suite name of their own.
class ALibInitKivModelLibTest : public mechtest::MechAppTest {};

TEST_F(ALibInitKivModelLibTest, FramesNodesAndSegmentsAreRegisteredByKind) {
    const ALibraryRegistry& registry = ALibraryRegistry::Instance();
    // Each name is looked up in both lists, so a class filed under both kinds fails as surely as
    // one filed under neither.
    for (const char* name : {"KivSeg", "KivRefNode", "KivFixedRefFrame"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(registry.FindCreatable(name), nullptr);
        EXPECT_EQ(registry.FindAbstract(name), nullptr);
    }
    for (const char* name : {"KivMechObject", "KivConstitutiveModel", "KivRefFrame", "KivPositionedRefFrame",
                             "KivMovingRefFrame"}) {
        SCOPED_TRACE(name);
        EXPECT_NE(registry.FindAbstract(name), nullptr);
        EXPECT_EQ(registry.FindCreatable(name), nullptr);
    }
    const KivRuntimeClass* segment = registry.FindCreatable("KivSeg");
    // Stops the test here, since the lines below dereference the pointer.
    ASSERT_NE(segment, nullptr);
    // KivMovingRefFrame and KivMechObject were found abstract above, so this also shows that a
    // class a model may declare can descend from ones it may not.
    EXPECT_TRUE(segment->IsDerivedFromName("KivMovingRefFrame"));
    EXPECT_TRUE(segment->IsDerivedFromName("KivMechObject"));
    EXPECT_TRUE(segment->IsDerivedFromName("Kiv3DObject"));
    EXPECT_EQ(registry.FindAbstract("KivConstitutiveModel")->GetDescription(), "Constitutive Model");
    EXPECT_EQ(segment->GetDescription(), "Segment");
}

} // namespace
