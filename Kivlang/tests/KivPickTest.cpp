#include "Kivlang/KivPick.h"

#include "ObjectTreeTestSupport.h"

#include <gtest/gtest.h>

#include <random>
#include <stdexcept>
#include <string>
#include <vector>

using namespace objtreetest;

namespace {

using SegPicker = KivPick<TestSeg>;
using SegOncePicker = KivPick<TestSeg, KivPickOnce_PickPolicy<TestSeg>>;

TestSeg* MakeSeg(KivFolder* owner, const char* name) {
    return new TestSeg(owner, Name(name), DeclaredSpec());
}

template <typename Picker> std::vector<std::string> Picked(Picker& picker) {
    std::vector<std::string> names;
    for (int i = 0; i < picker.GetSize(); ++i)
        names.emplace_back(picker.GetAt(i)->GetName().GetView());
    return names;
}

template <typename Picker> std::vector<KivObject*> PickedObjects(Picker& picker) {
    std::vector<KivObject*> objects;
    for (int i = 0; i < picker.GetSize(); ++i)
        objects.push_back(picker.GetAt(i));
    return objects;
}

} // namespace

TEST(KivPick, PicksTheClassAndItsSubclassesThroughReferences) {
    auto main = MakeRoot("Main");
    KivFolder* elsewhere = MakeFolder(main.get(), "Elsewhere");
    TestSeg* far = MakeSeg(elsewhere, "Far");
    KivFolder* folder = MakeFolder(main.get(), "Body");
    SegPicker* picker = SegPicker::Create(folder);
    EXPECT_EQ(picker->GetFolder(), folder);
    EXPECT_EQ(picker->GetSize(), 0); // a folder that never changed

    MakeSeg(folder, "Thigh");
    new TestFrame(folder, Name("Frame"), DeclaredSpec()); // another class
    MakeFolder(folder, "Plain");                          // the base class
    new TestSubSeg(folder, Name("Shank"), DeclaredSpec());
    MakeReference(folder, "RefFar", far);
    MakeReference(folder, "RefFrame", MakeFolder(elsewhere, "NotASeg"));
    EXPECT_EQ(Picked(*picker), (std::vector<std::string>{"Thigh", "Shank", "Far"}));
    // A reference is picked as what it stands for, under that object's name.
    EXPECT_EQ(picker->GetAt(2), far);
    EXPECT_EQ(picker->IndexOf("Far"), 2);
    EXPECT_EQ(picker->IndexOf("RefFar"), -1);
    EXPECT_EQ(picker->IndexOf("Thig"), -1);

    MakeSeg(folder, "Foot"); // appended after the last read: seen at its place
    EXPECT_EQ(Picked(*picker), (std::vector<std::string>{"Thigh", "Shank", "Far", "Foot"}));
    // Two picked objects of one name: the first is found.
    MakeReference(folder, "RefFar2", MakeSeg(MakeFolder(elsewhere, "Other"), "Thigh"));
    EXPECT_EQ(picker->IndexOf("Thigh"), 0);

    for (int index : {-1, picker->GetSize()}) {
        try {
            picker->GetAt(index);
            ADD_FAILURE() << "no error for index " << index;
        } catch (const std::out_of_range& error) {
            EXPECT_STREQ(error.what(), "invalid vector<T> subscript");
        }
    }
}

TEST(KivPick, PickOnceTakesEachObjectAtItsFirstPlace) {
    auto main = MakeRoot("Main");
    KivFolder* folder = MakeFolder(main.get(), "Folder");
    KivFolder* elsewhere = MakeFolder(main.get(), "Elsewhere");
    TestSeg* shared = MakeSeg(elsewhere, "Shared");
    SegPicker* every = SegPicker::Create(folder);
    SegOncePicker* once = SegOncePicker::Create(folder);
    MakeReference(folder, "First", shared);
    MakeSeg(folder, "Own");
    MakeReference(folder, "Second", shared);
    EXPECT_EQ(Picked(*every), (std::vector<std::string>{"Shared", "Own", "Shared"}));
    EXPECT_EQ(Picked(*once), (std::vector<std::string>{"Shared", "Own"}));
    // Appended later, read after each append: still once.
    MakeReference(folder, "Third", shared);
    EXPECT_EQ(Picked(*once), (std::vector<std::string>{"Shared", "Own"}));
    MakeSeg(folder, "Late");
    EXPECT_EQ(Picked(*once), (std::vector<std::string>{"Shared", "Own", "Late"}));
    // A picker of another folder marks the same object without confusing this one.
    SegOncePicker* otherPicker = SegOncePicker::Create(elsewhere);
    EXPECT_EQ(Picked(*otherPicker), std::vector<std::string>{"Shared"});
    MakeReference(folder, "Fourth", shared);
    EXPECT_EQ(Picked(*once), (std::vector<std::string>{"Shared", "Own", "Late"}));
    // Picked again from the start: the same objects at the same places.
    once->Rescan();
    EXPECT_EQ(Picked(*once), (std::vector<std::string>{"Shared", "Own", "Late"}));
    every->Rescan();
    EXPECT_EQ(Picked(*every),
              (std::vector<std::string>{"Shared", "Own", "Shared", "Shared", "Late", "Shared"}));
}

