/*
 * Checks the link texts that KivanoLinkOf, KivlangLinkOf and strlink return for values, object
 * pointers, strings and files. The fixture builds one value with a defining token and one without,
 * and each test runs a table of calls whose described result must equal an exact string, quotes
 * and tags included. An argument is either the data held by a value of the tree or data made on
 * the spot, and that difference decides whether there is a name or a place to link to. The last
 * test also covers argument lists that strlink does not take.
 */
#include "KivStd/functions/KivFunLinks.h"

#include "KivStd/tests/BuiltinTestSupport.h"
#include "Kivlang/KivFile.h"
#include "Kivlang/KivFloat.h"
#include "Kivlang/KivObjectPtr.h"
#include "Kivlang/KivValue.h"

using namespace builtintest;

namespace {

// A value whose defining token is a place in a model file.
class DefinedVar : public KivVar {
public:
    DefinedVar(KivFolder* owner, const char* name, const AToken* token)
        : KivVar(owner, ACollectedStr::Collect(name), Spec()), m_token(token) {
        // Reports the class of KivVar, so a lookup by runtime class sees an ordinary KivVar and
        // not this test type.
        SetRuntimeClass(KivVar::GetRuntimeClass());
    }
    const AToken* GetDefiningToken() const override { return m_token; }

private:
    // Borrowed and may be null, which stands for a value without a place of its own. The token has
    // to outlive the object.
    const AToken* m_token;
};

// Main.Seg.Mass, defined at D:\m\Model.kiv(12); Main.Seg.Free, defined nowhere.
class KivFunLinksTest : public BuiltinFunctionTest {
protected:
    void SetUp() override {
        BuiltinFunctionTest::SetUp();
        seg = Folder("Seg");
        mass = new DefinedVar(seg, "Mass", &massToken);
        free = new DefinedVar(seg, "Free", nullptr);
    }
    // Hands over the data object that the value itself holds, not fresh data with equal content.
    // That is how the link functions get back to a name: Own(mass) yields Main.Seg.Mass, while
    // F(2.5) yields no link.
    static Arg Own(KivValue* value) { return Arg(Arg(), value->GetData()); }

    const AToken massToken{261, "Mass", ACollectedStr::Collect("D:\\m\\Model.kiv"), 12};
    KivFolder* seg = nullptr;
    DefinedVar* mass = nullptr;
    DefinedVar* free = nullptr;
};

const std::string kNoLink = "KivString \"<NO LINK AVAILABLE FOR THIS EXPRESSION>\"";

} // namespace

TEST_F(KivFunLinksTest, KivanoLinkOfLinksTheNamedValueInTheModelTree) {
    // An empty link text falls back to the object's name. The first argument decides whether there
    // is a link at all, so a plain string stays without one even when a text follows. A null
    // pointer still counts as one link, but several pointers give the notice about multiple links.
    const CallCase cases[] = {
        {"KivanoLinkOf", {Own(mass)}, "KivString \"<a href=\"about:Kivano -ob Main.Seg.Mass\">Mass</a>\""},
        {"KivanoLinkOf",
         {Own(mass), S("the mass")},
         "KivString \"<a href=\"about:Kivano -ob Main.Seg.Mass\">the mass</a>\""},
        {"KivanoLinkOf",
         {Own(mass), S("")},
         "KivString \"<a href=\"about:Kivano -ob Main.Seg.Mass\">Mass</a>\""},
        {"KivanoLinkOf", {P({seg})}, "KivString \"<a href=\"about:Kivano -ob Main.Seg\">Seg</a>\""},
        {"KivanoLinkOf", {P({nullptr})}, "KivString \"<a href=\"about:Kivano -ob nullptr\">nullptr</a>\""},
        {"KivanoLinkOf",
         {P({seg, mass, free})},
         "KivString \"<MULTIPLE LINKS AVAILABLE FOR THIS EXPRESSION>\""},
        {"KivanoLinkOf", {Empty<AObjectPtrData>()}, kNoLink},
        {"KivanoLinkOf", {F(2.5)}, kNoLink},
        {"KivanoLinkOf", {S("Mass"), S("text")}, kNoLink},
    };
    for (const CallCase& c : cases)
        EXPECT_EQ(Call(c.function, c.arguments), c.expected) << c.expected;
}

