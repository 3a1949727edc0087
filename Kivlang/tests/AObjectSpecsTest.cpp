/*
 * Tests the rules an object can carry about the class of its owner and about how many members of a
 * class it must hold, on small trees built in each test. Rules are added to the list an object
 * hands out, then checked directly through Validate, which reports a breach by throwing a message
 * (OBJ4 for owners, OBJ3 for members), or by way of Update and DoLoadPostProcess. Helper functions
 * turn such a message into plain text, so a table row can hold the whole expected wording, or an
 * empty string for a pass. Later tests cover rules that belong to a class instead of one object.
 */
#include "Kivlang/AAcceptedOwners.h"
#include "Kivlang/AExpectedMembers.h"

#include "ObjectTreeTestSupport.h"
#include "core/AStdUsrMsg.h"

#include <gtest/gtest.h>

using namespace objtreetest;

namespace {

// The plain text of the message after its opening, the name of `object` ("   'name'  :  "); the
// whole text when it does not open so.
std::string TextAfterName(const AUsrIO::AStdUsrMsg& message, const KivObject& object) {
    const std::string opening = "   '" + std::string(object.GetName().GetView()) + "'  :  ";
    const std::string text = message.ToString();
    const std::size_t at = text.find(opening);
    // EXPECT_NE records the failure but lets the function go on, so the return below still has to
    // handle npos; substr would throw on it.
    EXPECT_NE(at, std::string::npos) << text;
    return at == std::string::npos ? text : text.substr(at + opening.size());
}

// The plain text of the message that validating `specs` raises, or "" when it passes; the
// message must have the given id and open with the name of the rule's object.
std::string ValidationFailure(AObjectSpecs& specs, const char* expectedId) {
    // Only AStdUsrMsg is caught; anything else thrown ends the test as a failure. The result of
    // Validate is dropped, so a pass shows here only as the absence of a message.
    try {
        specs.Validate();
    } catch (const AUsrIO::AStdUsrMsg& message) {
        EXPECT_EQ(message.GetId(), expectedId);
        // The object is dereferenced, so specs passed in must belong to one.
        return TextAfterName(message, *specs.GetObject());
    }
    return "";
}

} // namespace

TEST(AAcceptedOwners, ExactAndDerivedOwners) {
    auto main = MakeRoot("Main");
    auto* seg = new TestSeg(main.get(), Name("Seg"), OptionalSpec());
    auto* subSeg = new TestSubSeg(main.get(), Name("SubSeg"), OptionalSpec());
    auto* frame = new TestFrame(main.get(), Name("Frame"), OptionalSpec());
    struct Case {
        KivFolder* owner;
        bool orDerived;
        bool accepted;
    };
    // With orDerived the rule takes TestSeg and its subclass TestSubSeg; without it only TestSeg
    // itself passes. A frame and the root are refused because neither is a TestSeg of any kind.
    const Case cases[] = {
        {seg, true, true},  {subSeg, true, true},   {frame, true, false},
        {seg, false, true}, {subSeg, false, false}, {main.get(), true, false},
    };
    for (const Case& c : cases) {
        auto* leaf = new TestLeaf(c.owner, "leaf");
        // The rule sits on the leaf, so every case starts from a new leaf with no earlier entries.
        // Reusing one leaf would let a false flag stick, as repeated entries only narrow.
        leaf->GetAcceptedOwners().Add(TestSeg::GetRuntimeClass(), c.orDerived);
        const std::string failure = ValidationFailure(leaf->GetAcceptedOwners(), "OBJ4");
        EXPECT_EQ(failure.empty(), c.accepted) << KivObject::GetCompleteName(c.owner) << " " << c.orDerived;
        if (!c.accepted) {
            EXPECT_EQ(failure, std::string("Wrong owner class for 'TestLeaf'.  Accepted owner(s): TestSeg") +
                                   (c.orDerived ? " or derived" : "") + "\n");
        }
        // seg and subSeg each come up twice, so the leaf goes before the next one of the same name
        // is made under the same owner.
        delete leaf;
    }
}

