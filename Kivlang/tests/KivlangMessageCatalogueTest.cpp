#include "Kivlang/KivlangMessageCatalogue.h"

#include "Kivlang/ALibraryRegistry.h"
#include "Kivlang/ExpressionMessages.h"
#include "Kivlang/KivanoStartup.h"
#include "Kivlang/ParserMessages.h"
#include "RegistryTestSupport.h"
#include "core/AStdUsrMsg.h"
#include "core/MessageGroup.h"

#include <algorithm>
#include <boost/property_tree/json_parser.hpp>
#include <boost/property_tree/ptree.hpp>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <string>
#include <vector>

namespace {

// One prototype as the catalogue must show it: its id, its class, its template (mode 0, template
// view) and its explanation (mode 0). The texts are those of Kivano's message catalogue.
struct Golden {
    std::string id;
    std::string className;
    std::string templateText;
    std::string explanation;
};

std::vector<Golden> ReadGolden() {
    boost::property_tree::ptree root;
    boost::property_tree::read_json(KIVANO_TEST_DATA_DIR "/message_catalogue_golden.json", root);
    std::vector<Golden> golden;
    for (const auto& [key, entry] : root)
        golden.push_back({entry.get<std::string>("id"), entry.get<std::string>("class"),
                          entry.get<std::string>("template"), entry.get<std::string>("explanation")});
    return golden;
}

const KivlangMessageClass* FindClass(std::string_view name) {
    for (const KivlangMessageClass& c : GetKivlangMessageClasses())
        if (c.className == name)
            return &c;
    return nullptr;
}

class KivlangMessageCatalogueTest : public testing::Test {
protected:
    void SetUp() override {
        const KivanoModule modules[] = {KivlangModule()};
        KivanoStartup(modules);
    }
    void TearDown() override { KivanoShutdown(); }
};

} // namespace

TEST_F(KivlangMessageCatalogueTest, EveryPrototypeShowsItsCatalogueText) {
    const std::vector<Golden> golden = ReadGolden();
    ASSERT_FALSE(golden.empty());
    EXPECT_EQ(golden.size(), GetKivlangMessageClasses().size()) << "every message class has its golden text";
    for (const Golden& g : golden) {
        SCOPED_TRACE(g.id + " " + g.className);
        const KivlangMessageClass* c = FindClass(g.className);
        ASSERT_NE(c, nullptr) << "the class exists";
        MessageType* type = c->getter();
        ASSERT_NE(type, nullptr);
        EXPECT_EQ(type, c->getter()) << "the getter answers one record";
        EXPECT_EQ(type->GetId(), g.id);
        EXPECT_EQ(c->numbered, g.id != "0");
        ASSERT_NE(type->GetPrototype(), nullptr);
        EXPECT_EQ(type->GetPrototype()->ToString(ATex::Plain, ATex::TemplateView), g.templateText);
        EXPECT_EQ(type->GetPrototype()->ExplanationString(), g.explanation);
        if (g.id == "0") {
            EXPECT_EQ(FindMessageTypeById("0"), nullptr);
            continue;
        }
        EXPECT_EQ(FindMessageTypeById(g.id), type);
        const std::string headline = g.templateText.substr(0, g.templateText.find('('));
        MessageType* found = nullptr;
        std::string page;
        ASSERT_TRUE(AUsrIO::GetMessageExplanationText(headline + "(" + g.id + ")", found, page));
        EXPECT_EQ(found, type);
        EXPECT_EQ(page, g.templateText + "\n\nExplanation:\n" + g.explanation);
    }
}

