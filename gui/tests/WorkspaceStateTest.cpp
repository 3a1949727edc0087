// Pane states as window-state script: the text each list class writes, and the native lists the
// text gives back when it is read into a folder of the same classes.

#include "gui/tests/GuiTestSupport.h"

#include "Kivlang/ANamePath.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivRuntimeClass.h"
#include "Kivlang/ModelTextOptions.h"
#include "gui/shell/WorkspaceState.h"
#include "gui/workspace/ZavuvClassVector.h"
#include "gui/workspace/ZavuvCompositeName.h"
#include "gui/workspace/ZavuvCompositeNameVector.h"
#include "gui/workspace/ZavuvFileVector.h"
#include "gui/workspace/ZavuvIntVector.h"
#include "gui/workspace/ZavuvStringVector.h"

#include <functional>
#include <random>
#include <sstream>
#include <vector>

namespace {

using guitest::GuiTest;
using guitest::Make;
using guitest::MakeDataFolder;

// The fixture adds nothing to GuiTest; its tests check window-state text in both directions.
// WrittenCases supplies a table that two tests walk: one compares the written text of a single
// member with a literal, the other writes a whole folder, restores it into a second folder and
// compares the native contents of both. The other tests pass handwritten or damaged text to the
// restore functions and then look at the lists, the log and the folder's declaration scope. Each
// target folder gets its members before the restore runs.
class WorkspaceStateTest : public GuiTest {};

// One member of the data folder written at member level 1.
std::string MemberText(const KivObject& member) {
    // Level 1 is where the two blanks before "N" in the expected texts come from.
    std::ostringstream out;
    member.WriteModelText(out, 1, WorkspaceTextOptions());
    return out.str();
}

// The part count follows each name, so two paths that print alike but are split into different
// numbers of parts do not compare equal.
std::vector<std::string> CompositeNames(const ZavuvCompositeNameVector& list) {
    std::vector<std::string> names;
    for (const ANamePath& name : list.GetItems())
        names.push_back(name.ToString() + "/" + std::to_string(name.GetCount()));
    return names;
}

// Reduces the class pointers to their names, in list order, so that a mismatch prints readable
// text.
std::vector<std::string> ClassVectorNames(const ZavuvClassVector& list) {
    std::vector<std::string> names;
    for (const KivRuntimeClass* c : list.GetItems())
        names.push_back(c->GetClassName());
    return names;
}

// One case of the table: builds member N of the class in a folder and fills it, and reads the
// native state of such a member as text, so that the member written and the member read back
// from its text compare.
struct WrittenCase {
    const char* title;
    // make, fill and read of one row have to agree on the class: fill and read cast with
    // static_cast, which does not check the object's real type.
    std::function<KivObject*(KivFolder*)> make;  // makes N (empty) in the folder
    std::function<void(KivObject*)> fill;        // fills the native list
    std::function<std::string(KivObject*)> read; // the native state as text
    const char* expected;                        // N written at member level 1
};

// The brackets keep item borders and empty items visible: "a" and "" give "[a][]", while an empty
// list gives an empty text.
std::string StringsOf(KivObject* object) {
    std::string text;
    for (const std::string& s : static_cast<ZavuvStringVector*>(object)->GetItems())
        text += "[" + s + "]";
    return text;
}

std::string IntsOf(KivObject* object) {
    std::string text;
    for (int i : static_cast<ZavuvIntVector*>(object)->GetItems())
        text += "[" + std::to_string(i) + "]";
    return text;
}

// Joins the three parallel lists in a fixed order: owners, members, line numbers. The include-tree
// case below reads as "[main.kiv][][a.kiv][b.kiv][3][17]".
std::string FilesOf(KivObject* object) {
    auto* files = static_cast<ZavuvFileVector*>(object);
    return StringsOf(&files->GetBranchOwnerNames()) + StringsOf(&files->GetBranchMemberNames()) +
           IntsOf(&files->GetIncludeLineNums());
}

// Builds the table anew for each call. The makers all name their member "N", because each expected
// text begins with that name.
std::vector<WrittenCase> WrittenCases() {
    const auto strings = [](KivFolder* f) -> KivObject* { return Make<ZavuvStringVector>(f, "N"); };
    const auto ints = [](KivFolder* f) -> KivObject* { return Make<ZavuvIntVector>(f, "N"); };
    const auto names = [](KivFolder* f) -> KivObject* { return Make<ZavuvCompositeNameVector>(f, "N"); };
    const auto classes = [](KivFolder* f) -> KivObject* { return Make<ZavuvClassVector>(f, "N"); };
    const auto name = [](KivFolder* f) -> KivObject* { return Make<ZavuvCompositeName>(f, "N"); };
    const auto namesOf = [](KivObject* o) {
        std::string text;
        for (const std::string& n : CompositeNames(*static_cast<ZavuvCompositeNameVector*>(o)))
            text += "[" + n + "]";
        return text;
    };
    const auto classesOf = [](KivObject* o) {
        std::string text;
        for (const std::string& n : ClassVectorNames(*static_cast<ZavuvClassVector*>(o)))
            text += "[" + n + "]";
        return text;
    };
    // A single path needs no brackets; its part count still tells apart paths with the same text.
    const auto nameOf = [](KivObject* o) {
        const ANamePath& path = static_cast<ZavuvCompositeName*>(o)->GetNamePath();
        return path.ToString() + "/" + std::to_string(path.GetCount());
    };
    // For the empty cases: the member stays as Make built it.
    const auto nothing = [](KivObject*) {};
    // The expected texts fix the layout to the blank: braces at four blanks, items at six, strings
    // one to a line but integers together on one line. An empty list is written as "N = ;",
    // whereas an empty dotted name is written as an empty literal.
    return {
        {"two strings", strings,
         [](KivObject* o) {
             static_cast<ZavuvStringVector*>(o)->AddItem("a");
             static_cast<ZavuvStringVector*>(o)->AddItem("b");
         },
         StringsOf, "  N = \n    {\n      \"a\",\n      \"b\"\n    };\n"},
        {"two integers", ints,
         [](KivObject* o) {
             static_cast<ZavuvIntVector*>(o)->AddItem(3);
             static_cast<ZavuvIntVector*>(o)->AddItem(4);
         },
         IntsOf, "  N = \n    {\n      3, 4\n    };\n"},
        {"one integer", ints, [](KivObject* o) { static_cast<ZavuvIntVector*>(o)->AddItem(7); }, IntsOf,
         "  N = \n    {\n      7\n    };\n"},
        {"no strings", strings, nothing, StringsOf, "  N = ;\n"},
        {"no integers", ints, nothing, IntsOf, "  N = ;\n"},
        {"no dotted names", names, nothing, namesOf, "  N = ;\n"},
        {"no classes", classes, nothing, classesOf, "  N = ;\n"},
        {"dotted names, one without parts", names,
         [](KivObject* o) {
             static_cast<ZavuvCompositeNameVector*>(o)->AddItem("Main.Model.Seg");
             // The empty name has to keep its place in the list as an empty literal; dropping it
             // would shift the entries after it.
             static_cast<ZavuvCompositeNameVector*>(o)->AddItem("");
         },
         namesOf, "  N = \n    {\n      \"Main.Model.Seg\",\n      \"\"\n    };\n"},
        {"classes", classes,
         [](KivObject* o) {
             static_cast<ZavuvClassVector*>(o)->AddItem("KivFolder");
             static_cast<ZavuvClassVector*>(o)->AddItem("KivValue");
         },
         classesOf, "  N = \n    {\n      \"KivFolder\",\n      \"KivValue\"\n    };\n"},
        {"a dotted name", name,
         [](KivObject* o) {
             const ANamePath path("Main.Model");
             static_cast<ZavuvCompositeName*>(o)->SetName(&path);
         },
         nameOf, "  N = \"Main.Model\";\n"},
        {"a dotted name without parts", name, nothing, nameOf, "  N = \"\";\n"},
        {"include-tree branches", [](KivFolder* f) -> KivObject* { return Make<ZavuvFileVector>(f, "N"); },
         [](KivObject* o) {
             static_cast<ZavuvFileVector*>(o)->AddBranch("main.kiv", "a.kiv", 3);
             // A null owner is written as an empty string. That keeps the three lists equally
             // long, so entry k of each one describes branch k.
             static_cast<ZavuvFileVector*>(o)->AddBranch(nullptr, "b.kiv", 17);
         },
         FilesOf,
         "  N = \n    {\n"
         "      BranchOwnerNames = \n        {\n          \"main.kiv\",\n          \"\"\n        };\n"
         "      BranchMemberNames = \n        {\n          \"a.kiv\",\n          \"b.kiv\"\n        };\n"
         "      IncludeLineNums = \n        {\n          3, 17\n        };\n"
         "    };\n"},
        // Texts that a string literal cannot hold as they are travel as character references.
        {"strings with a quote, a line break and \"&#\"", strings,
         [](KivObject* o) {
             // Both quotes become &#34; and the line break becomes &#10;, which keeps the literal
             // on one line and unbroken.
             static_cast<ZavuvStringVector*>(o)->AddItem("say \"hi\"\nnow");
             // The "&" of "R&D" stays as it is because no "#" follows. The one in "&#38;" is
             // itself written as &#38;, giving "&#38;#38;"; left alone, it would read back as a
             // bare "&".
             static_cast<ZavuvStringVector*>(o)->AddItem("R&D &#38; more");
         },
         StringsOf,
         "  N = \n    {\n      \"say &#34;hi&#34;&#10;now\",\n      \"R&D &#38;#38; more\"\n    };\n"},
    };
}

} // namespace

