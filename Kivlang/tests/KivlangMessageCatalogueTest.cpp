/*
 * Checks the message catalogue of the language core from two sides: the groups and message classes
 * as the running program holds them, and the Python generator that turns catalogue files into
 * sources. The fixture tests run between start-up and shutdown and reach groups, types and factory
 * entries through global functions, so that state does not belong to the fixture. The generator
 * tests need no start-up: they put together small JSON catalogues from text, run the tool on them
 * in a folder of its own, and judge it by exit status and printed message.
 */
#include "Kivlang/KivlangMessageCatalogue.h"

#include "Kivlang/ALibraryRegistry.h"
#include "Kivlang/ExpressionMessages.h"
#include "Kivlang/KivanoStartup.h"
#include "Kivlang/ParserMessages.h"
#include "MessageCatalogueTestSupport.h"
#include "RegistryTestSupport.h"
#include "core/AStdUsrMsg.h"
#include "core/MessageGroup.h"

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace {

// Starts Kivano with the core's module alone before each test and shuts it down afterwards, so
// start-up runs several times in one process when the tests run together.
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
    messagetest::ExpectCatalogueMatchesGolden(GetKivlangMessageClasses(), "Kivlang");
}

TEST_F(KivlangMessageCatalogueTest, EveryGoldenEntryBelongsToALibraryCatalogue) {
    // Each library's catalogue test checks the entries of its library; an entry of a library
    // without a catalogue would be checked by none.
    std::set<std::string> libraries;
    // The set reduces the golden entries to one name per library, so each catalogue file is looked
    // for once.
    for (const messagetest::Golden& g : messagetest::ReadGolden())
        libraries.insert(g.library);
    // The libraries are sibling folders: for "KivStd" the file is ../KivStd/data/messages.json,
    // seen from the source root.
    for (const std::string& library : libraries)
        EXPECT_TRUE(
            std::filesystem::exists(messagetest::SourceRoot() / ".." / library / "data" / "messages.json"))
            << library;
    // Without this check an empty golden list would pass, since the loop above would have nothing
    // to look at.
    EXPECT_TRUE(libraries.count("Kivlang") == 1 && libraries.count("KivStd") == 1);
}

