#include "Kivlang/KivObjectWalk.h"

#include "ObjectTreeTestSupport.h"
#include "ValueTestSupport.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstddef>
#include <functional>
#include <random>
#include <string>
#include <vector>

using namespace objtreetest;
using namespace valuetest;

namespace {

template <typename WalkType> std::vector<std::string> Walk(KivObject* start) {
    std::vector<std::string> names;
    for (WalkType walk(start); !walk.IsDone(); walk.Advance())
        names.emplace_back(walk.Current()->GetName().GetView());
    return names;
}

std::vector<std::string> Walk(KivObject* start) {
    return Walk<KivObjectWalk>(start);
}

} // namespace

TEST(KivObjectWalk, FolderFirstThenMembersLastToFirstEachWithItsSubtree) {
    auto f = MakeRoot("F");
    KivFolder* a = MakeFolder(f.get(), "A");
    new TestLeaf(a, "a1");
    new TestLeaf(a, "a2");
    MakeFolder(f.get(), "B");
    EXPECT_EQ(Walk(f.get()), (std::vector<std::string>{"F", "B", "A", "a2", "a1"}));
    EXPECT_EQ(Walk(a), (std::vector<std::string>{"A", "a2", "a1"}));
}

TEST(KivObjectWalk, ReferencesAreYieldedButNotEntered) {
    auto main = MakeRoot("Main");
    KivFolder* seg = MakeFolder(main.get(), "Seg");
    new TestLeaf(seg, "r");
    MakeReference(main.get(), "R", seg);
    EXPECT_EQ(Walk(main.get()), (std::vector<std::string>{"Main", "R", "Seg", "r"}));
}

TEST(KivObjectWalk, LeavesEmptyFoldersAndEquality) {
    TestLeaf leaf(nullptr, "leaf");
    EXPECT_EQ(Walk(&leaf), std::vector<std::string>{"leaf"});
    auto empty = MakeRoot("Empty");
    EXPECT_EQ(Walk(empty.get()), std::vector<std::string>{"Empty"});
    EXPECT_TRUE(KivObjectWalk(nullptr).IsDone());

    KivObjectWalk walk(&leaf);
    EXPECT_FALSE(walk == KivObjectWalk());
    EXPECT_TRUE(walk == KivObjectWalk(&leaf));
    walk.Advance();
    EXPECT_TRUE(walk.IsDone());
    EXPECT_EQ(walk.Current(), nullptr);
    EXPECT_TRUE(walk == KivObjectWalk()); // an exhausted walk equals the empty one
    walk.Advance();                       // advancing a finished walk does nothing
    EXPECT_TRUE(walk.IsDone());
}

TEST(KivValueWalk, OnlyValuesInTheSameOrder) {
    // F { A { a1 (value), a2 (value), x }, B { b1 (value) }, c (value) }
    auto f = MakeRoot("F");
    KivFolder* a = MakeFolder(f.get(), "A");
    new TestValue(a, "a1");
    new TestValue(a, "a2");
    new TestLeaf(a, "x");
    KivFolder* b = MakeFolder(f.get(), "B");
    new TestValue(b, "b1");
    auto* c = new TestValue(f.get(), "c");
    MakeReference(f.get(), "R", b); // its target's values are not visited twice
    EXPECT_EQ(Walk<KivValueWalk>(f.get()), (std::vector<std::string>{"c", "b1", "a2", "a1"}));
    EXPECT_EQ(Walk<KivValueWalk>(c), std::vector<std::string>{"c"}); // a value alone
    KivFolder* noValues = MakeFolder(f.get(), "NoValues");
    new TestLeaf(noValues, "y");
    EXPECT_TRUE(KivValueWalk(noValues).IsDone()); // exhausted at once
    EXPECT_TRUE(KivValueWalk(noValues) == KivValueWalk());
}

