#include "Kivlang/Parser/KivlangValueInitLoader.h"

#include "Kivlang/KivFile.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/KivObjectWalk.h"
#include "Kivlang/KivString.h"
#include "Kivlang/Parser/AExpression3Gen.h"
#include "Kivlang/Parser/AGlobalNameScope.h"
#include "Kivlang/Parser/ANameScopeRecord.h"
#include "core/AStdUsrMsg.h"

#include "ObjectTreeTestSupport.h"
#include "RegistryTestSupport.h"

#include <gtest/gtest.h>

using namespace objtreetest;

namespace {

const MemberSpec kDesign(InitDemand::Optional, EvalMoment::DesignVar, AccessLevel::Normal);

// Main { Model { x, v, n, s, f, p (-> Inner), Inner { y }, &Link = Inner } } and a global folder
// with Seven = 7. Values are DesignVar values, as a user may set them.
struct ValuesModel {
    std::unique_ptr<KivFolder> main = MakeRoot("Main");
    ModelRootScope scope{main.get()};
    KivFolder* model = MakeFolder(main.get(), "Model");
    KivFloatVar* x = new KivFloatVar(model, Name("x"), kDesign);
    KivVector* v = new KivVector(model, Name("v"), kDesign);
    KivIntVar* n = new KivIntVar(model, Name("n"), kDesign);
    KivStringVar* s = new KivStringVar(model, Name("s"), kDesign);
    KivFileVar* f = new KivFileVar(model, Name("f"), kDesign);
    KivObjectPtrVar* p = new KivObjectPtrVar(model, Name("p"), kDesign);
    KivFolder* inner = MakeFolder(model, "Inner");
    KivFloatVar* y = new KivFloatVar(inner, Name("y"), kDesign);
    KivObject* link = MakeReference(model, "Link", inner);
    std::unique_ptr<KivFolder> global = MakeRoot("Global");
    KivIntVar* seven = new KivIntVar(global.get(), Name("Seven"), kDesign);

    ValuesModel() {
        seven->AssignFromText("7", 0, 1);
        x->AssignFromText("0.5", 0, 1);
        p->AssignFromText("Main.Model.Inner", 0, 1);
    }

    // What the owner of a loader does: every value that got an initialiser from the file is set
    // from it. Answers the names of the values set, in walk order.
    std::vector<std::string> Apply() {
        std::vector<std::string> set;
        for (KivValueWalk walk(main.get()); !walk.IsDone(); walk.Advance()) {
            auto* value = KivValue::DynamicCast(walk.Current());
            const ANameScopeRecord* record = value->GetConstructionScope();
            if (record == nullptr || record->GetInitialiser() == nullptr)
                continue;
            value->SetValueFromExpression(*record->GetInitialiser());
            set.emplace_back(value->GetName().GetView());
        }
        return set;
    }
};

struct Loaded {
    int result = -1;
    std::vector<std::string> set;
    std::string raised; // the id of a message that ended the load
    std::string raisedText;
};

Loaded LoadText(ValuesModel& m, const std::string& text, const char* file = "/values/model.kivset") {
    Loaded loaded;
    try {
        KivlangValueInitLoader loader(m.main.get(), m.global.get(), nullptr, 1);
        EXPECT_EQ(KivlangValueInitLoader::GetCurrent(), &loader);
        EXPECT_NE(loader.LoadValuesText(file, text), nullptr);
        loaded.result = loader.GetParseResult();
        loaded.set = m.Apply();
    } catch (const AUsrIO::AStdUsrMsg& message) {
        loaded.raised = message.GetId();
        loaded.raisedText = message.ToString();
    }
    EXPECT_EQ(KivlangValueInitLoader::GetCurrent(), nullptr);
    return loaded;
}

std::string TextOf(const KivValue* value) {
    return value->GetData()->ValueText();
}

} // namespace

