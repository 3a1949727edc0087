// Class descriptors: building through accessors, the ancestor table and the is-a tests, the
// type map, creation through the factories and member documentation. The classes here are
// test classes outside Kivano's class table, each with a hand-written accessor.

#include "Kivlang/KivRuntimeClass.h"
#include "Kivlang/KivObjectGeneral.h"
#include "Kivlang/MemberDocTable.h"
#include "Kivlang/MemberSpec.h"
#include "RegistryTestSupport.h"
#include "core/ACollectedStr.h"

#include <array>
#include <gtest/gtest.h>
#include <memory>
#include <random>
#include <stdexcept>
#include <string>
#include <typeinfo>
#include <utility>

namespace {

// A small tree: Animal <- Dog <- Puppy, Animal <- Cat; Animal's parent is the root class.
class TestAnimal : public KivObjectGeneral {
    // Declares the static accessor GetRuntimeClass. The body follows further down, through
    // KIV_DEFINE_RUNTIME_CLASS for the plain classes and written out for the class templates.
    KIV_RUNTIME_CLASS(TestAnimal)
};
class TestDog : public TestAnimal {
    KIV_RUNTIME_CLASS(TestDog)
};
class TestPuppy : public TestDog {
    KIV_RUNTIME_CLASS(TestPuppy)
};
class TestCat : public TestAnimal {
    KIV_RUNTIME_CLASS(TestCat)
};

// Entries chosen for the lookup tests: Sound is given again by the dog, Header.FramesNo has a dot
// in its name, Tail has an empty text and Run is of another kind than the rest.
constexpr MemberDocEntry kAnimalDocs[] = {
    MakeMemberDocEntry("Legs", "Number of legs.", KivMemberDocKind::Member),
    MakeMemberDocEntry("Sound", "What the animal says.", KivMemberDocKind::Member),
    MakeMemberDocEntry("Header.FramesNo", "Frames in the header.", KivMemberDocKind::Member),
    MakeMemberDocEntry("Tail", "", KivMemberDocKind::Member),
    MakeMemberDocEntry("Run", "Runs the animal.", KivMemberDocKind::ClassOperation),
};
// The count is written by hand and has to follow the array when an entry is added or taken out.
constexpr MemberDocTable kAnimalDocTable{5, kAnimalDocs};
// Bark appears twice to show which entry wins, and Loud is an enumeration state, so that asking
// for it as a member finds nothing.
constexpr MemberDocEntry kDogDocs[] = {
    MakeMemberDocEntry("Sound", "Woof.", KivMemberDocKind::Member),
    MakeMemberDocEntry("Bark", "First text.", KivMemberDocKind::Member),
    MakeMemberDocEntry("Bark", "Second text.", KivMemberDocKind::Member),
    MakeMemberDocEntry("Loud", "Loud state.", KivMemberDocKind::EnumerationState),
};
constexpr MemberDocTable kDogDocTable{4, kDogDocs};
using registrytest::kNoDocs;

// Records which factory ran; the factories make no object.
struct FactoryCalls {
    int script = 0;
    int internal = 0;
    int reference = 0;
    // The class that the last reference factory call was given; null when none ran since the last
    // reset.
    const KivRuntimeClass* referenceTarget = nullptr;
};
// Global because the factories are plain functions with fixed signatures and have no other place
// to leave their counts. A test resets it before each call it wants to measure.
FactoryCalls g_calls;

// Returns null whatever it is given, so the counters, not the result, tell whether it ran. That
// also lets the tests pass a null folder.
KivObject* ScriptFactory(KivFolder*, const ACollectedStr&, const MemberSpec&) {
    ++g_calls.script;
    return nullptr;
}
KivObject* InternalFactory(KivFolder*, const ACollectedStr&, const MemberSpec&) {
    ++g_calls.internal;
    return nullptr;
}
KivRefObject* ReferenceFactory(KivFolder*, const ACollectedStr&, const MemberSpec&,
                               const KivRuntimeClass* target) {
    ++g_calls.reference;
    g_calls.referenceTarget = target;
    return nullptr;
}

// The entries go by position. After the kind come the script, internal and reference factories,
// the parent's accessor and the description. The three flags are, in order, excluded from class
// lists, members detailed and declared detailed; the documentation table comes last. Animal has no
// script factory, as it is abstract.
constexpr KivClassInfo kAnimalInfo{"TestAnimal",
                                   KivClassKind::Abstract,
                                   nullptr,
                                   &InternalFactory,
                                   &ReferenceFactory,
                                   &KivObjectGeneral::GetRuntimeClass,
                                   "Animal",
                                   false,
                                   true,
                                   false,
                                   &kAnimalDocTable};
// ScriptFactory fills both object slots, which is why the table of factory cases expects no
// internal call for the dog.
constexpr KivClassInfo kDogInfo{"TestDog",
                                KivClassKind::Creatable,
                                &ScriptFactory,
                                &ScriptFactory,
                                &ReferenceFactory,
                                &TestAnimal::GetRuntimeClass,
                                "",
                                false,
                                false,
                                true,
                                &kDogDocTable};
// Puppy has neither a script nor a reference factory and brings an empty documentation table, so
// its member texts have to come from Dog and Animal. Of the four, it alone is excluded from class
// lists.
constexpr KivClassInfo kPuppyInfo{"TestPuppy", KivClassKind::Hidden,
                                  nullptr,     &InternalFactory,
                                  nullptr,     &TestDog::GetRuntimeClass,
                                  "",          true,
                                  false,       false,
                                  &kNoDocs};
// Cat has no factories and no texts of its own. It is a sibling of Dog, used to show that neither
// ancestry nor documentation crosses between branches.
constexpr KivClassInfo kCatInfo =
    registrytest::PlainClassInfo("TestCat", KivClassKind::Hidden, &TestAnimal::GetRuntimeClass);

} // namespace