TEST_F(KivlangMessageCatalogueTest, GroupsFormTheCatalogueTree) {
    std::vector<std::string> topLevel;
    for (const MessageGroup* group : MessageGroup::TopLevelGroups())
        topLevel.push_back(group->GetName());
    EXPECT_EQ(topLevel, (std::vector<std::string>{"SYS", "SCR", "SCN", "PRS", "EXP", "FUN", "EXT", "OBJ",
                                                  "FILE", "MPRS", "SET"}));

    const std::map<std::string, std::vector<std::string>> subgroups = {
        {"OBJ", {"CHT", "OperationReplay", "MCH", "DES", "KIVDATA", "C3D", "MATH", "LIB", "DB"}},
        {"OBJ.MCH", {"KIN", "DYN", "SURF", "MUS"}},
        {"OBJ.LIB", {"OOS"}},
        {"SET", {"STY"}},
        {"SCN", {}},
    };
    for (const auto& [path, names] : subgroups) {
        const MessageGroup* group = GetMessageGroup(path);
        ASSERT_NE(group, nullptr) << path;
        std::vector<std::string> found;
        for (const MessageGroup* sub : group->GetSubgroups())
            found.push_back(sub->GetName());
        EXPECT_EQ(found, names) << path;
    }
    const MessageGroup* kin = GetMessageGroup("OBJ.MCH.KIN");
    ASSERT_NE(kin, nullptr);
    EXPECT_STREQ(kin->GetTitle(), "Kinematically related messages from mechanical modules.");
    EXPECT_EQ(kin->GetParent(), GetMessageGroup("OBJ.MCH"));
    EXPECT_EQ(kin->GetPath(), "OBJ");
    EXPECT_STREQ(GetMessageGroup("OBJ.LIB.OOS")->GetTitle(), "Messages from the ZIVor library.");
    EXPECT_EQ(GetMessageGroup("OBJ.MCH.KIN.X"), nullptr);
    EXPECT_EQ(GetMessageGroup("KIN"), nullptr);

    CreateMessageGroups();
    EXPECT_EQ(MessageGroup::TopLevelGroups().size(), topLevel.size()) << "the groups are built once";

    // Another library numbers its classes in the subgroups; the search walks the tree.
    static MessageType kin3;
    kin3.Bind(GetMessageGroup("OBJ.MCH.KIN"), 3);
    GetMessageGroup("OBJ.MCH.KIN")->AddType(&kin3);
    EXPECT_EQ(FindMessageTypeById("OBJ.MCH.KIN3"), &kin3);
    EXPECT_EQ(FindMessageTypeById("OBJ.KIN3"), nullptr);
}

TEST_F(KivlangMessageCatalogueTest, StartupNumbersEveryClassOnceAndCollectsTheGetters) {
    EXPECT_EQ(AError_UnresolvedObject::GetClassMessageType()->GetId(), "PRS9");
    EXPECT_EQ(AError_ErrorInExpression::GetClassMessageType()->GetId(), "EXP0");

    size_t numbered = 0;
    for (const KivlangMessageClass& c : GetKivlangMessageClasses())
        numbered += c.numbered ? 1 : 0;
    const std::vector<MessageType*>& collected = ALibraryRegistry::Instance().GetMessageTypes();
    for (const KivlangMessageClass& c : GetKivlangMessageClasses()) {
        const bool collectedByRegistry =
            std::find(collected.begin(), collected.end(), c.getter()) != collected.end();
        EXPECT_EQ(collectedByRegistry, c.numbered)
            << c.className << ": the registry collects the numbered classes";
        if (!c.numbered)
            continue;
        EXPECT_NE(std::find_if(GetMessageFactoryList().begin(), GetMessageFactoryList().end(),
                               [&](const MessageFactoryEntry* e) { return e->getter == c.getter; }),
                  GetMessageFactoryList().end())
            << c.className << " is in the deferred factory list";
    }

    // Numbering again changes no id and lists no type twice.
    std::map<MessageType*, std::string> ids;
    for (const KivlangMessageClass& c : GetKivlangMessageClasses())
        ids[c.getter()] = c.getter()->GetId();
    const size_t prsTypes = GetMessageGroup("PRS")->GetTypes().size();
    std::vector<MessageTypeGetter> getters;
    RegisterKivlangMessages(getters);
    RegisterKivlangMessages(getters);
    EXPECT_EQ(getters.size(), 2 * numbered);
    for (const auto& [type, id] : ids)
        EXPECT_EQ(type->GetId(), id);
    EXPECT_EQ(GetMessageGroup("PRS")->GetTypes().size(), prsTypes);
}

