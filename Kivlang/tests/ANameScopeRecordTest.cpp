// What scope records tell about where objects stand in the model files: the location lines and
// XML elements of the dumps, documentation comments re-indented for XML, the objects named at a
// file and line, and the name tokens of an object.

#include "Kivlang/KivMainFolder.h"
#include "Kivlang/KivanoStartup.h"
#include "Kivlang/MessagePlaces.h"
#include "Kivlang/Parser/AConstructNameScope.h"
#include "Kivlang/Parser/KivlangTokenCodes.h"
#include "ModelTextTestSupport.h"
#include "RegistryTestSupport.h"

#include <filesystem>
#include <fstream>
#include <gtest/gtest.h>
#include <sstream>
#include <string>

namespace {

using modeltest::Child;
using modeltest::ParsedModel;

class ANameScopeRecordTest : public modeltest::StartedTest {};

// The location of a line of /m/model.kiv as the message system writes it in its markup.
std::string Location(int line) {
    const AToken token(TK_IDENT, "x", ACollectedStr::Collect("/m/model.kiv"), line);
    return ATex::ToString(ATex::FileLocationOfToken(&token), AUsrIO::GetRenderMode());
}

} // namespace

TEST_F(ANameScopeRecordTest, LocationLinesAndElementsOfDeclarationsAndInitialisations) {
    ParsedModel model("Main = {\n"
                      "  KivFolder F = {\n"
                      "    KivVar y = 1;\n"
                      "  };\n"
                      "  F.z.w = y;\n"
                      "  KivFolder & R = F;\n"
                      "};");
    ASSERT_FALSE(model.ParseError().has_value());
    const ANameScope* global = model.Global();
    const ANameScopeRecord* f = Child(global, "F")->GetRecord();
    const ANameScopeRecord* w = Child(Child(Child(global, "F", 1), "z"), "w")->GetRecord();
    const ANameScopeRecord* z = Child(Child(global, "F", 1), "z")->GetRecord();

    struct Case {
        const char* what;
        const ANameScopeRecord* record;
        std::string text;
        std::string xml;
    };
    const Case cases[] = {
        // The declaration, then the body given through the path (not a complete name: nothing),
        // then the reference (nothing of its own).
        {"F", f, "    CONSTRUCT CONSTRUCT : " + Location(2) + "\n",
         "    <FileLoc loc = \"CONS\" file = \"0\" line = \"2\"/>\n"},
        {"F.z.w", w, "    INIT LOCATION : " + Location(5) + "\n",
         "    <FileLoc loc = \"INIT\" file = \"0\" line = \"5\"/>\n"},
        {"F.z", z, "", ""},
    };
    for (const Case& c : cases) {
        std::ostringstream text;
        c.record->WriteLocationsText(text, 1);
        EXPECT_EQ(text.str(), c.text) << c.what;
        std::ostringstream xml;
        c.record->WriteLocationsXml(xml, 1);
        EXPECT_EQ(xml.str(), c.xml) << c.what;
    }
    // The name read in the expression ("y" of "F.z.w = y;") writes nothing either.
    const ANameScope* read = Child(global, "y");
    ASSERT_NE(read, nullptr);
    std::ostringstream none;
    read->WriteLocationText(none, 0);
    read->WriteFileLocXml(none, 0);
    read->WriteCommentsXml(none, 0);
    EXPECT_EQ(none.str(), "");
}

TEST_F(ANameScopeRecordTest, CommentsAreWrittenReindentedForXml) {
    ParsedModel model("Main = {\n"
                      "  /**a\n  b\n\n*/\n"
                      "  KivVar v = 1;\n"
                      "  /** On the reference. */\n"
                      "  KivFolder & R = F;\n"
                      "  KivFolder F = {};\n"
                      "};");
    ASSERT_FALSE(model.ParseError().has_value());
    const ANameScope* v = Child(model.Global(), "v");
    ASSERT_EQ(v->GetNameToken()->GetComments().size(), 1u);
    const CommentNode* comment = v->GetNameToken()->GetComments().front();
    std::ostringstream xml;
    v->WriteCommentsXml(xml, 1);
    EXPECT_EQ(xml.str(), "  <Comment file = \"0\" line = \"" + std::to_string(comment->line) +
                             "\" >\n    a\n    b\n  </Comment>\n");

    // The reference writes its comments like a declaration, but no location of its own.
    const ANameScope* r = Child(model.Global(), "R");
    std::ostringstream lines;
    r->WriteLocationText(lines, 0);
    r->WriteFileLocXml(lines, 0);
    EXPECT_EQ(lines.str(), "");
    std::ostringstream comments;
    r->WriteCommentsXml(comments, 0);
    EXPECT_NE(comments.str().find("On the reference."), std::string::npos) << comments.str();
}