// Whatever happens to the folder and however often the pickers are read in between, they show
// what a new picker of the folder shows once the member list changed.
TEST(KivPick, FollowsEveryChangeOfTheMemberList) {
    auto main = MakeRoot("Main");
    KivFolder* elsewhere = MakeFolder(main.get(), "Elsewhere");
    std::vector<TestSeg*> targets;
    for (int i = 0; i < 4; ++i)
        targets.push_back(MakeSeg(elsewhere, ("T" + std::to_string(i)).c_str()));
    KivFolder* folder = MakeFolder(main.get(), "Folder");
    SegPicker* every = SegPicker::Create(folder);
    SegOncePicker* once = SegOncePicker::Create(folder);
    std::mt19937 random(11);
    int made = 0;
    for (int round = 0; round < 2000; ++round) {
        const std::string name = "m" + std::to_string(made++);
        switch (random() % 8) {
        case 0:
        case 1:
            MakeSeg(folder, name.c_str());
            break;
        case 2:
            MakeFolder(folder, name.c_str());
            break;
        case 3:
            MakeReference(folder, name.c_str(), targets[random() % targets.size()]);
            break;
        case 4: // a reference now stands for another object; a view changes with the next append
            for (KivObject* member : folder->GetMembers()) {
                if (member->IsReference() && random() % 3 == 0) {
                    static_cast<KivRefObject*>(member)->SetTarget(targets[random() % targets.size()]);
                    break;
                }
            }
            MakeFolder(folder, name.c_str());
            break;
        case 5:
            if (!folder->IsEmpty())
                delete folder->GetMember(random() % folder->GetMemberCount());
            break;
        case 6: // two members change places
            if (folder->GetMemberCount() > 1) {
                const std::size_t i = random() % folder->GetMemberCount();
                const std::size_t j = random() % folder->GetMemberCount();
                std::swap(folder->GetMemberAt(i), folder->GetMemberAt(j));
            }
            break;
        default:
            break;
        }
        if (random() % 3 != 0)
            continue; // several changes between reads, sometimes
        auto* freshEvery = SegPicker::Create(folder);
        auto* freshOnce = SegOncePicker::Create(folder);
        ASSERT_EQ(PickedObjects(*every), PickedObjects(*freshEvery)) << "round " << round;
        ASSERT_EQ(PickedObjects(*once), PickedObjects(*freshOnce)) << "round " << round;
    }
}

TEST(KivPick, AMemberAppendedAsTheVersionWrapsIsSeen) {
    WrappingFolder folder(nullptr, Name("Wrapping"), DeclaredSpec());
    SegPicker* picker = SegPicker::Create(&folder);
    MakeSeg(&folder, "Before");
    folder.SetMemberListVersion(0xFFFFFFFEu);
    MakeSeg(&folder, "Last"); // 0xFFFFFFFF
    EXPECT_EQ(Picked(*picker), (std::vector<std::string>{"Before", "Last"}));
    MakeSeg(&folder, "Wrapped"); // the version wraps to 0 before the member is in the list
    EXPECT_EQ(folder.GetMemberListVersion(), 0u);
    EXPECT_EQ(Picked(*picker), (std::vector<std::string>{"Before", "Last", "Wrapped"}));
    // A picker made after the wrap, at version 0, sees the members too.
    EXPECT_EQ(Picked(*SegPicker::Create(&folder)), (std::vector<std::string>{"Before", "Last", "Wrapped"}));
}

TEST(KivPick, ReadsWhileAppendingLookOnlyAtTheNewMembers) {
    // A member whose class changes without a change of the member list shows which members a
    // read looks at: reads after appends look at the appended members only, and a read after any
    // other change looks at them all again.
    auto main = MakeRoot("Main");
    SegPicker* picker = SegPicker::Create(main.get());
    TestSeg* restamped = MakeSeg(main.get(), "Restamped");
    restamped->SetRuntimeClass(TestFrame::GetRuntimeClass());
    EXPECT_EQ(picker->GetSize(), 0);
    restamped->SetRuntimeClass(TestSeg::GetRuntimeClass());
    for (const char* name : {"A", "B"}) {
        MakeSeg(main.get(), name);
        EXPECT_EQ(Picked(*picker).back(), name);
    }
    EXPECT_EQ(Picked(*picker), (std::vector<std::string>{"A", "B"}));
    EXPECT_EQ(Picked(*picker), (std::vector<std::string>{"A", "B"})); // no change: the same view

    delete main->FindMember("A");
    EXPECT_EQ(Picked(*picker), (std::vector<std::string>{"Restamped", "B"}));
}
