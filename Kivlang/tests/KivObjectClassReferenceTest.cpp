// The class reference of Kivano's classes: the document of a folder class with owners,
// operations, expected members and members of every kind; the states of an enumeration; the
// member documentation along dotted paths; and the documents checked by xmllint against the
// format's schema.

#include "Kivlang/ClassRefXml.h"
#include "Kivlang/KivEnum.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/KivFunctionArgList.h"
#include "Kivlang/KivInt.h"
#include "Kivlang/KivMonoFunction.h"
#include "Kivlang/KivString.h"
#include "Kivlang/MemberDocTable.h"
#include "ObjectTreeTestSupport.h"
#include "XmlLintTestSupport.h"

#include <gtest/gtest.h>

#include <memory>
#include <sstream>
#include <string>
#include <vector>

using namespace objtreetest;

namespace classreftest {

// No dimension stands before the closing -2, so a value made with this list has one element, at
// index 0.
constexpr std::int32_t kScalarSizes[] = {-2};

// A folder class that models may declare, with documentation of its own.
class RefBody : public KivFolder {
    // The macro also declares CreateObject, which is defined by hand further down. The classes
    // below leave theirs out of their class info.
    KIV_RUNTIME_CLASS(RefBody)
    using KivFolder::KivFolder;
};

// A folder class whose objects sit inside a RefBody.
class RefInner : public KivFolder {
    KIV_RUNTIME_CLASS(RefInner)
    using KivFolder::KivFolder;
};

// A switch: a scalar enumeration with documented states.
class RefSwitch : public KivEnumVar {
    KIV_RUNTIME_CLASS(RefSwitch)
    using KivEnumVar::KivEnumVar;
};

// An overload with two formal arguments; with `returns` a number is its return object.
class RefOverload : public KivMonoFunction {
    KIV_RUNTIME_CLASS(RefOverload)
    RefOverload(KivFolder* owner, const char* name, bool returns)
        : KivMonoFunction(owner, Name(name), OptionalSpec()) {
        // SetUp creates overloads with a plain new and not through Stamp, so the constructor
        // stamps the overload, its arguments and its return object itself. The document takes the
        // class names of all of them from these descriptors.
        SetRuntimeClass(GetRuntimeClass());
        // The arguments belong to the argument list and not to the overload, which gives them
        // paths such as Fn.ArgList.x. Creating x before n fixes their order in the document.
        auto* x = new KivFloat(GetArgList(), Name("x"), OptionalSpec(), kScalarSizes);
        x->SetRuntimeClass(KivFloat::GetRuntimeClass());
        auto* n = new KivInt(GetArgList(), Name("n"), OptionalSpec(), kScalarSizes);
        n->SetRuntimeClass(KivInt::GetRuntimeClass());
        if (returns) {
            m_return = new KivFloat(this, Name("Return"), OptionalSpec(), kScalarSizes);
            m_return->SetRuntimeClass(KivFloat::GetRuntimeClass());
            // The return object is an ordinary member, listed as Fn.Return, until this call marks
            // it as return data.
            MarkReturnDataObject(*m_return);
        }
    }
    // Null is a valid answer: the document then shows "void" as the return value, as for Proc.
    KivValue* GetReturnObject() override { return m_return; }

private:
    KivFloat* m_return = nullptr;
};

// Keys are paths relative to an object of the class, so F.G.Q means member Q of G of F. Expected
// members are keyed by class name and operations by operation name, and the kind keeps these
// groups apart. Several texts hold markup characters or quotes, so that the tests see them escaped
// in the document yet plain when asked for directly.
constexpr MemberDocEntry kBodyDocs[] = {
    MakeMemberDocEntry("V", "Length <m> & 'scale'", KivMemberDocKind::Member),
    MakeMemberDocEntry("F.W", "Nested \"width\"", KivMemberDocKind::Member),
    MakeMemberDocEntry("F.G.Q", "Deep on the body", KivMemberDocKind::Member),
    MakeMemberDocEntry("KivFloat", "Two numbers", KivMemberDocKind::ExpectedMemberClass),
    MakeMemberDocEntry("Dump", "Writes the folder's <members>", KivMemberDocKind::ClassOperation),
    // A member name documented as another kind does not count.
    MakeMemberDocEntry("Old", "not a member text", KivMemberDocKind::ClassOperation),
};
// The count is written by hand and must match the array, here six entries. Change both together.
constexpr MemberDocTable kBodyTable{6, kBodyDocs};

// Z is documented for a direct member and G.Y for one a level deeper, so the lookup has to build a
// dotted name even below the body.
constexpr MemberDocEntry kInnerDocs[] = {
    MakeMemberDocEntry("Z", "Own member of the inner class", KivMemberDocKind::Member),
    MakeMemberDocEntry("G.Y", "Found one level up", KivMemberDocKind::Member),
};
constexpr MemberDocTable kInnerTable{2, kInnerDocs};

// Off has no entry, so the enumeration test also sees a state with an empty description.
constexpr MemberDocEntry kSwitchDocs[] = {
    MakeMemberDocEntry("On", "Switched <on>", KivMemberDocKind::EnumerationState),
};
constexpr MemberDocTable kSwitchTable{1, kSwitchDocs};

// A table without entries has a null array, so readers must go by the count.
constexpr MemberDocTable kNoDocs{0, nullptr};

// The document header is taken from here: the name, the kind as "Creatable", and the parent's name
// through the getter of KivFolder. The last field supplies the descriptions.
constexpr KivClassInfo kBodyInfo = {"RefBody",
                                    KivClassKind::Creatable,
                                    &RefBody::CreateObject,
                                    &RefBody::CreateObject,
                                    nullptr,
                                    &KivFolder::GetRuntimeClass,
                                    "",
                                    false,
                                    false,
                                    false,
                                    &kBodyTable};
// A hidden class has no creation functions, so the fixture makes its objects with new and stamps
// them.
constexpr KivClassInfo kInnerInfo = {"RefInner",  KivClassKind::Hidden,
                                     nullptr,     nullptr,
                                     nullptr,     &KivFolder::GetRuntimeClass,
                                     "",          false,
                                     false,       false,
                                     &kInnerTable};
constexpr KivClassInfo kSwitchInfo = {"RefSwitch",  KivClassKind::Hidden,
                                      nullptr,      nullptr,
                                      nullptr,      &KivEnumVar::GetRuntimeClass,
                                      "",           false,
                                      false,        false,
                                      &kSwitchTable};
constexpr KivClassInfo kOverloadInfo = {"RefOverload",
                                        KivClassKind::Hidden,
                                        nullptr,
                                        nullptr,
                                        nullptr,
                                        &KivMonoFunction::GetRuntimeClass,
                                        "",
                                        false,
                                        false,
                                        false,
                                        &kNoDocs};

} // namespace classreftest