// The order of these lines does not matter: an info holds just the address of the parent's
// accessor, and a parent is built when that accessor is first called.
KIV_DEFINE_RUNTIME_CLASS(TestAnimal, kAnimalInfo)
KIV_DEFINE_RUNTIME_CLASS(TestDog, kDogInfo)
KIV_DEFINE_RUNTIME_CLASS(TestPuppy, kPuppyInfo)
KIV_DEFINE_RUNTIME_CLASS(TestCat, kCatInfo)

TEST(KivRuntimeClass, AccessorFillsTheDescriptorFromItsInfo) {
    const KivRuntimeClass* dog = TestDog::GetRuntimeClass();
    // The accessor must return the same address every time, because the tests, like IsDerivedFrom,
    // take a descriptor's pointer as the identity of its class.
    EXPECT_EQ(TestDog::GetRuntimeClass(), dog);
    EXPECT_EQ(dog->GetClassName(), "TestDog");
    EXPECT_EQ(dog->GetWideClassName(), u"TestDog");
    EXPECT_EQ(dog->GetKind(), KivClassKind::Creatable);
    EXPECT_EQ(dog->GetScriptFactory(), &ScriptFactory);
    EXPECT_EQ(dog->GetReferenceFactory(), &ReferenceFactory);
    EXPECT_EQ(dog->GetBaseClass(), TestAnimal::GetRuntimeClass());
    EXPECT_TRUE(dog->IsDeclaredDetailed());
    EXPECT_FALSE(dog->HasMembersDetailed());
    EXPECT_EQ(dog->GetData(), nullptr);

    const KivRuntimeClass* animal = TestAnimal::GetRuntimeClass();
    EXPECT_EQ(animal->GetDescription(), "Animal");
    EXPECT_TRUE(animal->HasMembersDetailed());
    EXPECT_TRUE(TestPuppy::GetRuntimeClass()->IsExcludedFromClassLists());
    EXPECT_FALSE(dog->IsExcludedFromClassLists());
}

TEST(KivRuntimeClass, RootHasDepthZeroAndItselfAtTheBottom) {
    const KivRuntimeClass* root = KivObjectGeneral::GetRuntimeClass();
    EXPECT_EQ(root->GetClassName(), "KivObjectGeneral");
    EXPECT_EQ(root->GetKind(), KivClassKind::Unlisted);
    EXPECT_EQ(root->GetDepth(), 0);
    EXPECT_EQ(root->GetAncestor(0), root);
    EXPECT_EQ(root->GetBaseClass(), nullptr);
    // Levels below the class's own depth answer null up to the end of the table, so a caller may
    // ask for any level under MaxAncestors without knowing the depth.
    for (int level = 1; level < KivRuntimeClass::MaxAncestors; ++level)
        EXPECT_EQ(root->GetAncestor(level), nullptr) << level;
    EXPECT_EQ(root->GetAncestors(), std::vector<const KivRuntimeClass*>{root});
}

TEST(KivRuntimeClass, AncestorTableRunsFromTheRootToTheClass) {
    const KivRuntimeClass* puppy = TestPuppy::GetRuntimeClass();
    const std::vector<const KivRuntimeClass*> expected{KivObjectGeneral::GetRuntimeClass(),
                                                       TestAnimal::GetRuntimeClass(),
                                                       TestDog::GetRuntimeClass(), puppy};
    // The root has depth 0, so Animal has 1, Dog 2 and Puppy 3. The depth is also the index of the
    // class's own entry, and level 4 is the first empty one.
    EXPECT_EQ(puppy->GetDepth(), 3);
    EXPECT_EQ(puppy->GetAncestors(), expected);
    EXPECT_EQ(puppy->GetAncestor(4), nullptr);
    // A parent's table is the start of its child's.
    const KivRuntimeClass* dog = TestDog::GetRuntimeClass();
    // Dog has depth 2, and its levels 0 to 2 (root, Animal, Dog) must be the same pointers as the
    // first three of Puppy.
    EXPECT_EQ(dog->GetDepth(), puppy->GetDepth() - 1);
    for (int level = 0; level <= dog->GetDepth(); ++level)
        EXPECT_EQ(dog->GetAncestor(level), puppy->GetAncestor(level));
}

