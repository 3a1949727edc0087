/*
 * Tests the behaviour that objects in the tree have in common: ownership and roots, complete
 * names, path lookups, assignment state, scope links, unique identifiers and renaming. Most tests
 * build a short chain of folders from MakeRoot and MakeFolder, then ask an object about itself or
 * its owners; some use a free object with a null owner instead. Where several properties are kept
 * close together in one object, the tests set them in turn and check that each one survives the
 * others.
 */
#include "Kivlang/KivObject.h"

#include "ObjectTreeTestSupport.h"
#include "core/AStdUsrMsg.h"

#include <gtest/gtest.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

using namespace objtreetest;

TEST(KivObject, RootsOwnersAndMembership) {
    auto main = MakeRoot("Main");
    KivFolder* model = MakeFolder(main.get(), "Model");
    auto* leaf = new TestLeaf(model, "r");
    EXPECT_EQ(main->GetRoot(), main.get()); // no owner: its own root
    EXPECT_EQ(main->GetOwner(), nullptr);
    EXPECT_EQ(model->GetRoot(), main.get());
    EXPECT_EQ(leaf->GetRoot(), main.get());
    EXPECT_EQ(leaf->GetOwner(), model);
    // Creating an object with an owner is enough to enter it in the owner's member list; no
    // separate call adds it.
    EXPECT_EQ(model->GetMembers(), (std::deque<KivObject*>{leaf}));
    EXPECT_TRUE(model->IsFolder());
    EXPECT_TRUE(model->IsReal());
    EXPECT_FALSE(model->IsReference());
    EXPECT_FALSE(leaf->IsFolder());
    EXPECT_FALSE(leaf->IsValue());
    EXPECT_TRUE(leaf->IsReal());

    // A free object stays out of every member list.
    TestLeaf lone(nullptr, "lone");
    // Without an owner the object is its own root, and its complete name is just its own name.
    EXPECT_EQ(lone.GetRoot(), &lone);
    EXPECT_EQ(KivObject::GetCompleteName(&lone), "lone");
}

TEST(KivObject, CompleteNames) {
    auto main = MakeRoot("Main");
    KivFolder* a = MakeFolder(main.get(), "A");
    KivFolder* b = MakeFolder(a, "B");
    struct Case {
        const KivObject* object;
        const KivObject* stop;
        const char* expected;
    };
    // The stop object itself is left out of the name: B seen from Main is "A.B", seen from A it is
    // "B", and seen from itself nothing remains.
    const Case cases[] = {
        {main.get(), nullptr, "Main"},
        {b, nullptr, "Main.A.B"},
        {b, main.get(), "A.B"},
        {b, a, "B"},
        {b, b, ""},
        {nullptr, nullptr, ""},
        {a, b, "Main.A"}, // a stop object that is not above: up to the root
    };
    for (const Case& c : cases)
        EXPECT_EQ(KivObject::GetCompleteName(c.object, c.stop), c.expected);
}

// Complete names of folders nested deeper than models usually go, with and without a stop object:
// every level's name once, outermost first, joined by dots.
TEST(KivObject, CompleteNamesOfDeepChains) {
    auto main = MakeRoot("Main");
    // chain and names run in parallel: index 0 is Main and index n is the folder n levels below
    // it. The expected texts rely on this match.
    std::vector<KivFolder*> chain{main.get()};
    std::vector<std::string> names{"Main"};
    for (int level = 1; level <= 70; ++level) {
        // Short and long names alike (the long ones do not fit a string's own buffer).
        names.push_back(level % 3 == 0 ? "Level" + std::to_string(level) + "WithALongerNameThanMost"
                                       : "F" + std::to_string(level));
        // The name was appended just before, so names.back() is the name of the folder being made
        // and chain.back() is its owner.
        chain.push_back(MakeFolder(chain.back(), names.back().c_str()));
    }
    // Builds the expected name from outermost to innermost, both ends included, with no dot before
    // the first. From level 1 to 3 it gives "F1.F2.Level3WithALongerNameThanMost".
    const auto joined = [&names](std::size_t first, std::size_t last) {
        std::string text;
        for (std::size_t level = first; level <= last; ++level)
            text += (level == first ? "" : ".") + names[level];
        return text;
    };
    struct Case {
        std::size_t level;
        std::optional<std::size_t> stopLevel;
    };
    // Without a stop, level n gives n + 1 names because Main is level 0, so level 31 gives 32.
    // With a stop the count is the difference of the two levels: 70 and 37 give 33 names, F38 to
    // F70, and 70 and 69 give just one.
    const Case cases[] = {{31, std::nullopt},
                          {32, std::nullopt},
                          {33, std::nullopt},
                          {64, std::nullopt},
                          {70, std::nullopt},
                          {70, 0},
                          {70, 37},
                          {40, 7},
                          {33, 0},
                          {70, 69}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.level);
        const KivObject* stop = c.stopLevel ? chain[*c.stopLevel] : nullptr;
        // The stop object is not part of the name, so the expected text starts one level below it;
        // without a stop it starts at Main.
        const std::size_t first = c.stopLevel ? *c.stopLevel + 1 : 0;
        EXPECT_EQ(KivObject::GetCompleteName(chain[c.level], stop), joined(first, c.level));
    }
}