TEST(AAcceptedOwners, AMisplacedObjectFailsItsUpdate) {
    auto main = MakeRoot("Main");
    auto* frame = new TestFrame(main.get(), Name("Frame"), OptionalSpec());
    auto* leaf = new TestLeaf(frame, "leaf");
    leaf->GetAcceptedOwners().Add(TestSeg::GetRuntimeClass(), true);
    // The entries are alternatives: matching one is enough. The message lists them in the order
    // they were added, and the flag of each decides whether " or derived" follows its name.
    leaf->GetAcceptedOwners().Add(KivFolder::GetRuntimeClass(), false);
    EXPECT_EQ(ValidationFailure(leaf->GetAcceptedOwners(), "OBJ4"),
              "Wrong owner class for 'TestLeaf'.  Accepted owner(s): TestSeg or derived, KivFolder\n");
    EXPECT_THROW(leaf->Update(), AUsrIO::AStdUsrMsg);
    EXPECT_THROW(main->DoLoadPostProcess(), AUsrIO::AStdUsrMsg); // the load's post-processing reaches it

    // The same object in a plain folder is accepted by the exact KivFolder entry.
    KivFolder* plain = MakeFolder(main.get(), "Plain");
    auto* placed = new TestLeaf(plain, "placed");
    placed->GetAcceptedOwners().Add(TestSeg::GetRuntimeClass(), true);
    placed->GetAcceptedOwners().Add(KivFolder::GetRuntimeClass(), false);
    // Only the placed leaf is updated. A pass over the whole of main would still meet the
    // misplaced leaf under Frame and throw.
    EXPECT_NO_THROW(placed->Update());

    // Rules about the owner of an object that has none: it is misplaced too.
    TestLeaf lone(nullptr, "lone");
    lone.GetAcceptedOwners().Add(TestSeg::GetRuntimeClass(), true);
    EXPECT_THROW(lone.Update(), AUsrIO::AStdUsrMsg);
}

// A class has one entry however often it is added, and its "or derived" flag stays set only while
// every Add for it passed true: true, then false, gives false, and a further true does not bring
// it back.
TEST(AAcceptedOwners, RepeatedEntriesNarrowButNeverWiden) {
    TestLeaf leaf(nullptr, "leaf");
    AAcceptedOwners& owners = leaf.GetAcceptedOwners();
    owners.Add(TestSeg::GetRuntimeClass(), true);
    owners.Add(TestSeg::GetRuntimeClass(), false);
    ASSERT_EQ(owners.GetCount(), 1u);
    EXPECT_FALSE(owners.IsOrDerived(0));
    owners.Add(TestSeg::GetRuntimeClass(), true);
    EXPECT_FALSE(owners.IsOrDerived(0));
    EXPECT_EQ(owners.EntryText(0), "TestSeg");

    owners.Add(TestFrame::GetRuntimeClass(), true);
    EXPECT_EQ(owners.EntryText(1), "TestFrame or derived");
    owners.Remove(KivFolder::GetRuntimeClass()); // not listed: nothing changes
    EXPECT_EQ(owners.GetCount(), 2u);
    owners.Remove(TestSeg::GetRuntimeClass());
    ASSERT_EQ(owners.GetCount(), 1u);
    // Removing the first entry moves the later ones up: TestFrame goes from index 1 to 0 and keeps
    // its flag.
    EXPECT_EQ(owners.GetClass(0), TestFrame::GetRuntimeClass());
    EXPECT_TRUE(owners.IsOrDerived(0));
    owners.Clear();
    EXPECT_EQ(owners.GetCount(), 0u);
    // The pass is reported as 1 although the leaf has no owner at all, which any remaining rule
    // would refuse. Note that the member rules report a pass as 0.
    EXPECT_EQ(owners.Validate(), 1); // no rules: every owner will do
}

