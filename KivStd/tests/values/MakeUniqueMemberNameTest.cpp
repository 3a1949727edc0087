// Adding a uniquely named reference to an object into a folder: the names tried, the objects the
// folder holds already, and duplicates when they are allowed.

#include "KivStd/values/MakeUniqueMemberName.h"

#include "KivStd/tests/StdAppTestSupport.h"
#include "Kivlang/KivRefObject.h"

namespace stdapptest {
namespace {

class MakeUniqueMemberNameTest : public StdAppTest {
protected:
    std::vector<std::string> MemberNames(const char* path) {
        std::vector<std::string> names;
        for (const KivObject* member : Get<KivFolder>(path).GetMembers())
            names.emplace_back(member->GetName().GetView());
        return names;
    }
};

TEST_F(MakeUniqueMemberNameTest, EdgeCases) {
    ASSERT_FALSE(LoadText("names.kiv", R"(Main = {
  KivFolder X = {};
  KivFolder Y = {};
  KivFolder Taken = { KivFolder X = {}; KivFolder X_0 = {}; };
  KivFolder Reversed = { KivFolder X_0 = {}; KivFolder X = {}; };
  KivFolder Linked = { KivFolder &R = Main.X; };
  KivFolder Empty = {};
};
)"));
    struct Case {
        const char* folder;
        const char* object;
        bool allowDuplicates;
        const char* name; // null: the object's own
        bool added;
        std::vector<std::string> members;
    };
    using N = std::vector<std::string>;
    const Case cases[] = {
        {"Empty", "X", false, nullptr, true, N{"X"}},
        {"Empty", "Y", false, "X", true, N{"X", "X_0"}},
        // base, base_0, base_1 ... whatever the order of the members.
        {"Taken", "Y", false, "X", true, N{"X", "X_0", "X_1"}},
        {"Reversed", "Y", false, "X", true, N{"X_0", "X", "X_1"}},
        // The folder refers to X already: nothing, unless duplicates are allowed.
        {"Linked", "X", false, nullptr, false, N{"R"}},
        {"Linked", "X", true, nullptr, true, N{"R", "X"}},
        {"Linked", "X", true, "R", true, N{"R", "X", "R_0"}},
        // The folder holds X itself.
        {"", "X", false, nullptr, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + " " + c.object + " " + (c.name ? c.name : "-"));
        KivFolder& folder = *c.folder == '\0' ? app->GetMainFolder() : Get<KivFolder>(c.folder);
        KivObject* object = Find(c.object);
        const std::size_t before = folder.GetMemberCount();
        EXPECT_EQ(MakeUniqueMemberName(object, &folder, c.allowDuplicates, c.name), c.added);
        if (!c.added) {
            EXPECT_EQ(folder.GetMemberCount(), before);
            continue;
        }
        EXPECT_EQ(MemberNames(c.folder), c.members);
        KivObject* reference = folder.GetMember(folder.GetMemberCount() - 1);
        EXPECT_TRUE(reference->IsReferenceFlagSet());
        EXPECT_EQ(reference->GetLinkedTarget(), object);
        EXPECT_EQ(reference->GetDynamicRuntimeClass(), KivRefObject::GetRuntimeClass());
        EXPECT_EQ(reference->GetMemberSpec().GetInitDemand(), InitDemand::Denied);
        EXPECT_EQ(reference->GetMemberSpec().GetEvalMoment(), EvalMoment::Const);
    }
    EXPECT_FALSE(MakeUniqueMemberName(nullptr, &Get<KivFolder>("Empty"), true, "Z"));
    EXPECT_FALSE(MakeUniqueMemberName(Find("X"), nullptr, true, "Z"));
}

} // namespace
} // namespace stdapptest