using namespace classreftest;

// These definitions stand at global scope, where the using directive above lets the unqualified
// class names be found.
KIV_DEFINE_RUNTIME_CLASS(RefBody, kBodyInfo)
KIV_DEFINE_RUNTIME_CLASS(RefInner, kInnerInfo)
KIV_DEFINE_RUNTIME_CLASS(RefSwitch, kSwitchInfo)
KIV_DEFINE_RUNTIME_CLASS(RefOverload, kOverloadInfo)

KivObject* RefBody::CreateObject(KivFolder* owner, const ACollectedStr& name, const MemberSpec& spec) {
    // The caller owns the result when there is no owner, as in SetUp, which puts it in a
    // unique_ptr.
    auto* object = new RefBody(owner, name, spec);
    // The constructor does not stamp the object, and an object without a descriptor writes a
    // document without header and frame.
    object->SetRuntimeClass(GetRuntimeClass());
    return object;
}

namespace {

// A body with accepted owners, expected members and members of each kind:
//   V (a number 1.5), F (an inner folder with W, Z and G with Y and Q), Old (deprecated), Fn and
//   Proc (overloads with and without return object).
class ClassReferenceTest : public testing::Test {
protected:
    // The order of creation below is the order in which the document lists the members, so moving
    // a line changes the expected name lists.
    void SetUp() override {
        // The body is made through its class descriptor, so the creation function from the class
        // info is used as well. The cast holds because that function makes a RefBody.
        body = static_cast<RefBody*>(RefBody::GetRuntimeClass()->CreateObject(
            nullptr, Name("Body"), MemberSpec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal)));
        // The root is the one object held by a smart pointer. The members are reached through raw
        // pointers that are valid as long as this root lives.
        owned.reset(body);
        // The flag tells whether derived classes are accepted too: true is written as "KivFolder
        // or derived", false on the next line as plain "RefBody".
        body->GetAcceptedOwners().Add(KivFolder::GetRuntimeClass(), true);
        body->GetAcceptedOwners().Add(RefBody::GetRuntimeClass(), false);
        // The numbers are minimum, maximum and search levels. A maximum of 0 means no upper limit,
        // so 1 and 0 are shown as "1..Inf", the equal pair 2 and 2 as "2", and 0 and 3 as "0..3".
        body->GetExpectedMembers().Expect(KivFolder::GetRuntimeClass(), 1, 0, 0);
        body->GetExpectedMembers().Expect(KivFloat::GetRuntimeClass(), 2, 2, -1);
        body->GetExpectedMembers().Expect(KivInt::GetRuntimeClass(), 0, 3, 1);