// Repeating a class merges into its one entry: the larger minimum and the smaller maximum win,
// while the search levels are simply replaced by the latest value.
TEST(AExpectedMembers, RepeatedExpectationsTightenTheBounds) {
    TestSeg folder(nullptr, Name("Seg"), OptionalSpec());
    AExpectedMembers& expected = folder.GetExpectedMembers();
    const KivRuntimeClass* frame = TestFrame::GetRuntimeClass();
    struct Step {
        std::uint64_t minimum, maximum;
        std::int32_t levels;
        std::uint64_t wantMinimum, wantMaximum;
        std::int32_t wantLevels;
        const char* range;
    };
    // A maximum of 0 means no limit, so it never counts as the smaller one. Traced: 1..Inf meets
    // 2..5 and becomes 2..5; maximum 7 is looser than 5 and is ignored; maximum 2 then lowers the
    // top to the minimum, and the range is written as the single number "2".
    const Step steps[] = {
        {1, 0, 0, 1, 0, 0, "1..Inf"}, {2, 5, 1, 2, 5, 1, "2..5"},
        {0, 0, 0, 2, 5, 0, "2..5"}, // a looser repeat keeps the bounds, takes the levels
        {0, 7, 0, 2, 5, 0, "2..5"},   {0, 2, 3, 2, 2, 3, "2"},
    };
    for (const Step& s : steps) {
        expected.Expect(frame, s.minimum, s.maximum, s.levels);
        ASSERT_EQ(expected.GetCount(), 1u);
        EXPECT_EQ(expected.GetMinimum(0), s.wantMinimum);
        EXPECT_EQ(expected.GetMaximum(0), s.wantMaximum);
        EXPECT_EQ(expected.GetSearchLevels(0), s.wantLevels);
        EXPECT_EQ(expected.RangeText(0), s.range);
    }
    // Another class gets an entry of its own behind the first instead of merging with it.
    expected.Expect(TestSeg::GetRuntimeClass(), 0, 3, 0);
    EXPECT_EQ(expected.RangeText(1), "0..3");
    expected.Remove(KivFolder::GetRuntimeClass()); // not listed: nothing changes
    EXPECT_EQ(expected.GetCount(), 2u);
    expected.Remove(frame);
    ASSERT_EQ(expected.GetCount(), 1u);
    // What was entry 1 is now entry 0, so an index must not be kept across a Remove.
    EXPECT_EQ(expected.GetClass(0), TestSeg::GetRuntimeClass());
    EXPECT_EQ(expected.GetMaximum(0), 3u);
}

TEST(AObjectSpecs, ObjectsWithTheSameRulesShareTheirListsAndAChangeTouchesOnlyItsObject) {
    TestSeg first(nullptr, Name("First"), OptionalSpec());
    TestSeg second(nullptr, Name("Second"), OptionalSpec());
    const KivRuntimeClass* frame = TestFrame::GetRuntimeClass();
    for (TestSeg* folder : {&first, &second}) {
        folder->GetExpectedMembers().Expect(frame, 1, 0, 0);
        folder->GetAcceptedOwners().Add(TestSeg::GetRuntimeClass(), true);
    }
    AExpectedMembers& expectedFirst = first.GetExpectedMembers();
    AExpectedMembers& expectedSecond = second.GetExpectedMembers();
    // The same rules: one list of classes for both.
    EXPECT_EQ(&expectedFirst.GetClasses(), &expectedSecond.GetClasses());
    // The addresses are compared, not the contents: equal lists in two places would fail here.
    EXPECT_EQ(&first.GetAcceptedOwners().GetClasses(), &second.GetAcceptedOwners().GetClasses());

    // Tightening, adding and removing in one object leave the other's rules as they were.
    expectedFirst.Expect(frame, 2, 4, 1);
    expectedFirst.Expect(TestSeg::GetRuntimeClass(), 0, 3, 0);
    first.GetAcceptedOwners().Add(TestSeg::GetRuntimeClass(), false);
    // The references taken before the changes are still used: the specs object stays in place and
    // only the list of classes behind it is swapped.
    EXPECT_NE(&expectedFirst.GetClasses(), &expectedSecond.GetClasses());
    ASSERT_EQ(expectedFirst.GetCount(), 2u);
    EXPECT_EQ(expectedFirst.RangeText(0), "2..4");
    EXPECT_EQ(expectedFirst.GetSearchLevels(0), 1);
    EXPECT_EQ(expectedFirst.RangeText(1), "0..3");
    ASSERT_EQ(expectedSecond.GetCount(), 1u);
    EXPECT_EQ(expectedSecond.RangeText(0), "1..Inf");
    EXPECT_EQ(expectedSecond.GetSearchLevels(0), 0);
    EXPECT_FALSE(first.GetAcceptedOwners().IsOrDerived(0));
    EXPECT_TRUE(second.GetAcceptedOwners().IsOrDerived(0));

    // Brought back to the same rules, they share again.
    expectedSecond.Expect(frame, 2, 4, 1);
    // These are the same two calls that first received. Merged into 1..Inf they give 2..4 with one
    // level, then TestSeg 0..3, so both objects arrive at equal rules by the same steps.
    expectedSecond.Expect(TestSeg::GetRuntimeClass(), 0, 3, 0);
    EXPECT_EQ(&expectedFirst.GetClasses(), &expectedSecond.GetClasses());
    // Clearing must let go of second's rules without emptying anything that first still reads.
    second.GetAcceptedOwners().Clear();
    EXPECT_EQ(second.GetAcceptedOwners().GetCount(), 0u);
    ASSERT_EQ(first.GetAcceptedOwners().GetCount(), 1u);
    EXPECT_EQ(first.GetAcceptedOwners().EntryText(0), "TestSeg");
}