TEST(CollectObjectsOfClass, DepthFirstInMemberOrderEachObjectOnceThroughReferences) {
    // F { A { s1 (TestSeg) { s2 (TestSubSeg) }, frame }, R1 -> A, B { R2 -> F, s3 (TestSeg) } }
    auto f = MakeRoot("F");
    KivFolder* a = MakeFolder(f.get(), "A");
    auto* s1 = new TestSeg(a, Name("s1"), OptionalSpec());
    auto* s2 = new TestSubSeg(s1, Name("s2"), OptionalSpec());
    new TestFrame(a, Name("frame"), OptionalSpec());
    MakeReference(f.get(), "R1", a);
    KivFolder* b = MakeFolder(f.get(), "B");
    MakeReference(b, "R2", f.get()); // a cycle back to the start
    auto* s3 = new TestSeg(b, Name("s3"), OptionalSpec());

    EXPECT_EQ(CollectObjectsOfClass(f.get(), TestSeg::GetRuntimeClass()),
              (std::vector<KivObject*>{s1, s2, s3}));
    EXPECT_EQ(CollectObjectsOfClass(f.get(), TestSubSeg::GetRuntimeClass()), std::vector<KivObject*>{s2});
    EXPECT_EQ(CollectObjectsOfClass(f.get(), KivFolder::GetRuntimeClass()),
              (std::vector<KivObject*>{a, s1, s2, f->FindMemberPath("A.frame"), b, s3}));
    // The start folder is never collected, a leaf collects nothing, and so does a missing class.
    EXPECT_EQ(CollectObjectsOfClass(s1, TestSeg::GetRuntimeClass()), std::vector<KivObject*>{s2});
    EXPECT_TRUE(CollectObjectsOfClass(s2, TestSeg::GetRuntimeClass()).empty());
    EXPECT_TRUE(CollectObjectsOfClass(f.get(), nullptr).empty());
    EXPECT_TRUE(CollectObjectsOfClass(nullptr, TestSeg::GetRuntimeClass()).empty());
}

TEST(CollectObjectsOfClass, ManyFoldersEachOnceWhereverTheReferencesLeadBack) {
    // F { C0 { s0, Back -> F, Root -> F }, C1 { s1, Back -> C0, Root -> F }, ... }: far more
    // objects met than a collection of a few folders, each reached again through references.
    auto f = MakeRoot("F");
    std::vector<KivObject*> segments;
    std::vector<KivObject*> folders;
    KivFolder* previous = f.get();
    for (int i = 0; i < 300; ++i) {
        KivFolder* c = MakeFolder(f.get(), ("C" + std::to_string(i)).c_str());
        auto* seg = new TestSeg(c, Name(("s" + std::to_string(i)).c_str()), OptionalSpec());
        MakeReference(c, "Back", previous);
        MakeReference(c, "Root", f.get());
        segments.push_back(seg);
        folders.push_back(c);
        folders.push_back(seg);
        previous = c;
    }
    EXPECT_EQ(CollectObjectsOfClass(f.get(), TestSeg::GetRuntimeClass()), segments);
    EXPECT_EQ(CollectObjectsOfClass(f.get(), KivFolder::GetRuntimeClass()), folders);
}

TEST(CollectObjectsOfClass, LeavesOnceWhetherReachedAsMembersOrThroughReferences) {
    // F { A { a1, a2 }, R1 -> a2, B { R2 -> A, b1 }, R3 -> b1 }: every leaf once, in the place
    // where the walk first meets it.
    auto f = MakeRoot("F");
    KivFolder* a = MakeFolder(f.get(), "A");
    auto* a1 = new TestLeaf(a, "a1");
    auto* a2 = new TestLeaf(a, "a2");
    MakeReference(f.get(), "R1", a2);
    KivFolder* b = MakeFolder(f.get(), "B");
    MakeReference(b, "R2", a);
    auto* b1 = new TestLeaf(b, "b1");
    MakeReference(f.get(), "R3", b1);
    EXPECT_EQ(CollectObjectsOfClass(f.get(), TestLeaf::GetRuntimeClass()),
              (std::vector<KivObject*>{a1, a2, b1}));
    // From B, the leaves of A come through its reference, before B's own.
    EXPECT_EQ(CollectObjectsOfClass(b, TestLeaf::GetRuntimeClass()), (std::vector<KivObject*>{a1, a2, b1}));
    // A class no leaf has: the walk still enters every folder and collects the folders only.
    EXPECT_EQ(CollectObjectsOfClass(f.get(), KivFolder::GetRuntimeClass()), (std::vector<KivObject*>{a, b}));
}