        auto* v = Stamp(new KivFloat(body, Name("V"), OptionalSpec(), kScalarSizes));
        v->SetFloatElement(1.5, 0);
        inner = Stamp(new RefInner(body, Name("F"), DeclaredSpec()));
        // W is created without a size list and gets no value, which makes it the case whose
        // default is shown as "Dependent". Its access and evaluation moment differ from those of
        // the other members, so that mixed-up fields would show.
        w = Stamp(new KivInt(inner, Name("W"),
                             MemberSpec(InitDemand::Denied, EvalMoment::PosVar, AccessLevel::Detailed)));
        z = Stamp(new KivFloat(inner, Name("Z"), OptionalSpec(), kScalarSizes));
        // G is a plain KivFolder, so neither Y nor Q finds its text at the direct owner and the
        // lookup has to climb.
        g = Stamp(new KivFolder(inner, Name("G"), OptionalSpec()));
        y = Stamp(new KivFloat(g, Name("Y"), OptionalSpec(), kScalarSizes));
        q = Stamp(new KivFloat(g, Name("Q"), OptionalSpec(), kScalarSizes));
        auto* old = Stamp(new KivIntVar(body, Name("Old"), OptionalSpec()));
        // The note is set together with the access level after creation. Its angle brackets,
        // ampersand and quotes have to come out escaped in both places where the document repeats
        // it.
        old->GetMemberSpec().SetAccess(AccessLevel::Deprecated, "Use <New> & 'Newer'");
        // These two need no Stamp, since their constructor does it.
        new RefOverload(body, "Fn", true);
        new RefOverload(body, "Proc", false);
    }

    std::string Document() {
        std::ostringstream out;
        // Both calls are needed, in this order and on one stream, for a complete document. The
        // tree is read at the time of the call, so members that a test adds after SetUp are
        // included.
        body->WriteClassReference(out);
        body->WriteClassReferenceEnd(out);
        return out.str();
    }

    // Declared as the base class. The raw pointers below point into the tree that this one owns.
    std::unique_ptr<KivFolder> owned;
    RefBody* body = nullptr;
    RefInner* inner = nullptr;
    KivInt* w = nullptr;
    KivFloat* z = nullptr;
    KivFolder* g = nullptr;
    KivFloat* y = nullptr;
    KivFloat* q = nullptr;
};

std::vector<std::string> LinesOf(const std::string& text) {
    std::vector<std::string> lines;
    std::istringstream in(text);
    // A line end at the very end of the text gives no extra empty line.
    for (std::string line; std::getline(in, line);)
        lines.push_back(line);
    return lines;
}

// The texts of every element `name` in document order.
std::vector<std::string> ElementTexts(const std::string& document, const std::string& name) {
    // Elements with attributes do not match, because the opening tag is expected to close right
    // after the name.
    const std::string open = "<kivclassml:" + name + ">";
    const std::string close = "</kivclassml:" + name + ">";
    std::vector<std::string> texts;
    for (const std::string& line : LinesOf(document)) {
        // An element counts when it fills its line. Class and object names inside an Argument line
        // are therefore left out, and the expected lists hold the entries of real members only.
        // The size check comes before the subtraction, which would otherwise wrap around on a line
        // shorter than the closing tag.
        if (line.rfind(open, 0) == 0 && line.size() >= open.size() + close.size() &&
            line.compare(line.size() - close.size(), close.size(), close) == 0)
            texts.push_back(line.substr(open.size(), line.size() - open.size() - close.size()));
    }
    return texts;
}

// The directory comes from the build as a macro. The tests put the path in single quotes on the
// command line, so it may hold blanks.
const std::string kSchema = std::string(KIVANO_TEST_DATA_DIR) + "/kivclassml.rng";

} // namespace