TEST(KivObject, PathLookupsClimbOneOwnerPerDot) {
    auto main = MakeRoot("Main");
    KivFolder* a = MakeFolder(main.get(), "A");
    KivFolder* b = MakeFolder(a, "B");
    auto* leaf = new TestLeaf(b, "leaf");
    KivFolder* sibling = MakeFolder(main.get(), "Sibling");
    // Two dots climb from leaf to B and on to A, and the name is then looked up among A's members,
    // which is why B is found.
    EXPECT_EQ(leaf->FindByPath("..B"), b);
    EXPECT_EQ(leaf->FindByPath("...Sibling"), sibling); // the owner's owner's owner
    EXPECT_EQ(b->FindByPath("..Sibling"), sibling);
    // The first dot leads to Main and the second finds no further owner, so the lookup fails even
    // though Sibling is a member of Main.
    EXPECT_EQ(a->FindByPath("..Sibling"), nullptr); // one owner level only above A
    EXPECT_EQ(leaf->FindByPath("x"), nullptr);      // not a folder
    // Without leading dots the search starts in the folder itself, and the dot between the names
    // leads down into B.
    EXPECT_EQ(a->FindByPath("B.leaf"), leaf);

    // An unlinked reference finds nothing through itself.
    KivRefObject* unlinked = MakeReference(main.get(), "U", nullptr);
    EXPECT_TRUE(unlinked->IsReferenceFlagSet());
    EXPECT_EQ(unlinked->FindByPath("A"), nullptr);
    std::vector<KivObject*> collected;
    // Even the wildcard adds nothing, since there is no target whose members could be collected.
    unlinked->CollectByPath(collected, "*");
    EXPECT_TRUE(collected.empty());
}

// The MemberSpec shares its bytes with the object's small fields: setting either leaves the other.
TEST(KivObject, MemberSpecAndSmallFieldsKeepEachOther) {
    TestLeaf leaf(nullptr, "leaf");
    // The state is set before the whole MemberSpec is replaced, and further down the access is
    // changed before the state, so both directions of overwriting are covered.
    leaf.SetAssignmentState(4);
    leaf.GetMemberSpec() =
        MemberSpec(InitDemand::Denied, EvalMoment::RuntimeVar, AccessLevel::MarkedForRemoval);
    EXPECT_EQ(leaf.GetAssignmentState(), 4);
    EXPECT_FALSE(leaf.IsFolder());
    EXPECT_FALSE(leaf.IsReferenceFlagSet());
    leaf.GetMemberSpec().SetAccess(AccessLevel::Deprecated, "gone since 2");
    leaf.SetAssignmentState(3);
    const MemberSpec& spec = leaf.GetMemberSpec();
    EXPECT_EQ(spec.GetInitDemand(), InitDemand::Denied);
    // SetAccess changed only the access and its note; the init demand and evaluation moment from
    // the assignment above must still be there.
    EXPECT_EQ(spec.GetEvalMoment(), EvalMoment::RuntimeVar);
    EXPECT_EQ(spec.GetAccess(), AccessLevel::Deprecated);
    EXPECT_EQ(spec.GetNote(), "gone since 2");
    EXPECT_EQ(leaf.GetAssignmentState(), 3);
}

TEST(KivObject, AssignmentStateDecidesValueAndDefinition) {
    TestLeaf leaf(nullptr, "leaf");
    struct Case {
        std::int32_t state;
        bool hasValue;
        bool defined;
    };
    // A value is present from state 1 on, but being defined is not a simple threshold: states 3
    // and 4 count as defined, while 5 has a value and does not.
    const Case cases[] = {{0, false, false}, {1, true, false}, {2, true, false},
                          {3, true, true},   {4, true, true},  {5, true, false}};
    for (const Case& c : cases) {
        leaf.SetAssignmentState(c.state);
        EXPECT_EQ(leaf.HasValue(), c.hasValue) << c.state;
        EXPECT_EQ(leaf.IsDefined(), c.defined) << c.state;
        EXPECT_EQ(leaf.IsDefinedInModel(), c.defined) << c.state; // assigned values count anywhere
    }
}