TEST(KivlangValueInitLoader, SetsTheNamedValues) {
    struct Case {
        const char* text;
        std::vector<std::string> set; // in walk order
        std::function<std::string(ValuesModel&)> read;
        const char* expected;
    };
    const Case cases[] = {
        {"Main.Model.x = 1.5;", {"x"}, [](ValuesModel& m) { return TextOf(m.x); }, "1.5"},
        {"Main.Model.x = -2;", {"x"}, [](ValuesModel& m) { return TextOf(m.x); }, "-2"},
        {"Main.Model.x = 2.5e-1;\r\n", {"x"}, [](ValuesModel& m) { return TextOf(m.x); }, "0.25"},
        {"Main.Model.v = {1, 2.5, -3};", {"v"}, [](ValuesModel& m) { return TextOf(m.v); }, "{1, 2.5, -3}"},
        {"Main.Model.n = Seven;", {"n"}, [](ValuesModel& m) { return TextOf(m.n); }, "7"},
        {"Main.Model.s = \"say &#34;hi&#34;&#9;&#38;# done\";",
         {"s"},
         [](ValuesModel& m) { return std::string(m.s->GetStringAt(0).GetView()); },
         "say \"hi\"\t&# done"},
        {"Main.Model.s = \"M\xc3\xbcller\";",
         {"s"},
         [](ValuesModel& m) { return std::string(m.s->GetStringAt(0).GetView()); },
         "M\xc3\xbcller"},
        {"Main.Model.f = \"data/x.txt\";",
         {"f"},
         [](ValuesModel& m) { return std::string(m.f->GetFileName().GetView()); },
         "/values/data/x.txt"},
        // Each statement starts again at the root, after a body statement too.
        {"Main.Model = { Inner = { y = 3; }; n = 4; };\nMain.Model.x = 5;",
         {"y", "n", "x"},
         [](ValuesModel& m) { return TextOf(m.x) + TextOf(m.y) + TextOf(m.n); },
         "534"},
        {"Main.Model.Inner.y = 1; Main.Model.x = 2;",
         {"y", "x"},
         [](ValuesModel& m) { return TextOf(m.x) + TextOf(m.y); },
         "21"},
        // Object pointers and references write complete names; a pointer reads one back, a
        // reference takes the statement and keeps its target.
        {"Main.Model.p = Main.Model;", {"p"}, [](ValuesModel& m) { return TextOf(m.p); }, "Main.Model"},
        {"Main.Model.p = ;", {"p"}, [](ValuesModel& m) { return TextOf(m.p); }, ""},
        {"Main.Model.p = Main;", {"p"}, [](ValuesModel& m) { return TextOf(m.p); }, "Main"},
        {"Main.Model = { Link = Main.Model.Inner; x = 2; };",
         {"x"},
         [](ValuesModel& m) { return KivObject::GetCompleteName(m.link->GetLinkedTarget()) + TextOf(m.x); },
         "Main.Model.Inner2"},
        {"Main.Model = {};",
         {},
         [](ValuesModel& m) { return TextOf(m.x) + TextOf(m.p); },
         "0.5Main.Model.Inner"},
        {"", {}, [](ValuesModel& m) { return TextOf(m.x); }, "0.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ValuesModel m;
        const Loaded loaded = LoadText(m, c.text);
        EXPECT_EQ(loaded.raised, "");
        EXPECT_EQ(loaded.result, 0);
        EXPECT_EQ(loaded.set, c.set);
        EXPECT_EQ(c.read(m), c.expected);
        for (const std::string& name : c.set) {
            KivObject* value = m.main->FindByPath(name == "y" ? "Model.Inner.y" : "Model." + name);
            ASSERT_NE(value, nullptr);
            EXPECT_TRUE(value->WasSet()) << name;
            // The loader took its links with it.
            EXPECT_EQ(value->GetConstructionScope(), nullptr) << name;
        }
    }
}

TEST(KivlangValueInitLoader, ReportsWhatItCannotRead) {
    registrytest::LogCapture log;
    struct Case {
        const char* text;
        const char* raised; // the message that ends the load; empty when it goes on
        int result;
        int unresolved; // "Unresolved object" errors in the log
    };
    const Case cases[] = {
        {"Main.x = (1);", "SCN", -1, 0},            // no rule takes "("
        {"Main.Model.x = 1 // note", "SCN", -1, 0}, // no comments
        {"Main.Model.x = 1", "PRS", -1, 0},         // the end instead of ";"
        {"Main.Model.x = = 1;", "PRS", -1, 0},
        {"Main.Model.x = 99999999999;", "SCN", -1, 0},
        {"Main.Model.n = Nothing;", "PRS", -1, 0}, // a global that does not exist
        {"Main.Model.p = Main.Model.Nothing;", "PRS", -1, 0},
        {"Main.Model.p = Elsewhere.Inner;", "PRS", -1, 0}, // no root of that name
        {"Main.Missing.x = 1;", "", 0, 2},                 // Missing and x
        {"Main.Model.z = 1; Main.Model.x = 3;", "", 0, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ValuesModel m;
        const int before = log.Count("Unresolved object");
        const Loaded loaded = LoadText(m, c.text);
        EXPECT_EQ(loaded.raised.substr(0, 3), c.raised);
        EXPECT_EQ(loaded.result, c.result);
        EXPECT_EQ(log.Count("Unresolved object") - before, c.unresolved);
        for (KivObjectWalk walk(m.main.get()); !walk.IsDone(); walk.Advance())
            EXPECT_EQ(walk.Current()->GetConstructionScope(), nullptr);
    }
    // An unresolved complete name is reported at its first component that names nothing.
    ValuesModel m;
    const Loaded loaded = LoadText(m, "Main.Model.p = Main.Model.Nothing.Inner;");
    EXPECT_NE(loaded.raisedText.find("'Nothing'"), std::string::npos) << loaded.raisedText;
}

// Where the values scanner reads otherwise than the window-state scanner: a minus sign is a token
// of its own, "1.#IND" is no number, strings hold no tabs, and the first text that no row takes
// ends the load, with the byte that stops it.
TEST(KivlangValueInitLoader, TheFirstTextItCannotScanEndsTheLoad) {
    struct Case {
        const char* text;
        const char* message; // a piece of the message that ends the load
    };
    const Case cases[] = {
        {"Main.Model.n = -2147483648;", "'2147483648'  :  Value out of range"},
        {"Main.Model.x = 1.#IND;", "'1.#' :  Unexpected character"},
        {"Main.Model.s = \"a\tb\";", "'\"a\t' :  Unexpected character"},
        {"Main.Model.x = 1e; Main.Model.n = 2;", "'1e;' :  Unexpected character"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        ValuesModel m;
        const Loaded loaded = LoadText(m, c.text);
        EXPECT_NE(loaded.raisedText.find(c.message), std::string::npos) << loaded.raisedText;
        EXPECT_EQ(loaded.set, std::vector<std::string>{});
        EXPECT_EQ(TextOf(m.n), "0");
    }
}

TEST(KivlangValueInitLoader, AMissingFileIsAFatalError) {
    ValuesModel m;
    KivlangValueInitLoader loader(m.main.get(), m.global.get(), nullptr, 1);
    try {
        loader.Load("/no/such/values.kivset");
        FAIL() << "no message";
    } catch (const AUsrIO::AStdUsrMsg& message) {
        EXPECT_NE(message.ToString().find("Cannot open file  :"), std::string::npos) << message.ToString();
    }
}

TEST(KivlangValueInitLoader, TheSettingsScriptDeclaresWhatItNames) {
    ValuesModel m;
    {
        KivlangValueInitLoader loader(m.main.get(), m.global.get(), nullptr, 0);
        loader.LoadValuesText("/settings.kivst", "Main.Model.x = 4;");
        EXPECT_EQ(loader.GetParseResult(), 0);
        const ANameScopeRecord* record = m.x->GetDeclarationScope();
        ASSERT_NE(record, nullptr);
        ASSERT_NE(record->GetInitialiser(), nullptr);
        m.x->SetValueFromExpression(*record->GetInitialiser());
        EXPECT_NE(m.model->GetDeclarationScope(), nullptr); // folders are declared too
    }
    EXPECT_EQ(TextOf(m.x), "4");
    EXPECT_EQ(m.x->GetDeclarationScope(), nullptr);
    EXPECT_EQ(m.model->GetDeclarationScope(), nullptr);
}