TEST(KivRuntimeClass, IsDerivedFromFollowsTheAncestorChain) {
    struct Case {
        const KivRuntimeClass* descriptor;
        const KivRuntimeClass* other;
        bool expected;
    };
    const KivRuntimeClass* root = KivObjectGeneral::GetRuntimeClass();
    const KivRuntimeClass* animal = TestAnimal::GetRuntimeClass();
    const KivRuntimeClass* dog = TestDog::GetRuntimeClass();
    const KivRuntimeClass* puppy = TestPuppy::GetRuntimeClass();
    const KivRuntimeClass* cat = TestCat::GetRuntimeClass();
    // A class counts as derived from itself, and the relation runs upwards only. Dog and Cat both
    // have depth 2 under the same parent, so equal depth alone must not make them related. A null
    // class is allowed and answers false.
    const Case cases[] = {
        {dog, dog, true},    {puppy, dog, true},    {puppy, animal, true}, {puppy, root, true},
        {dog, puppy, false}, {animal, dog, false},  {cat, dog, false},     {dog, cat, false},
        {puppy, cat, false}, {root, animal, false}, {cat, root, true},     {dog, nullptr, false},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.descriptor->IsDerivedFrom(c.other), c.expected)
            << c.descriptor->GetClassName() << " from " << (c.other ? c.other->GetClassName() : "null");
}

TEST(KivRuntimeClass, IsDerivedFromNameComparesExactNames) {
    struct Case {
        const char* name;
        bool expected;
    };
    const KivRuntimeClass* puppy = TestPuppy::GetRuntimeClass();
    // "testpuppy" differs in case alone and "TestDo" is just the start of "TestDog"; both must
    // fail, as must the empty name.
    const Case cases[] = {
        {"TestPuppy", true},  {"TestDog", true},  {"TestAnimal", true}, {"KivObjectGeneral", true},
        {"testpuppy", false}, {"TestCat", false}, {"TestDo", false},    {"", false},
    };
    for (const Case& c : cases) {
        // The plain text and the collected string go through two overloads, which have to agree on
        // every name.
        EXPECT_EQ(puppy->IsDerivedFromName(std::string_view(c.name)), c.expected) << c.name;
        EXPECT_EQ(puppy->IsDerivedFromName(ACollectedStr::Collect(c.name)), c.expected) << c.name;
    }
}

namespace {
// Descriptors stay built until the process ends, so the tests of a first build run on classes
// that nothing has built before: each run takes the next of kFreshCopies copies of its classes,
// whatever ran before it in the process (repeated and shuffled runs included).
constexpr std::size_t kFreshCopies = 16;

// The type and the accessor of one copy of a test class.
struct FreshClass {
    // A pointer because std::type_info cannot be copied; the object it points to lives until the
    // program ends.
    const std::type_info* type;
    // Holding the accessor builds nothing. The descriptor is built when the accessor is called, so
    // a test decides when that happens.
    KivRuntimeClassGetter getter;
};

// Expands to Class<0>, Class<1> and so on, one entry for each N. Every N is a type of its own,
// with its own type_info and its own static descriptor.
template <template <int> class Class, int... N>
std::array<FreshClass, sizeof...(N)> MakeFreshCopies(std::integer_sequence<int, N...>) {
    return {FreshClass{&typeid(Class<N>), &Class<N>::GetRuntimeClass}...};
}

// One table for each class template, made at the first call and kept, so that references into it
// stay valid for the whole run.
template <template <int> class Class> const std::array<FreshClass, kFreshCopies>& FreshCopies() {
    static const auto copies =
        MakeFreshCopies<Class>(std::make_integer_sequence<int, static_cast<int>(kFreshCopies)>{});
    return copies;
}

// The index of the first copy of the class that is not built yet; kFreshCopies when every copy
// is used up.
template <template <int> class Class> std::size_t FirstUnbuiltCopy() {
    const auto& copies = FreshCopies<Class>();
    // Looking up by type does not build anything, so the search leaves the copies fresh. After
    // three runs the copies 0 to 2 are found and index 3 is returned.
    for (std::size_t i = 0; i < copies.size(); ++i)
        if (KivRuntimeClass::FindByType(*copies[i].type) == nullptr)
            return i;
    return copies.size();
}

template <int N> class LazyParent : public KivObjectGeneral { KIV_RUNTIME_CLASS(LazyParent) };
template <int N> class LazyChild : public LazyParent<N> { KIV_RUNTIME_CLASS(LazyChild) };
// The usual accessor written out by hand, since this is a template. Each N gets its own static
// descriptor, which exists at a fixed address before it is built; EnsureBuilt runs at every call
// and has to return at once when the work is done.
template <int N> const KivRuntimeClass* LazyParent<N>::GetRuntimeClass() {
    static constexpr KivClassInfo info = registrytest::PlainClassInfo("LazyParent", KivClassKind::Abstract,
                                                                      &KivObjectGeneral::GetRuntimeClass);
    static KivRuntimeClass descriptor;
    return descriptor.EnsureBuilt(typeid(LazyParent<N>), info);
}
// Child N names parent N, so using one pair leaves all other pairs unbuilt.
template <int N> const KivRuntimeClass* LazyChild<N>::GetRuntimeClass() {
    static constexpr KivClassInfo info =
        registrytest::PlainClassInfo("LazyChild", KivClassKind::Abstract, &LazyParent<N>::GetRuntimeClass);
    static KivRuntimeClass descriptor;
    return descriptor.EnsureBuilt(typeid(LazyChild<N>), info);
}
} // namespace

