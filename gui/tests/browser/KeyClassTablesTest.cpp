// The model browser's key-class tables after Kivano's start-up: the eleven key classes in their
// order and the thirteen heads of the major class groups, by the descriptors' own addresses.

#include "gui/browser/KeyClassTables.h"
#include "gui/tests/GuiTestSupport.h"

#include "KivModelLib/joints/KivJoint.h"
#include "KivModelLib/joints/KivKinEq.h"
#include "KivModelLib/mechanics/KivSeg.h"
#include "Kivlang/ALibraryRegistry.h"
#include "Kivlang/KivRuntimeClass.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

class KeyClassTablesTest : public guitest::GuiTest {};

const KivRuntimeClass* Registered(const std::string& name) {
    const ALibraryRegistry& registry = ALibraryRegistry::Instance();
    const KivRuntimeClass* found = registry.FindDeclarable(name);
    return found != nullptr ? found : registry.FindHidden(name);
}

TEST_F(KeyClassTablesTest, KeyClassesStandInTheirOrder) {
    const std::vector<std::string> names = {
        "KivStudy",       "KivValue", "KivForceBase",  "KivJoint",      "KivMuscle",
        "KivRefFrame",    "KivKinEq", "KivKinMeasure", "KivDrawObject", "KivConstitutiveModel",
        "KivDataFileBase"};
    const auto& table = KeyClasses();
    ASSERT_EQ(table.size(), names.size());
    for (std::size_t i = 0; i < names.size(); ++i) {
        SCOPED_TRACE(names[i]);
        ASSERT_NE(table[i], nullptr);
        EXPECT_EQ(table[i]->GetClassName(), names[i]);
        // The registry's descriptor, which is the one the class's accessor hands out.
        EXPECT_EQ(table[i], Registered(names[i]));
    }
    // The classes' own accessors answer the same addresses.
    EXPECT_EQ(table[3], KivJoint::GetRuntimeClass());
    EXPECT_EQ(table[6], KivKinEq::GetRuntimeClass());
}

TEST_F(KeyClassTablesTest, MajorGroupsHoldThirteenClassesAndNoSubclass) {
    const std::vector<std::string> names = {
        "KivJoint",     "KivKinEq",         "KivKinMeasure",  "KivMuscle",   "KivSeg",
        "KivRefFrame",  "KivFixedRefFrame", "KivReacForce",   "KivLigament", "KivSurface",
        "KivForceBase", "KivMuscleModel",   "KivForceMeasure"};
    const auto& table = MajorGroupClasses();
    EXPECT_EQ(table.size(), 13u);
    for (const std::string& name : names)
        EXPECT_EQ(table.count(Registered(name)), 1u) << name;
    // A subclass of a member, and other classes, are no members.
    for (const char* name :
         {"KivSphericalJoint", "KivRevoluteJoint", "KivViaPointMuscle", "KivFolder", "KivStudy"}) {
        ASSERT_NE(Registered(name), nullptr) << name;
        EXPECT_EQ(table.count(Registered(name)), 0u) << name;
    }
    EXPECT_EQ(table.count(KivSeg::GetRuntimeClass()), 1u);
    EXPECT_EQ(table.count(KivSphericalJoint::GetRuntimeClass()), 0u);
    EXPECT_TRUE(KivSphericalJoint::GetRuntimeClass()->IsDerivedFrom(KivStdJoint::GetRuntimeClass()));
    // A class in both tables is one descriptor.
    for (const KivRuntimeClass* key : KeyClasses())
        if (table.count(key) != 0) {
            EXPECT_EQ(*table.find(key), key);
        }
}

} // namespace