TEST_F(ClassReferenceTest, HeaderOwnersAndOperationsOfTheClass) {
    const std::string document = Document();
    // Inherited documentation of an operation counts.
    const std::string_view objectDescription = KivObject::GetRuntimeClass()->FindMemberDocumentation(
        "Object Description", KivMemberDocKind::ClassOperation);
    // An empty text would let the comparison below pass without showing that the description is
    // inherited from KivObject.
    ASSERT_FALSE(objectDescription.empty());
    // The document is compared exactly from its first character through the entry for Dump, so any
    // added, missing or reordered element up to there fails. Object Description has no arguments
    // and gets an empty CDATA block, while Dump lists its option on a line of its own.
    const std::string head =
        "<?xml version=\"1.0\" encoding=\"utf-8\" ?>\n"
        "<kivclassml:Class xmlns:kivclassml=\"http://www.kivano.org/xml/namespace/kivclassml\">\n"
        "<kivclassml:ClassName>RefBody</kivclassml:ClassName>\n"
        "<kivclassml:ClassNameNonNumeric></kivclassml:ClassNameNonNumeric>\n"
        "<kivclassml:SourceFile></kivclassml:SourceFile>\n"
        "<kivclassml:ParentClass>KivFolder</kivclassml:ParentClass>\n"
        "<kivclassml:ClassType>Creatable</kivclassml:ClassType>\n"
        "<kivclassml:Description></kivclassml:Description>\n"
        "<kivclassml:AcceptedOwners>\n"
        "<kivclassml:AcceptedOwner>\n"
        "<kivclassml:ClassName>KivFolder</kivclassml:ClassName>\n"
        "<kivclassml:Expectation Derived=\"1\" >KivFolder or derived</kivclassml:Expectation>\n"
        "<kivclassml:Description></kivclassml:Description>\n"
        "</kivclassml:AcceptedOwner>\n"
        "<kivclassml:AcceptedOwner>\n"
        "<kivclassml:ClassName>RefBody</kivclassml:ClassName>\n"
        "<kivclassml:Expectation Derived=\"0\" >RefBody</kivclassml:Expectation>\n"
        "<kivclassml:Description></kivclassml:Description>\n"
        "</kivclassml:AcceptedOwner>\n"
        "</kivclassml:AcceptedOwners>\n"
        "<kivclassml:ClassOperations>\n"
        "<kivclassml:ClassOperation>\n"
        "<kivclassml:Name>Object Description</kivclassml:Name>\n"
        "<kivclassml:Description>" +
        EscapeXml(objectDescription) +
        "</kivclassml:Description>\n"
        "<kivclassml:Arguments><![CDATA[]]></kivclassml:Arguments>\n"
        "</kivclassml:ClassOperation>\n"
        "<kivclassml:ClassOperation>\n"
        "<kivclassml:Name>Dump</kivclassml:Name>\n"
        "<kivclassml:Description>Writes the folder&apos;s &lt;members&gt;</kivclassml:Description>\n"
        "<kivclassml:Arguments><![CDATA[\n"
        "  -l --limit=<number> :  Limit maximum number of outputs\n"
        "]]></kivclassml:Arguments>\n"
        "</kivclassml:ClassOperation>\n";
    // If the document is shorter than the expected text, substr returns what there is and the
    // comparison fails normally.
    EXPECT_EQ(document.substr(0, head.size()), head);
    // The operations after Dump are checked by name and order alone, so their texts may change
    // without touching this test.
    EXPECT_EQ(ElementTexts(document, "Name"),
              (std::vector<std::string>{"Object Description", "Dump", "Dump All", "Save Values"}));
    // The document ends with the closing Class tag on a line of its own.
    const std::string tail = "</kivclassml:Members>\n</kivclassml:Class>\n";
    EXPECT_EQ(document.substr(document.size() - tail.size()), tail);
}

TEST_F(ClassReferenceTest, ExpectedMembersShowCountsLevelsAndMultiplicity) {
    const std::string document = Document();
    // The text runs on into the opening Members tag, which proves that no fourth expected member
    // follows. Of the three classes KivFloat alone has a description, because the body's table has
    // an entry for it of the kind ExpectedMemberClass.
    const std::string expected =
        "<kivclassml:ExpectedMembers>\n"
        "<kivclassml:ExpectedMember>\n"
        "<kivclassml:ClassName>KivFolder</kivclassml:ClassName>\n"
        "<kivclassml:Expectation Min=\"1\" Max=\"0\" SearchLevels=\"0\" >1..Inf</kivclassml:Expectation>\n"
        "<kivclassml:Description></kivclassml:Description>\n"
        "</kivclassml:ExpectedMember>\n"
        "<kivclassml:ExpectedMember>\n"
        "<kivclassml:ClassName>KivFloat</kivclassml:ClassName>\n"
        "<kivclassml:Expectation Min=\"2\" Max=\"2\" SearchLevels=\"-1\" >2</kivclassml:Expectation>\n"
        "<kivclassml:Description>Two numbers</kivclassml:Description>\n"
        "</kivclassml:ExpectedMember>\n"
        "<kivclassml:ExpectedMember>\n"
        "<kivclassml:ClassName>KivInt</kivclassml:ClassName>\n"
        "<kivclassml:Expectation Min=\"0\" Max=\"3\" SearchLevels=\"1\" >0..3</kivclassml:Expectation>\n"
        "<kivclassml:Description></kivclassml:Description>\n"
        "</kivclassml:ExpectedMember>\n"
        "</kivclassml:ExpectedMembers>\n"
        "<kivclassml:Members>\n";
    EXPECT_NE(document.find(expected), std::string::npos) << document;
}