TEST(KivRuntimeClass, FirstUseOfAChildBuildsItsParentsAndFilesBoth) {
    const std::size_t copy = FirstUnbuiltCopy<LazyChild>();
    // Must stop the test here: with every copy used up, the index would lie past the end of the
    // arrays read next.
    ASSERT_LT(copy, kFreshCopies) << "more runs in this process than fresh copies of the test classes";
    const FreshClass& lazyParent = FreshCopies<LazyParent>()[copy];
    const FreshClass& lazyChild = FreshCopies<LazyChild>()[copy];
    ASSERT_EQ(KivRuntimeClass::FindByType(*lazyParent.type), nullptr);
    ASSERT_EQ(KivRuntimeClass::FindByType(*lazyChild.type), nullptr);
    // The root is built before the count is taken. Otherwise, in a process where this test comes
    // first, the root would add a third class to the two expected.
    KivObjectGeneral::GetRuntimeClass();
    const std::size_t before = KivRuntimeClass::GetRegisteredClassCount();

    // Just the child's accessor is called; the parent has to be built on the way, through the
    // accessor in the child's info.
    const KivRuntimeClass* built = lazyChild.getter();

    const KivRuntimeClass* parent = KivRuntimeClass::FindByType(*lazyParent.type);
    ASSERT_NE(parent, nullptr);
    EXPECT_EQ(parent, lazyParent.getter());
    EXPECT_EQ(KivRuntimeClass::FindByType(*lazyChild.type), built);
    EXPECT_EQ(parent->GetDepth(), 1);
    EXPECT_EQ(built->GetDepth(), 2);
    // One for the parent and one for the child.
    EXPECT_EQ(KivRuntimeClass::GetRegisteredClassCount(), before + 2);
    // Later calls build nothing more.
    lazyChild.getter();
    EXPECT_EQ(KivRuntimeClass::GetRegisteredClassCount(), before + 2);
}

namespace {
// A class whose parent accessor asks for the class's own descriptor while it is being built.
class ReentrantClass : public KivObjectGeneral {
    KIV_RUNTIME_CLASS(ReentrantClass)
};
const KivRuntimeClass* g_seenDuringBuild = nullptr;
// Starts at a value that no depth in this test has, so the -1 expected later can only come from
// the call made during the build.
int g_depthSeenDuringBuild = 99;
// Runs in the middle of building ReentrantClass and asks for that same class. The inner call must
// return without coming here again, or the two would call each other without end. The null check
// keeps what the first build saw.
const KivRuntimeClass* ReentrantParentGetter() {
    if (g_seenDuringBuild == nullptr) {
        g_seenDuringBuild = ReentrantClass::GetRuntimeClass();
        g_depthSeenDuringBuild = g_seenDuringBuild->GetDepth();
    }
    return KivObjectGeneral::GetRuntimeClass();
}
constexpr KivClassInfo kReentrantInfo =
    registrytest::PlainClassInfo("ReentrantClass", KivClassKind::Hidden, &ReentrantParentGetter);
} // namespace
KIV_DEFINE_RUNTIME_CLASS(ReentrantClass, kReentrantInfo)

TEST(KivRuntimeClass, AccessorCalledDuringItsOwnBuildReturnsTheUnfinishedDescriptor) {
    // When the test is repeated in one process the class is already built, but both globals still
    // hold what the first build recorded, so the checks hold again.
    const KivRuntimeClass* descriptor = ReentrantClass::GetRuntimeClass();
    EXPECT_EQ(g_seenDuringBuild, descriptor);
    // A depth of -1 marks a descriptor that is not finished. The pointer is already the final one,
    // so it may be kept, but its ancestors cannot be relied on until the build ends.
    EXPECT_EQ(g_depthSeenDuringBuild, -1);
    EXPECT_EQ(descriptor->GetDepth(), 1);
}

namespace {
// A class whose build fails while g_flakyFailuresLeft counts down: its parent accessor throws.
template <int N> class FlakyClass : public KivObjectGeneral { KIV_RUNTIME_CLASS(FlakyClass) };
// Builds that are still to fail. The test sets it to 1, so the first build throws and the second
// goes through.
int g_flakyFailuresLeft = 0;
const KivRuntimeClass* FlakyParentGetter() {
    if (g_flakyFailuresLeft > 0) {
        // Counted down before the throw, as nothing after the throw would run.
        --g_flakyFailuresLeft;
        throw std::bad_alloc();
    }
    return KivObjectGeneral::GetRuntimeClass();
}
constexpr KivMemberDocKind kMemberKind = KivMemberDocKind::Member;
// A single text, enough to show that documentation is filed by the build that succeeds and not
// left over from the one that failed.
constexpr MemberDocEntry kFlakyDocs[] = {MakeMemberDocEntry("Value", "The value.", kMemberKind)};
constexpr MemberDocTable kFlakyDocTable{1, kFlakyDocs};
constexpr KivClassInfo kFlakyInfo{
    "FlakyClass", KivClassKind::Hidden, nullptr, nullptr, nullptr, &FlakyParentGetter, "Flaky", false, false,
    false,        &kFlakyDocTable};
// All copies share one info and so one name; the type passed to EnsureBuilt is what tells them
// apart.
template <int N> const KivRuntimeClass* FlakyClass<N>::GetRuntimeClass() {
    static KivRuntimeClass descriptor;
    return descriptor.EnsureBuilt(typeid(FlakyClass<N>), kFlakyInfo);
}
} // namespace

