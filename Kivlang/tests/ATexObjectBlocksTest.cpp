/*
 * Checks the exact text that small text blocks write for objects, classes, value types, values,
 * file locations and evaluation moments. A block is built from a live object or from ready
 * strings, then passed to ToString with an output mode and, in places, TemplateView, which swaps
 * the real content for a fixed placeholder. Plain output is the bare text, Markup carries the kv
 * tags, and the two HTML modes escape special characters and may write anchors. Table cases run
 * one block through several modes, so a change to shared quoting or escaping shows up in many
 * tests at once. The later tests build a small object tree, because names and locations there come
 * from owners and defining tokens.
 */
#include "Kivlang/ATexObjectBlocks.h"

#include "Kivlang/KivObjectGeneral.h"
#include "Kivlang/MessagePlaces.h"
#include "Kivlang/Parser/AData.h"
#include "Kivlang/Parser/AToken.h"
#include "ObjectTreeTestSupport.h"
#include "RegistryTestSupport.h"

#include <gtest/gtest.h>
#include <memory>
#include <stdexcept>

using namespace ATex;

namespace {

class TestSegment : public KivObjectGeneral {
    KIV_RUNTIME_CLASS(TestSegment)
};
// The base class is given as the address of its getter, not as the result of a call, which lets
// this description be a compile-time constant.
constexpr KivClassInfo kSegmentInfo =
    registrytest::PlainClassInfo("TestSegment", KivClassKind::Creatable, &KivObjectGeneral::GetRuntimeClass);

} // namespace

KIV_DEFINE_RUNTIME_CLASS(TestSegment, kSegmentInfo)