TEST_F(WorkspaceStateTest, EachListWritesItsScriptText) {
    for (const WrittenCase& c : WrittenCases()) {
        SCOPED_TRACE(c.title);
        auto folder = MakeDataFolder("Data");
        KivObject* member = c.make(folder.get());
        c.fill(member);
        // An exact comparison, so a change of indentation or line breaks in the writer fails here
        // too.
        EXPECT_EQ(MemberText(*member), c.expected);
    }
}

TEST_F(WorkspaceStateTest, EachTextReadsBackIntoTheSameNativeList) {
    for (const WrittenCase& c : WrittenCases()) {
        SCOPED_TRACE(c.title);
        auto written = MakeDataFolder("Data");
        KivObject* source = c.make(written.get());
        c.fill(source);
        const std::string text = WriteWorkspaceState(*written);

        // A fresh folder of the same classes, whose lists hold something else before.
        auto read = MakeDataFolder("Data");
        // fill is not called for this member, so whatever items c.read finds in it came from the
        // text.
        KivObject* target = c.make(read.get());
        EXPECT_TRUE(RestoreWorkspaceState(*read, text)) << text << log.Text();
        // Compares native contents rather than rewritten text, so an error that writing and
        // reading share cannot hide behind equal texts.
        EXPECT_EQ(c.read(target), c.read(source)) << text;
    }
}