TEST(KivRuntimeClass, FailedBuildWithdrawsEverythingAndTheNextCallBuildsAnew) {
    registrytest::LogCapture log;
    const std::size_t copy = FirstUnbuiltCopy<FlakyClass>();
    ASSERT_LT(copy, kFreshCopies) << "more runs in this process than fresh copies of the test class";
    const FreshClass* flaky = &FreshCopies<FlakyClass>()[copy];
    g_flakyFailuresLeft = 1;
    // As above, the root must be built before counting, or it could be counted as part of the
    // flaky class's build.
    KivObjectGeneral::GetRuntimeClass();
    const std::size_t before = KivRuntimeClass::GetRegisteredClassCount();
    // The exception from the parent's accessor has to reach the caller as it is. Afterwards the
    // type is unknown and the count unchanged, as if the call had not happened.
    EXPECT_THROW(flaky->getter(), std::bad_alloc);
    EXPECT_EQ(KivRuntimeClass::FindByType(*flaky->type), nullptr);
    EXPECT_EQ(KivRuntimeClass::GetRegisteredClassCount(), before);

    // The same static descriptor is used for the second attempt, so the failed one must leave it
    // in a state that can be built.
    const KivRuntimeClass* descriptor = flaky->getter();
    EXPECT_EQ(descriptor->GetClassName(), "FlakyClass");
    EXPECT_EQ(descriptor->GetDescription(), "Flaky");
    EXPECT_EQ(descriptor->GetDepth(), 1);
    EXPECT_EQ(KivRuntimeClass::FindByType(*flaky->type), descriptor);
    EXPECT_EQ(KivRuntimeClass::GetRegisteredClassCount(), before + 1);
    EXPECT_EQ(descriptor->FindMemberDocumentation("Value", kMemberKind), "The value.");
    // Filing texts twice for one class logs this message. None here means that the failed build
    // left no texts filed for the class.
    EXPECT_EQ(log.Count("Member documentation already registerd"), 0);
}

TEST(KivRuntimeClass, SecondDescriptorForOneTypeIsRefused) {
    // Built first, so that the type already has its descriptor when the second one arrives.
    const KivRuntimeClass* dog = TestDog::GetRuntimeClass();
    // A local object: if it were accepted, lookups by type would go on returning its address after
    // this test has ended.
    KivRuntimeClass impostor;
    const KivClassInfo info = registrytest::PlainClassInfo("TestDogAgain", KivClassKind::Creatable,
                                                           &KivObjectGeneral::GetRuntimeClass);
    try {
        impostor.EnsureBuilt(typeid(TestDog), info);
        FAIL() << "a second descriptor for one type was accepted";
    } catch (const std::logic_error& error) {
        EXPECT_NE(std::string(error.what()).find("TestDogAgain"), std::string::npos) << error.what();
        EXPECT_NE(std::string(error.what()).find("TestDog"), std::string::npos) << error.what();
    }
    EXPECT_EQ(KivRuntimeClass::FindByType(typeid(TestDog)), dog);
    // A refused descriptor looks like one never built, with depth -1 and no name, and the lookup
    // still gives the first one.
    EXPECT_EQ(impostor.GetDepth(), -1);
    EXPECT_TRUE(impostor.GetClassName().empty());
}

namespace {
// A chain of classes Deep<0> <- Deep<1> <- ...; Deep<N> lies N + 1 levels below the root.
template <int N> class Deep : public KivObjectGeneral { KIV_RUNTIME_CLASS(Deep) };
// In C++ every Deep<N> derives straight from KivObjectGeneral. The chain exists through the parent
// accessors in the infos alone, and those are what the ancestor table is built from.
template <int N> const KivRuntimeClass* Deep<N>::GetRuntimeClass() {
    // Static like the info and the descriptor below, so the text lasts as long as they do.
    static const std::string name = "Deep" + std::to_string(N);
    // Both branches of a conditional are compiled, so the inner one turns N - 1 into 0 for
    // Deep<0>; otherwise Deep<-1> and its parents would be instantiated without end.
    static const KivClassInfo info = registrytest::PlainClassInfo(
        name, KivClassKind::Hidden,
        N == 0 ? &KivObjectGeneral::GetRuntimeClass : &Deep<(N > 0 ? N - 1 : 0)>::GetRuntimeClass);
    static KivRuntimeClass descriptor;
    return descriptor.EnsureBuilt(typeid(Deep<N>), info);
}

// Two classes that name each other as parent.
class CycleA : public KivObjectGeneral {
    KIV_RUNTIME_CLASS(CycleA)
};
class CycleB : public KivObjectGeneral {
    KIV_RUNTIME_CLASS(CycleB)
};
// Only the address of the other accessor is needed here, so the two infos can name each other
// before either accessor has a body.
constexpr KivClassInfo kCycleAInfo =
    registrytest::PlainClassInfo("CycleA", KivClassKind::Hidden, &CycleB::GetRuntimeClass);
constexpr KivClassInfo kCycleBInfo =
    registrytest::PlainClassInfo("CycleB", KivClassKind::Hidden, &CycleA::GetRuntimeClass);
} // namespace
KIV_DEFINE_RUNTIME_CLASS(CycleA, kCycleAInfo)
KIV_DEFINE_RUNTIME_CLASS(CycleB, kCycleBInfo)