TEST_F(KivlangMessageCatalogueTest, GroupsFormTheCatalogueTree) {
    std::vector<std::string> topLevel;
    for (const MessageGroup* group : MessageGroup::TopLevelGroups())
        topLevel.push_back(group->GetName());
    // Vectors are compared, so the order of the groups counts as well as their names.
    EXPECT_EQ(topLevel, (std::vector<std::string>{"SYS", "SCR", "SCN", "PRS", "EXP", "FUN", "EXT", "OBJ",
                                                  "FILE", "MPRS", "SET"}));

    // The keys are dotted paths from the top level. The empty list for "SCN" checks that a group
    // without subgroups reports none.
    const std::map<std::string, std::vector<std::string>> subgroups = {
        {"OBJ", {"CHT", "OperationReplay", "MCH", "DES", "KIVDATA", "C3D", "MATH", "LIB", "DB"}},
        {"OBJ.MCH", {"KIN", "DYN", "SURF", "MUS"}},
        {"OBJ.LIB", {"OOS"}},
        {"SET", {"STY"}},
        {"SCN", {}},
    };
    for (const auto& [path, names] : subgroups) {
        const MessageGroup* group = GetMessageGroup(path);
        // Ends the test before a missing group is dereferenced on the next lines.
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
    // For this group of the third level GetPath gives just "OBJ", not the dotted path by which it
    // was found.
    EXPECT_EQ(kin->GetPath(), "OBJ");
    EXPECT_STREQ(GetMessageGroup("OBJ.LIB.OOS")->GetTitle(), "Messages from the ZIVor library.");
    // The look-up starts at the top level and must match every component: one name too many gives
    // null, and so does a subgroup's name without its parents.
    EXPECT_EQ(GetMessageGroup("OBJ.MCH.KIN.X"), nullptr);
    EXPECT_EQ(GetMessageGroup("KIN"), nullptr);

    // Start-up has already built the groups. The 11 names in topLevel were copied before this
    // call, so a second build that appended its groups would show as a larger count.
    CreateMessageGroups();
    EXPECT_EQ(MessageGroup::TopLevelGroups().size(), topLevel.size()) << "the groups are built once";

    // Another library numbers its classes in the subgroups; the search walks the tree.
    static MessageType kin3;
    // kin3 is static because AddType hands its address to a group that this test does not own, and
    // a local object would be gone when the test returns. Bind gives it the number 3 in KIN; the
    // id searched for below is the group's dotted path followed by that number, "OBJ.MCH.KIN3".
    kin3.Bind(GetMessageGroup("OBJ.MCH.KIN"), 3);
    GetMessageGroup("OBJ.MCH.KIN")->AddType(&kin3);
    EXPECT_EQ(FindMessageTypeById("OBJ.MCH.KIN3"), &kin3);
    // The same number with the middle group left out finds nothing, so the search does not skip
    // levels.
    EXPECT_EQ(FindMessageTypeById("OBJ.KIN3"), nullptr);
}

TEST_F(KivlangMessageCatalogueTest, StartupNumbersEveryClassOnceAndCollectsTheGetters) {
    // An id is the group's name followed by the number of the class in that group. Numbers may be
    // 0, as in "EXP0".
    EXPECT_EQ(AError_UnresolvedObject::GetClassMessageType()->GetId(), "PRS9");
    EXPECT_EQ(AError_ErrorInExpression::GetClassMessageType()->GetId(), "EXP0");

    // Counted here for the comparison at the end of the test, where two registrations must deliver
    // twice this many getters.
    size_t numbered = 0;
    for (const KivlangMessageClass& c : GetKivlangMessageClasses())
        numbered += c.numbered ? 1 : 0;
    const std::vector<MessageType*>& collected = ALibraryRegistry::Instance().GetMessageTypes();
    for (const KivlangMessageClass& c : GetKivlangMessageClasses()) {
        // Compared with c.numbered in both directions: a numbered class that is missing from the
        // registry fails, and so does an unnumbered one that was collected.
        const bool collectedByRegistry =
            std::find(collected.begin(), collected.end(), c.getter()) != collected.end();
        EXPECT_EQ(collectedByRegistry, c.numbered)
            << c.className << ": the registry collects the numbered classes";
        if (!c.numbered)
            continue;
        // The factory entries are matched by their getter function, not by the message type it
        // returns.
        EXPECT_NE(std::find_if(GetMessageFactoryList().begin(), GetMessageFactoryList().end(),
                               [&](const MessageFactoryEntry* e) { return e->getter == c.getter; }),
                  GetMessageFactoryList().end())
            << c.className << " is in the deferred factory list";
    }

    // Numbering again changes no id and lists no type twice.
    std::map<MessageType*, std::string> ids;
    // The ids are copied as text before the classes are registered again, so the later comparison
    // is with the old state and not with the types themselves. Unnumbered classes are included.
    for (const KivlangMessageClass& c : GetKivlangMessageClasses())
        ids[c.getter()] = c.getter()->GetId();
    const size_t prsTypes = GetMessageGroup("PRS")->GetTypes().size();
    std::vector<MessageTypeGetter> getters;
    // Each call appends the getters of all numbered classes to the caller's vector, whatever it
    // already holds, so two calls give 2 * numbered entries. The groups behave differently: their
    // type lists must not grow.
    RegisterKivlangMessages(getters);
    RegisterKivlangMessages(getters);
    EXPECT_EQ(getters.size(), 2 * numbered);
    for (const auto& [type, id] : ids)
        EXPECT_EQ(type->GetId(), id);
    EXPECT_EQ(GetMessageGroup("PRS")->GetTypes().size(), prsTypes);
}

namespace {

// Runs the catalogue generator on a catalogue text; returns its exit status and its messages.
// With a library other than the language core, `core` is the core's catalogue whose groups the
// library's classes name (left out of the command when empty).
registrytest::CommandResult Generate(const std::string& catalogue, const std::string& library = "",
                                     const std::string& core = "") {
    const std::filesystem::path folder = registrytest::FreshFolder("kivano-messages");
    // Binary mode keeps the bytes as the caller wrote them. The stream is a temporary that closes
    // at the end of the statement, so the file is complete before the tool reads it.
    std::ofstream(folder / "messages.json", std::ios::binary) << catalogue;
    std::ofstream(folder / "core.json", std::ios::binary) << core;
    const std::filesystem::path tool =
        std::filesystem::path(KIVANO_TEST_DATA_DIR) / ".." / ".." / ".." / "tools" / "gen_messages.py";
    std::string options;
    if (!library.empty())
        options += " --library " + library;
    // core.json is written in any case, but the tool hears of it only when there is core text to
    // read.
    if (!core.empty())
        options += " --groups '" + (folder / "core.json").string() + "'";
    // The quotes keep paths with spaces in one piece, and 2>&1 brings error messages into the
    // captured output, where the callers search for them.
    registrytest::CommandResult run = registrytest::RunCommand(
        "python3 -S '" + tool.string() + "' --data '" + (folder / "messages.json").string() + "' --out '" +
        (folder / "out").string() + "'" + options + " 2>&1");
    if (run.status == 0 && !std::filesystem::exists(folder / "out" / "H.cpp"))
        run.output += "no source generated";
    if (run.status == 0 && !library.empty() &&
        !std::filesystem::exists(folder / "out" / (library + "MessageCatalogue.cpp")))
        run.output += "no catalogue generated";
    // Must come after the checks for generated files, which look inside this folder.
    std::filesystem::remove_all(folder);
    return run;
}

// A catalogue of one group A with a subgroup A.B, one header H and the classes given.
std::string Catalogue(const std::string& groups, const std::string& classes) {
    // Both arguments are pasted in as finished JSON: groups is a whole array, classes the inside
    // of one, so several classes are joined with commas by the caller.
    return R"({"groups": )" + groups +
           R"(, "headers": {"H": {"comment": "Test messages."}}, "explanations": {},
               "classes": [)" +
           classes + "]}";
}

std::string Class(const std::string& name, const std::string& id, const std::string& text = R"("x")",
                  const std::string& header = "H") {
    // The name and header get their quotes here, while id and text are pasted as JSON. An id is
    // therefore either a pair such as ["A", 1] or the word null for a class without a number, and
    // text is the inside of a list, such as "x" with its quotes or {"use": "nothing"}.
    return R"({"class": ")" + name + R"(", "header": ")" + header + R"(", "id": )" + id +
           R"(, "kind": "AUsrIO::Error", "prototype": "", "constructors": [{"params": "", "at": "kind", "text": [)" +
           text + "]}]}";
}

} // namespace

TEST(KivlangMessageCatalogueGenerator, RefusesAnInconsistentCatalogue) {
    const std::string groups = R"([["A", "Group A."], ["A.B", "Group B."]])";
    // A sound catalogue has to pass first; otherwise a tool that failed on everything would seem
    // to refuse the cases below for good reason. It covers a class numbered in a subgroup and one
    // without a number.
    const registrytest::CommandResult valid =
        Generate(Catalogue(groups, Class("X", R"(["A.B", 1])") + "," + Class("Y", "null")));
    ASSERT_EQ(valid.status, 0) << valid.output;

    struct Case {
        const char* what;
        std::string catalogue;
        const char* message;
    };
    // Most rows break one rule and keep the others. "class twice" uses the numbers 1 and 2, so the
    // repeated id cannot be what is refused, and "id twice" uses two class names for the opposite
    // reason.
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
        // Python also exits with status 1 on an uncaught exception, so the status alone proves
        // little. The message must show that the tool itself recognised the problem.
        EXPECT_EQ(run.status, 1) << c.what << ": " << run.output;
        EXPECT_NE(run.output.find(c.message), std::string::npos) << c.what << ": " << run.output;
    }
}