TEST_F(ClassReferenceTest, MembersDepthFirstWithDottedNamesDocumentationAndDefaults) {
    const std::string document = Document();
    // Each folder is followed by its whole content before its next sibling, so F.G.Y and F.G.Q
    // come before Old. Names start below the body and leave out "Body" itself. An overload
    // contributes its argument list, the arguments and, for Fn, the return object.
    EXPECT_EQ(ElementTexts(document, "ObjectName"),
              (std::vector<std::string>{"V", "F", "F.W", "F.Z", "F.G", "F.G.Y", "F.G.Q", "Old", "Fn",
                                        "Fn.ArgList", "Fn.ArgList.x", "Fn.ArgList.n", "Fn.Return", "Proc",
                                        "Proc.ArgList", "Proc.ArgList.x", "Proc.ArgList.n"}));

    // A complete member entry from opening to closing tag, so nothing may be inserted in it. The
    // description is the escaped form of the text in the body's table.
    const std::string v =
        "<kivclassml:ObjectMember>\n"
        "<kivclassml:ObjectName>V</kivclassml:ObjectName>\n"
        "<kivclassml:ClassName>KivFloat</kivclassml:ClassName>\n"
        "<kivclassml:Access>Optional</kivclassml:Access>\n"
        "<kivclassml:EvalMoment>Const</kivclassml:EvalMoment>\n"
        "<kivclassml:Description>Length &lt;m&gt; &amp; &apos;scale&apos;</kivclassml:Description>\n"
        "<kivclassml:ObjectAppearanceState>Normal</kivclassml:ObjectAppearanceState>\n"
        "<kivclassml:ObjectAppearanceStateNote></kivclassml:ObjectAppearanceStateNote>\n"
        "<kivclassml:DeprecationText></kivclassml:DeprecationText>\n"
        "<kivclassml:DefaultValues>1.5</kivclassml:DefaultValues>\n"
        "<kivclassml:DefaultValuesData>1.5</kivclassml:DefaultValuesData>\n"
        "</kivclassml:ObjectMember>\n";
    EXPECT_NE(document.find(v), std::string::npos) << document;

    // A value without elements is "Dependent"; its documentation comes from the body under F.W.
    const std::string fw = "<kivclassml:ObjectName>F.W</kivclassml:ObjectName>\n"
                           "<kivclassml:ClassName>KivInt</kivclassml:ClassName>\n"
                           "<kivclassml:Access>Denied</kivclassml:Access>\n"
                           "<kivclassml:EvalMoment>PosVar</kivclassml:EvalMoment>\n"
                           "<kivclassml:Description>Nested &quot;width&quot;</kivclassml:Description>\n"
                           "<kivclassml:ObjectAppearanceState>Detailed</kivclassml:ObjectAppearanceState>\n"
                           "<kivclassml:ObjectAppearanceStateNote></kivclassml:ObjectAppearanceStateNote>\n"
                           "<kivclassml:DeprecationText></kivclassml:DeprecationText>\n"
                           "<kivclassml:DefaultValues>\"Dependent\"</kivclassml:DefaultValues>\n";
    // The fragment stops at DefaultValues, so what follows for a value without elements is left
    // open here.
    EXPECT_NE(document.find(fw), std::string::npos) << document;

    // A folder member has no default values; a deprecated member repeats its note.
    const std::string folder =
        "<kivclassml:ObjectName>F</kivclassml:ObjectName>\n"
        "<kivclassml:ClassName>RefInner</kivclassml:ClassName>\n"
        "<kivclassml:Access>Obligatory</kivclassml:Access>\n"
        "<kivclassml:EvalMoment>NotDefinedDemand</kivclassml:EvalMoment>\n"
        "<kivclassml:Description></kivclassml:Description>\n"
        "<kivclassml:ObjectAppearanceState>Normal</kivclassml:ObjectAppearanceState>\n"
        "<kivclassml:ObjectAppearanceStateNote></kivclassml:ObjectAppearanceStateNote>\n"
        "<kivclassml:DeprecationText></kivclassml:DeprecationText>\n"
        "</kivclassml:ObjectMember>\n";
    // The closing ObjectMember tag directly after the deprecation text is what shows that no
    // default values are written. The description is empty because no table has an entry for F
    // itself.
    EXPECT_NE(document.find(folder), std::string::npos) << document;
    const std::string note =
        "<kivclassml:ObjectAppearanceState>Deprecated</kivclassml:ObjectAppearanceState>\n"
        "<kivclassml:ObjectAppearanceStateNote>Use &lt;New&gt; &amp; "
        "&apos;Newer&apos;</kivclassml:ObjectAppearanceStateNote>\n"
        "<kivclassml:DeprecationText>Use &lt;New&gt; &amp; "
        "&apos;Newer&apos;</kivclassml:DeprecationText>\n";
    // The fragment starts at the state, so it cannot match a member that is not deprecated.
    EXPECT_NE(document.find(note), std::string::npos) << document;
}

