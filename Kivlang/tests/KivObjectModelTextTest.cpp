/*
 * Pins down, character for character, the text that objects write about themselves: model
 * statements under different options, location comments, class templates and the nested XML trace.
 * Each test builds a small tree, lets it write into a string stream and compares the whole result,
 * so a changed space or line break already fails. The statement cases share one tree and differ
 * only in the object, the indentation level and the options.
 */
#include "Kivlang/KivObject.h"

#include "ClassOpsTestSupport.h"
#include "Kivlang/KivFolder.h"
#include "Kivlang/ModelTextOptions.h"
#include "ObjectTreeTestSupport.h"
#include "core/ATexFileLocationOf.h"

#include <gtest/gtest.h>

#include <sstream>
#include <string>

using namespace objtreetest;
using classopstest::TextValue;

namespace {

std::string ModelText(const KivObject& object, int level, const ModelTextOptions& options) {
    std::ostringstream out;
    object.WriteModelText(out, level, options);
    return out.str();
}

// Starts from the default options and lets the caller change single fields. The parameter is a
// plain function pointer, so only lambdas without captures can be passed.
ModelTextOptions Options(void (*set)(ModelTextOptions&)) {
    ModelTextOptions options;
    set(options);
    return options;
}

} // namespace

TEST(KivObjectModelText, StatementsByOptions) {
    // Main { Model { Seg1 { r = 0.5; }, Mass = 2 (obligatory), viewNodes = On } }
    auto main = MakeRoot("Main");
    // Declared after main, so it is destroyed before the tree it points to.
    ModelRootScope rootScope(main.get());
    KivFolder* model = MakeFolder(main.get(), "Model");
    KivFolder* seg1 = MakeFolder(model, "Seg1");
    // Seg1 has to be Optional for the commentOutOptional case, where its whole definition ends up
    // inside a comment; Mass is Obligatory and stays plain there.
    seg1->GetMemberSpec().SetInitDemand(InitDemand::Optional);
    auto* r = new TextValue(seg1, "r", "0.5");
    auto* mass = new TextValue(model, "Mass", "2", InitDemand::Obligatory);
    // With commentOutOptional this member yields no text at all, not even a commented line, while
    // the default options write it as usual.
    auto* viewNodes = new TextValue(model, "viewNodes", "On");

    const ModelTextOptions plain;
    const ModelTextOptions expanded = Options([](ModelTextOptions& o) { o.expandFolders = 1; });
    const ModelTextOptions completeName = Options([](ModelTextOptions& o) { o.completeNameAtTop = 1; });
    const ModelTextOptions className = Options([](ModelTextOptions& o) { o.classNameFirst = 1; });
    // Folders are expanded here as well, so that Seg1 spans several lines and needs the block form
    // of the comment.
    const ModelTextOptions commented = Options([](ModelTextOptions& o) {
        o.commentOutOptional = 1;
        o.expandFolders = 1;
    });
    struct Case {
        const KivObject* object;
        int level;
        const ModelTextOptions* options;
        std::string expected;
    };
    // Each level indents by two spaces. Seg1 expanded at level 1 has its name after 2 spaces, its
    // braces after 4 and its member r after 6.
    const Case cases[] = {
        {r, 0, &plain, "r = 0.5;\n"},
        {r, 2, &plain, "    r = 0.5;\n"},
        {r, 0, &completeName, "Main.Model.Seg1.r = 0.5;\n"},
        {r, 1, &completeName, "  r = 0.5;\n"}, // only at indentation 0
        {r, 0, &className, "TextValue r = 0.5;\n"},
        // A folder's definition is written one level deeper: folded unless folders are expanded.
        {seg1, 0, &plain, "Seg1 = {...};\n"},
        {seg1, 0, &completeName, "Main.Model.Seg1 = {...};\n"},
        {seg1, 1, &expanded, "  Seg1 = \n    {\n      r = 0.5;\n    };\n"},
        // Optional members as comments: one line with "//", several between "/*" and ";*/"; inside
        // the comment the members are written plainly.
        {r, 1, &commented, "  //r = 0.5;\n"},
        {mass, 1, &commented, "  Mass = 2;\n"},
        {seg1, 0, &commented, "/*Seg1 = \n  {\n    r = 0.5;\n  };*/\n"},
        {viewNodes, 1, &commented, ""},
        {viewNodes, 1, &plain, "  viewNodes = On;\n"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(ModelText(*c.object, c.level, *c.options), c.expected)
            << KivObject::GetCompleteName(c.object) << " at " << c.level;
}

TEST(KivObjectModelText, LocationsOfAnObjectMadeByTheSystem) {
    auto main = MakeRoot("Main");
    auto* value = new TextValue(main.get(), "x", "1");
    const ModelTextOptions locations = Options([](ModelTextOptions& o) { o.locations = 1; });
    // The nearest declared owner has no declaration either: the location names no file.
    const std::string where = ATex::ToString(ATex::FileLocationOf(), ATex::Markup);
    // At level 1 the statement is indented by 2 spaces, the comment below it by 4 and the lines
    // inside by 6.
    EXPECT_EQ(ModelText(*value, 1, locations),
              "  x = 1;\n    /*Object Kivlang locations :\n      OWNER CONSTRUCT : " + where + "\n    */\n");
}

TEST(KivObjectModelText, ClassTemplates) {
    KivFolder folder(nullptr, Name("Any"), DeclaredSpec());
    // The four members cover the ways a template treats a member: Optional is written as a
    // comment, Needed as a statement, and Refused and Old are left out. Old is missing although it
    // is Obligatory, so the Deprecated access wins.
    new TextValue(&folder, "Optional", "1");
    new TextValue(&folder, "Needed", "2", InitDemand::Obligatory);
    new TextValue(&folder, "Refused", "3", InitDemand::Denied);
    new TextValue(&folder, "Old", "4", InitDemand::Obligatory, AccessLevel::Deprecated);
    folder.GetExpectedMembers().Expect(TestSeg::GetRuntimeClass(), 1, 1, 0);
    std::ostringstream out;
    folder.WriteClassTemplate(out, 0);
    EXPECT_EQ(out.str(),
              "KivFolder <ObjectName> = \n{\n  //Optional = 1;\n  Needed = 2;\n"
              "  TestSeg &<Insert name0> = <Insert object reference (or full object definition)>;\n"
              "};\n");
}

TEST(KivObjectModelText, XmlTraceNestsMembersInsideTheirFolder) {
    auto main = MakeRoot("Main");
    KivFolder* model = MakeFolder(main.get(), "Model");
    new TextValue(model, "a", "1");
    new TestLeaf(main.get(), "leaf");
    std::ostringstream out;
    // These two calls on main are enough for the whole tree: the members come out between its
    // opening and closing tags, each level two spaces deeper. Both append to one stream, so their
    // order matters.
    main->WriteXmlDumpOpen(out, 0, 0);
    main->WriteXmlDumpClose(out, 0);
    EXPECT_EQ(out.str(), "<Obj type = \"KivFolder\" name = \"Main\" >\n"
                         "  <Obj type = \"KivFolder\" name = \"Model\" >\n"
                         "    <Obj type = \"TextValue\" name = \"a\" >\n"
                         "    </Obj>\n"
                         "  </Obj>\n"
                         "  <Obj type = \"TestLeaf\" name = \"leaf\" >\n"
                         "  </Obj>\n"
                         "</Obj>\n");
}
