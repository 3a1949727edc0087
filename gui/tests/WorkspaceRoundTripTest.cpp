// Random data folders of panes written as window-state script, read back into folders of the same
// shape and evaluated: every value and every native list comes back equal.

#include "gui/tests/GuiTestSupport.h"

#include "Kivlang/KivEnum.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivObjectWalk.h"
#include "Kivlang/KivString.h"
#include "gui/shell/WorkspaceState.h"
#include "gui/workspace/KivWorkspaceGlobalRoot.h"
#include "gui/workspace/ZavuvIntVector.h"
#include "gui/workspace/ZavuvStringVector.h"

#include <cstdlib>
#include <random>

namespace {

using guitest::GuiTest;
using guitest::Make;
using guitest::MakeDataFolder;

class WorkspaceRoundTripTest : public GuiTest {};

// The constants of the window-state root that the folders hold.
constexpr const char* kConstants[] = {"Auto",         "Out",           "Normalized",    "Maximized",
                                      "Minimized",    "Disabled",      "LeftMinimized", "RightExpanded",
                                      "KivlangFiles", "KivMacroFiles", "TextFiles",     "AllFiles"};

// Builds the same random tree twice: once filled (the source) and once empty (the target); the
// members of both have the same names, classes and order.
class RandomFolder {
public:
    explicit RandomFolder(unsigned seed) : m_random(seed) {}

    void Build(KivFolder* source, KivFolder* target, int depth) {
        const int members = Pick(1, 6);
        for (int i = 0; i < members; ++i) {
            const std::string name = "m" + std::to_string(m_counter++);
            const int kind = Pick(0, depth < 3 ? 6 : 5);
            switch (kind) {
            case 0: {
                if (Pick(0, 2) == 0) {
                    // A constant of the window-state root, written by its name.
                    auto* value = guitest::MakePlacement(source, name.c_str());
                    guitest::MakePlacement(target, name.c_str());
                    const char* constant = kConstants[Pick(0, std::size(kConstants) - 1)];
                    value->Data()[0] = static_cast<KivEnumState*>(
                        KivWorkspaceGlobalRoot::GetInstance()->FindMember(constant));
                    ++m_constants;
                } else {
                    auto* value = Make<KivIntVar>(source, name.c_str());
                    Make<KivIntVar>(target, name.c_str());
                    value->Data()[0] = Pick(-2000000000, 2000000000);
                }
                break;
            }
            case 1: {
                auto* value = Make<KivFloatVar>(source, name.c_str());
                Make<KivFloatVar>(target, name.c_str());
                value->Data()[0] = Real();
                break;
            }
            case 2: {
                auto* value = Make<KivStringVar>(source, name.c_str());
                Make<KivStringVar>(target, name.c_str());
                value->SetStringAt(ACollectedStr::Collect(Text()), 0);
                break;
            }
            case 3: {
                auto* list = Make<ZavuvStringVector>(source, name.c_str());
                Make<ZavuvStringVector>(target, name.c_str());
                for (int k = Pick(0, 4); k > 0; --k)
                    list->AddItem(Text().c_str());
                break;
            }
            case 4: {
                auto* list = Make<ZavuvIntVector>(source, name.c_str());
                Make<ZavuvIntVector>(target, name.c_str());
                for (int k = Pick(0, 5); k > 0; --k)
                    list->AddItem(Pick(-100000, 100000));
                break;
            }
            case 5: {
                auto* vector = Make<KivVector>(source, name.c_str());
                Make<KivVector>(target, name.c_str());
                vector->Data().SetVectorSize(Pick(1, 4));
                for (int k = 0; k < vector->Data().GetCount(); ++k)
                    vector->Data()[k] = Real();
                break;
            }
            default:
                Build(Make<KivFolder>(source, name.c_str()), Make<KivFolder>(target, name.c_str()),
                      depth + 1);
                break;
            }
        }
    }

    std::size_t GetConstantCount() const { return m_constants; }

private:
    int Pick(int low, int high) { return std::uniform_int_distribution<int>(low, high)(m_random); }
    // A real of seven significant digits with an exponent, so that its text of seven digits reads
    // back as the same double; now and then a whole number, written with ".0".
    double Real() {
        if (Pick(0, 5) == 0)
            return Pick(-1000, 1000);
        const std::string text = (Pick(0, 1) ? "-" : "") + std::to_string(Pick(1, 9)) + "." +
                                 std::to_string(Pick(100000, 999999)) + "e" + std::to_string(Pick(-30, 30));
        return std::strtod(text.c_str(), nullptr);
    }
    // Letters, blanks, "&", "&#", a double quote, a line break, a tab and a multi-byte letter.
    std::string Text() {
        static const char* const pieces[] = {
            "a", "Zz", " ", "&", "&#", "\"", "\n", "\t", "x.y", "M\xc3\xbcller", "9"};
        std::string text;
        for (int k = Pick(0, 8); k > 0; --k)
            text += pieces[Pick(0, std::size(pieces) - 1)];
        return text;
    }

    std::mt19937 m_random;
    int m_counter = 0;
    std::size_t m_constants = 0;
};

// Every object of both trees pairwise: the same names; equal data; equal native lists.
void ExpectEqualTrees(KivFolder& source, KivFolder& target) {
    KivObjectWalk a(&source);
    KivObjectWalk b(&target);
    for (; !a.IsDone() && !b.IsDone(); a.Advance(), b.Advance()) {
        KivObject* x = a.Current();
        KivObject* y = b.Current();
        ASSERT_EQ(x->GetName(), y->GetName());
        SCOPED_TRACE(x->GetName().GetView());
        if (auto* list = dynamic_cast<ZavuvStringVector*>(x)) {
            EXPECT_EQ(list->GetItems(), dynamic_cast<ZavuvStringVector*>(y)->GetItems());
        } else if (auto* ints = dynamic_cast<ZavuvIntVector*>(x)) {
            EXPECT_EQ(ints->GetItems(), dynamic_cast<ZavuvIntVector*>(y)->GetItems());
        } else if (const KivValue* value = KivValue::DynamicCast(x)) {
            const AData* expected = value->GetData();
            const AData* got = KivValue::DynamicCast(y)->GetData();
            std::string e, g;
            int n = 0;
            expected->WriteValueText(e, 0, 0, n, nullptr, true);
            got->WriteValueText(g, 0, 0, n, nullptr, true);
            EXPECT_TRUE(expected->IsEqual(*got)) << e << " != " << g;
        }
    }
    EXPECT_TRUE(a.IsDone() && b.IsDone());
}

} // namespace

TEST_F(WorkspaceRoundTripTest, RandomFoldersComeBackEqual) {
    std::size_t constants = 0;
    for (unsigned seed = 1; seed <= 200; ++seed) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        auto source = MakeDataFolder("Pane");
        auto target = MakeDataFolder("Pane");
        RandomFolder random(seed);
        random.Build(source.get(), target.get(), 0);
        constants += random.GetConstantCount();
        const std::string text = WriteWorkspaceState(*source);
        ASSERT_TRUE(RestoreWorkspaceState(*target, text)) << text << log.Text();
        ExpectEqualTrees(*source, *target);
        if (HasFailure())
            break;
    }
    // The constants were named often enough to count.
    EXPECT_GT(constants, 50u);
}