TEST_F(WorkspaceStateTest, AClassListKeepsCreatableAndAbstractClassesOnly) {
    auto folder = MakeDataFolder("Data");
    auto* classes = Make<ZavuvClassVector>(folder.get(), "C");
    const char* text =
        "Data = { C = { \"KivFolder\", \"KivValue\", \"ZavuvStringVector\", \"NoSuchClass\" }; };";
    // The restore succeeds although only two of the four names are kept: an unknown class and
    // "ZavuvStringVector" are left out without making the whole text fail.
    EXPECT_TRUE(RestoreWorkspaceState(*folder, text)) << log.Text();
    EXPECT_EQ(ClassVectorNames(*classes), (std::vector<std::string>{"KivFolder", "KivValue"}));
}

TEST_F(WorkspaceStateTest, AMemberTheTextDoesNotMentionKeepsItsData) {
    auto folder = MakeDataFolder("Data");
    auto* kept = Make<ZavuvStringVector>(folder.get(), "Kept");
    auto* read = Make<ZavuvStringVector>(folder.get(), "Read");
    // Has to succeed before the next step means anything: it puts "k" into Kept, which the second
    // text does not mention.
    ASSERT_TRUE(RestoreWorkspaceState(*folder, "Data = { Kept = { \"k\" }; Read = { \"r\" }; };"))
        << log.Text();
    ASSERT_TRUE(RestoreWorkspaceState(*folder, "Data = { Read = { \"s\", \"t\" }; };")) << log.Text();
    EXPECT_EQ(kept->GetItems(), (std::vector<std::string>{"k"}));
    // The second text replaces the list instead of adding to it, so "r" is gone.
    EXPECT_EQ(read->GetItems(), (std::vector<std::string>{"s", "t"}));
    // An empty text restores nothing.
    EXPECT_FALSE(RestoreWorkspaceState(*folder, ""));
    EXPECT_EQ(read->GetItems(), (std::vector<std::string>{"s", "t"}));
}