TEST_F(ClassReferenceTest, OverloadsShowTheirReturnClassAndArguments) {
    const std::string document = Document();
    // The fragment includes the closing tags, so a third argument would break the match. It is
    // shared because both overloads have the same argument list.
    const std::string arguments =
        "<kivclassml:Argument><kivclassml:ClassName>KivFloat</kivclassml:ClassName><kivclassml:ObjectName>x"
        "</kivclassml:ObjectName></kivclassml:Argument>\n"
        "<kivclassml:Argument><kivclassml:ClassName>KivInt</kivclassml:ClassName><kivclassml:ObjectName>n"
        "</kivclassml:ObjectName></kivclassml:Argument>\n"
        "</kivclassml:MonoFunction>\n"
        "</kivclassml:ObjectMember>\n";
    // The closing tag after Fn keeps this from matching Fn.ArgList and the deeper names.
    const std::string fn = "<kivclassml:ObjectName>Fn</kivclassml:ObjectName>\n";
    const std::size_t fnAt = document.find(fn);
    ASSERT_NE(fnAt, std::string::npos);
    const std::string withReturn = "<kivclassml:MonoFunction>\n"
                                   "<kivclassml:ReturnValue>KivFloat</kivclassml:ReturnValue>\n" +
                                   arguments;
    // Equal positions mean that the first function block after Fn is the one with the return
    // class, and not the block of a later member. The next check is needed as well, because two
    // failed searches would also be equal.
    EXPECT_EQ(document.find(withReturn, fnAt), document.find("<kivclassml:MonoFunction>", fnAt));
    EXPECT_NE(document.find(withReturn, fnAt), std::string::npos);
    const std::size_t procAt = document.find("<kivclassml:ObjectName>Proc</kivclassml:ObjectName>\n");
    ASSERT_NE(procAt, std::string::npos);
    const std::string withoutReturn = "<kivclassml:MonoFunction>\n"
                                      "<kivclassml:ReturnValue>void</kivclassml:ReturnValue>\n" +
                                      arguments;
    // Searching from the entry of Proc keeps the block of Fn out of the result.
    EXPECT_NE(document.find(withoutReturn, procAt), std::string::npos) << document;
    EXPECT_EQ(ElementTexts(document, "ReturnValue"), (std::vector<std::string>{"KivFloat", "void"}));
}

TEST_F(ClassReferenceTest, MemberDocumentationFollowsTheDottedPathUpToTheDocumentedObject) {
    struct Case {
        const KivObject* object;
        const KivObject* stop;
        const char* text;
    };
    // The stop object is still asked, and the search ends there. For Q the owner G is asked for
    // "Q", then F for "G.Q", then the body for "F.G.Q", which has the text. With F as the stop
    // object the last step is not taken and the answer is empty.
    const Case cases[] = {
        {body->FindMember("V"), body, "Length <m> & 'scale'"},
        // On the owner's class first ...
        {z, body, "Own member of the inner class"},
        // ... else the owner's owner under the dotted name, up to the stop object.
        {w, body, "Nested \"width\""},
        {y, body, "Found one level up"},
        {q, body, "Deep on the body"},
        {w, inner, ""},
        {q, inner, ""},
        {g, body, ""},
        // Documented as another kind only.
        {body->FindMember("Old"), body, ""},
    };
    for (const Case& c : cases)
        EXPECT_EQ(c.object->GetMemberDescription(c.stop, ""), c.text) << KivObject::GetCompleteName(c.object);
    // An object without owner answers its short description.
    EXPECT_EQ(body->GetMemberDescription(body, ""), "");
    KivRefObject* reference = MakeReference(nullptr, "R", g);
    // The reference has no owner that would delete it. It is destroyed at the end of the test
    // body, before the fixture frees the folder it points to.
    std::unique_ptr<KivObject> ownedReference(reference);
    // The short description of a reference names the target by its complete path, which here
    // starts at the body.
    EXPECT_EQ(reference->GetMemberDescription(nullptr, ""), "Reference object: Body.F.G");
}

