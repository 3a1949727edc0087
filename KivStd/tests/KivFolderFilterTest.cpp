// The members of one class in a folder: the lazily filtered range, which looks at the members
// themselves, and the collected list and its count, which look through linked references.

#include "Kivlang/KivFolderFilter.h"

#include "KivStd/KivStdModule.h"
#include "KivStd/charts/KivChartSerie.h"
#include "KivStd/outputs/KivOutputFloat.h"
#include "KivStd/outputs/KivOutputFolder.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivRefObject.h"
#include "Kivlang/KivanoStartup.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

namespace {

const MemberSpec kSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal);

// A reference that the test links to any object, as the load links a model's references.
class TestReference : public KivRefObject {
public:
    // The test creates references directly, so it has to set the runtime class itself. It uses
    // that of KivRefObject, which makes the object look like an ordinary reference to code that
    // asks for its class.
    TestReference(KivFolder* owner, const char* name)
        : KivRefObject(owner, ACollectedStr::Collect(name), kSpec) {
        SetRuntimeClass(KivRefObject::GetRuntimeClass());
    }
    // Accepts null too, which gives a reference linked to nothing, as distinct from one that was
    // never linked.
    void Link(KivObject* target) { LinkTo(target); }
};

// T needs a constructor taking owner, name and spec, and a static GetRuntimeClass. Setting the
// class is a separate step after construction. The tests do not delete the result, since it
// belongs to the tree under its owner.
template <typename T> T* NewMember(KivFolder* owner, const char* name) {
    auto* object = new T(owner, ACollectedStr::Collect(name), kSpec);
    object->SetRuntimeClass(T::GetRuntimeClass());
    return object;
}

// Works for the lazy range and for the collected list, and keeps their order. For an entry found
// through a reference it gives the name of the target, which is how the tests tell the two lookups
// apart.
template <typename Objects> std::vector<std::string> Names(const Objects& objects) {
    std::vector<std::string> names;
    for (KivObject* object : objects)
        names.push_back(object->GetName().GetString());
    return names;
}

class KivFolderFilterTest : public testing::Test {
protected:
    void SetUp() override {
        const KivanoModule modules[] = {KivlangModule(), KivStdModule()};
        // Both modules are started before any object is made, because NewMember asks the classes
        // of both for their runtime class.
        KivanoStartup(modules);
        root = std::make_unique<KivFolder>(nullptr, ACollectedStr::Collect("Main"), kSpec);
        // The targets stand outside the folders under test, so FarSerie or FarOutput can enter a
        // result only through a reference.
        elsewhere = NewMember<KivFolder>(root.get(), "Elsewhere");
        serieTarget = NewMember<KivChartSerie>(elsewhere, "FarSerie");
        outputTarget = NewMember<KivOutputFloat>(elsewhere, "FarOutput");
    }
    void TearDown() override {
        // The tree goes before the shutdown, so no member outlives the runtime it was made under.
        root.reset();
        KivanoShutdown();
    }

    // Adds a member of the kind named by `kind` to the folder.
    void Add(KivFolder* folder, const std::string& kind) {
        // The kind doubles as the member's name, so the expected lists can be read against the
        // member lists. Serie2 exists to give a second series its own name.
        const char* name = kind.c_str();
        if (kind == "Serie")
            NewMember<KivChartSerie>(folder, name);
        else if (kind == "Serie2")
            NewMember<KivChartSerie>(folder, name);
        else if (kind == "Folder")
            NewMember<KivFolder>(folder, name);
        else if (kind == "Output")
            NewMember<KivOutputFloat>(folder, name);
        else if (kind == "PostProc") // derived from KivOutputFloat
            NewMember<KivOutputFloatPostProc>(folder, name);
        else if (kind == "Link") // the base class of KivOutputFloat
            NewMember<KivOutputFloatLink>(folder, name);
        else if (kind == "RefSerie")
            (new TestReference(folder, name))->Link(serieTarget);
        else if (kind == "RefOutput")
            (new TestReference(folder, name))->Link(outputTarget);
        else if (kind == "RefNull")
            (new TestReference(folder, name))->Link(nullptr);
        else if (kind == "RefUnlinked")
            new TestReference(folder, name);
        else
            FAIL() << "no member kind " << kind;
    }

    std::unique_ptr<KivFolder> root;
    // These three point into the tree that root owns and are invalid once TearDown has reset it.
    KivFolder* elsewhere = nullptr;
    KivChartSerie* serieTarget = nullptr;
    KivOutputFloat* outputTarget = nullptr;
};

using Names_ = std::vector<std::string>;