TEST(KivObject, ObligatoryObjectsThatTheModelDoesNotDefineAreReported) {
    auto main = MakeRoot("Main");
    KivFolder* model = MakeFolder(main.get(), "Model");
    // The objects on the stack have model as their owner and are declared after main, so they are
    // gone before the tree is destroyed.
    KivObject optional(model, Name("Opt"), OptionalSpec());
    // There is no result to check: a message would be thrown and would fail the test.
    optional.CheckInitDemand(); // Optional: nothing to report

    KivObject obligatory(model, Name("Must"), DeclaredSpec());
    try {
        obligatory.CheckInitDemand();
        // FAIL leaves the test at once, so the check of the denied object further down is reached
        // only if the message was thrown.
        FAIL() << "an undefined obligatory object passed";
    } catch (const AUsrIO::AStdUsrMsg& message) {
        EXPECT_EQ(message.GetKind(), AUsrIO::FatalError);
        // Nothing declares the object, so the place for the file location stays blank here. The
        // marked-up form below keeps an empty file tag in that place and carries the complete
        // name, Main.Model.Must, beside the short one.
        EXPECT_EQ(message.ToString(),
                  "ERROR(OBJ2) :     :   'Must'  :  Obligatory initialization of member 'KivObject' "
                  "'Must' is missing\n");
        EXPECT_EQ(message.ToString(ATex::Markup),
                  "<kv:msg>ERROR(OBJ2)</kv:msg> :   <kv:edt file=\"\"></kv:edt>  :   <kv:obj "
                  "name=\"Main.Model.Must\">Must"
                  "</kv:obj>  :  Obligatory initialization of member <kv:cls; "
                  "name=\"KivObject\">KivObject</kv:cls;> "
                  "<kv:obj name=\"Main.Model.Must\">Must</kv:obj> is missing\n");
    }
    // Denied without a declaration in the model text gives nothing to deny.
    KivObject denied(model, Name("Denied"),
                     MemberSpec(InitDemand::Denied, EvalMoment::Const, AccessLevel::Normal));
    denied.CheckInitDemand();
}

TEST(KivObject, ScopeLinksAttachAndDetachInPairs) {
    TestLeaf leaf(nullptr, "leaf");
    auto* record = reinterpret_cast<ANameScopeRecord*>(0x10); // addresses to compare, never used
    auto* scope = reinterpret_cast<ANameScope*>(0x20);
    // The last argument chooses the pair of links: 1 is the construction pair and 0 the
    // declaration pair. That is why the declaration scope is still null afterwards.
    leaf.AttachScope(record, scope, 1);
    EXPECT_EQ(leaf.GetConstructionScope(), record);
    EXPECT_EQ(leaf.GetConstructingScope(), scope);
    EXPECT_EQ(leaf.GetDeclarationScope(), nullptr);
    EXPECT_EQ(leaf.DetachScope(1), 0);
    EXPECT_EQ(leaf.GetConstructionScope(), nullptr);
    EXPECT_EQ(leaf.GetConstructingScope(), nullptr);
}

// Links into the model text, owner rules and the plug-in adaptor are made on demand and kept
// together: whichever comes first, each keeps what it was given while the others are made and
// the links are detached.
TEST(KivObject, LinksOwnerRulesAndAdaptorAreKeptWhicheverComesFirst) {
    enum Part { Links, Owners, Adaptor };
    // Every order contains all three parts, so owners and adaptor are both set by the time they
    // are compared.
    const std::vector<Part> orders[] = {{Links, Owners, Adaptor},
                                        {Owners, Adaptor, Links},
                                        {Adaptor, Links, Owners},
                                        {Owners, Links, Adaptor}};
    auto* record = reinterpret_cast<ANameScopeRecord*>(0x10); // addresses to compare, never used
    auto* scope = reinterpret_cast<ANameScope*>(0x20);
    for (const std::vector<Part>& order : orders) {
        // Each order gets a fresh tree, because a leaf that already has its links, rules or
        // adaptor would no longer show what making them first does.
        auto main = MakeRoot("Main");
        auto* leaf = new TestLeaf(main.get(), "leaf");
        leaf->AttachScope(nullptr, nullptr, 0); // nothing to keep
        EXPECT_EQ(leaf->GetDeclarationScope(), nullptr);
        EXPECT_EQ(leaf->ValidateOwner(), 1) << "no owner rules";
        const AAcceptedOwners* owners = nullptr;
        IIKivObject* adaptor = nullptr;
        for (const Part part : order) {
            if (part == Links) {
                // Both pairs get the same two addresses, so the checks below show that each pair
                // is filled, not that the two are kept apart.
                leaf->AttachScope(record, scope, 0);
                leaf->AttachScope(record, scope, 1);
            } else if (part == Owners) {
                // The address is remembered, so the later checks demand the very same rules
                // object; one that was copied or made anew would fail even with equal contents.
                owners = &leaf->GetAcceptedOwners();
            } else {
                adaptor = leaf->GetPluginAdaptor();
                ASSERT_NE(adaptor, nullptr);
            }
        }
        EXPECT_EQ(leaf->GetDeclarationScope(), record);
        EXPECT_EQ(leaf->GetDeclaringScope(), scope);
        EXPECT_EQ(leaf->GetConstructionScope(), record);
        EXPECT_EQ(leaf->GetConstructingScope(), scope);
        EXPECT_EQ(&leaf->GetAcceptedOwners(), owners);
        EXPECT_EQ(leaf->GetPluginAdaptor(), adaptor);
        // Forgetting clears the declaration record and leaves its scope, whereas DetachScope(0)
        // below removes the scope too.
        leaf->ForgetDeclarationScope();
        EXPECT_EQ(leaf->GetDeclarationScope(), nullptr);
        EXPECT_EQ(leaf->GetDeclaringScope(), scope) << "only the record is forgotten";
        leaf->DetachScope(0);
        leaf->DetachScope(1);
        EXPECT_EQ(leaf->GetDeclaringScope(), nullptr);
        EXPECT_EQ(leaf->GetConstructionScope(), nullptr);
        // Detaching both pairs of links must not release or replace the rules and the adaptor kept
        // with them.
        EXPECT_EQ(&leaf->GetAcceptedOwners(), owners);
        EXPECT_EQ(leaf->GetPluginAdaptor(), adaptor);
    }
}