TEST_F(ClassReferenceTest, EnumerationValuesListTheirStatesUpToTheFirstGap) {
    // The states are members of the body as well, so the tree deletes them and the table only
    // points to them.
    KivFolder* states = MakeFolder(body, "States");
    auto* on = new KivEnumState(states, Name("On"), 1);
    auto* off = new KivEnumState(states, Name("Off"), 0);
    auto* never = new KivEnumState(states, Name("Never"), 2);
    // The value receives a pointer to the table and is destroyed with the fixture, after this
    // function has returned, so the table has to outlive the function.
    static KivEnumStateTable table;
    // Filled by assignment and not by the initializer, so that a repeated run gets the states of
    // its own tree. The null at position 2 is the gap that hides Never at position 3. The listing
    // follows the table positions, On before Off, although their numbers are 1 and 0.
    table = {on, off, nullptr, never};
    RefSwitch* value = Stamp(new RefSwitch(body, Name("S"), OptionalSpec()));
    value->InitStates(&table);

    std::ostringstream out;
    // Here the value writes its own class document. The document of the body, where the value is
    // one member among others, follows further down.
    value->WriteClassReference(out);
    value->WriteClassReferenceEnd(out);
    const std::string document = out.str();
    const std::string expected = "</kivclassml:ClassOperations>\n"
                                 "<kivclassml:EnumStates>\n"
                                 "<kivclassml:EnumState>\n"
                                 "<kivclassml:Name>On</kivclassml:Name>\n"
                                 "<kivclassml:Description>Switched &lt;on&gt;</kivclassml:Description>\n"
                                 "</kivclassml:EnumState>\n"
                                 "<kivclassml:EnumState>\n"
                                 "<kivclassml:Name>Off</kivclassml:Name>\n"
                                 "<kivclassml:Description></kivclassml:Description>\n"
                                 "</kivclassml:EnumState>\n"
                                 "</kivclassml:EnumStates>\n"
                                 "</kivclassml:Class>\n";
    // The expected text reaches from the end of the operations to the end of the document, so it
    // also shows that Never is missing and that no Members element is written.
    EXPECT_EQ(document.substr(document.size() - expected.size()), expected);
    EXPECT_NE(document.find("<kivclassml:ClassType>Hidden</kivclassml:ClassType>"), std::string::npos);
    EXPECT_NE(document.find("<kivclassml:Name>Set Value</kivclassml:Name>"), std::string::npos);
    // The value's member entry shows its state as the default.
    const std::string member = Document();
    EXPECT_NE(member.find("<kivclassml:ObjectName>S</kivclassml:ObjectName>\n"
                          "<kivclassml:ClassName>RefSwitch</kivclassml:ClassName>\n"),
              std::string::npos);
    // S was created last, so the last default value in the document is its own. No state was set,
    // and the first entry of the table is shown.
    EXPECT_EQ(ElementTexts(member, "DefaultValues").back(), "On");

    // The skip stands after the text comparisons, so those also run on machines without xmllint.
    if (!xmllinttest::HasXmlLint())
        GTEST_SKIP() << "xmllint is not installed";
    const registrytest::CommandResult checked =
        xmllinttest::XmlLint("--noout --relaxng '" + kSchema + "'", document);
    EXPECT_EQ(checked.status, 0) << checked.output << document;
}

TEST_F(ClassReferenceTest, DocumentsAreWellFormedAndFollowTheSchema) {
    if (!xmllinttest::HasXmlLint())
        GTEST_SKIP() << "xmllint is not installed";
    // A string member whose default holds markup characters stays well-formed.
    auto* text = Stamp(new KivStringVar(body, Name("Label"), OptionalSpec()));
    // The text holds markup characters and ends with the sequence that closes a CDATA section, so
    // writing it unescaped, as element text or as CDATA, would make the document malformed.
    text->SetStringAt(Name("a < b && c > \"d\" ]]>"), 0);

    const std::string document = Document();
    // Well-formedness is checked first and the schema second, so a failure shows which of the two
    // is broken.
    registrytest::CommandResult checked = xmllinttest::XmlLint("--noout", document);
    EXPECT_EQ(checked.status, 0) << checked.output << document;
    checked = xmllinttest::XmlLint("--noout --relaxng '" + kSchema + "'", document);
    EXPECT_EQ(checked.status, 0) << checked.output << document;
    // xmllint reads the escaped texts back as they were.
    checked =
        xmllinttest::XmlLint("--xpath \"string(//*[local-name()='ObjectMember'][*[local-name()='ObjectName']"
                             "='V']/*[local-name()='Description'])\"",
                             document);
    // The string function returns the text with its escapes resolved, and xmllint adds the line
    // end. The expression compares local names because the command declares no namespace prefix.
    EXPECT_EQ(checked.output, "Length <m> & 'scale'\n");
}