TEST(KivlangMessageCatalogueGenerator, ALibraryNumbersItsClassesInTheCoreGroups) {
    const std::string groups = R"([["A", "Group A."], ["A.B", "Group B."]])";
    const std::string core = Catalogue(groups, Class("X", R"(["A", 1])"));
    // A library's catalogue has no groups of its own.
    const std::string library = R"({"headers": {"H": {"comment": "Test messages."}}, "explanations": {},
                                    "classes": [)" +
                                Class("Y", R"(["A.B", 1])") + "," + Class("Z", "null") + "]}";
    // Y takes its number in A.B, a group that only the core's catalogue defines, and Z has no
    // number at all.
    const registrytest::CommandResult valid = Generate(library, "Lib", core);
    ASSERT_EQ(valid.status, 0) << valid.output;

    struct Case {
        const char* what;
        // Holds the result, not the input: the generator runs while the table below is being
        // filled, and the loop only looks at what came back.
        registrytest::CommandResult run;
        const char* message;
    };
    // In the first row the core is left empty, so --groups is missing from the command. "groups of
    // its own" gives Y the number 2 because the core's X already has A1. The broken core "{" is
    // not empty and so does reach the tool.
    const Case cases[] = {
        {"without the core's groups", Generate(library, "Lib"),
         "--groups names the language core's catalogue"},
        {"groups of its own", Generate(Catalogue(groups, Class("Y", R"(["A", 2])")), "Lib", core),
         "only the language core's catalogue defines message groups"},
        {"a group the core lacks",
         Generate(R"({"headers": {"H": {"comment": "c"}}, "classes": [)" + Class("Y", R"(["C", 1])") + "]}",
                  "Lib", core),
         "Y: unknown group C"},
        {"a broken core", Generate(library, "Lib", "{"), "malformed catalogue"},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.run.status, 1) << c.what << ": " << c.run.output;
        EXPECT_NE(c.run.output.find(c.message), std::string::npos) << c.what << ": " << c.run.output;
    }
}