TEST(KivRuntimeClass, AncestorTableHoldsSixtyThreeLevelsAndRefusesMore) {
    // This one call builds the chain from Deep<0> to Deep<62>. Deep<0> has depth 1, so Deep<62>
    // has depth 63 and fills the last of the levels 0 to 63.
    const KivRuntimeClass* deepest = Deep<62>::GetRuntimeClass();
    EXPECT_EQ(deepest->GetDepth(), 63);
    EXPECT_EQ(deepest->GetAncestor(63), deepest);
    EXPECT_EQ(deepest->GetAncestor(0), KivObjectGeneral::GetRuntimeClass());
    EXPECT_TRUE(deepest->IsDerivedFrom(Deep<0>::GetRuntimeClass()));

    // Deep<63> would need depth 64. The refusal concerns this class alone and must not undo the 63
    // below it.
    EXPECT_THROW(Deep<63>::GetRuntimeClass(), std::length_error);
    EXPECT_EQ(KivRuntimeClass::FindByType(typeid(Deep<63>)), nullptr);
    // Its parents were fine and stay built.
    EXPECT_EQ(KivRuntimeClass::FindByType(typeid(Deep<62>)), deepest);
}

TEST(KivRuntimeClass, ParentsThatFormACycleAreRefused) {
    // A's build calls B's accessor, which calls A's again. The cycle ends in the same exception
    // type as a chain that is too deep, and neither class may stay registered, although B's build
    // was started from within A's.
    EXPECT_THROW(CycleA::GetRuntimeClass(), std::length_error);
    EXPECT_EQ(KivRuntimeClass::FindByType(typeid(CycleA)), nullptr);
    EXPECT_EQ(KivRuntimeClass::FindByType(typeid(CycleB)), nullptr);
}

TEST(KivRuntimeClass, CreateOperationsChooseTheirFactory) {
    struct Case {
        const KivRuntimeClass* descriptor;
        // Script factory calls expected from CreateObject. It does not fall back on the internal
        // factory, whatever the class.
        int scriptByCreateObject;
        int scriptByCreateInstance;
        // Internal factory calls expected from CreateInstance, which does reach classes that
        // scripts cannot create, provided they have such a factory.
        int internalByCreateInstance;
        int referenceByCreateReference;
    };
    const Case cases[] = {
        {TestDog::GetRuntimeClass(), 1, 1, 0, 1},    // creatable: script factory for both
        {TestAnimal::GetRuntimeClass(), 0, 0, 1, 1}, // abstract: internal factory only
        {TestPuppy::GetRuntimeClass(), 0, 0, 1, 0},  // hidden with an internal factory
        {TestCat::GetRuntimeClass(), 0, 0, 0, 0},    // hidden without factories
        {KivObjectGeneral::GetRuntimeClass(), 0, 0, 0, 0},
    };
    const ACollectedStr& name = ACollectedStr::Collect("Rex");
    const MemberSpec spec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal);
    for (const Case& c : cases) {
        const std::string className = c.descriptor->GetClassName();
        // Reset before each of the three operations, so that the counts belong to one call and the
        // target seen is not one from an earlier case.
        g_calls = {};
        EXPECT_EQ(c.descriptor->CreateObject(nullptr, name, spec), nullptr);
        EXPECT_EQ(g_calls.script, c.scriptByCreateObject) << className;
        // Animal and Puppy do have an internal factory, so a zero here shows that CreateObject
        // left it alone.
        EXPECT_EQ(g_calls.internal, 0) << className;

        g_calls = {};
        c.descriptor->CreateInstance(nullptr, name, spec);
        EXPECT_EQ(g_calls.script, c.scriptByCreateInstance) << className;
        EXPECT_EQ(g_calls.internal, c.internalByCreateInstance) << className;

        g_calls = {};
        EXPECT_EQ(c.descriptor->CreateReference(nullptr, name, spec), nullptr);
        EXPECT_EQ(g_calls.reference, c.referenceByCreateReference) << className;
        // Without a reference factory no target is recorded. Where there is one, it serves several
        // classes and learns which one is meant from this argument, so the descriptor has to pass
        // itself.
        if (c.referenceByCreateReference != 0) {
            EXPECT_EQ(g_calls.referenceTarget, c.descriptor) << className;
        }
    }
}