namespace {

// What CollectObjectsOfClass promises, worked out afresh by recursion: below `folder`, depth first
// in member order, a reference standing for its target, each object once and each folder entered
// once.
void CollectByRecursion(KivObject* folder, const KivRuntimeClass* runtimeClass,
                        std::vector<KivObject*>& found, std::vector<KivObject*>& met) {
    for (KivObject* member : static_cast<KivFolder*>(folder)->GetMembersMade()) {
        KivObject* object = member->IsReferenceFlagSet() ? member->GetLinkedTarget() : member;
        if (object == nullptr || std::find(met.begin(), met.end(), object) != met.end())
            continue;
        met.push_back(object);
        if (object->IsDerivedFrom(runtimeClass))
            found.push_back(object);
        if (object->IsKindOfFolder())
            CollectByRecursion(object, runtimeClass, found, met);
    }
}

std::vector<KivObject*> CollectedByRecursion(KivObject* root, const KivRuntimeClass* runtimeClass) {
    std::vector<KivObject*> found;
    std::vector<KivObject*> met{root};
    CollectByRecursion(root, runtimeClass, found, met);
    return found;
}

} // namespace

TEST(CollectObjectsOfClass, CollectionsInTurnFollowEveryChangeOfTheTree) {
    // F { A { s1 (TestSeg) { s2 (TestSubSeg) }, frame (TestFrame), a1 }, R -> A, B { s3 (TestSeg) } },
    // some objects stamped with their classes and some not, collected class after class from F
    // and from B, with a change to the tree between the rounds.
    auto f = MakeRoot("F");
    KivFolder* a = MakeFolder(f.get(), "A");
    auto* s1 = Stamp(new TestSeg(a, Name("s1"), OptionalSpec()));
    new TestSubSeg(s1, Name("s2"), OptionalSpec());
    Stamp(new TestFrame(a, Name("frame"), OptionalSpec()));
    new TestLeaf(a, "a1");
    KivRefObject* r = MakeReference(f.get(), "R", a);
    KivFolder* b = MakeFolder(f.get(), "B");
    auto* s3 = new TestSeg(b, Name("s3"), OptionalSpec());
    KivObject* added = nullptr;
    const struct {
        const char* change;
        std::function<void()> apply;
    } rounds[] = {
        {"none", [] {}},
        {"a segment added below a segment",
         [&] { added = Stamp(new TestSubSeg(s3, Name("s4"), OptionalSpec())); }},
        {"a reference linked to another folder", [&] { r->SetTarget(s3); }},
        {"a reference added in a folder", [&] { MakeReference(b, "Back", a); }},
        {"a segment removed", [&] { delete added; }},
        {"a stamped segment made a member of the root",
         [&] { Stamp(new TestSeg(f.get(), Name("s5"), OptionalSpec())); }},
    };
    const KivRuntimeClass* classes[] = {TestSeg::GetRuntimeClass(), TestSubSeg::GetRuntimeClass(),
                                        TestFrame::GetRuntimeClass(), KivFolder::GetRuntimeClass(),
                                        TestLeaf::GetRuntimeClass()};
    for (const auto& round : rounds) {
        round.apply();
        for (KivObject* root : {static_cast<KivObject*>(f.get()), static_cast<KivObject*>(b)})
            for (int pass = 0; pass < 2; ++pass)
                for (const KivRuntimeClass* runtimeClass : classes)
                    EXPECT_EQ(CollectObjectsOfClass(root, runtimeClass),
                              CollectedByRecursion(root, runtimeClass))
                        << "after " << round.change << ", from " << root->GetName().GetView() << ", class "
                        << runtimeClass->GetClassName() << ", pass " << pass;
    }
    ForgetCollectedObjects();
    EXPECT_EQ(CollectObjectsOfClass(f.get(), TestSeg::GetRuntimeClass()),
              CollectedByRecursion(f.get(), TestSeg::GetRuntimeClass()));
}