TEST(KivObject, DeclaringScopesAreFoundOnTheNearestDeclaredOwner) {
    auto main = MakeRoot("Main");
    KivFolder* model = MakeFolder(main.get(), "Model");
    auto* leaf = new TestLeaf(model, "r");
    EXPECT_EQ(leaf->GetDeclarationNode(), nullptr); // nothing declared anywhere
    EXPECT_EQ(leaf->GetDeclaredObject(), nullptr);

    auto* scope = reinterpret_cast<ANameScope*>(0x30);
    // The scope alone, with a null record, is enough to make model count as declared.
    model->AttachScope(nullptr, scope, 0);
    EXPECT_EQ(leaf->GetDeclarationNode(), scope);
    EXPECT_EQ(leaf->GetDeclaredObject(), model);
    // The search begins with the object itself, so a declared object is its own nearest one. It
    // only goes upwards: main does not find model below it.
    EXPECT_EQ(model->GetDeclaredObject(), model);
    EXPECT_EQ(main->GetDeclaredObject(), nullptr);
    // The link holds an invented address, so it is detached while model still exists.
    model->DetachScope(0);
}

TEST(KivObject, UniqueIdentifiersAreStableRandomVersion4) {
    TestLeaf first(nullptr, "first");
    TestLeaf second(nullptr, "second");
    const KivObjectTreeElement::Uuid id = first.GetUuid();
    // Asking again must return the identifier already given, not a new random one.
    EXPECT_EQ(first.GetUuid(), id);
    EXPECT_NE(second.GetUuid(), id);
    std::set<KivObjectTreeElement::Uuid> seen;
    for (int i = 0; i < 200; ++i) {
        // Each object lives for one round only, and the next may well sit at the same address, so
        // an identifier derived from the address would show up as a duplicate.
        TestLeaf object(nullptr, "x");
        const KivObjectTreeElement::Uuid made = object.GetUuid();
        EXPECT_EQ(made[6] >> 4, 4);      // version 4
        // The top two bits of byte 8 must be 10, so it lies between 0x80 and 0xBF: 0xA7 & 0xC0
        // gives 0x80.
        EXPECT_EQ(made[8] & 0xC0, 0x80); // RFC 4122 variant
        // insert reports false in second when the set already holds the identifier, so one
        // repetition among the 200 fails.
        EXPECT_TRUE(seen.insert(made).second);
    }
}

TEST(KivObject, RenamingIsSeenByTheOwnersLookups) {
    auto root = MakeRoot("Root");
    for (int i = 0; i < 40; ++i) // wide enough for the owner to index its names
        MakeFolder(root.get(), ("m" + std::to_string(i)).c_str());
    // Members are counted from 0 in the order they were made, so member 17 is the folder named
    // m17.
    KivObject* renamed = root->GetMember(17);
    // The lookup comes before the renaming on purpose: names the owner has indexed by then must be
    // updated, or m17 would still be found and Renamed would not.
    EXPECT_EQ(root->FindMember("m17"), renamed);
    renamed->SetName(Name("Renamed"));
    EXPECT_EQ(root->FindMember("Renamed"), renamed);
    EXPECT_EQ(root->FindMember("m17"), nullptr);
}