TEST_F(KivFolderFilterTest, MembersOfAClassInMemberOrderAndHowReferencesCount) {
    struct Case {
        const char* what;
        std::vector<std::string> members;
        Names_ filteredSeries; // FilterMembers<KivChartSerie>
        Names_ series;         // GetMembersOfClass<KivChartSerie>
        Names_ outputs;        // GetMembersOfClass<KivOutputFloat>
    };
    // In the fourth case the members RefSerie and Serie give just Serie when filtered, but
    // FarSerie and Serie when collected: the target takes the place of its reference. In the last
    // case the unlinked and null references drop out, which leaves FarOutput and Output and a
    // count of 2.
    const Case cases[] = {
        {"no members", {}, {}, {}, {}},
        {"two series around a folder",
         {"Serie", "Folder", "Serie2"},
         {"Serie", "Serie2"},
         {"Serie", "Serie2"},
         {}},
        {"derived yes, base no", {"Link", "PostProc", "Output"}, {}, {}, {"PostProc", "Output"}},
        {"a reference to a series", {"RefSerie", "Serie"}, {"Serie"}, {"FarSerie", "Serie"}, {}},
        {"references to outputs, unlinked and to nothing",
         {"RefUnlinked", "RefOutput", "RefNull", "Output"},
         {},
         {},
         {"FarOutput", "Output"}},
    };
    // The case folders stay in root together, so the index gives them separate names, Case0 to
    // Case4.
    int index = 0;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto* folder = NewMember<KivFolder>(root.get(), ("Case" + std::to_string(index++)).c_str());
        // Add reports an unknown kind with a fatal failure that only leaves Add; this check stops
        // the test as well.
        for (const std::string& kind : c.members)
            ASSERT_NO_FATAL_FAILURE(Add(folder, kind));
        EXPECT_EQ(Names(KivFolder::FilterMembers<KivChartSerie>(folder)), c.filteredSeries);
        EXPECT_EQ(Names(KivFolder::GetMembersOfClass<KivChartSerie>(folder)), c.series);
        EXPECT_EQ(Names(KivFolder::GetMembersOfClass<KivOutputFloat>(folder)), c.outputs);
        // The count follows the same rules as the collected list, references included.
        EXPECT_EQ(KivFolder::CountMembersOfClass<KivOutputFloat>(folder), c.outputs.size());
    }

    // An object that is no folder has no members of any class.
    KivObject* value = NewMember<KivFloatVar>(root.get(), "Value");
    // A value and a null pointer are both accepted and give an empty result, so callers need not
    // test for a folder first.
    EXPECT_EQ(Names(KivFolder::FilterMembers<KivChartSerie>(value)), Names_{});
    EXPECT_EQ(KivFolder::GetMembersOfClass<KivOutputFloat>(value).size(), 0u);
    EXPECT_EQ(KivFolder::CountMembersOfClass<KivOutputFloat>(value), 0u);
    EXPECT_EQ(KivFolder::CountMembersOfClass<KivOutputFloat>(nullptr), 0u);
}

TEST_F(KivFolderFilterTest, TheRangeTestsAMemberOnlyWhenTheIterationReachesIt) {
    auto* folder = NewMember<KivFolder>(root.get(), "Lazy");
    // Folder stands first, so begin() must already have passed it when Serie is read. Output
    // stands between the two series, so one increment has to skip it.
    for (const char* kind : {"Folder", "Serie", "Output", "Serie2"})
        Add(folder, kind);
    const KivMemberRange range = KivFolder::FilterMembers<KivChartSerie>(folder);
    auto at = range.begin();
    // The iterator is compared with the end before it is read, since reading at the end is not
    // allowed.
    ASSERT_NE(at, range.end());
    EXPECT_EQ(std::string((*at)->GetName().GetView()), "Serie");
    ++at;
    ASSERT_NE(at, range.end());
    EXPECT_EQ(std::string((*at)->GetName().GetView()), "Serie2");
    EXPECT_EQ(++at, range.end());
}

// The two values stand in root, not in the abscissa folder. The count rises from 0 to 2 because
// AddAbscissa adds an output for each, found under the name of its value.
TEST_F(KivFolderFilterTest, AnAbscissaFolderCountsItsAbscissaOutputs) {
    auto* abscissa = NewMember<KivAbscissaFolder>(root.get(), "Abscissa");
    auto* time = NewMember<KivFloatVar>(root.get(), "t");
    auto* angle = NewMember<KivFloatVar>(root.get(), "q");
    EXPECT_EQ(KivFolder::CountMembersOfClass<KivOutputFloat>(abscissa), 0u);
    abscissa->AddAbscissa(time, nullptr);
    abscissa->AddAbscissa(angle, nullptr);
    EXPECT_EQ(KivFolder::CountMembersOfClass<KivOutputFloat>(abscissa), 2u);
    // The order is that of the AddAbscissa calls. The extra parentheses keep the macro from
    // splitting its argument at the comma inside the braces.
    EXPECT_EQ(Names(KivFolder::GetMembersOfClass<KivOutputFloat>(abscissa)), (Names_{"t", "q"}));
}

} // namespace