TEST(ATexObjectBlocks, NamesInEveryMode) {
    // The blocks have different types, so the table holds them through TextObject pointers. The
    // unique_ptr also makes a Case impossible to copy, which is why the loop below takes each one
    // by reference.
    struct Case {
        const char* name;
        std::unique_ptr<TextObject> block;
        const char* plain;
        const char* markup;
        const char* html;
    };
    // A link needs both names: it points to the complete name and shows the display name. With no
    // display name the text falls back to 'No Object', and with no complete name the display name
    // is only quoted. Escaping differs by mode: "x<y" becomes x&#60;y in Markup but x&lt;y in
    // HTML.
    const Case cases[] = {
        {"relative name", std::make_unique<NameOf>("Main.Model.Seg1.r", "Seg1.r"), "'Seg1.r'",
         "<kv:obj name=\"Main.Model.Seg1.r\">Seg1.r</kv:obj>",
         "<a href=\"about:Kivano -ob Main.Model.Seg1.r\">Seg1.r</a>"},
        {"complete name", std::make_unique<CompleteNameOf>("Main.Model.Seg1.r"), "'Main.Model.Seg1.r'",
         "<kv:obj name=\"Main.Model.Seg1.r\">Main.Model.Seg1.r</kv:obj>",
         "<a href=\"about:Kivano -ob Main.Model.Seg1.r\">Main.Model.Seg1.r</a>"},
        {"null object", std::make_unique<NameOf>("nullptr", "nullptr"), "'nullptr'",
         "<kv:obj name=\"nullptr\">nullptr</kv:obj>", "<a href=\"about:Kivano -ob nullptr\">nullptr</a>"},
        {"no display name", std::make_unique<NameOf>("Main.x", ""), "'No Object'", "'No Object'",
         "&apos;No Object&apos;"},
        {"no complete name", std::make_unique<NameOf>("", "x<y"), "'x<y'", "'x&#60;y'", "&apos;x&lt;y&apos;"},
        {"empty complete name", std::make_unique<CompleteNameOf>(""), "'No Object'", "'No Object'",
         "&apos;No Object&apos;"},
        {"tree link with text", std::make_unique<ModelTreeLinkOf>("Main.Seg", "Seg", "the segment"),
         "'the segment'", "<kv:obj name=\"Main.Seg\">the segment</kv:obj>",
         "<a href=\"about:Kivano -ob Main.Seg\">the segment</a>"},
        {"tree link without text", std::make_unique<ModelTreeLinkOf>("Main.Seg", "Seg", ""), "'Seg'",
         "<kv:obj name=\"Main.Seg\">Seg</kv:obj>", "<a href=\"about:Kivano -ob Main.Seg\">Seg</a>"},
        // A name with a character reference: the link carries it encoded, and the text shows both
        // the character and the encoded name.
        {"character reference", std::make_unique<NameOf>("Main.&#50;nd", "&#50;nd"), "'&#50;nd'",
         "<kv:obj name=\"Main.&#50;nd\">&#50;nd</kv:obj>",
         "<a href=\"about:Kivano -ob Main.&#38;&#35;50&#59;nd\">&#50;nd (&#38;&#35;50&#59;nd)</a>"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(ToString(*c.block, Plain), c.plain);
        EXPECT_EQ(ToString(*c.block, Markup), c.markup);
        EXPECT_EQ(ToString(*c.block, Html), c.html);
        // Object names are linked in both HTML modes, so one expected text serves both; classes
        // and dependencies differ here.
        EXPECT_EQ(ToString(*c.block, HtmlLinks), c.html);
        EXPECT_EQ(ToString(*c.block, Plain, TemplateView), "'ObjectName'");
        EXPECT_EQ(ToString(*c.block->CloneUnique(), Markup), c.markup) << "a clone writes the same";
    }
    // The prefix and the dot after it are cut: "Main.Model" takes 11 characters off
    // "Main.Model.Seg1.r" and leaves "Seg1.r". A name outside the prefix stays whole.
    // "Main.Model." has just those 11 characters, so cutting would leave an empty name, and it is
    // kept as it is.
    EXPECT_EQ(NameOf::ShortenBelow("Main.Model.Seg1.r", "Main.Model"), "Seg1.r");
    EXPECT_EQ(NameOf::ShortenBelow("Main.Model.x", "Main.Other"), "Main.Model.x");
    EXPECT_EQ(NameOf::ShortenBelow("Main.Model.", "Main.Model"), "Main.Model.") << "longer by one only";
}

TEST(ATexObjectBlocks, ClassesInEveryMode) {
    const KivRuntimeClass* segmentClass = TestSegment::GetRuntimeClass();
    const TestSegment segment;
    // A class block can start from an object or from a runtime class; both must end at the same
    // class pointer.
    const ClassOf byObject(&segment);
    EXPECT_EQ(byObject.GetClass(), segmentClass);
    EXPECT_EQ(ClassOf(segmentClass).GetClass(), segmentClass);
    EXPECT_EQ(ToString(byObject, Plain), "'TestSegment'");
    EXPECT_EQ(ToString(byObject, Markup), "<kv:cls; name=\"TestSegment\">TestSegment</kv:cls;>");
    // Plain Html only quotes the class name. The anchor with -cl appears in HtmlLinks alone.
    EXPECT_EQ(ToString(byObject, Html), "&apos;TestSegment&apos;");
    EXPECT_EQ(ToString(byObject, HtmlLinks), "<a href=\"about:Kivano -cl TestSegment\">TestSegment</a>");
    EXPECT_EQ(ToString(byObject, Markup, TemplateView), "'ClassName'");

    // The cast picks the constructor that takes an object, as a bare nullptr could also mean a
    // class pointer. The fallback text has apostrophes of its own, so Plain, which adds another
    // pair, shows them doubled.
    for (const ClassOf& none : {ClassOf(static_cast<const KivObjectGeneral*>(nullptr)), ClassOf()}) {
        EXPECT_EQ(ToString(none, Plain), "''No Class Information''");
        EXPECT_EQ(ToString(none, Markup),
                  "<kv:cls; name=\"'No Class Information'\">'No Class Information'</kv:cls;>");
        EXPECT_EQ(ToString(none, Html), "&apos;&apos;No Class Information&apos;&apos;");
        EXPECT_EQ(ToString(none, HtmlLinks), "<a href=\"about:Kivano -cl &apos;No Class "
                                             "Information&apos;\">&apos;No Class Information&apos;</a>");
    }
}

TEST(ATexObjectBlocks, ValueTypes) {
    AFloatData matrix;
    matrix.SetDimensions(std::vector<int32_t>{3, 4});
    AIntData scalar;
    // An empty list of dimensions makes a scalar, printed without brackets. That differs from
    // dimensions never set, as in undefined below, which print as [Undefined].
    scalar.SetDimensions(std::vector<int32_t>{});
    AStringData open;
    // EndMarker closes the shape and is not printed as a dimension: OpenSize, 2, EndMarker reads
    // as "[ ][2]".
    const int32_t openShape[] = {ADimensions::OpenSize, 2, ADimensions::EndMarker};
    open.SetDimensions(openShape);
    const int32_t expected[] = {2, ADimensions::EndMarker};
    const AFloatData undefined;

    struct Case {
        ValueTypeOf block;
        const char* text;
    };
    // A shape passed beside the data replaces the data's own, so the 3 by 4 matrix with expected
    // reads KivFloat[2]. Null data gives an empty text, which the modes still put in quotes.
    const Case cases[] = {
        {ValueTypeOf(&matrix), "KivFloat[3][4]"},
        {ValueTypeOf(&scalar), "KivInt"},
        {ValueTypeOf(&open), "KivString[ ][2]"},
        {ValueTypeOf(&matrix, expected), "KivFloat[2]"},
        {ValueTypeOf(static_cast<const AData*>(nullptr)), ""},
        {ValueTypeOf(&undefined), "KivFloat[Undefined]"},
    };
    for (const Case& c : cases) {
        std::string text;
        c.block.GetText(text);
        EXPECT_EQ(text, c.text);
        EXPECT_EQ(ToString(c.block, Plain), "'" + text + "'");
        EXPECT_EQ(ToString(c.block, Markup), "'" + text + "'");
        // Value types get no anchor even in HtmlLinks, only escaped quotes.
        EXPECT_EQ(ToString(c.block, HtmlLinks), "&apos;" + text + "&apos;");
        EXPECT_EQ(ToString(c.block, Html, TemplateView), "&apos;ValueType&apos;");
    }

    TextObjectArray list;
    AppendValueTypes(list, {&matrix, &scalar});
    EXPECT_EQ(list.ToString(), "'KivFloat[3][4]','KivInt'");
    TextObjectArray empty;
    AppendValueTypes(empty, {});
    EXPECT_TRUE(empty.IsEmpty());
}

// A value of a data array is its brace text, the same text a model would hold.
TEST(ATexObjectBlocks, ValueOfDataShowsItsValues) {
    AIntData data;
    data.SetDimensions(std::vector<int32_t>{2, 2});
    // The value comes first and the flat index second. Indexes 0 to 3 receive 1 to 4, and the last
    // dimension runs fastest, so index 2 opens the second row: {{1, 2}, {3, 4}}.
    for (int i = 0; i < 4; ++i)
        data.SetInt(i + 1, i);
    const ValueOf value(&data);
    std::string text;
    value.GetText(text);
    EXPECT_EQ(text, "{{1, 2}, {3, 4}}");
    EXPECT_EQ(ToString(value, Plain), "{{1, 2}, {3, 4}}");
    EXPECT_EQ(ToString(value, Plain, TemplateView), "'Value'");
    // Values are written without added quotes, so null data leaves nothing at all, unlike a null
    // value type.
    EXPECT_EQ(ToString(ValueOf(nullptr), Plain), "");

    // A string value cannot inject a link into the output pane or markup into a page.
    AStringData strings;
    strings.SetVectorSize(1);
    strings.SetString("<kv:obj name=\"Main.Secret\">x</kv:obj>", 0);
    const ValueOf injected(&strings);
    // Markup is searched for the opening of an object link, while the HTML text may hold no '<'
    // whatsoever, since this value has no dependencies to link.
    EXPECT_EQ(ToString(injected, Markup).find("<kv:obj"), std::string::npos) << ToString(injected, Markup);
    EXPECT_EQ(ToString(injected, Html).find('<'), std::string::npos) << ToString(injected, Html);
}

namespace {

// A value text with the dependency names of an expression, as values make them.
class DependentValueOf : public ValueOf {
public:
    // Passes a ready text and its dependency names straight to the base, so the linking can be
    // tested without evaluating an expression.
    DependentValueOf(std::string text, std::vector<std::string> names)
        : ValueOf(1, nullptr, std::move(text), std::move(names)) {}
};

} // namespace

TEST(ATexObjectBlocks, ValueOfLinksItsDependenciesInHtml) {
    // Only Main.A.x is listed, yet its owner Main.A is linked too. Matching goes by whole names,
    // so Main.Ax stays plain, and the second Main.A.x is not linked again.
    const DependentValueOf value("Main.A.x + Main.Ax*(Main.A, Main.A.x*2) & 'q'", {"Main.A.x"});
    EXPECT_EQ(
        ToString(value, HtmlLinks),
        "<a href=\"about:Kivano -ob Main.A.x\">Main.A.x</a> + Main.Ax*(<a href=\"about:Kivano -ob Main.A\">"
        "Main.A</a>, Main.A.x*2) &amp; &apos;q&apos;");
    EXPECT_EQ(ToString(value, Html), "Main.A.x + Main.Ax*(Main.A, Main.A.x*2) &amp; &apos;q&apos;");
    EXPECT_EQ(ToString(value, Plain), "Main.A.x + Main.Ax*(Main.A, Main.A.x*2) & 'q'");
}

namespace {

// A value whose defining token is known, as values of a loaded model are.
class DefinedLeaf : public objtreetest::TestLeaf {
public:
    DefinedLeaf(KivFolder* owner, const char* name, const AToken* token)
        : TestLeaf(owner, name), token_(token) {}
    const AToken* GetDefiningToken() const override { return token_; }

private:
    // Held as a bare pointer, so the token must outlive every call that asks for it.
    const AToken* token_;
};

} // namespace

TEST(ATexObjectBlocks, NamesAndLocationsOfObjects) {
    using namespace objtreetest;
    auto main = MakeRoot("Main");
    KivFolder* model = MakeFolder(main.get(), "Model");
    KivFolder* seg1 = MakeFolder(model, "Seg1");
    const AToken defining{'=', "=", ACollectedStr::Collect("/m/model.kiv"), 31};
    auto* r = new DefinedLeaf(seg1, "r", &defining);

    // The name is taken relative to the owner of the second argument, so that object's own name
    // stays in: relative to seg1, the leaf reads Seg1.r, not r.
    EXPECT_EQ(ToString(NameOf(r, seg1)), "'Seg1.r'");
    EXPECT_EQ(ToString(NameOf(r, seg1), Markup), "<kv:obj name=\"Main.Model.Seg1.r\">Seg1.r</kv:obj>");
    EXPECT_EQ(ToString(NameOf(r)), "'r'");
    EXPECT_EQ(ToString(NameOf(r, main.get())), "'r'") << "a root as relative-to object has no owner";
    EXPECT_EQ(ToString(NameOf(nullptr)), "'nullptr'");
    EXPECT_EQ(ToString(CompleteNameOf(r)), "'Main.Model.Seg1.r'");
    EXPECT_EQ(ToString(ModelTreeLinkOf(r, "radius"), Markup),
              "<kv:obj name=\"Main.Model.Seg1.r\">radius</kv:obj>");
    EXPECT_EQ(ToString(ModelTreeLinkOf(r, ""), Markup), "<kv:obj name=\"Main.Model.Seg1.r\">r</kv:obj>");

    EXPECT_EQ(SourceTokenOf(r), &defining);
    EXPECT_EQ(SourceTokenOf(seg1), nullptr);
    EXPECT_EQ(ToString(FileLocationOfObject(r)), "/m/model.kiv(31)");
    // A folder without a defining token gives an empty location rather than an error.
    EXPECT_EQ(ToString(FileLocationOfObject(seg1)), "");
    TextObjectArray text;
    AppendObjectLocation(text, r);
    // The tag's file attribute keeps the whole path for opening the file, while the visible text
    // shortens it to the file name and line.
    EXPECT_EQ(text.ToString(Markup), "<kv:edt file=\"/m/model.kiv\" line=\"31\">model.kiv(31)</kv:edt>  :  "
                                     "<kv:obj name=\"Main.Model.Seg1.r\">r</kv:obj>");

    const AUsrIO::MessageOrigin origin = AUsrIO::OriginOf(r);
    // This must stop the test on failure, because the next line reads through the pointer.
    ASSERT_NE(origin.location, nullptr);
    EXPECT_EQ(origin.location->GetPath(), "/m/model.kiv");
    EXPECT_EQ(origin.opening.ToString(), "'r'  :  ");
    EXPECT_EQ(AUsrIO::OriginOf(static_cast<const KivObject*>(nullptr)).location, nullptr);
}

TEST(ATexObjectBlocks, EvaluationMoments) {
    struct Case {
        int moment;
        const char* name;
    };
    // The valid moments run from -1 to 14, and both ends are in the table. The values just
    // outside, -2 and 15, must throw below instead of reading past the names.
    const Case cases[] = {{-1, "NotDefinedDemand"}, {2, "Const"}, {6, "PosVar"}, {14, "NotDefined"}};
    for (const Case& c : cases) {
        const EvalMomentOf block(c.moment);
        EXPECT_EQ(ToString(block), std::string("'") + c.name + "'");
        EXPECT_EQ(ToString(block, Markup), std::string("'") + c.name + "'");
        EXPECT_EQ(ToString(block, Html), std::string("&apos;") + c.name + "&apos;");
        EXPECT_EQ(ToString(block, Plain, TemplateView), "'EvaluationMoment'");
    }
    // A block made without a moment reads the same as moment 14.
    EXPECT_EQ(ToString(EvalMomentOf()), "'NotDefined'");
    EXPECT_THROW(ToString(EvalMomentOf(15)), std::out_of_range);
    EXPECT_THROW(ToString(EvalMomentOf(-2)), std::out_of_range);
}
