/*
 * Tests reference objects: linking and unlinking, lookups that pass through to the target, the
 * texts that name it, the search for circular chains and the graph of reference nodes. Each test
 * builds a small tree under a root named Main, links references into it and asks the reference or
 * the root. SetTarget decides the state that the other answers depend on, so several tests repeat
 * their questions after unlinking. The graph tests call BuildReferenceGraph first, because the
 * nodes they read come from that walk.
 */
#include "Kivlang/KivRefObject.h"

#include "Kivlang/KivReferenceNode.h"
#include "Kivlang/ParserMessages.h"
#include "ObjectTreeTestSupport.h"

#include <gtest/gtest.h>

#include <sstream>

using namespace objtreetest;

namespace {

// Returns what WriteDefinition streams as one string, so that a test can compare the whole text.
std::string DefinitionOf(const KivRefObject& reference) {
    std::ostringstream out;
    reference.WriteDefinition(out, 0, nullptr);
    return out.str();
}

} // namespace

TEST(KivRefObject, LinksOnlyToFoldersAndKeepsItsRequiredClass) {
    auto main = MakeRoot("Main");
    KivFolder* seg = MakeFolder(main.get(), "Seg");
    auto* value = new TestLeaf(main.get(), "v");
    // Two classes are kept apart here: the stamp says what the object itself is, a KivRefObject,
    // while the required class is the one handed in for the target.
    KivRefObject* ref = KivRefObject::CreateReferenceObject(main.get(), Name("R"), DeclaredSpec(),
                                                            TestSeg::GetRuntimeClass());
    EXPECT_EQ(ref->GetStampedRuntimeClass(), KivRefObject::GetRuntimeClass());
    EXPECT_EQ(ref->GetRequiredClass(), TestSeg::GetRuntimeClass());
    EXPECT_TRUE(ref->IsReference());
    EXPECT_FALSE(ref->IsReal());
    EXPECT_TRUE(ref->IsReferenceFlagSet()); // from construction on, linked or not
    EXPECT_EQ(ref->GetTarget(), nullptr);

    ref->SetTarget(seg);
    EXPECT_EQ(ref->GetTarget(), seg);
    EXPECT_EQ(ref->GetReferenceTarget(), seg);
    ref->SetTarget(seg); // the current target again: nothing changes
    EXPECT_EQ(ref->GetTarget(), seg);
    ref->SetTarget(value); // not a folder: unlinked
    EXPECT_EQ(ref->GetTarget(), nullptr);
    // The leaf above has already cleared the link, so it is set again to give the null below
    // something to remove.
    ref->SetTarget(seg);
    ref->SetTarget(nullptr);
    EXPECT_EQ(ref->GetTarget(), nullptr);
    EXPECT_TRUE(ref->IsReferenceFlagSet());

    // The alternative creator must give the same kind of object: the reference class as stamp, the
    // given class as required class, and a place among its parent's members under its name.
    KivRefObject* alternative = KivRefObject::CreateReferenceObjectAlt(main.get(), Name("R2"), DeclaredSpec(),
                                                                       KivFolder::GetRuntimeClass());
    EXPECT_EQ(alternative->GetStampedRuntimeClass(), KivRefObject::GetRuntimeClass());
    EXPECT_EQ(alternative->GetRequiredClass(), KivFolder::GetRuntimeClass());
    EXPECT_EQ(main->FindMember("R2"), alternative);

    // A class descriptor makes references typed by itself.
    KivRefObject* typed =
        KivFolder::GetRuntimeClass()->CreateReference(main.get(), Name("R3"), DeclaredSpec());
    ASSERT_NE(typed, nullptr);
    EXPECT_EQ(typed->GetRequiredClass(), KivFolder::GetRuntimeClass());
}