TEST(AExpectedMembers, CountsBySearchDepthWithReferenceTargets) {
    // Main { Frames { F1, Deep { F2 } }, Holder { &R = Frames.Deep }, Lone { F3 } }
    auto main = MakeRoot("Main");
    KivFolder* frames = MakeFolder(main.get(), "Frames");
    new TestFrame(frames, Name("F1"), OptionalSpec());
    KivFolder* deep = MakeFolder(frames, "Deep");
    new TestFrame(deep, Name("F2"), OptionalSpec());
    KivFolder* lone = MakeFolder(main.get(), "Lone");
    auto* f3 = new TestFrame(lone, Name("F3"), OptionalSpec());
    auto* holder = new TestSeg(main.get(), Name("Holder"), OptionalSpec());
    // A reference counts as what it points to, so a search from Holder passes through R into Deep.
    MakeReference(holder, "R", deep);

    struct Case {
        KivFolder* folder;
        std::int32_t levels;
        std::uint64_t count;
    };
    // Level 0 looks at direct members only, n goes n folders further down, and -1 has no limit.
    // From main, level 1 finds F1 in Frames and F3 in Lone; level 2 adds F2 twice, through
    // Frames.Deep and through Holder.R, giving 4. Holder finds nothing at level 0 because its one
    // member leads to a folder, not a frame.
    const Case cases[] = {
        {frames, 0, 1},
        {frames, 1, 2},
        {frames, -1, 2},
        {holder, 0, 0},
        {holder, 1, 1},
        {main.get(), 0, 0},
        {main.get(), 1, 2},
        {main.get(), 2, 4},
        // Deep is met twice (Frames.Deep and Holder.R): F2 counts once for each way to it.
        {main.get(), -1, 4},
    };
    for (const Case& c : cases) {
        AExpectedMembers& expected = c.folder->GetExpectedMembers();
        // Minimum 0 and maximum 0 set no bounds, so the entry serves only to carry the class and
        // the depth for counting.
        expected.Expect(TestFrame::GetRuntimeClass(), 0, 0, c.levels);
        EXPECT_EQ(expected.CountMatches(0), c.count)
            << KivObject::GetCompleteName(c.folder) << " " << c.levels;
        expected.Remove(TestFrame::GetRuntimeClass());
    }

    AExpectedMembers& expected = lone->GetExpectedMembers();
    expected.Expect(TestFrame::GetRuntimeClass(), 1, 0, 0);
    std::vector<KivObject*> collected;
    EXPECT_EQ(expected.CollectMembers(TestFrame::GetRuntimeClass(), collected), 1u);
    EXPECT_EQ(collected, std::vector<KivObject*>{f3});
    // Asking for a class without an entry returns 0 and leaves the vector as it was, so f3 from
    // the call before is still the only element.
    EXPECT_EQ(expected.CollectMembers(TestSeg::GetRuntimeClass(), collected), 0u); // not expected
    EXPECT_EQ(collected.size(), 1u);
}