TEST_F(WorkspaceStateTest, DamagedTextsAreReportedNotThrown) {
    // A pane's state with every kind of member, then copies of its text with characters
    // deleted, doubled or replaced at random places: each restore answers, never throws, and
    // the folder can be written again.
    auto source = MakeDataFolder("Data");
    // The quotes in this item put character references into the text, so the damage can hit those
    // as well.
    Make<ZavuvStringVector>(source.get(), "S")->AddItem("a \"b\"");
    Make<ZavuvIntVector>(source.get(), "I")->AddItem(3);
    Make<ZavuvCompositeName>(source.get(), "Q");
    auto* files = Make<ZavuvFileVector>(source.get(), "F");
    files->AddBranch("m.kiv", "a.kiv", 2);
    Make<KivFolder>(source.get(), "Sub");
    const std::string text = WriteWorkspaceState(*source);
    // Mostly characters that carry meaning in the script, so a replacement tends to give nearly
    // valid text, which reaches deeper into the parser than random bytes would.
    const std::string alphabet = "{};=,-\"&#.1e5xS\n ";
    // The fixed seed repeats the same damage on every run with the same standard library.
    std::mt19937 random(73);
    int refused = 0;
    for (int round = 0; round < 300; ++round) {
        std::string damaged = text;
        for (int edits = std::uniform_int_distribution<int>(1, 4)(random); edits > 0; --edits) {
            // size() - 1 would wrap around on an empty string. Each round starts from the full
            // text and deletes at most four characters, so the string does not run out.
            const std::size_t at = std::uniform_int_distribution<std::size_t>(0, damaged.size() - 1)(random);
            switch (std::uniform_int_distribution<int>(0, 2)(random)) {
            case 0:
                damaged.erase(at, 1);
                break;
            case 1:
                damaged.insert(at, 1, damaged[at]);
                break;
            default:
                // The character drawn may equal the one it replaces, so a round can leave the text
                // undamaged.
                damaged[at] =
                    alphabet[std::uniform_int_distribution<std::size_t>(0, alphabet.size() - 1)(random)];
                break;
            }
        }
        SCOPED_TRACE(damaged);
        // A new target for each round, so nothing a damaged text left behind reaches the next one.
        auto target = MakeDataFolder("Data");
        Make<ZavuvStringVector>(target.get(), "S");
        Make<ZavuvIntVector>(target.get(), "I");
        Make<ZavuvCompositeName>(target.get(), "Q");
        Make<ZavuvFileVector>(target.get(), "F");
        Make<KivFolder>(target.get(), "Sub");
        bool restored = false;
        EXPECT_NO_THROW(restored = RestoreWorkspaceState(*target, damaged));
        refused += restored ? 0 : 1;
        // Even a refused restore has to leave the folder in a state that can be written.
        EXPECT_NO_THROW(WriteWorkspaceState(*target));
        // The scope must be null after the restore, whether the text was accepted or refused.
        EXPECT_EQ(target->GetDeclarationScope(), nullptr);
        if (HasFailure())
            break;
    }
    // Most damage is noticed.
    EXPECT_GT(refused, 100);
}

TEST_F(WorkspaceStateTest, AMemberAssignedTwiceIsReportedNotThrownAndChangesNothing) {
    // The second "Scale" ends the parse with a message: the plain and the checked restore both
    // answer false and leave every value as it was, "Name" too.
    const std::string text = "Data = { Name = { \"new\" }; Scale = 1; Scale = 2; };";
    // Both lambdas hold text by reference and differ only in the restore function they call, so
    // one loop checks the same promises for both.
    const std::function<bool(KivFolder&)> restores[] = {
        [&](KivFolder& folder) { return RestoreWorkspaceState(folder, text); },
        [&](KivFolder& folder) { return RestoreWorkspaceStateChecked(folder, text, "window-state"); },
    };
    for (const auto& restore : restores) {
        auto folder = MakeDataFolder("Data");
        Make<ZavuvStringVector>(folder.get(), "Name")->AddItem("old");
        // 5 is neither of the values in the text, so either assignment getting through would show.
        Make<KivIntVar>(folder.get(), "Scale")->Data()[0] = 5;
        const std::string before = WriteWorkspaceState(*folder);
        // The log may already hold this message from the first restore, so the check below asks
        // for growth and not just for its presence.
        const int reported = log.Count("'Scale' already assigned");
        // Starts as true so that only a restore that really returns false passes the check below.
        bool restored = true;
        EXPECT_NO_THROW(restored = restore(*folder));
        EXPECT_FALSE(restored);
        EXPECT_EQ(WriteWorkspaceState(*folder), before);
        EXPECT_GT(log.Count("'Scale' already assigned"), reported) << log.Text();
        EXPECT_EQ(folder->GetDeclarationScope(), nullptr);
    }
}