TEST(KivRefObject, LookupsThroughTheReference) {
    // Main { Seg { Axis { Origin } }, Holder { Axis, R = &Seg } }. Two folders are named Axis, so
    // the result shows whether the target or the owner answered.
    auto main = MakeRoot("Main");
    KivFolder* seg = MakeFolder(main.get(), "Seg");
    KivFolder* axis = MakeFolder(seg, "Axis");
    auto* origin = new TestLeaf(axis, "Origin");
    KivFolder* holder = MakeFolder(main.get(), "Holder");
    KivFolder* ownersAxis = MakeFolder(holder, "Axis");
    KivRefObject* ref = MakeReference(holder, "R", seg);
    struct Case {
        const char* name;
        KivObject* expected;
    };
    // A plain name starts in the target, so "Axis" is Seg.Axis. One leading dot starts in Holder,
    // where R lives, and gives Holder.Axis; a second dot goes up to Main, which holds Seg.
    const Case cases[] = {
        {"Axis", axis}, {"Axis.Origin", origin}, {".Axis", ownersAxis}, // a dot asks the owner
        {"..Seg", seg}, {"Nope", nullptr},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ref->FindMember(c.name), c.expected) << c.name;
    // The same path goes through both calls below, but just the one that takes texts passes
    // through the reference. The lookups by name answer null although the target has an Axis.
    const std::string_view path[] = {"Axis", "Origin"};
    EXPECT_EQ(ref->FindMemberAlongTexts(path), origin);
    EXPECT_EQ(ref->FindMemberAlongNames(path), nullptr);
    EXPECT_EQ(ref->FindMemberByName(Name("Axis")), nullptr);
    EXPECT_EQ(ref->FindMemberByNameText(Name("Origin")), nullptr);

    // Without a target the plain name and the path have nowhere to start, while the dotted form
    // does not need one.
    ref->SetTarget(nullptr);
    EXPECT_EQ(ref->FindMember("Axis"), nullptr);
    EXPECT_EQ(ref->FindMember(".Axis"), ownersAxis); // the owner still answers
    EXPECT_EQ(ref->FindMemberAlongTexts(path), nullptr);
}

TEST(KivRefObject, TextsNameTheTarget) {
    auto main = MakeRoot("Main");
    KivFolder* model = MakeFolder(main.get(), "Model");
    KivFolder* seg = MakeFolder(model, "Seg");
    KivRefObject* ref = MakeReference(main.get(), "R", seg);
    EXPECT_EQ(DefinitionOf(*ref), "Main.Model.Seg");
    EXPECT_EQ(ref->GetShortDescription(nullptr, ""), "Reference object: Main.Model.Seg");
    // Seen from Main, the leading "Main." drops out of the name: "Main.Model.Seg" becomes
    // "Model.Seg".
    EXPECT_EQ(ref->GetShortDescription(main.get(), ""), "Reference object: Model.Seg");
    ref->SetTarget(nullptr);
    // Unlinked, the two texts differ: the definition says that nothing was found, while the
    // description keeps its prefix and leaves the name empty.
    EXPECT_EQ(DefinitionOf(*ref), "Object not found");
    EXPECT_EQ(ref->GetShortDescription(nullptr, ""), "Reference object: ");
}

TEST(KivRefObject, AReferenceInsideItsOwnTargetIsACircularChain) {
    auto main = MakeRoot("Main");
    KivFolder* folder = MakeFolder(main.get(), "F");
    KivRefObject* self = MakeReference(folder, "Self", folder);
    try {
        main->CheckReferenceChain(nullptr);
        // Reached just when the check returns without throwing; FAIL then ends the test.
        FAIL() << "the cycle F -> Self -> F went unnoticed";
    } catch (const AError_CircularReference& message) {
        EXPECT_EQ(message.GetKind(), AUsrIO::FatalError);
        // The expected message is built from the declaration token of Self, so the error has to
        // point at the reference that closes the cycle and not at the folder F.
        EXPECT_EQ(message.ToString(), AError_CircularReference(self->GetDeclarationToken()).ToString());
        EXPECT_NE(message.ToString().find("Circular reference"), std::string::npos) << message.ToString();
    }
}

TEST(KivRefObject, ChainsThroughSeveralReferences) {
    // A { R1 = &B }, B { R2 = &A }: a cycle through two references.
    auto main = MakeRoot("Main");
    KivFolder* a = MakeFolder(main.get(), "A");
    KivFolder* b = MakeFolder(main.get(), "B");
    KivRefObject* r1 = MakeReference(a, "R1", b);
    KivRefObject* r2 = MakeReference(b, "R2", a);
    EXPECT_THROW(main->CheckReferenceChain(nullptr), AError_CircularReference);

    // Without the way back the same references are fine, also when two lead to one folder.
    r2->SetTarget(nullptr);
    // B is now reached as a member of Main, through R1 and through R3. Meeting a folder more than
    // once is no cycle as long as no way leads from it back to itself.
    MakeReference(main.get(), "R3", b);
    EXPECT_NO_THROW(main->CheckReferenceChain(nullptr));
    // The checks read the links and leave them as they were, even after the one that threw.
    EXPECT_EQ(r1->GetTarget(), b);
}