TEST(AExpectedMembers, AReferenceToAFrameElsewhereSatisfiesTheExpectation) {
    auto main = MakeRoot("Main");
    auto* frame = new TestFrame(main.get(), Name("Frame"), OptionalSpec());
    auto* drawing = new TestSeg(main.get(), Name("Drawing"), OptionalSpec());
    // The levels are 0 here, so the message ends after the range; the notice about the search
    // depth appears only for deeper searches.
    drawing->GetExpectedMembers().Expect(TestFrame::GetRuntimeClass(), 1, 0, 0);
    const std::string missing = ValidationFailure(drawing->GetExpectedMembers(), "OBJ3");
    EXPECT_EQ(
        missing,
        "Member expectations are not satisfied :  \n"
        "  Members of class 'TestFrame' or derived are expected in 'TestSeg' :  0 found, 1..Inf expected.\n");
    EXPECT_THROW(drawing->Update(), AUsrIO::AStdUsrMsg);

    MakeReference(drawing, "Ref", frame);
    // A pass is 0 for member rules. The frame itself still lives in main; the reference alone
    // makes it count as a direct member of Drawing.
    EXPECT_EQ(drawing->GetExpectedMembers().Validate(), 0);
    EXPECT_NO_THROW(main->DoLoadPostProcess());
}

TEST(AExpectedMembers, TooManyMembersAndDeepSearchesAreExplained) {
    auto main = MakeRoot("Main");
    auto* seg = new TestSeg(main.get(), Name("Seg"), OptionalSpec());
    KivFolder* inner = MakeFolder(seg, "Inner");
    for (const char* name : {"A", "B", "C"})
        new TestFrame(inner, Name(name), OptionalSpec());
    struct Case {
        std::uint64_t minimum, maximum;
        std::int32_t levels;
        const char* text;
    };
    // All three frames lie one level below Seg, in Inner. Levels 1 and -1 therefore find 3, and
    // level 0 finds none. Exceeding the maximum has its own wording, "Too many members", while
    // falling short says what is expected. Exactly 3..3 passes, as both bounds are inclusive.
    const Case cases[] = {
        {0, 2, 1,
         "Member expectations are not satisfied :  \n  Too many members of class 'TestFrame' or derived have "
         "been "
         "declared in 'TestSeg' :  3 found, 0..2 expected.  Notice that 'TestSeg' searches for 'TestFrame' "
         "objects "
         "1 levels down the Kivlang object tree.\n"},
        {4, 0, -1,
         "Member expectations are not satisfied :  \n  Members of class 'TestFrame' or derived are expected "
         "in "
         "'TestSeg' :  3 found, 4..Inf expected.  Notice that 'TestSeg' searches for 'TestFrame' objects  "
         "all the "
         "way down the Kivlang object tree.\n"},
        {3, 3, -1, ""},
        {1, 0, 0,
         "Member expectations are not satisfied :  \n  Members of class 'TestFrame' or derived are expected "
         "in "
         "'TestSeg' :  0 found, 1..Inf expected.\n"},
    };
    for (const Case& c : cases) {
        AExpectedMembers& expected = seg->GetExpectedMembers();
        expected.Expect(TestFrame::GetRuntimeClass(), c.minimum, c.maximum, c.levels);
        EXPECT_EQ(ValidationFailure(expected, "OBJ3"), c.text);
        // Without this the bounds would build up over the cases, since a repeat only tightens
        // them: the maximum 2 of the first case would still hold when the second asks for at least
        // 4.
        expected.Remove(TestFrame::GetRuntimeClass());
    }
}

TEST(AExpectedMembers, ReferenceCyclesEndTheSearch) {
    // A { &R1 = B, F1 }, B { &R2 = A, F2 }: an unlimited search must not run forever.
    auto main = MakeRoot("Main");
    KivFolder* a = MakeFolder(main.get(), "A");
    KivFolder* b = MakeFolder(main.get(), "B");
    MakeReference(a, "R1", b);
    new TestFrame(a, Name("F1"), OptionalSpec());
    MakeReference(b, "R2", a);
    new TestFrame(b, Name("F2"), OptionalSpec());
    AExpectedMembers& expected = a->GetExpectedMembers();
    expected.Expect(TestFrame::GetRuntimeClass(), 0, 0, -1);
    // F1 is found in A and F2 through R1 in B; R2 leads back to A, which is not searched again.
    // This differs from a folder reached by two separate ways, whose frames count each time.
    // Skipping every folder already seen would end the cycle too, but would break those double
    // counts.
    EXPECT_EQ(expected.CountMatches(0), 2u);
}