// Collections of folder classes and of value classes, in turn and from several roots, over trees
// of folders of the test classes, leaves, values (stamped or not) and references to any of them:
// each finds what the walk by recursion finds, values reached as members or through references
// alike.
TEST(CollectObjectsOfClass, CollectionsOfFoldersAndOfValuesFindWhatTheRecursionFinds) {
    const struct {
        const char* name;
        unsigned seed;
    } cases[] = {{"small", 5u}, {"medium", 17u}, {"large", 29u}};
    const KivRuntimeClass* classes[] = {TestSeg::GetRuntimeClass(),    KivFolder::GetRuntimeClass(),
                                        KivFloat::GetRuntimeClass(),   KivValue::GetRuntimeClass(),
                                        TestSubSeg::GetRuntimeClass(), TestLeaf::GetRuntimeClass()};
    std::size_t valuesFound = 0;
    std::size_t foldersFound = 0;
    for (const auto& test : cases) {
        SCOPED_TRACE(test.name);
        std::mt19937 random(test.seed);
        auto root = MakeRoot("F");
        std::vector<KivFolder*> folders{root.get()};
        std::vector<KivObject*> objects{root.get()};
        const int count = 40 * static_cast<int>(test.seed % 7 + 1);
        for (int i = 0; i < count; ++i) {
            KivFolder* owner = folders[random() % folders.size()];
            const std::string name = "o" + std::to_string(i);
            KivObject* made = nullptr;
            switch (random() % 7) {
            case 0:
                made = MakeFolder(owner, name.c_str());
                break;
            case 1:
                made = Stamp(new TestSeg(owner, Name(name.c_str()), OptionalSpec()));
                break;
            case 2:
                made = new TestSubSeg(owner, Name(name.c_str()), OptionalSpec());
                break;
            case 3:
                made = MakeReference(owner, name.c_str(), objects[random() % objects.size()]);
                break;
            case 4:
                made = new TestLeaf(owner, name.c_str());
                break;
            case 5:
                // A value built in place, without a stamped class.
                made = new KivFloat(owner, ACollectedStr::Collect(name), OptionalSpec());
                break;
            default:
                made = MakeFloat(owner, name.c_str(), EvalMoment::Const);
                break;
            }
            if (made->IsFolder())
                folders.push_back(static_cast<KivFolder*>(made));
            objects.push_back(made);
        }
        for (std::size_t at : {std::size_t{0}, folders.size() / 3, folders.size() / 2})
            for (int pass = 0; pass < 2; ++pass)
                for (const KivRuntimeClass* runtimeClass : classes) {
                    const std::vector<KivObject*> expected = CollectedByRecursion(folders[at], runtimeClass);
                    EXPECT_EQ(CollectObjectsOfClass(folders[at], runtimeClass), expected)
                        << "from " << folders[at]->GetName().GetView() << ", class "
                        << runtimeClass->GetClassName() << ", pass " << pass;
                    (runtimeClass == KivFloat::GetRuntimeClass() ? valuesFound : foldersFound) +=
                        expected.size();
                }
        ForgetCollectedObjects();
    }
    EXPECT_GT(valuesFound, 0u);
    EXPECT_GT(foldersFound, 0u);
}