TEST(KivRefObject, ReferenceGraphNodesLeadIntoTheTarget) {
    // Main { Seg { a, Inner { b } }, R = &Seg, U (unlinked) }
    auto main = MakeRoot("Main");
    KivFolder* seg = MakeFolder(main.get(), "Seg");
    new TestLeaf(seg, "a");
    KivFolder* inner = MakeFolder(seg, "Inner");
    KivRefObject* ref = MakeReference(main.get(), "R", seg);
    MakeReference(main.get(), "U", nullptr);

    KivReferenceNode* root = main->BuildReferenceGraph();
    ASSERT_NE(root, nullptr);
    EXPECT_EQ(main->BuildReferenceGraph(), root); // built once
    EXPECT_EQ(root->object, main.get());
    EXPECT_EQ(root->reference, nullptr);
    ASSERT_EQ(root->children.size(), 2u); // Seg and R; the leaves and the unlinked U give none
    KivReferenceNode* segNode = root->children[0];
    KivReferenceNode* refNode = root->children[1];
    EXPECT_EQ(segNode, seg->GetReferenceNode());
    ASSERT_EQ(segNode->children.size(), 1u);
    EXPECT_EQ(segNode->children[0], inner->GetReferenceNode());
    EXPECT_EQ(refNode, ref->GetReferenceNode());
    // A reference's node carries both ends: object is the folder it leads to and reference is the
    // link itself. For the root, which is no reference, the second is null.
    EXPECT_EQ(refNode->object, seg);
    EXPECT_EQ(refNode->reference, ref);
    EXPECT_TRUE(refNode->children.empty()); // the walk takes the target's children as they are then
    EXPECT_EQ(refNode->onPath, 0);

    // Main, Seg, Inner and R are the objects that got a node, and each gives up its own. The node
    // pointers taken above must not be used after this loop. The casts give the braced list a
    // single element type.
    for (KivObject* object : {static_cast<KivObject*>(main.get()), static_cast<KivObject*>(seg),
                              static_cast<KivObject*>(inner), static_cast<KivObject*>(ref)})
        object->FreeReferenceNode();
    EXPECT_EQ(main->GetReferenceNode(), nullptr);
    EXPECT_EQ(ref->GetReferenceNode(), nullptr);
}

TEST(KivRefObject, AReferenceInsideItsTargetLeadsToAllTheTargetsMembers) {
    auto main = MakeRoot("Main");
    KivFolder* folder = MakeFolder(main.get(), "F");
    MakeFolder(folder, "Before");
    KivRefObject* self = MakeReference(folder, "Self", folder);
    MakeFolder(folder, "After");
    // The walk meets Self while F's children are still being collected, with Before done and After
    // to come.
    main->BuildReferenceGraph();
    KivReferenceNode* selfNode = self->GetReferenceNode();
    ASSERT_NE(selfNode, nullptr);
    // The node names its target; the members built after the reference are not lost to it.
    EXPECT_EQ(selfNode->object, folder);
    // Before, Self and After give one child each in the order they were made, which puts Self at
    // index 1.
    EXPECT_EQ(folder->GetReferenceNode()->children.size(), 3u);
    EXPECT_EQ(folder->GetReferenceNode()->children[1], selfNode);
}

TEST(KivRefObject, ReferencesAreNotAskedForDefinitionsAndIgnoreMomentPasses) {
    auto main = MakeRoot("Main");
    KivFolder* seg = MakeFolder(main.get(), "Seg");
    KivRefObject* ref = MakeReference(main.get(), "R", seg); // Obligatory, nothing defines it
    // The demand for a definition passes over references, both when R is asked directly and when
    // Main asks its members.
    EXPECT_NO_THROW(ref->CheckInitDemand());
    EXPECT_NO_THROW(main->CheckInitDemand()); // Seg has no members to complain about
    EXPECT_NO_THROW(ref->DoLoad_LinkIds(0));  // made by code: nothing to link
}