namespace {

// A leaf whose class gives every object the same owner rule: a TestSeg or derived.
class SegmentLeaf : public TestLeaf {
public:
    SegmentLeaf(KivFolder* owner, const char* name) : TestLeaf(owner, name) {
        // The object goes by TestLeaf's runtime class, and the expected messages accordingly name
        // 'TestLeaf' and not this class.
        SetRuntimeClass(TestLeaf::GetRuntimeClass());
    }
    const AAcceptedOwners* GetClassAcceptedOwners() const override {
        struct Rules : AAcceptedOwners {
            // No object stands behind rules of a class, hence the null. Filling the list in the
            // constructor allows the instance below to be const.
            Rules() : AAcceptedOwners(nullptr) { Add(TestSeg::GetRuntimeClass(), true); }
        };
        // Built once, on the first call, and then shared by all objects of the class. Callers get
        // a pointer to a static and must not delete it.
        static const Rules rules;
        return &rules;
    }
    // Tells whether the object has storage of its own for rarely used parts, such as its own owner
    // rules; a check against the class's rules must not create it.
    bool HoldsRareParts() const { return PeekRare() != nullptr; }
};

// The plain text of the message that the object's update raises, or "" when it passes.
std::string UpdateFailure(KivObject& object) {
    try {
        object.Update();
    } catch (const AUsrIO::AStdUsrMsg& message) {
        // Update may raise messages for other reasons, so the id makes sure that it was the owner
        // rule that failed.
        EXPECT_EQ(message.GetId(), "OBJ4");
        return TextAfterName(message, object);
    }
    return "";
}

} // namespace

TEST(AAcceptedOwners, TheRulesOfAClassHoldForItsObjectsWithoutRulesOfTheirOwn) {
    auto main = MakeRoot("Main");
    auto* seg = new TestSeg(main.get(), Name("Seg"), OptionalSpec());
    auto* subSeg = new TestSubSeg(main.get(), Name("SubSeg"), OptionalSpec());
    auto* frame = new TestFrame(main.get(), Name("Frame"), OptionalSpec());
    struct Case {
        KivFolder* owner;
        bool accepted;
    };
    // The null row stands for a leaf without an owner, which a class's rules refuse just as an
    // object's own do.
    const Case cases[] = {{seg, true}, {subSeg, true}, {frame, false}, {main.get(), false}, {nullptr, false}};
    for (const Case& c : cases) {
        SegmentLeaf leaf(c.owner, "leaf");
        // The same message as rules of the object's own would give.
        EXPECT_EQ(UpdateFailure(leaf),
                  c.accepted ? ""
                             : "Wrong owner class for 'TestLeaf'.  Accepted owner(s): TestSeg or derived\n")
            << KivObject::GetCompleteName(c.owner);
        // Holds after a refusal as well as after a pass: building the message does not give the
        // object its own copy of the rules either.
        EXPECT_FALSE(leaf.HoldsRareParts());
    }
}

namespace {

// A leaf whose class accepts exactly a TestFrame as owner: other class rules than SegmentLeaf's.
class FrameOwnedLeaf : public SegmentLeaf {
public:
    using SegmentLeaf::SegmentLeaf;
    const AAcceptedOwners* GetClassAcceptedOwners() const override {
        struct Rules : AAcceptedOwners {
            Rules() : AAcceptedOwners(nullptr) { Add(TestFrame::GetRuntimeClass(), false); }
        };
        // A static separate from SegmentLeaf's, so the two classes return different rule objects
        // although their leaves share one runtime class.
        static const Rules rules;
        return &rules;
    }
};

} // namespace