TEST(ClassReference, KivFolderDocumentPassesXmlLint) {
    KivFolder::GetRuntimeClass();
    KivFloat::GetRuntimeClass();
    KivString::GetRuntimeClass();
    const MemberSpec spec(InitDemand::Optional, EvalMoment::Const, AccessLevel::Normal);
    std::unique_ptr<KivObject> folder(
        KivFolder::GetRuntimeClass()->CreateObject(nullptr, Name("Model"), spec));
    // The members below are created under this folder, so the test cannot go on without it.
    ASSERT_NE(folder, nullptr);
    KivObject* segment =
        KivFolder::GetRuntimeClass()->CreateObject(static_cast<KivFolder*>(folder.get()), Name("Seg"), spec);
    KivObject* mass =
        KivFloat::GetRuntimeClass()->CreateObject(static_cast<KivFolder*>(segment), Name("Mass"), spec);
    // The assignment through the text interface gives Mass a real default value to write.
    static_cast<KivValue*>(mass)->AssignFromText("2.5", 0, 1);
    KivString::GetRuntimeClass()->CreateObject(static_cast<KivFolder*>(folder.get()), Name("Note"), spec);

    std::ostringstream out;
    folder->WriteClassReference(out);
    folder->WriteClassReferenceEnd(out);
    const std::string document = out.str();
    // The class's own name comes in the header, before the class names of owners, operations and
    // members, so it is the first one.
    EXPECT_EQ(ElementTexts(document, "ClassName").front(), "KivFolder");
    // A single entry, because members are listed with their class but not with its parent.
    EXPECT_EQ(ElementTexts(document, "ParentClass"), std::vector<std::string>{"KivRealObject"});
    // Note was created last and comes after the content of Seg, and the root's name Model does not
    // appear.
    EXPECT_EQ(ElementTexts(document, "ObjectName"), (std::vector<std::string>{"Seg", "Seg.Mass", "Note"}));

    if (!xmllinttest::HasXmlLint())
        GTEST_SKIP() << "xmllint is not installed";
    registrytest::CommandResult checked = xmllinttest::XmlLint("--noout", document);
    EXPECT_EQ(checked.status, 0) << checked.output << document;
    // Any message counts as a failure here, even one that leaves the status at 0. The schema run
    // below checks the status alone, because xmllint also prints a line when a document validates.
    EXPECT_EQ(checked.output, "");
    checked = xmllinttest::XmlLint("--noout --relaxng '" + kSchema + "'", document);
    EXPECT_EQ(checked.status, 0) << checked.output << document;
}

namespace {

// A folder class that was never registered: its objects have no class descriptor.
class UnregisteredFolder : public KivFolder {
public:
    using KivFolder::KivFolder;
};

} // namespace

TEST(ClassReference, AnObjectWithoutClassDescriptorWritesNoFrame) {
    // Declared before the folder, so it records the failed lookups and is still there when the
    // folder is destroyed.
    registrytest::LogCapture log;
    UnregisteredFolder folder(nullptr, Name("Loose"), OptionalSpec());
    // The member has a descriptor, so its entry is written in full inside the document without a
    // frame.
    Stamp(new KivFloat(&folder, Name("x"), OptionalSpec(), kScalarSizes));
    std::ostringstream out;
    folder.WriteClassReference(out);
    folder.WriteClassReferenceEnd(out);
    const std::string document = out.str();
    // Searching backwards from position 0 can match only at the start, so this is a test for the
    // first characters: the owners come first, with no header before them.
    EXPECT_EQ(document.rfind("<kivclassml:AcceptedOwners>\n", 0), 0u) << document;
    const std::string tail = "</kivclassml:ObjectMember>\n</kivclassml:Members>\n";
    // Guards the subtraction below, which would wrap around for a shorter document.
    ASSERT_GE(document.size(), tail.size());
    EXPECT_EQ(document.substr(document.size() - tail.size()), tail);
    // The blank after Class matters, since without it ClassName or ClassOperations would match.
    EXPECT_EQ(document.find("<kivclassml:Class "), std::string::npos);
    EXPECT_EQ(document.find("</kivclassml:Class>"), std::string::npos);
    EXPECT_EQ(document.find("<?xml"), std::string::npos);
    // A lower bound, because how often the descriptor is looked up is not part of the contract.
    EXPECT_GE(log.Count("Failed dynamic runtime class lookup for: "), 1);
}