namespace {

// Runs the catalogue generator on a catalogue text; returns its exit status and its messages.
registrytest::CommandResult Generate(const std::string& catalogue) {
    const std::filesystem::path folder = registrytest::FreshFolder("kivano-messages");
    std::ofstream(folder / "messages.json", std::ios::binary) << catalogue;
    const std::filesystem::path tool =
        std::filesystem::path(KIVANO_TEST_DATA_DIR) / ".." / ".." / ".." / "tools" / "gen_messages.py";
    registrytest::CommandResult run = registrytest::RunCommand(
        "python3 -S '" + tool.string() + "' --data '" + (folder / "messages.json").string() + "' --out '" +
        (folder / "out").string() + "' 2>&1");
    if (run.status == 0 && !std::filesystem::exists(folder / "out" / "H.cpp"))
        run.output += "no source generated";
    std::filesystem::remove_all(folder);
    return run;
}

// A catalogue of one group A with a subgroup A.B, one header H and the classes given.
std::string Catalogue(const std::string& groups, const std::string& classes) {
    return R"({"groups": )" + groups +
           R"(, "headers": {"H": {"comment": "Test messages."}}, "explanations": {},
               "classes": [)" +
           classes + "]}";
}

std::string Class(const std::string& name, const std::string& id, const std::string& text = R"("x")",
                  const std::string& header = "H") {
    return R"({"class": ")" + name + R"(", "header": ")" + header + R"(", "id": )" + id +
           R"(, "kind": "AUsrIO::Error", "prototype": "", "constructors": [{"params": "", "at": "kind", "text": [)" +
           text + "]}]}";
}

} // namespace

TEST(KivlangMessageCatalogueGenerator, RefusesAnInconsistentCatalogue) {
    const std::string groups = R"([["A", "Group A."], ["A.B", "Group B."]])";
    const registrytest::CommandResult valid =
        Generate(Catalogue(groups, Class("X", R"(["A.B", 1])") + "," + Class("Y", "null")));
    ASSERT_EQ(valid.status, 0) << valid.output;

    struct Case {
        const char* what;
        std::string catalogue;
        const char* message;
    };
    const Case cases[] = {
        {"subgroup first", Catalogue(R"([["A.B", "b"], ["A", "a"]])", Class("X", R"(["A", 1])")),
         "group listed before its parent A"},
        {"unknown group", Catalogue(groups, Class("X", R"(["C", 1])")), "X: unknown group C"},
        {"id twice", Catalogue(groups, Class("X", R"(["A", 1])") + "," + Class("Y", R"(["A", 1])")),
         "Y: id A1 given twice"},
        {"class twice", Catalogue(groups, Class("X", R"(["A", 1])") + "," + Class("X", R"(["A", 2])")),
         "X: class listed twice"},
        {"unknown header", Catalogue(groups, Class("X", R"(["A", 1])", R"("x")", "G")),
         "X: unknown header G"},
        {"unknown block", Catalogue(groups, Class("X", R"(["A", 1])", R"({"colour": "red"})")),
         "X: unknown block kind colour"},
        {"unknown shared list", Catalogue(groups, Class("X", R"(["A", 1])", R"({"use": "nothing"})")),
         "X: no shared block list nothing"},
        {"not a catalogue", "{\"groups\": []}", "malformed catalogue"},
    };
    for (const Case& c : cases) {
        const registrytest::CommandResult run = Generate(c.catalogue);
        EXPECT_EQ(run.status, 1) << c.what << ": " << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << c.what << ": " << run.output;
    }
}