// Each check answers for its own object whatever the checks before it answered: the same rules
// under an owner of another class, other rules under an owner of a class that passed, the same
// owner again after a refusal, in either order.
TEST(AAcceptedOwners, EveryCheckAnswersForItsRulesAndItsOwnerWhateverCameBefore) {
    auto main = MakeRoot("Main");
    auto* seg = new TestSeg(main.get(), Name("Seg"), OptionalSpec());
    auto* subSeg = new TestSubSeg(main.get(), Name("SubSeg"), OptionalSpec());
    auto* frame = new TestFrame(main.get(), Name("Frame"), OptionalSpec());
    const char* const segmentRefused = "Wrong owner class for 'TestLeaf'.  Accepted owner(s): TestSeg or derived\n";
    const char* const frameRefused = "Wrong owner class for 'TestLeaf'.  Accepted owner(s): TestFrame\n";
    struct Case {
        bool segmentRules; // SegmentLeaf's rules, else FrameOwnedLeaf's
        KivFolder* owner;
        const char* failure;
    };
    // The order matters, since an answer carried over from the row before would show. Row five
    // puts FrameOwnedLeaf under the seg that SegmentLeaf has just passed; as both leaves go by the
    // same runtime class, an answer remembered by the classes of leaf and owner alone would
    // wrongly accept it.
    const Case cases[] = {
        {true, seg, ""},         {true, seg, ""},           {true, frame, segmentRefused}, {true, seg, ""},
        {false, seg, frameRefused}, {false, frame, ""},     {true, frame, segmentRefused}, {false, frame, ""},
        {true, subSeg, ""},      {false, subSeg, frameRefused}, {true, main.get(), segmentRefused},
        {true, subSeg, ""},
    };
    const auto check = [](KivObject& leaf, const char* failure) {
        EXPECT_EQ(UpdateFailure(leaf), failure);
        // After a pass the owner is checked a second time, with the same rules and owner, and must
        // pass again.
        if (*failure == '\0')
            EXPECT_EQ(leaf.ValidateOwner(), 1);
    };
    for (const bool reversed : {false, true}) {
        for (std::size_t i = 0; i < std::size(cases); ++i) {
            const Case& c = cases[reversed ? std::size(cases) - 1 - i : i];
            // The number is the round, not the row: "0 reversed" is the last of the twelve rows.
            SCOPED_TRACE(std::to_string(i) + (reversed ? " reversed" : ""));
            if (c.segmentRules) {
                SegmentLeaf leaf(c.owner, "leaf");
                check(leaf, c.failure);
            } else {
                FrameOwnedLeaf leaf(c.owner, "leaf");
                check(leaf, c.failure);
            }
        }
    }
}

TEST(AAcceptedOwners, AnObjectsOwnRulesStartFromItsClassRulesAndThenAloneCount) {
    auto main = MakeRoot("Main");
    auto* frame = new TestFrame(main.get(), Name("Frame"), OptionalSpec());
    SegmentLeaf changed(frame, "changed");
    SegmentLeaf untouched(frame, "untouched");

    // Asking for the object's own rules is what creates them, beginning with the class's single
    // entry. From here on the class's rules no longer apply to this object.
    AAcceptedOwners& owners = changed.GetAcceptedOwners();
    EXPECT_TRUE(changed.HoldsRareParts());
    ASSERT_EQ(owners.GetCount(), 1u);
    EXPECT_EQ(owners.EntryText(0), "TestSeg or derived");
    EXPECT_EQ(&owners.GetClasses(), &changed.GetClassAcceptedOwners()->GetClasses()); // one shared list
    // changed sits under a TestFrame, which the entry taken from the class refuses; this second
    // alternative is what lets its update pass.
    owners.Add(TestFrame::GetRuntimeClass(), false);
    ASSERT_EQ(owners.GetCount(), 2u);
    EXPECT_EQ(owners.EntryText(1), "TestFrame");
    EXPECT_EQ(UpdateFailure(changed), "");
    // The class's rules stay as they were for the other objects.
    EXPECT_EQ(changed.GetClassAcceptedOwners()->GetCount(), 1u);
    EXPECT_EQ(UpdateFailure(untouched),
              "Wrong owner class for 'TestLeaf'.  Accepted owner(s): TestSeg or derived\n");

    // Cleared own rules accept any owner, whatever the class's rules.
    untouched.GetAcceptedOwners().Clear();
    // An empty list of its own is not the same as having none: the object does not fall back to
    // the class's rules, which refused this very owner a moment ago.
    EXPECT_EQ(UpdateFailure(untouched), "");
}