TEST_F(KivFunLinksTest, KivlangLinkOfLinksWhereTheModelFileDefinesTheObject) {
    // The quotes around the place are written as &quot; because they stand inside a quoted
    // attribute. The token's path and its 12 reappear as Model.kiv:12 in the target and as
    // Model.kiv(12) in the shown text.
    const std::string massLink = "<a href=\"about:Kivano -ed &quot;D:\\m\\Model.kiv:12&quot;\">";
    const CallCase cases[] = {
        {"KivlangLinkOf", {Own(mass)}, "KivString \"" + massLink + "Model.kiv(12)</a>\""},
        {"KivlangLinkOf", {Own(mass), S("here")}, "KivString \"" + massLink + "here</a>\""},
        {"KivlangLinkOf", {P({mass})}, "KivString \"" + massLink + "Model.kiv(12)</a>\""},
        // Defined nowhere up its owner chain: an empty path and an empty shown text.
        {"KivlangLinkOf", {Own(free)}, "KivString \"<a href=\"about:Kivano -ed &quot;&quot;\"></a>\""},
        {"KivlangLinkOf", {P({nullptr})}, "KivString \"<a href=\"about:Kivano -ed &quot;&quot;\"></a>\""},
        {"KivlangLinkOf", {Is({1, 2})}, kNoLink},
    };
    for (const CallCase& c : cases)
        EXPECT_EQ(Call(c.function, c.arguments), c.expected) << c.expected;
}

TEST_F(KivFunLinksTest, StrlinkLinksTheFirstTextOrFile) {
    // The target joins the base folder and the file name, /m/model and doc/index.html, while the
    // shown text is the file name alone.
    auto* file = new KivFileVar(seg, ACollectedStr::Collect("Doc"), Spec());
    file->SetRuntimeClass(KivFileVar::GetRuntimeClass());
    file->SetBaseFolder(ACollectedStr::Collect("/m/model"));
    file->SetFileNameText("doc/index.html");
    // Unlike in KivanoLinkOf, an empty link text is kept here and gives an anchor without text. Of
    // several strings, the first is linked.
    const CallCase cases[] = {
        {"strlink", {S("index.html")}, "KivString \"<a href=\"index.html\">index.html</a>\""},
        {"strlink", {S("index.html"), S("")}, "KivString \"<a href=\"index.html\"></a>\""},
        {"strlink", {Ss({"a.html", "b.html"}), S("first")}, "KivString \"<a href=\"a.html\">first</a>\""},
        {"strlink", {Own(file)}, "KivString \"<a href=\"/m/model/doc/index.html\">doc/index.html</a>\""},
        {"strlink", {Own(file), S("manual")}, "KivString \"<a href=\"/m/model/doc/index.html\">manual</a>\""},
        {"strlink", {Empty<AStringData>()}, kNoLink},
    };
    for (const CallCase& c : cases)
        EXPECT_EQ(Call(c.function, c.arguments), c.expected) << c.expected;
    // A number, a pointer, an integer as link text and a third argument each match no overload.
    // The answer must then list the file form of strlink among the supported uses.
    for (const std::vector<Arg>& arguments :
         std::vector<std::vector<Arg>>{{F(1.5)}, {P({seg})}, {S("a"), I(1)}, {S("a"), S("b"), S("c")}}) {
        const std::string result = Call("strlink", arguments);
        EXPECT_NE(result.find("Illegal function argument list "), std::string::npos) << result;
        EXPECT_NE(result.find("        strlink ( KivFile[Undefined] Arg, KivString[Undefined] LinkText )\n"),
                  std::string::npos)
            << result;
    }
}