TEST(KivRuntimeClass, WideClassNameSkipsInvalidUtf8) {
    class OddName : public KivObjectGeneral {};
    // The byte ff cannot occur in UTF-8, and the last c3 lacks the byte that must follow it. Both
    // are left out of the wide name, while the complete sequences between them become one
    // character each.
    static const KivClassInfo info = registrytest::PlainClassInfo(
        "Kiv\xff\xc3\xa9t\xe2\x82\xac\xc3", KivClassKind::Hidden, &KivObjectGeneral::GetRuntimeClass);
    // Static because it is registered under its type and lookups may return it for the rest of the
    // process.
    static KivRuntimeClass descriptor;
    descriptor.EnsureBuilt(typeid(OddName), info);
    EXPECT_EQ(descriptor.GetWideClassName(), u"Kiv\u00e9t\u20ac");
    // The narrow name keeps every byte, the invalid ones included.
    EXPECT_EQ(descriptor.GetClassName(), "Kiv\xff\xc3\xa9t\xe2\x82\xac\xc3");
}

TEST(KivMemberDocumentation, LookupSearchesFromTheClassUpwards) {
    struct Case {
        const KivRuntimeClass* descriptor;
        const char* name;
        KivMemberDocKind kind;
        const char* expected;
    };
    const KivRuntimeClass* animal = TestAnimal::GetRuntimeClass();
    const KivRuntimeClass* dog = TestDog::GetRuntimeClass();
    const KivRuntimeClass* puppy = TestPuppy::GetRuntimeClass();
    const KivMemberDocKind member = KivMemberDocKind::Member;
    // The search goes from the class to the root and never sideways, so Cat does not see Dog's
    // Bark. Name and kind must both match. Tail has an entry with an empty text, which gives the
    // same answer as no entry.
    const Case cases[] = {
        {animal, "Legs", member, "Number of legs."},
        {puppy, "Legs", member, "Number of legs."}, // inherited through a class without a table
        {dog, "Sound", member, "Woof."},            // the class's own text outranks its parent's
        {animal, "Sound", member, "What the animal says."},
        {puppy, "Sound", member, "Woof."},
        {dog, "Bark", member, "First text."}, // of two entries with one name, the first counts
        {dog, "bark", member, ""},            // names are case-sensitive
        {dog, "Legs", KivMemberDocKind::EnumerationState, ""}, // a member is not an enumeration state
        {dog, "Loud", KivMemberDocKind::EnumerationState, "Loud state."},
        {dog, "Loud", member, ""},
        {puppy, "Header.FramesNo", member, "Frames in the header."},
        {dog, "Tail", member, ""},
        {dog, "Run", KivMemberDocKind::ClassOperation, "Runs the animal."},
        {TestCat::GetRuntimeClass(), "Bark", member, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.descriptor->FindMemberDocumentation(c.name, c.kind), c.expected)
            << c.descriptor->GetClassName() << " " << c.name;
}

TEST(KivMemberDocumentation, SecondFilingForOneClassIsRefusedWithAnError) {
    registrytest::LogCapture log;
    const KivRuntimeClass* dog = TestDog::GetRuntimeClass();
    constexpr MemberDocEntry other[] = {MakeMemberDocEntry("Sound", "Meow.", KivMemberDocKind::Member)};
    // Dog's own table was filed when its descriptor was built, so this one must change nothing:
    // Sound stays "Woof." and the attempt leaves one line in the log.
    KivRuntimeClass::RegisterMemberDocumentation(dog, MemberDocTable{1, other});
    EXPECT_EQ(dog->FindMemberDocumentation("Sound", KivMemberDocKind::Member), "Woof.");
    // The text is compared letter by letter, so it has to match the logged message exactly,
    // "registerd" included.
    EXPECT_EQ(log.Count("SYSTEM ERROR  Member documentation already registerd for TestDog"), 1);
}

namespace {
// Has no accessor of its own, so no descriptor is registered for its type, although its C++ base
// has one.
class Unregistered : public KivObjectGeneral {};
} // namespace

// Lookups by type, many types in a seeded order (more than a thread keeps at hand), registered
// ones and others: each answers what the type's accessor gives, or null, every time.
TEST(KivRuntimeClass, LookupsByTypeAnswerTheRegisteredDescriptorEveryTime) {
    struct Case {
        const std::type_info* type;
        const KivRuntimeClass* expected;
    };
    // Filling this table calls the accessors, so all five registered classes are built before the
    // first lookup. The other six types must answer null, also when they are asked again and
    // again.
    const Case cases[] = {
        {&typeid(TestAnimal), TestAnimal::GetRuntimeClass()},
        {&typeid(TestDog), TestDog::GetRuntimeClass()},
        {&typeid(TestPuppy), TestPuppy::GetRuntimeClass()},
        {&typeid(TestCat), TestCat::GetRuntimeClass()},
        {&typeid(KivObjectGeneral), KivObjectGeneral::GetRuntimeClass()},
        {&typeid(Unregistered), nullptr},
        {&typeid(int), nullptr},
        {&typeid(double), nullptr},
        {&typeid(std::string), nullptr},
        {&typeid(FactoryCalls), nullptr},
        {&typeid(MemberSpec), nullptr},
    };
    // A fixed seed gives the same order in every run, so the round number in a failure can be
    // reproduced. With 11 types, 2000 rounds ask for each about 180 times.
    std::mt19937 random(17);
    for (int round = 0; round < 2000; ++round) {
        const Case& c = cases[random() % std::size(cases)];
        ASSERT_EQ(KivRuntimeClass::FindByType(*c.type), c.expected)
            << "round " << round << " " << c.type->name();
    }
}

TEST(KivObjectGeneral, DynamicClassIsTheStampOrTheRegisteredType) {
    registrytest::LogCapture log;
    TestPuppy inPlace; // built without a factory: no stamp
    EXPECT_EQ(inPlace.GetStampedRuntimeClass(), nullptr);
    // Without a stamp the answer comes from the object's C++ type. The second call must agree with
    // the first, and neither may leave a stamp behind.
    EXPECT_EQ(inPlace.GetDynamicRuntimeClass(), TestPuppy::GetRuntimeClass());
    EXPECT_EQ(inPlace.GetDynamicRuntimeClass(), TestPuppy::GetRuntimeClass());
    EXPECT_EQ(inPlace.GetStampedRuntimeClass(), nullptr);
    EXPECT_TRUE(inPlace.IsDerivedFromName(ACollectedStr::Collect("TestDog")));
    EXPECT_TRUE(inPlace.IsDerivedFrom(TestAnimal::GetRuntimeClass()));
    EXPECT_FALSE(inPlace.IsDerivedFrom(TestCat::GetRuntimeClass()));

    TestPuppy stamped;
    // A stamp outranks the C++ type: this object is a TestPuppy in C++ but answers as a TestDog.
    stamped.SetRuntimeClass(TestDog::GetRuntimeClass());
    EXPECT_EQ(stamped.GetDynamicRuntimeClass(), TestDog::GetRuntimeClass());
    EXPECT_EQ(log.Count("Failed dynamic runtime class lookup"), 0);
}

TEST(KivObjectGeneral, UnregisteredTypeLogsEachFailedLookup) {
    registrytest::LogCapture log;
    Unregistered object;
    EXPECT_EQ(object.GetDynamicRuntimeClass(), nullptr);
    EXPECT_EQ(object.GetDynamicRuntimeClass(), nullptr);
    // The name of its own C++ base does not help: without a descriptor there is no ancestor table
    // to search, so the answer is false.
    EXPECT_FALSE(object.IsDerivedFromName(std::string_view("KivObjectGeneral")));
    // Two direct lookups and the one made by IsDerivedFromName. A failed lookup is logged each
    // time, not just the first time for a type.
    EXPECT_EQ(log.Count("SYSTEM ERROR  Failed dynamic runtime class lookup for: "), 3);
    EXPECT_EQ(log.Count("Unregistered"), 3);
}

// An object keeps its stamped class, whichever classes were stamped before and in what order;
// a new stamp replaces it, and taking the stamp away leaves the class of its C++ type.
TEST(KivObjectGeneral, EachObjectKeepsItsOwnStamp) {
    // Four different stamps for four objects of one C++ type, so nothing but the stamp can tell
    // the answers apart.
    const KivRuntimeClass* const classes[] = {TestDog::GetRuntimeClass(), TestCat::GetRuntimeClass(),
                                              TestAnimal::GetRuntimeClass(), TestPuppy::GetRuntimeClass()};
    std::vector<std::unique_ptr<TestPuppy>> objects;
    for (const KivRuntimeClass* runtimeClass : classes) {
        // Held by pointer, so the objects stay where they are when the vector grows.
        objects.push_back(std::make_unique<TestPuppy>());
        objects.back()->SetRuntimeClass(runtimeClass);
    }
    for (std::size_t i = 0; i < objects.size(); ++i) {
        EXPECT_EQ(objects[i]->GetStampedRuntimeClass(), classes[i]) << i;
        EXPECT_EQ(objects[i]->GetDynamicRuntimeClass(), classes[i]) << i;
    }
    // Object 0 changes from Dog to Cat, the class that object 1 already has; both must now answer
    // Cat.
    objects[0]->SetRuntimeClass(classes[1]);
    EXPECT_EQ(objects[0]->GetStampedRuntimeClass(), classes[1]);
    EXPECT_EQ(objects[1]->GetStampedRuntimeClass(), classes[1]);
    // Object 2 was stamped as Animal. With the stamp gone it answers as TestPuppy, its C++ type,
    // and object 3 keeps its own stamp.
    objects[2]->SetRuntimeClass(nullptr);
    EXPECT_EQ(objects[2]->GetStampedRuntimeClass(), nullptr);
    EXPECT_EQ(objects[2]->GetDynamicRuntimeClass(), TestPuppy::GetRuntimeClass());
    EXPECT_EQ(objects[3]->GetStampedRuntimeClass(), classes[3]);
}