TEST_F(ANameScopeRecordTest, ObjectsNamedAtAFileAndLine) {
    const std::filesystem::path folder = registrytest::FreshFolder("kivano-locations");
    const std::filesystem::path file = folder / "model.kiv";
    std::ofstream(file) << "Main = {\n"
                           "  KivFolder a = { KivVar b = 1; KivVar c = 2; };\n"
                           "  KivVar x = a.b + a.b + a.c;\n"
                           "};\n";
    KivMainFolder root(nullptr, ACollectedStr::Collect("Main"),
                       MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal));
    root.SetRuntimeClass(KivFolder::GetRuntimeClass());
    ParsedModel model("", &root);
    ASSERT_TRUE(model.LoadFile(file.string()));
    ASSERT_EQ(model.Parse(), 0);
    const ANameScopeRecord* mainRecord = model.Global()->GetRecord();
    const ANameScopeRecord* aRecord = Child(model.Global(), "a")->GetRecord();
    const std::string otherForm = (folder / "." / "model.kiv").string();

    std::vector<KivObject*> found;
    aRecord->CollectObjectsAtLocation(found, nullptr, otherForm.c_str(), 3);
    EXPECT_TRUE(found.empty()); // nothing before the construct pass

    model.Global()->Construct();
    root.SetLoadState(KivMainFolder::TreeConstructed);
    KivObject* b = root.FindByPath("a.b");
    KivObject* c = root.FindByPath("a.c");
    ASSERT_NE(b, nullptr);
    aRecord->CollectObjectsAtLocation(found, nullptr, otherForm.c_str(), 3);
    EXPECT_EQ(found, (std::vector<KivObject*>{b, c}));
    found.clear();
    const ACollectedStr& name = ACollectedStr::Collect("c");
    aRecord->CollectObjectsAtLocation(found, &name, file.c_str(), 3);
    EXPECT_EQ(found, (std::vector<KivObject*>{c}));
    found.clear();
    mainRecord->CollectObjectsAtLocation(found, nullptr, file.c_str(), 2);
    EXPECT_EQ(found, (std::vector<KivObject*>{root.FindByPath("a")}));

    std::vector<const AToken*> tokens;
    aRecord->GetTokens(tokens);
    ASSERT_EQ(tokens.size(), 4u); // the declaration and the three "a" of line 3
    EXPECT_EQ(tokens[0]->GetLine(), 2);
    for (size_t i = 1; i < tokens.size(); ++i) {
        EXPECT_EQ(tokens[i]->GetLine(), 3);
        EXPECT_LT(tokens[i - 1]->GetIndex(), tokens[i]->GetIndex());
    }
    root.SetLoadState(KivMainFolder::NoModel);
    std::filesystem::remove_all(folder);
}

TEST_F(ANameScopeRecordTest, AFileThatCannotBeExaminedIsAFilesystemError) {
    KivMainFolder root(nullptr, ACollectedStr::Collect("Main"),
                       MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal));
    root.SetRuntimeClass(KivFolder::GetRuntimeClass());
    ParsedModel model("Main = { KivFolder a = {}; };", &root); // held in memory: no such file
    ASSERT_FALSE(model.Construct().has_value());
    root.SetLoadState(KivMainFolder::TreeConstructed);
    std::vector<KivObject*> found;
    EXPECT_THROW(model.Global()->GetRecord()->CollectObjectsAtLocation(found, nullptr, "/m/other.kiv", 1),
                 std::filesystem::filesystem_error);
    root.SetLoadState(KivMainFolder::NoModel);
}

TEST_F(ANameScopeRecordTest, ObjectDumpsWriteTheLocationsOfTheirRecords) {
    ParsedModel model("Main = {\n"
                      "  KivFolder a = { KivVar b = 1; };\n"
                      "};");
    ASSERT_FALSE(model.Construct().has_value());
    KivObject* b = model.Root().FindByPath("a.b");
    ASSERT_NE(b, nullptr);
    std::ostringstream xml;
    b->WriteXmlDumpOpen(xml, 0, 0);
    EXPECT_EQ(xml.str(), "<Obj type = \"KivVar\" name = \"b\" >\n"
                         "  <FileLoc loc = \"CONS\" file = \"0\" line = \"2\"/>\n");
}

// A record finds its children by name whether it names few of them (a list searched in order) or
// many (a hash index): every declared member, a child that only a later path statement names, the
// first of two children of one name (the declaration, noted first), and no child for a name that
// no scope gives; the same after the index is forgotten and built again.
TEST_F(ANameScopeRecordTest, ChildrenAreFoundByNameInFoldersOfFewAndOfManyMembers) {
    // The declared members; with the two path statements' children the record notes two more
    // (one of them a name it has already), so 14 and 15 stay within the list and 16 moves over.
    for (const int declared : {1, 14, 15, 16, 40}) {
        SCOPED_TRACE(declared);
        std::string text = "Main = {\n  KivFolder F = {";
        for (int i = 0; i < declared; ++i)
            text += " KivVar m" + std::to_string(i) + " = " + std::to_string(i) + ";";
        text += " };\n  F.extra = 1;\n  F.m0.q = 2;\n};";
        ParsedModel model(text);
        ASSERT_FALSE(model.ParseError().has_value());
        const ANameScope* declaration = Child(model.Global(), "F");
        ASSERT_NE(declaration, nullptr);
        ANameScopeRecord* record = declaration->GetRecord();
        for (int pass = 0; pass < 2; ++pass) {
            for (int i = 0; i < declared; ++i) {
                const std::string name = "m" + std::to_string(i);
                const ANameScope* child = record->FindChild(ACollectedStr::Collect(name));
                ASSERT_NE(child, nullptr) << name;
                EXPECT_EQ(child, Child(declaration, name)) << name;
                EXPECT_EQ(record->FindChildRecord(ACollectedStr::Collect(name)), child->GetRecord());
            }
            const ANameScope* extra = record->FindChild(ACollectedStr::Collect("extra"));
            ASSERT_NE(extra, nullptr);
            EXPECT_EQ(extra->GetNameToken()->GetLine(), 3);
            EXPECT_EQ(record->FindChild(ACollectedStr::Collect("m0"))->GetNameToken()->GetLine(), 2);
            EXPECT_EQ(record->FindChild(ACollectedStr::Collect("q")), nullptr);
            EXPECT_EQ(record->FindChildRecord(ACollectedStr::Collect("none")), nullptr);
            record->ForgetChildIndex();
        }
    }
}
